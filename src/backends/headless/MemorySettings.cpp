/*
 * Plays a registry key over tables that outlive each store object. OpenKey selects a key in the
 * shared data, writes gather in the store's own pending map, and CloseKey merges them into the
 * key. Each store call is logged before its checks, so refused calls show up in the log too.
 */
#include "backends/headless/MemorySettings.h"

namespace tv {

const int32_t* TMemorySettings::Find(std::string_view key, std::string_view name) const {
  auto k = Keys.find(key);
  if (k == Keys.end()) return nullptr;
  auto v = k->second.find(name);
  if (v == k->second.end() || !v->second.IsInteger) return nullptr;
  // Points into the map itself: it follows later writes to that value and dangles once the value
  // is erased.
  return &v->second.Integer;
}

std::vector<std::string> TMemorySettings::LogOf(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& e : Log)
    if (e.starts_with(prefix)) out.push_back(e);
  return out;
}

bool TMemorySettingsStore::OpenKey(std::string_view keyPath, bool canCreate) {
  FData.Log.push_back("open " + std::string(keyPath) + (canCreate ? " create" : ""));
  // The former key and its uncommitted writes are dropped before anything can fail, so after a
  // failed open reads give 0 and writes are ignored.
  FKey = nullptr;
  FPending.clear();
  if (FData.FailOpen) return false;
  auto k = FData.Keys.find(keyPath);
  if (k == FData.Keys.end()) {
    if (!canCreate) return false;
    k = FData.Keys.emplace(std::string(keyPath), TMemorySettings::TKey{}).first;
  }
  // std::map keeps its elements in place when others are inserted, so this pointer survives keys
  // created by other stores.
  FKey = &k->second;
  return true;
}

bool TMemorySettingsStore::ValueExists(std::string_view name) {
  FData.Log.push_back("exists " + std::string(name));
  if (!FKey) return false;
  // Pending values come only from WriteInteger and are therefore integers, so no check of the kind
  // is needed.
  if (auto p = FPending.find(name); p != FPending.end()) return true;
  auto v = FKey->find(name);
  return v != FKey->end() && v->second.IsInteger;
}

int32_t TMemorySettingsStore::ReadInteger(std::string_view name) {
  FData.Log.push_back("read " + std::string(name));
  if (!FKey) return 0;
  if (auto p = FPending.find(name); p != FPending.end()) return p->second.Integer;
  auto v = FKey->find(name);
  // A missing value and one of another kind both read as 0; ValueExists tells them from a stored
  // 0.
  return v != FKey->end() && v->second.IsInteger ? v->second.Integer : 0;
}

void TMemorySettingsStore::WriteInteger(std::string_view name, int32_t value) {
  FData.Log.push_back("write " + std::string(name) + "=" + std::to_string(value));
  if (!FKey || FData.FailWrites) return;
  FPending[std::string(name)] = TMemorySettings::TValue{true, value};
}

void TMemorySettingsStore::CloseKey() {
  FData.Log.push_back("close");
  // Merges name by name: values not written since the open stay, and a written name replaces even
  // a value of another kind.
  if (FKey)
    for (auto& [name, value] : FPending) (*FKey)[name] = value;
  FPending.clear();
  FKey = nullptr;
}

}  // namespace tv
