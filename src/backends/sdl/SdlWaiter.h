#pragma once
// How the UI thread sleeps until there is something to do. On X11 it polls the display
// connection together with an eventfd that other threads signal (Wake), so a notice from
// the sound thread wakes it directly; SDL's own wait would send it through the X server
// instead (a client message out and back per wake-up, hundreds a second with short
// blocks). Elsewhere, or before there is a window, SDL_WaitEventTimeout does the wait and
// SDL_PushEvent wakes it.
//
// Whatever wakes the thread, the work itself still arrives as SDL events: Wake only ends
// the sleep.
#include <SDL.h>

namespace tv {

class TSdlWaiter {
 public:
  TSdlWaiter();
  ~TSdlWaiter();
  TSdlWaiter(const TSdlWaiter&) = delete;
  TSdlWaiter& operator=(const TSdlWaiter&) = delete;

  // Learns the display connection from a window (once; later calls do nothing).
  void Bind(SDL_Window* window);
  // Any thread, any time: ends the current or the next Wait.
  void Wake();
  // Sleeps until an SDL event is pending, Wake is called, or timeoutMs has passed (-1:
  // no limit). SDL's own wait takes the first event out of the queue: it is returned in
  // `e` (true) to be handled before the rest; the direct path leaves every event queued.
  bool Wait(int timeoutMs, SDL_Event& e);

  // Whether the display may have sent something since the last Wait's pump: always on
  // SDL's own wait; on the direct path only when the connection was readable. A wake-up
  // by the eventfd alone needs no second pump.
  bool DisplayStirred() const { return FDisplayStirred; }

  // Whether the direct path (display connection + eventfd) is in use.
  bool Direct() const { return FDisplayFd >= 0 && FWakeFd >= 0; }

 private:
  int FWakeFd = -1;
  int FDisplayFd = -1;
  bool FBound = false;
  bool FDisplayStirred = true;
};

}  // namespace tv
