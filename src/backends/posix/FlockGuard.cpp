// Maps the single-instance guard onto flock(2) on files in the user's runtime and settings
// folders, or in /tmp when neither works.
#include "backends/posix/FlockGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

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
  if (places.Runtime.size() > 1 && places.Runtime[0] == '/') FPlaces.push_back({places.Runtime + name + ".lock"});
  if (!places.Settings.empty()) FPlaces.push_back({places.Settings + name + ".lock", true});
  if (!places.Temp.empty()) {
    FPlaces.push_back({places.Temp + name + "-" + std::to_string(geteuid()) + ".lock", false, true});
  }
}

TFlockGuard::TFlockGuard(std::string path) : FPlaces{{std::move(path)}} {}
TFlockGuard::~TFlockGuard() { Release(); }

bool TFlockGuard::IsAlreadyRunning() {
  if (!FFds.empty()) return false;   // ours already
  FPath.clear();
  std::vector<std::pair<dev_t, ino_t>> taken;
  for (const TPlace& place : FPlaces) {
    if (place.LastResort && !FFds.empty()) break;
    if (place.MakeFolder) {
      const auto slash = place.Path.rfind('/');
      if (slash == std::string::npos || !MakePrivateFolders(place.Path.substr(0, slash))) continue;
    }
    // No symlink and nothing but our own regular file: in a folder others can write to,
    // a planted file or link must neither be used nor make us open someone else's file.
    const int fd = open(place.Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat st {};
    // The same file reached twice (one folder by two names) would meet our own lock.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        std::find(taken.begin(), taken.end(), std::pair(st.st_dev, st.st_ino)) != taken.end() ||
        ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
      close(fd);
      continue;
    }
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      FFds.push_back(fd);
      taken.emplace_back(st.st_dev, st.st_ino);
      if (FPath.empty()) FPath = place.Path;
      continue;
    }
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (held) {
      Release();
      FPath = place.Path;
      return true;
    }
    // No locks on this file system: the next place.
  }
  return false;
}

void TFlockGuard::Release() {
  for (const int fd : FFds) {
    flock(fd, LOCK_UN);
    close(fd);
  }
  FFds.clear();
}

}  // namespace tv
