// Maps the single-instance guard onto flock(2) on a file in the user's runtime folder, or
// the next place that works.
#include "backends/posix/FlockGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "backends/posix/FileSettingsStore.h"
#include "ui/Program.h"
#include "ui/Settings.h"

namespace tv {

TFlockGuard::TPlaces TFlockGuard::UserPlaces() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  return {run && run[0] == '/' ? run : "", TFileSettingsStore::KeyFolder(kSettingsKey), "/tmp"};
}

TFlockGuard::TFlockGuard() : TFlockGuard(UserPlaces()) {}

TFlockGuard::TFlockGuard(const TPlaces& places) {
  const std::string name = std::string("/") + kGuardName;
  if (places.Runtime.size() > 1 && places.Runtime[0] == '/') FPlaces.push_back({places.Runtime + name + ".lock", false});
  if (!places.Settings.empty()) FPlaces.push_back({places.Settings + name + ".lock", true});
  if (!places.Temp.empty()) {
    FPlaces.push_back({places.Temp + name + "-" + std::to_string(geteuid()) + ".lock", false});
  }
}

TFlockGuard::TFlockGuard(std::string path) : FPlaces{{std::move(path), false}} {}
TFlockGuard::~TFlockGuard() { Release(); }

bool TFlockGuard::IsAlreadyRunning() {
  if (FFd >= 0) return false;   // ours already
  for (const TPlace& place : FPlaces) {
    if (place.MakeFolder) {
      const auto slash = place.Path.rfind('/');
      if (slash == std::string::npos || !MakePrivateFolders(place.Path.substr(0, slash))) continue;
    }
    // No symlink and nothing but our own regular file: in a folder others can write to,
    // a planted file or link must neither be used nor make us open someone else's file.
    const int fd = open(place.Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
      close(fd);
      continue;
    }
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      FFd = fd;
      FPath = place.Path;
      return false;
    }
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (held) {
      FPath = place.Path;
      return true;
    }
    // No locks on this file system: the next place.
  }
  FPath.clear();
  return false;
}

void TFlockGuard::Release() {
  if (FFd < 0) return;
  flock(FFd, LOCK_UN);
  close(FFd);
  FFd = -1;
}

}  // namespace tv
