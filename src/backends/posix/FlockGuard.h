#pragma once
// IInstanceGuard over an advisory lock: flock(LOCK_EX | LOCK_NB) on a lock file. Taking the
// lock is the check and the claim in one step, and the system drops it when the process
// ends however it ends, so a crashed copy never locks the user out.
//
// Lock files, each used only when it can be opened and locked:
// 1. "Brenix Murello.lock" in $XDG_RUNTIME_DIR (when set and absolute);
// 2. "Brenix Murello.lock" in the settings folder, made (0700) when missing;
// 3. only when neither could be had, "Brenix Murello-<uid>.lock" in /tmp, a folder shared
//    with every user: opened without following a symlink, and used only when it is a
//    regular file of ours (made 0600).
// Both of the first two are taken, not just the first that works: the runtime folder can
// appear while a copy runs (the sound library makes it), and a copy started after that
// must still meet the first one's lock in the settings folder. One lock held by another
// copy means it is running. When no lock file can be had at all, the guard lets the
// program run: a second copy is a smaller harm than none.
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

  // The first lock file taken, or the one another copy holds; empty when none was had.
  const std::string& Path() const { return FPath; }

 private:
  struct TPlace {
    std::string Path;
    bool MakeFolder = false;
    bool LastResort = false;   // only when no place before it could be had
  };
  std::vector<TPlace> FPlaces;
  std::string FPath;
  std::vector<int> FFds;
};

}  // namespace tv
