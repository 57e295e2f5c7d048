#pragma once
// The present of a framebuffer onto an X11 window that never waits for the server: the
// changed rectangles are copied into a shared-memory image of the window's size and put
// with XShmPutImage, then flushed. SDL's own X11 present does the same put and then
// XSync, a round trip on which the UI thread sleeps and is woken again with every present.
//
// Two images are used in turn: the server has a whole present interval to read one
// before it is written again. Only the rectangles presented are copied into an image and
// only they are put, so what an image holds elsewhere is never shown.
//
// Only for a local display with MIT-SHM and a 24- or 32-bit TrueColor or DirectColor
// visual whose masks are our 0x00RRGGBB pixels'; Make says no otherwise, and a failure later (an image that
// cannot be made or attached) makes Present say no, for the caller to use SDL's path.
#include <SDL.h>

#include <memory>
#include <vector>

#include "toolkit/Types.h"

namespace tv {

class TX11Present {
 public:
  // Null when `window` is not on X11 or the display cannot take the direct present.
  static std::unique_ptr<TX11Present> Make(SDL_Window* window);
  ~TX11Present();
  TX11Present(const TX11Present&) = delete;
  TX11Present& operator=(const TX11Present&) = delete;

  // As TPixelPresenter::Present (SdlPixels.h). The Xlib requests it makes are numbered
  // from `firstRequest` to before `endRequest`; none waits for a reply, and what the flush
  // read from the connection is in Xlib's queue when it returns. False on a failure that
  // rules the direct present out for this window.
  bool Present(const TPixel* pixels, int width, int height, const std::vector<TRect>& rects,
               bool hideKey, int scale, unsigned long& firstRequest, unsigned long& endRequest);

 private:
  struct TImage;
  TX11Present() = default;
  bool MakeImages(int width, int height);
  void FreeImages();

  SDL_Window* FSdlWindow = nullptr;
  void* FDisplay = nullptr;    // Xlib's Display
  unsigned long FWindow = 0;   // the X window
  void* FVisual = nullptr;     // its Visual
  int FDepth = 0;
  void* FGc = nullptr;
  std::vector<std::unique_ptr<TImage>> FImages;
  int FNext = 0;               // the image the next present writes
  int FWidth = 0, FHeight = 0; // the images' size: the window's when they were made
};

}  // namespace tv
