#pragma once
// The services the main window needs besides its window, queue, font and sound:
// settings, the single-instance guard and the shell. One implementation per backend,
// in-memory ones for the tests. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tv {

// The registry's semantics over one key: open (creating it), test, read and write
// 32-bit integers and Booleans, close. A value of another kind counts as missing.
// Every failure is silent: a read of a missing value gives 0, a failed write is lost,
// and the program goes on with what it has.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // `keyPath` as "\\Software\\Brenix Laboratories\\Murello"; false when it cannot be had.
  virtual bool OpenKey(std::string_view keyPath, bool canCreate) = 0;
  virtual bool ValueExists(std::string_view name) = 0;
  virtual int32_t ReadInteger(std::string_view name) = 0;
  virtual bool ReadBool(std::string_view name) { return ReadInteger(name) != 0; }
  virtual void WriteInteger(std::string_view name, int32_t value) = 0;
  virtual void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  virtual void CloseKey() = 0;   // commits what was written
};

// At most one running copy. The claim and the check are one atomic step, and a holder
// that dies without Release loses the guard.
class IInstanceGuard {
 public:
  virtual ~IInstanceGuard() = default;
  // True when another living copy holds the guard; otherwise the guard is now ours.
  virtual bool IsAlreadyRunning() = 0;
  virtual void Release() = 0;
};

// Opens a web address in the user's browser, never through a command shell.
class IShell {
 public:
  virtual ~IShell() = default;
  virtual void OpenUrl(std::string_view url) = 0;
};

}  // namespace tv
