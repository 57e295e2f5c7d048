// Maps IShell::OpenUrl onto xdg-open, started detached by a double fork.
#include "backends/posix/XdgShell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tv {

void TXdgShell::OpenUrl(std::string_view url) { Launch(url); }

bool TXdgShell::Launch(std::string_view url) {
  // An address starting with '-' would read as an option of the opener.
  if (url.empty() || url.front() == '-') return false;
  const std::string address(url);
  const pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    // The helper: start the opener and leave at once, so the opener is re-parented and
    // reaped by the system. Only async-signal-safe calls from here on.
    char* argv[] = {const_cast<char*>(FProgram.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t opener = 0;
    const int rc = posix_spawnp(&opener, FProgram.c_str(), nullptr, nullptr, argv, environ);
    _exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tv
