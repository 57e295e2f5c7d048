// The UI thread's sleep: poll(2) on the X display connection (from SDL_GetWindowWMInfo)
// and an eventfd(2), with SDL_PumpEvents before it; SDL_WaitEventTimeout otherwise.
#include "backends/sdl/SdlWaiter.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tv {

TSdlWaiter::TSdlWaiter() { FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TSdlWaiter::~TSdlWaiter() {
  if (FWakeFd >= 0) close(FWakeFd);
}

void TSdlWaiter::Bind(SDL_Window* window) {
  if (FBound || !window) return;
  FBound = true;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display)
    FDisplayFd = ConnectionNumber(info.info.x11.display);
#endif
}

void TSdlWaiter::Wake() {
  if (FWakeFd < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) still leaves the fd readable, so the wake holds.
  [[maybe_unused]] const ssize_t n = write(FWakeFd, &one, sizeof one);
}

bool TSdlWaiter::Wait(int timeoutMs, SDL_Event& e) {
  FDisplayStirred = true;
  if (!Direct())
    return (timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs)) == 1;
  // Pumping reads everything the display has sent and flushes what we asked of it, so
  // Xlib holds nothing the poll could miss.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return false;
  pollfd fds[2] = {{FDisplayFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  int rc;
  do {
    rc = poll(fds, 2, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  FDisplayStirred = rc < 0 || (fds[0].revents != 0);
  if (rc > 0 && (fds[1].revents & POLLIN)) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(FWakeFd, &count, sizeof count);
  }
  return false;
}

}  // namespace tv
