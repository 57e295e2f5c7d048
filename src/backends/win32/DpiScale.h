#pragma once
// The window is drawn at a whole multiple of its 1x picture, by pixel repetition, so the
// skin stays exact on a high-DPI screen: 2x from 192 dpi, 3x from 288 dpi, and so on.
// Input comes back to the 1x coordinates the form uses. Plain C++, tested everywhere.
#include <algorithm>
#include <cstdint>

namespace tv::win {

inline int ScaleForDpi(unsigned dpi) { return std::max(1, int(dpi / 96)); }

// A window coordinate in the form's 1x coordinates: rounded down, also left of and above
// the window (a captured drag may leave it).
inline int ToCore(int v, int scale) {
  return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}

// Repeats the pixels of `src` (srcW x srcH, rows top-down) that lie in the 1x rectangle
// [x0, x1) x [y0, y1) into `dst`, `scale` times as wide and high, each as a scale x scale
// block.
inline void UpscaleNearest(const uint32_t* src, int srcW, int srcH, int scale, int x0, int y0,
                           int x1, int y1, uint32_t* dst) {
  x0 = std::clamp(x0, 0, srcW);
  x1 = std::clamp(x1, 0, srcW);
  y0 = std::clamp(y0, 0, srcH);
  y1 = std::clamp(y1, 0, srcH);
  const size_t dstW = size_t(srcW) * size_t(scale);
  for (int y = y0; y < y1; ++y) {
    const uint32_t* in = src + size_t(y) * size_t(srcW);
    uint32_t* first = dst + size_t(y) * size_t(scale) * dstW;
    for (int x = x0; x < x1; ++x)
      std::fill_n(first + size_t(x) * size_t(scale), scale, in[x]);
    for (int r = 1; r < scale; ++r)
      std::copy_n(first + size_t(x0) * size_t(scale), size_t(x1 - x0) * size_t(scale),
                  first + size_t(r) * dstW + size_t(x0) * size_t(scale));
  }
}

}  // namespace tv::win
