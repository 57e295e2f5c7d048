// ISettingsStore over advapi32's RegCreateKeyExW/RegOpenKeyExW, RegQueryValueExW and
// RegSetValueExW.
#include "backends/win32/RegistrySettings.h"

#include <string>

#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

// Keeps integer settings as registry values under one open key at a time. OpenKey chooses the root
// and the access, then leaves the handle, its root and the read-only flag for the other methods to
// work from. ValueExists and ReadInteger share ReadDword, so both judge a value by the same test.
// Handles are stored as integers, and Key turns them back for the API calls.
HKEY Key(uintptr_t k) { return reinterpret_cast<HKEY>(k); }

// "\Software\..." names a key from the root: the root itself takes no leading backslash.
std::wstring SubKey(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return Widen(path);
}

}  // namespace

TRegistrySettings::TRegistrySettings()
    : TRegistrySettings(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE),
                        reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER)) {}

TRegistrySettings::TRegistrySettings(uintptr_t machineRoot, uintptr_t userRoot)
    : FMachineRoot(machineRoot), FUserRoot(userRoot) {}

TRegistrySettings::~TRegistrySettings() { CloseKey(); }

bool TRegistrySettings::OpenKey(std::string_view keyPath, bool canCreate) {
  // Also clears the read-only flag of an earlier open, and leaves no key open if every attempt
  // below fails.
  CloseKey();
  const std::wstring sub = SubKey(keyPath);
  for (uintptr_t root : {FMachineRoot, FUserRoot}) {
    if (!root) continue;
    HKEY key = nullptr;
    LSTATUS rc;
    if (canCreate) {
      rc = ::RegCreateKeyExW(Key(root), sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    } else {
      rc = ::RegOpenKeyExW(Key(root), sub.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    }
    if (rc == ERROR_SUCCESS) {
      FKey = reinterpret_cast<uintptr_t>(key);
      FOpenRoot = root;
      return true;
    }
  }
  // Neither key can be written: what is stored still counts, read-only.
  for (uintptr_t root : {FMachineRoot, FUserRoot}) {
    HKEY key = nullptr;
    // Opens only, even when canCreate is set, so a missing key stays missing here.
    if (root && ::RegOpenKeyExW(Key(root), sub.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      FKey = reinterpret_cast<uintptr_t>(key);
      FOpenRoot = root;
      FReadOnly = true;
      return true;
    }
  }
  return false;
}

bool TRegistrySettings::ReadDword(std::string_view name, uint32_t& value) {
  if (!FKey) return false;
  const std::wstring n = Widen(name);
  DWORD type = 0;
  DWORD data = 0;
  // Goes in as the buffer size and comes back as the stored size: a longer value fails the call, a
  // shorter one fails the size test.
  DWORD size = sizeof(data);
  const LSTATUS rc = ::RegQueryValueExW(Key(FKey), n.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return false;
  value = data;
  return true;
}

bool TRegistrySettings::ValueExists(std::string_view name) {
  uint32_t v;
  return ReadDword(name, v);
}

int32_t TRegistrySettings::ReadInteger(std::string_view name) {
  uint32_t v = 0;
  // A missing value and a stored 0 look alike here; ValueExists tells them apart. Stored
  // 0xFFFFFFFF reads as -1, matching the cast in WriteInteger.
  return ReadDword(name, v) ? int32_t(v) : 0;
}

void TRegistrySettings::WriteInteger(std::string_view name, int32_t value) {
  if (!FKey || FReadOnly) return;
  const std::wstring n = Widen(name);
  const DWORD data = DWORD(value);
  ::RegSetValueExW(Key(FKey), n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof(data));
}

void TRegistrySettings::CloseKey() {
  if (FKey) ::RegCloseKey(Key(FKey));
  FKey = 0;
  FOpenRoot = 0;
  FReadOnly = false;
}

}  // namespace tv::win
