#pragma once
// The settings in the Windows registry. The key is opened under the machine root
// (HKEY_LOCAL_MACHINE) with read and write access; when that cannot be had, as for a
// user without administrator rights, the same key under the user root
// (HKEY_CURRENT_USER) is used for reading and writing alike, so a user's changes are
// kept and read back instead of being lost. When neither key can be written (a machine
// and a user both locked down), the stored values are still read, from the first of the
// two keys that can be read, and nothing is written. Only REG_DWORD values of four bytes
// count: a value of another kind is missing, so the program writes its default over it.
#include <cstdint>
#include <string_view>

#include "ui/PlatformServices.h"

namespace tv::win {

class TRegistrySettings final : public ISettingsStore {
 public:
  // The roots are HKEYs; by default HKEY_LOCAL_MACHINE then HKEY_CURRENT_USER. Tests pass
  // keys of their own.
  TRegistrySettings();
  TRegistrySettings(uintptr_t machineRoot, uintptr_t userRoot);
  ~TRegistrySettings() override;

  bool OpenKey(std::string_view keyPath, bool canCreate) override;
  bool ValueExists(std::string_view name) override;
  int32_t ReadInteger(std::string_view name) override;
  void WriteInteger(std::string_view name, int32_t value) override;
  void CloseKey() override;

  // Which root the open key lives under (0 while no key is open).
  uintptr_t OpenRoot() const { return FOpenRoot; }
  // True when the open key could only be had for reading: writes are dropped.
  bool ReadOnly() const { return FReadOnly; }

 private:
  bool ReadDword(std::string_view name, uint32_t& value);

  uintptr_t FMachineRoot;
  uintptr_t FUserRoot;
  uintptr_t FKey = 0;
  uintptr_t FOpenRoot = 0;
  bool FReadOnly = false;
};

}  // namespace tv::win
