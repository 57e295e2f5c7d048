#pragma once
// IInstanceGuard over an advisory lock: flock(LOCK_EX | LOCK_NB) on a lock file. Taking the
// lock is the check and the claim in one step, and the system drops it when the process
// ends however it ends, so a crashed copy never locks the user out.
//
// The lock file is the first of these that can be opened and locked:
// 1. "Brenix Murello.lock" in $XDG_RUNTIME_DIR (when set and absolute);
// 2. "Brenix Murello.lock" in the settings folder, made (0700) when missing;
// 3. "Brenix Murello-<uid>.lock" in /tmp, shared with every user: opened without
//    following a symlink, and used only when it is a regular file of ours (made 0600).
// A place that holds another copy's lock ends the search: that copy is running. When no
// lock file can be had at all, the guard lets the program run: a second copy is a smaller
// harm than none.
#include <string>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

class TFlockGuard final : public IInstanceGuard {
 public:
  // The folders tried in order; an empty one is skipped.
  struct TPlaces {
    std::string Runtime;
    std::string Settings;
    std::string Temp;
  };
  // The user's places, from the environment.
  static TPlaces UserPlaces();

  TFlockGuard();
  explicit TFlockGuard(const TPlaces& places);
  // A guard on the one lock file at `path`; for the tests.
  explicit TFlockGuard(std::string path);
  ~TFlockGuard() override;
  TFlockGuard(const TFlockGuard&) = delete;
  TFlockGuard& operator=(const TFlockGuard&) = delete;

  bool IsAlreadyRunning() override;
  void Release() override;

  // The lock file that was taken, or that another copy holds; empty when none was had.
  const std::string& Path() const { return FPath; }

 private:
  struct TPlace {
    std::string Path;
    bool MakeFolder;
  };
  std::vector<TPlace> FPlaces;
  std::string FPath;
  int FFd = -1;
};

}  // namespace tv
