// Maps the single-instance guard onto flock(2) on a file in the user's runtime folder.
#include "backends/posix/FlockGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "backends/posix/FileSettingsStore.h"

namespace tv {

namespace {

std::string DefaultPath() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = run && run[0] == '/' ? run : TFileSettingsStore::ConfigHome();
  if (dir.empty()) dir = "/tmp";
  return dir + "/Brenix Murello.lock";
}

}  // namespace

TFlockGuard::TFlockGuard() : FPath(DefaultPath()) {}
TFlockGuard::TFlockGuard(std::string path) : FPath(std::move(path)) {}
TFlockGuard::~TFlockGuard() { Release(); }

bool TFlockGuard::IsAlreadyRunning() {
  if (FFd >= 0) return false;   // ours already
  const int fd = open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held;
  }
  FFd = fd;
  return false;
}

void TFlockGuard::Release() {
  if (FFd < 0) return;
  flock(FFd, LOCK_UN);
  close(FFd);
  FFd = -1;
}

}  // namespace tv
