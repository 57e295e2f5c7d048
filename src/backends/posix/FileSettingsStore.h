#pragma once
// ISettingsStore over a per-user text file: $XDG_CONFIG_HOME/Brenix Laboratories/Murello.conf
// (~/.config when XDG_CONFIG_HOME is unset or not absolute; the password database when HOME
// is unset). One `Name=value` line per value, decimal, in the order the values were first
// written; blank lines and lines starting with `#` or `;` are ignored. The key path only
// picks the file: its last part names it, the one before the folder.
//
// Choices where the registry's model leaves room:
// - A line that is not `Name=value` with a decimal 32-bit integer counts as missing, so
//   the program writes its default; such lines are dropped when the file is written, so a
//   damaged file is repaired on close. Lines with names nobody wrote are kept, at the end.
// - CloseKey writes the whole file atomically (a temporary file in the same folder,
//   flushed and synced, then renamed over the old one), and only when something was
//   written; a crash or a full disk leaves the old file whole.
// - When the folder or the file cannot be made, reads give what was read (or nothing)
//   and writes are lost silently; the program stays fully usable.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

class TFileSettingsStore final : public ISettingsStore {
 public:
  TFileSettingsStore() = default;
  // A store under `configHome` instead of the user's configuration folder; for the tests.
  explicit TFileSettingsStore(std::string configHome) : FConfigHome(std::move(configHome)) {}

  bool OpenKey(std::string_view keyPath, bool canCreate) override;
  bool ValueExists(std::string_view name) override;
  int32_t ReadInteger(std::string_view name) override;
  void WriteInteger(std::string_view name, int32_t value) override;
  void CloseKey() override;

  // The file the open key lives in; empty when no key is open.
  const std::string& FilePath() const { return FPath; }

  // The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config, else the home
  // folder of the password database.
  static std::string ConfigHome();

 private:
  std::string FConfigHome;
  std::string FPath;
  bool FOpen = false;
  bool FDirty = false;
  std::vector<std::pair<std::string, int32_t>> FValues;
  std::vector<std::string> FWritten;   // names in the order of their first write
  std::vector<std::pair<std::string, int32_t>>::iterator Find(std::string_view name);
};

// Parses one decimal 32-bit integer, optionally signed, surrounded by blanks at most.
bool ParseInt32(std::string_view text, int32_t& value);

}  // namespace tv
