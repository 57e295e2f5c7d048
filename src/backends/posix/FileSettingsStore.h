#pragma once
// ISettingsStore over a per-user text file: $XDG_CONFIG_HOME/Brenix Laboratories/Murello.conf
// (~/.config when XDG_CONFIG_HOME is unset or not absolute; the password database when HOME
// is unset). A value is a `Name=value` line holding a decimal 32-bit integer. The key path
// only picks the file: its last part names it, the one before the folder.
//
// The file is the user's as much as ours, so nothing in it is ever lost:
// - Only the lines of values written through the store change, and only their value text
//   (name, spacing, line end stay); every other line (comments, `[sections]`, blanks, names
//   with values of any kind) is written back byte for byte, in its place. Names never seen
//   in the file are appended in the order of their first write. Of several lines with one
//   name the last with an integer counts; without one, the last line of that name is the
//   one repaired. Sections do not scope names.
// - A file that exists but cannot be read (no permission, an I/O error) makes OpenKey fail:
//   the program runs on its defaults, one line on stderr says why, and the file is never
//   written over.
// - Only a regular file (symlinks followed) of at most 1 MiB is read, opened with
//   O_NONBLOCK after a stat, so a FIFO or a device can neither block nor stream without end.
//   Anything else counts as damaged and is not read: at the commit it is renamed aside to
//   `<name>.damaged` (`.damaged.2`, ... when taken) before a fresh file is written, and
//   when it cannot be renamed nothing is written.
// - CloseKey commits only when something was written and the text changed, and never a
//   text over 1 MiB (one line on stderr instead), atomically: an
//   unnamed temporary file (O_TMPFILE) in the target's folder, synced, linked under a
//   temporary name and renamed over the file, or a named temporary file where the file
//   system has no unnamed ones. A symlinked file is written through to its target, so the
//   link stays a link. Temporary files of ours that a crash left behind, older than a
//   minute, go at the next commit.
// - When the folder or the file cannot be made, reads give what was read (or nothing) and
//   writes are lost silently; the program stays fully usable.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

class TFileSettingsStore final : public ISettingsStore {
 public:
  // Files larger than this are not settings a person wrote: they count as damaged.
  static constexpr size_t kMaxFileSize = size_t(1) << 20;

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
  // The folder a key's file lives in under `configHome` (the user's when empty); empty for
  // a key path that names no folder.
  static std::string KeyFolder(std::string_view keyPath, const std::string& configHome = {});

 private:
  enum class TFileState { Missing, Read, Damaged, Unreadable };
  // One name's value: where its text sits in FText (when the file has it) and what it holds.
  struct TEntry {
    std::string_view Name;
    size_t Hash = 0;
    size_t Begin = 0, End = 0;
    bool InFile = false;
    bool Valid = false;
    bool Written = false;
    int32_t Value = 0;
  };

  TFileState ReadFile();
  void Parse();
  // The entry of `name`, made empty when missing (or null from Find).
  const TEntry* Find(std::string_view name) const;
  TEntry& Entry(std::string_view name);
  size_t Slot(std::string_view name, size_t hash) const;
  uint64_t SlotOf(size_t index) const;
  void Reserve(size_t entries);
  std::string Compose() const;
  bool MoveAside() const;

  std::string FConfigHome;
  std::string FPath;
  bool FOpen = false;
  bool FDirty = false;
  TFileState FState = TFileState::Missing;
  std::string FText;                 // the file as read
  std::string_view FNewline = "\n";  // the file's own line end, for appended lines
  std::deque<std::string> FNewNames; // storage for names not in FText
  std::vector<size_t> FWritten;      // entries in the order of their first write
  // A file of 1 MiB can hold over 100,000 names: an open-addressing table over one
  // vector keeps indexing them to a few milliseconds.
  std::vector<TEntry> FEntries;
  std::vector<uint64_t> FSlots;      // 0 is free; a power of two long
};

// Parses one decimal 32-bit integer, optionally signed, surrounded by blanks at most.
bool ParseInt32(std::string_view text, int32_t& value);

// Makes every missing level of `path` (mode 0700); true when `path` is a folder afterwards.
bool MakePrivateFolders(const std::string& path);

}  // namespace tv
