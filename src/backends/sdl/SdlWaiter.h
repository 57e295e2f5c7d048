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
//
// On the direct path the pump before the sleep is left out when it could find nothing:
// no request has gone to the display since the last pump began (a request is what makes
// Xlib read the connection: SDL's present's XSync, a query, SDL's own calls), other than a
// direct present's that waits for nothing, Xlib's queue is empty, the connection was not
// readable, and the last pump is recent. With short blocks
// most wake-ups are the sound's alone, and each pump is a read of the socket that finds
// nothing.
#include <SDL.h>

#include <cstdint>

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
  // SDL_PumpEvents, noted so that a later Wait can tell whether another is needed. Every
  // pump of the UI thread's loop goes through here.
  void Pump();
  // The requests numbered from `first` to before `end` were a present's that waits for no
  // reply and flushed them, leaving what the flush read in Xlib's queue (X11Present.h):
  // they neither leave anything unflushed nor read anything ahead that the queue check
  // would miss, so they alone are no reason to pump. When any other request came since the
  // last pump, they change nothing.
  void OwnRequests(unsigned long first, unsigned long end);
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
  bool PumpNeeded() const;

  int FWakeFd = -1;
  int FDisplayFd = -1;
  void* FDisplay = nullptr;         // Xlib's Display, when bound on X11
  bool FBound = false;
  bool FDisplayStirred = true;
  bool FStirUnpumped = true;        // the connection was readable and no pump has run since
  bool FPumped = false;
  unsigned long FPumpRequest = 0;   // Xlib's next request number when the last pump began
  uint64_t FPumpMs = 0;
};

}  // namespace tv
