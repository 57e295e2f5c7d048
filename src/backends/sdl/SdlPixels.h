#pragma once
// A small 0x00RRGGBB pixel buffer for the windows this backend paints itself (the message
// box, the hint popup), and the present of a framebuffer onto an SDL window.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/FontEngine.h"
#include "toolkit/Types.h"

namespace tv {

constexpr TPixel PixelRGB(uint8_t r, uint8_t g, uint8_t b) {
  return (TPixel(r) << 16) | (TPixel(g) << 8) | TPixel(b);
}

struct TPixelBuffer {
  int Width = 0;
  int Height = 0;
  std::vector<TPixel> Pixels;

  void Resize(int width, int height, TPixel fill);
  void Fill(const TRect& r, TPixel color);
  void Frame(const TRect& r, TPixel topLeft, TPixel bottomRight);
  // Text coverage blended in `color` with its top-left corner at (x, y), clipped.
  void DrawText(const TGlyphRun& run, int x, int y, TPixel color);
};

class TSdlWaiter;
class TX11Present;

// Shows a framebuffer on one window. On X11 with MIT-SHM straight into shared-memory
// images without waiting for the server (X11Present.h); otherwise, or after that failed
// once, through SDL's window surface.
class TPixelPresenter {
 public:
  // `waiter`, when given, learns which requests were the presents' own (SdlWaiter.h).
  explicit TPixelPresenter(TSdlWaiter* waiter = nullptr);
  ~TPixelPresenter();
  TPixelPresenter(const TPixelPresenter&) = delete;
  TPixelPresenter& operator=(const TPixelPresenter&) = delete;

  // `pixels` is width x height, rows of `width` pixels. Only `rects` (clipped to the
  // buffer and the window) are copied and shown, `scale` x `scale` window pixels for each
  // of theirs; false when the window has no surface. With `hideKey`, fuchsia pixels are
  // shown black: a window that cannot be shaped shows dark corners rather than the key
  // colour.
  bool Present(SDL_Window* window, const TPixel* pixels, int width, int height,
               const std::vector<TRect>& rects, bool hideKey = false, int scale = 1);
  // Lets go of what belongs to the window; call before it is destroyed.
  void Release();
  // Whether presents go to X11 directly (known from the first present on).
  bool Direct() const { return FDirect != nullptr; }

 private:
  bool PresentThroughSdl(SDL_Window* window, const TPixel* pixels, int width, int height,
                         const std::vector<TRect>& rects, bool hideKey, int scale);

  TSdlWaiter* FWaiter = nullptr;
  SDL_Window* FWindow = nullptr;
  std::unique_ptr<TX11Present> FDirect;
  bool FDirectTried = false;
  // SDL's path: the framebuffer as a surface, kept while its pixels and size stay.
  SDL_Surface* FSource = nullptr;
  std::vector<SDL_Rect> FShown;
  std::vector<TPixel> FScaled;
};

}  // namespace tv
