#pragma once
// The settings store of the tests: the registry's semantics over an in-memory table of
// keys, shared by every store object a test hands out (the window opens a new one for
// each read and each write, as it would a registry object), with a log of every call.
// A test can make the key unopenable, make writes fail, or plant a value of another
// kind, the cases the window must survive.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

struct TMemorySettings {
  struct TValue {
    bool IsInteger = true;   // false: a value of another kind (a string, say)
    int32_t Integer = 0;
    friend bool operator==(const TValue&, const TValue&) = default;
  };
  using TKey = std::map<std::string, TValue, std::less<>>;

  std::map<std::string, TKey, std::less<>> Keys;
  // Every call, in order: "open <path>", "open <path> create", "exists <name>",
  // "read <name>", "write <name>=<value>", "close".
  std::vector<std::string> Log;
  bool FailOpen = false;     // OpenKey answers false and nothing is read or written
  bool FailWrites = false;   // writes are lost, as on a key opened without write access

  // The stored integer, or nullptr when the value is missing or of another kind.
  const int32_t* Find(std::string_view key, std::string_view name) const;
  // Log entries that start with `prefix`, in order.
  std::vector<std::string> LogOf(std::string_view prefix) const;
};

class TMemorySettingsStore : public ISettingsStore {
 public:
  explicit TMemorySettingsStore(TMemorySettings& data) : FData(data) {}
  bool OpenKey(std::string_view keyPath, bool canCreate) override;
  bool ValueExists(std::string_view name) override;
  int32_t ReadInteger(std::string_view name) override;
  void WriteInteger(std::string_view name, int32_t value) override;
  void CloseKey() override;

 private:
  TMemorySettings& FData;
  TMemorySettings::TKey* FKey = nullptr;
  // Written values are committed by CloseKey, as the file store does; until then reads
  // see them and the shared table does not.
  TMemorySettings::TKey FPending;
};

}  // namespace tv
