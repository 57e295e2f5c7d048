#pragma once
// A small 0x00RRGGBB pixel buffer for the windows this backend paints itself (the message
// box, the hint popup), and the present of any such buffer onto an SDL window.
#include <SDL.h>

#include <cstdint>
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

// `pixels` is width x height, rows of `width` pixels. Only `rects` (clipped to the buffer
// and the window) are copied and shown, `scale` x `scale` window pixels for each of
// theirs; false when the window has no surface. With `hideKey`, fuchsia pixels are shown
// black: a window that cannot be shaped shows dark corners rather than the key colour.
bool PresentPixels(SDL_Window* window, const TPixel* pixels, int width, int height,
                   const std::vector<TRect>& rects, bool hideKey = false, int scale = 1);

}  // namespace tv
