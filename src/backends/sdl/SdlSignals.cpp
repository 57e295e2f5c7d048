// POSIX signals onto the loop: sigaction for SIGTERM and SIGINT, a semaphore posted by
// the handler, a std::thread that waits on it and calls back.
#include "backends/sdl/SdlSignals.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tv {

namespace {

sem_t gSignalled;
std::atomic<bool> gStopping{false};
// Held by pointer: should the process end through exit() while the watcher runs (Xlib
// does so when the display connection breaks), no joinable std::thread is destroyed,
// which would abort the program instead of letting it end.
std::thread* gWatcher = nullptr;
bool gInstalled = false;

extern "C" void OnCloseSignal(int) {
  const int saved = errno;
  sem_post(&gSignalled);
  errno = saved;
}

}  // namespace

void InstallCloseSignals(std::function<void()> onSignal) {
  if (gInstalled) return;
  if (sem_init(&gSignalled, 0, 0) != 0) return;
  gInstalled = true;
  gStopping = false;
  gWatcher = new std::thread([onSignal = std::move(onSignal)] {
    while (true) {
      if (sem_wait(&gSignalled) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (gStopping) return;
      onSignal();
    }
  });
  struct sigaction sa{};
  sa.sa_handler = OnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

void RemoveCloseSignals() {
  if (!gInstalled) return;
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  gStopping = true;
  sem_post(&gSignalled);
  gWatcher->join();
  delete gWatcher;
  gWatcher = nullptr;
  sem_destroy(&gSignalled);
  gInstalled = false;
}

}  // namespace tv
