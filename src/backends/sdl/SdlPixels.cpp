// Framebuffer to window: TX11Present where it can, else SDL_GetWindowSurface,
// SDL_BlitSurface (a plain copy when the window's format is XRGB8888, a conversion
// otherwise; from a scaled copy of each rectangle when the window is scaled),
// SDL_UpdateWindowSurfaceRects.
#include "backends/sdl/SdlPixels.h"

#include <algorithm>

#include "backends/sdl/SdlScale.h"
#include "backends/sdl/SdlWaiter.h"
#include "backends/sdl/X11Present.h"

namespace tv {

// Holds 32-bit pixels with clipped drawing on them, and brings rectangles of such a buffer to an
// SDL window. Present tries the direct X11 path first and, once that fails, stays on SDL's window
// surface until the window changes or Release is called. The direct path and the surface wrapped
// around the caller's pixels are kept between calls, so Release must run before the window is
// destroyed.
void TPixelBuffer::Resize(int width, int height, TPixel fill) {
  Width = std::max(width, 0);
  Height = std::max(height, 0);
  // Earlier contents are dropped, not carried over. The cast makes the product size_t, so that it
  // cannot overflow int.
  Pixels.assign(static_cast<size_t>(Width) * Height, fill);
}

// Clipped to the buffer, so callers may pass rectangles that reach past its edges.
void TPixelBuffer::Fill(const TRect& r, TPixel color) {
  const TRect c = IntersectRect(r, Rect(0, 0, Width, Height));
  for (int y = c.Top; y < c.Bottom; ++y)
    std::fill_n(Pixels.begin() + static_cast<ptrdiff_t>(y) * Width + c.Left, c.Width(), color);
}

// The bottom and right edges are drawn last, so the top-right and bottom-left corners take
// bottomRight.
void TPixelBuffer::Frame(const TRect& r, TPixel topLeft, TPixel bottomRight) {
  Fill(Rect(r.Left, r.Top, r.Right, r.Top + 1), topLeft);
  Fill(Rect(r.Left, r.Top, r.Left + 1, r.Bottom), topLeft);
  Fill(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), bottomRight);
  Fill(Rect(r.Right - 1, r.Top, r.Right, r.Bottom), bottomRight);
}

void TPixelBuffer::DrawText(const TGlyphRun& run, int x, int y, TPixel color) {
  for (int row = 0; row < run.Height; ++row) {
    const int py = y + row;
    if (py < 0 || py >= Height) continue;
    for (int col = 0; col < run.Width; ++col) {
      const int px = x + col;
      if (px < 0 || px >= Width) continue;
      // Coverage runs from 0, which leaves the pixel alone, to 255, which replaces it with the
      // text colour.
      const uint32_t a = run.Coverage[static_cast<size_t>(row) * run.Width + col];
      if (a == 0) continue;
      TPixel& d = Pixels[static_cast<size_t>(py) * Width + px];
      TPixel out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t dc = (d >> shift) & 0xFF, sc = (color >> shift) & 0xFF;
        // Adding 127 rounds to nearest. Black at coverage 128 over a channel of 240 gives (0 + 240
        // * 127 + 127) / 255 = 120.
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
      }
      d = out;
    }
  }
}

namespace {

// Turns pixels of the key colour (255, 0, 255) black within r. The top byte is masked off, as it
// carries no colour; targets without four bytes per pixel are left as they are.
void ReplaceKey(SDL_Surface* target, const SDL_Rect& r) {
  if (target->format->BytesPerPixel != 4) return;
  const Uint32 key = SDL_MapRGB(target->format, 255, 0, 255);
  const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
  SDL_LockSurface(target);
  for (int y = r.y; y < r.y + r.h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(target->pixels) +
                                          static_cast<ptrdiff_t>(y) * target->pitch);
    for (int x = r.x; x < r.x + r.w; ++x)
      if ((row[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) row[x] = black;
  }
  SDL_UnlockSurface(target);
}

}  // namespace

TPixelPresenter::TPixelPresenter(TSdlWaiter* waiter) : FWaiter(waiter) {}

TPixelPresenter::~TPixelPresenter() { Release(); }

void TPixelPresenter::Release() {
  FDirect.reset();
  // Lets the next window try the direct path afresh.
  FDirectTried = false;
  FWindow = nullptr;
  if (FSource) SDL_FreeSurface(FSource);
  FSource = nullptr;
}

bool TPixelPresenter::Present(SDL_Window* window, const TPixel* pixels, int width, int height,
                              const std::vector<TRect>& rects, bool hideKey, int scale) {
  // The kept state belongs to one window and is dropped when another comes.
  if (window != FWindow) {
    Release();
    FWindow = window;
  }
  if (!FDirectTried) {
    FDirectTried = true;
    FDirect = TX11Present::Make(window);
  }
  if (FDirect) {
    unsigned long first = 0, end = 0;
    if (FDirect->Present(pixels, width, height, rects, hideKey, scale, first, end)) {
      // The waiter learns which X requests were the presenter's own; without a waiter nothing is
      // reported.
      if (FWaiter) FWaiter->OwnRequests(first, end);
      return true;
    }
    // FDirectTried stays true, so later calls go straight to SDL. This call goes on there too, and
    // the frame is not lost.
    FDirect.reset();
  }
  return PresentThroughSdl(window, pixels, width, height, rects, hideKey, scale);
}

bool TPixelPresenter::PresentThroughSdl(SDL_Window* window, const TPixel* pixels, int width,
                                        int height, const std::vector<TRect>& rects, bool hideKey,
                                        int scale) {
  // Fetched on each call, because SDL invalidates the window surface when the window is resized.
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return false;
  if (rects.empty()) return true;
  scale = std::max(scale, 1);
  // FSource points into the caller's pixels without copying them, so it must be rebuilt when the
  // buffer moves or changes size.
  if (FSource && (FSource->pixels != pixels || FSource->w != width || FSource->h != height)) {
    SDL_FreeSurface(FSource);
    FSource = nullptr;
  }
  if (!FSource) {
    FSource = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<TPixel*>(pixels), width, height, 32,
                                                 width * 4, SDL_PIXELFORMAT_RGB888);
    if (!FSource) return false;
    SDL_SetSurfaceBlendMode(FSource, SDL_BLENDMODE_NONE);
  }
  FShown.clear();
  // Limits drawing to whole scaled pixels that fit: a target 1001 wide at scale 2 shows at most
  // 500 source columns.
  const TRect all = Rect(0, 0, std::min(width, target->w / scale), std::min(height, target->h / scale));
  for (const TRect& r : rects) {
    const TRect c = IntersectRect(r, all);
    if (IsRectEmpty(c)) continue;
    SDL_Rect sr{c.Left, c.Top, c.Width(), c.Height()};
    SDL_Rect dr{c.Left * scale, c.Top * scale, c.Width() * scale, c.Height() * scale};
    if (scale == 1) {
      SDL_BlitSurface(FSource, &sr, target, &dr);
    } else {
      // FScaled is reused for each rectangle. The surface wrapped around it is freed before the
      // next resize can move its memory.
      FScaled.resize(static_cast<size_t>(dr.w) * dr.h);
      ScalePixels(pixels, width, c, scale, FScaled.data());
      SDL_Surface* part = SDL_CreateRGBSurfaceWithFormatFrom(FScaled.data(), dr.w, dr.h, 32, dr.w * 4,
                                                             SDL_PIXELFORMAT_RGB888);
      if (!part) continue;
      SDL_SetSurfaceBlendMode(part, SDL_BLENDMODE_NONE);
      // SDL writes the clipped rectangle back into its argument; the copy keeps dr intact for the
      // steps below.
      SDL_Rect at = dr;
      SDL_BlitSurface(part, nullptr, target, &at);
      SDL_FreeSurface(part);
    }
    // Done on the target after the blit, so the caller's pixels keep their key colour.
    if (hideKey) ReplaceKey(target, dr);
    FShown.push_back(dr);
  }
  // Rectangles that all fall outside the window count as success, with nothing to update.
  if (FShown.empty()) return true;
  return SDL_UpdateWindowSurfaceRects(window, FShown.data(), static_cast<int>(FShown.size())) == 0;
}

}  // namespace tv
