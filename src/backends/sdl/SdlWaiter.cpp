// The UI thread's sleep: poll(2) on the X display connection (from SDL_GetWindowWMInfo)
// and an eventfd(2), with SDL_PumpEvents before it when Xlib's request count, its queue or
// the connection say the display may have spoken; SDL_WaitEventTimeout otherwise.
#include "backends/sdl/SdlWaiter.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tv {

namespace {

// SDL keeps timed work of its own in the pump (a focus loss is passed on 200 ms after it
// came, the screen saver is held off every 30 s): a pump at least this often while the
// thread wakes.
constexpr uint64_t kPumpAtLeastEveryMs = 50;

}  // namespace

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
      info.info.x11.display) {
    FDisplay = info.info.x11.display;
    FDisplayFd = ConnectionNumber(info.info.x11.display);
  }
#endif
}

void TSdlWaiter::Pump() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Taken before: a request made by the pump itself (answering an event) may have read
  // more into Xlib's or XCB's queues, so the next Wait pumps again.
  if (FDisplay) FPumpRequest = NextRequest(static_cast<Display*>(FDisplay));
#endif
  FPumped = true;
  FStirUnpumped = false;
  FPumpMs = SDL_GetTicks64();
  SDL_PumpEvents();
}

bool TSdlWaiter::PumpNeeded() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!FDisplay || !FPumped || FStirUnpumped) return true;
  auto* display = static_cast<Display*>(FDisplay);
  if (NextRequest(display) != FPumpRequest) return true;
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  return SDL_GetTicks64() - FPumpMs >= kPumpAtLeastEveryMs;
#else
  return true;
#endif
}

void TSdlWaiter::OwnRequests(unsigned long first, unsigned long end) {
  if (FPumped && FPumpRequest == first) FPumpRequest = end;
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
  // Xlib holds nothing the poll could miss. Without a request since the last pump there is
  // nothing unflushed and nothing read ahead.
  if (PumpNeeded()) Pump();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return false;
  pollfd fds[2] = {{FDisplayFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  int rc;
  do {
    rc = poll(fds, 2, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  FDisplayStirred = rc < 0 || (fds[0].revents != 0);
  FStirUnpumped = FStirUnpumped || FDisplayStirred;
  if (rc > 0 && (fds[1].revents & POLLIN)) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(FWakeFd, &count, sizeof count);
  }
  return false;
}

}  // namespace tv
