#pragma once
// IInstanceGuard over an advisory lock: flock(LOCK_EX | LOCK_NB) on the file
// "Brenix Murello.lock" in $XDG_RUNTIME_DIR (the user's configuration folder when that is
// unset). Taking the lock is the check and the claim in one step, and the system drops
// it when the process ends however it ends, so a crashed copy never locks the user out.
// When no lock file can be made at all, the guard lets the program run: a second copy is
// a smaller harm than none.
#include <string>

#include "ui/PlatformServices.h"

namespace tv {

class TFlockGuard final : public IInstanceGuard {
 public:
  TFlockGuard();
  // A guard on the lock file at `path`; for the tests.
  explicit TFlockGuard(std::string path);
  ~TFlockGuard() override;
  TFlockGuard(const TFlockGuard&) = delete;
  TFlockGuard& operator=(const TFlockGuard&) = delete;

  bool IsAlreadyRunning() override;
  void Release() override;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  int FFd = -1;
};

}  // namespace tv
