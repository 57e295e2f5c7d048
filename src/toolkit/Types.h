#pragma once
// Geometry and colour values shared by every layer. Rectangles are half-open:
// Right and Bottom are the first column and row outside.
#include <cstdint>

namespace tv {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return TRect{l, t, l + w, t + h}; }
inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }
inline bool PtInRect(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}
inline void InflateRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left -= dx; r.Top -= dy; r.Right += dx; r.Bottom += dy;
}
inline void OffsetRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left += dx; r.Top += dy; r.Right += dx; r.Bottom += dy;
}
// An empty rectangle contributes nothing to a union, as with the platform's UnionRect.
inline TRect UnionRect(const TRect& a, const TRect& b) {
  if (IsRectEmpty(a)) return b;
  if (IsRectEmpty(b)) return a;
  return TRect{a.Left < b.Left ? a.Left : b.Left, a.Top < b.Top ? a.Top : b.Top,
               a.Right > b.Right ? a.Right : b.Right, a.Bottom > b.Bottom ? a.Bottom : b.Bottom};
}
inline TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
          a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
  return IsRectEmpty(r) ? TRect{} : r;
}

// 0x00BBGGRR, or one of the named system colours below (high byte 0xFF), which
// ResolveColor maps through one palette table.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t(c >> 16); }

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clYellow = RGB(255, 255, 0);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clFuchsia = RGB(255, 0, 255);

constexpr TColor clSystemColor = 0xFF000000u;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clNone = 0x1FFFFFFFu;

// A named system colour becomes its value from the one palette table (classic
// values: button face (240, 240, 240), shadow (160, 160, 160), highlight white,
// window white, window text black, selection (0, 120, 215), button text black);
// an unknown system colour gives black, and a plain colour is returned as it is.
TColor ResolveColor(TColor c);

// A pixel of a TBitmap: 0x00RRGGBB, the layout of a 32-bit top-down DIB and of
// SDL's ARGB8888/XRGB8888 surfaces, so a framebuffer is handed to either as it is.
using TPixel = uint32_t;
// The colour resolved (system colours through the palette) as a pixel, and back.
inline TPixel ColorToPixel(TColor c) {
  c = ResolveColor(c);
  return (TPixel(GetRValue(c)) << 16) | (TPixel(GetGValue(c)) << 8) | TPixel(GetBValue(c));
}
inline TColor PixelToColor(TPixel p) {
  return RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
}

}  // namespace tv
