#pragma once
// A present on X11 that never waits for the X server. SDL's window surface puts its image
// and then waits until the server has read it (XSync: a round trip per frame, up to
// milliseconds on a busy machine), and a sound buffer that fills meanwhile waits behind it
// for its answer. Here the picture goes into a shared-memory image of the window's size
// and the put asks the server for a completion event. Until that event has come back
// the image may not be written again, so the window is not Ready(); the event's arrival
// on the display connection wakes the loop, which then presents what is dirty.
#include <SDL.h>

#include <memory>
#include <vector>

#include "toolkit/Types.h"

namespace tv {

class TX11Presenter {
 public:
  // Null where this cannot be done: not X11, no shared memory with the server (a remote
  // display), or a visual that is not 32-bit 0x00RRGGBB. The caller then presents
  // through SDL.
  static std::unique_ptr<TX11Presenter> Make(SDL_Window* window);
  ~TX11Presenter();
  TX11Presenter(const TX11Presenter&) = delete;
  TX11Presenter& operator=(const TX11Presenter&) = delete;

  // Whether the server has read the last picture put. Only what the display connection
  // has already brought in counts: the loop reads it before it sleeps.
  bool Ready() const;
  // Waits until the server has read the last picture (a round trip, only when it has not).
  void Finish();
  // As PresentPixels (SdlPixels.h), clipped to the window's size at Make (a window that
  // changes size needs a new presenter). Only when Ready().
  void Present(const TPixel* pixels, int width, int height, const std::vector<TRect>& rects,
               bool hideKey, int scale);

 private:
  struct TImpl;
  explicit TX11Presenter(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace tv
