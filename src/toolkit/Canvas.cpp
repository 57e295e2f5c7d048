#include "toolkit/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "toolkit/Bitmap.h"

namespace tv {

namespace {

IFontEngine* gFontEngine = nullptr;

// The parts of `a` outside `b`, as up to four disjoint rectangles.
void Subtract(const TRect& a, const TRect& b, std::vector<TRect>& out) {
  const TRect cut = IntersectRect(a, b);
  if (IsRectEmpty(cut)) {
    out.push_back(a);
    return;
  }
  if (cut.Top > a.Top) out.push_back(TRect{a.Left, a.Top, a.Right, cut.Top});
  if (cut.Bottom < a.Bottom) out.push_back(TRect{a.Left, cut.Bottom, a.Right, a.Bottom});
  if (cut.Left > a.Left) out.push_back(TRect{a.Left, cut.Top, cut.Left, cut.Bottom});
  if (cut.Right < a.Right) out.push_back(TRect{cut.Right, cut.Top, a.Right, cut.Bottom});
}

TPixel Blend(TPixel dst, TPixel src, unsigned a) {
  if (a >= 255) return src;
  const unsigned na = 255 - a;
  auto ch = [&](int shift) {
    const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return ((s * a + d * na + 127) / 255) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

}  // namespace

void SetDefaultFontEngine(IFontEngine* engine) { gFontEngine = engine; }
IFontEngine* DefaultFontEngine() { return gFontEngine; }

void TCanvas::Bind(TBitmap* target) {
  const TRect all = target ? TRect{0, 0, target->Width(), target->Height()} : TRect{};
  Bind(target, TPoint{0, 0}, all);
}

void TCanvas::Bind(TBitmap* target, TPoint origin, const TRect& clip) {
  FTarget = target;
  FOrigin = origin;
  FBounds = target ? IntersectRect(clip, TRect{0, 0, target->Width(), target->Height()}) : TRect{};
  FRegion.clear();
  if (!IsRectEmpty(FBounds)) FRegion.push_back(FBounds);
  FPenPos = {0, 0};
}

bool TCanvas::Visible(int dx, int dy) const {
  if (!PtInRect(FBounds, {dx, dy})) return false;
  for (const TRect& r : FRegion)
    if (PtInRect(r, {dx, dy})) return true;
  return false;
}

bool TCanvas::PtVisible(int x, int y) const { return Visible(x + FOrigin.X, y + FOrigin.Y); }

void TCanvas::Plot(int dx, int dy, TPixel p) {
  if (Visible(dx, dy)) FTarget->ScanLine(dy)[dx] = p;
}

void TCanvas::FillDevice(const TRect& deviceRect, TPixel p) {
  const size_t stride = size_t(FTarget->Width());
  for (const TRect& region : FRegion) {
    const TRect r = IntersectRect(deviceRect, region);
    if (IsRectEmpty(r)) continue;
    TPixel* row = FTarget->ScanLine(r.Top) + r.Left;
    const int w = r.Right - r.Left;
    for (int y = r.Top; y < r.Bottom; ++y, row += stride) {
      if (w == 1) *row = p;   // a vertical line's pixel: most of a dense trace
      else std::fill(row, row + w, p);
    }
  }
}

void TCanvas::Notify() {
  if (FTarget) FTarget->Changed();
}

void TCanvas::FillRect(const TRect& r) {
  if (!FTarget || Brush.Style == bsClear) return;
  TRect d = r;
  OffsetRect(d, FOrigin.X, FOrigin.Y);
  FillDevice(d, ColorToPixel(Brush.Color));
  Notify();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (!FTarget) return;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  if (Brush.Style != bsClear && right - left > 2 && bottom - top > 2)
    FillDevice(TRect{left + 1 + FOrigin.X, top + 1 + FOrigin.Y, right - 1 + FOrigin.X, bottom - 1 + FOrigin.Y},
               ColorToPixel(Brush.Color));
  const TPixel pen = ColorToPixel(Pen.Color);
  const TRect o{left + FOrigin.X, top + FOrigin.Y, right + FOrigin.X, bottom + FOrigin.Y};
  FillDevice(TRect{o.Left, o.Top, o.Right, o.Top + 1}, pen);
  FillDevice(TRect{o.Left, o.Bottom - 1, o.Right, o.Bottom}, pen);
  FillDevice(TRect{o.Left, o.Top, o.Left + 1, o.Bottom}, pen);
  FillDevice(TRect{o.Right - 1, o.Top, o.Right, o.Bottom}, pen);
  Notify();
}

void TCanvas::Line(TPoint a, TPoint b, TPixel p) {
  // 64-bit arithmetic, so that no coordinate can overflow, however far outside.
  const int64_t x0 = int64_t(a.X) + FOrigin.X, y0 = int64_t(a.Y) + FOrigin.Y;
  const int64_t x1 = int64_t(b.X) + FOrigin.X, y1 = int64_t(b.Y) + FOrigin.Y;
  const TRect& B = FBounds;
  auto cx = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, int64_t(B.Left) - 1, int64_t(B.Right) + 1)); };
  auto cy = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, int64_t(B.Top) - 1, int64_t(B.Bottom) + 1)); };
  if (y0 == y1) {   // exact and fast: the usual case of grid lines and bevels
    if (y0 < B.Top || y0 >= B.Bottom) return;
    if (x1 > x0) FillDevice(TRect{cx(x0), int32_t(y0), cx(x1), int32_t(y0) + 1}, p);
    else if (x1 < x0) FillDevice(TRect{cx(x1 + 1), int32_t(y0), cx(x0 + 1), int32_t(y0) + 1}, p);
    return;
  }
  if (x0 == x1) {
    if (x0 < B.Left || x0 >= B.Right) return;
    if (y1 > y0) FillDevice(TRect{int32_t(x0), cy(y0), int32_t(x0) + 1, cy(y1)}, p);
    else FillDevice(TRect{int32_t(x0), cy(y1 + 1), int32_t(x0) + 1, cy(y0 + 1)}, p);
    return;
  }
  // Both ends beyond the same edge: nothing to draw.
  if ((x0 < B.Left && x1 < B.Left) || (x0 >= B.Right && x1 >= B.Right) || (y0 < B.Top && y1 < B.Top) ||
      (y0 >= B.Bottom && y1 >= B.Bottom))
    return;

  // A clipping region of one rectangle (a picture's own canvas, a paint of one area) is
  // tested inline per pixel; a trace is thousands of short segments.
  if (FRegion.empty()) return;
  const TRect* only = FRegion.size() == 1 ? &FRegion.front() : nullptr;
  TPixel* const pixels = FTarget->ScanLine(0);
  const int64_t stride = FTarget->Width();
  auto plot = [&](int64_t x, int64_t y) {
    if (!only) Plot(int(x), int(y), p);
    else if (x >= only->Left && x < only->Right && y >= only->Top && y < only->Bottom)
      pixels[y * stride + x] = p;
  };

  // Bresenham along the major axis from (fx, fy) to (tx, ty), plotting the steps from
  // `first` to `last` (step 0 is the start, step n the end). Coordinates only move one
  // way, so the walk stops once it has left the bounds in its direction of travel.
  auto walk = [&](int64_t fx, int64_t fy, int64_t tx, int64_t ty, int64_t first, int64_t last) {
    const int64_t dx = tx > fx ? tx - fx : fx - tx, dy = ty > fy ? ty - fy : fy - ty;
    const int sx = tx > fx ? 1 : -1, sy = ty > fy ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t n = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    int64_t x = fx, y = fy, err = 2 * minor - n;
    for (int64_t i = 0; i <= last; ++i) {
      if ((sx > 0 ? x >= B.Right : x < B.Left) || (sy > 0 ? y >= B.Bottom : y < B.Top)) break;
      if (i >= first) plot(x, y);
      if (i == n) break;
      if (err > 0) {
        if (xMajor) y += sy;
        else x += sx;
        err -= 2 * n;
      }
      err += 2 * minor;
      if (xMajor) x += sx;
      else y += sy;
    }
  };
  const int64_t n = std::max(x1 > x0 ? x1 - x0 : x0 - x1, y1 > y0 ? y1 - y0 : y0 - y1);
  // A start far outside would cost a step for every pixel of the way in; such a line is
  // walked from its other end instead, still without that end, which can differ from the
  // forward walk only in how a tie is rounded.
  constexpr int64_t kFar = int64_t(1) << 16;
  const bool startInside = x0 >= B.Left && x0 < B.Right && y0 >= B.Top && y0 < B.Bottom;
  if (!startInside && n > kFar) walk(x1, y1, x0, y0, 1, n);
  else walk(x0, y0, x1, y1, 0, n - 1);
}

void TCanvas::LineTo(int x, int y) {
  if (FTarget) {
    Line(FPenPos, TPoint{x, y}, ColorToPixel(Pen.Color));
    Notify();
  }
  FPenPos = {x, y};
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (!FTarget || points.size() < 2) return;
  const TPixel p = ColorToPixel(Pen.Color);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    Line(points[i], points[i + 1], p);
    // The joints belong to the next segment; only the very last point stays out.
  }
  Notify();
}

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
  IFontEngine* engine = DefaultFontEngine();
  if (!engine) return;
  const TGlyphRun run = engine->Render(Font.Spec(), utf8);
  FPenPos = {x + run.Width, y};
  if (!FTarget || run.Width <= 0 || run.Height <= 0) return;
  const TPixel color = ColorToPixel(Font.Color);
  // Each rectangle of the region takes the part of the run inside it; they are disjoint,
  // so every pixel is blended once.
  const TRect placed = Bounds(x + FOrigin.X, y + FOrigin.Y, run.Width, run.Height);
  for (const TRect& region : FRegion) {
    const TRect r = IntersectRect(placed, region);
    for (int dy = r.Top; dy < r.Bottom; ++dy) {
      const uint8_t* coverage = run.Coverage.data() + size_t(dy - placed.Top) * size_t(run.Width);
      TPixel* row = FTarget->ScanLine(dy);
      for (int dx = r.Left; dx < r.Right; ++dx)
        if (const uint8_t a = coverage[dx - placed.Left]) row[dx] = Blend(row[dx], color, a);
    }
  }
  Notify();
}

int TCanvas::TextWidth(std::string_view utf8) const {
  IFontEngine* engine = DefaultFontEngine();
  return engine ? engine->TextWidth(Font.Spec(), utf8) : 0;
}

int TCanvas::TextHeight(std::string_view) const {
  IFontEngine* engine = DefaultFontEngine();
  return engine ? engine->TextHeight(Font.Spec()) : 0;
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
  CopyRect(Bounds(x, y, source.Width(), source.Height()), source,
           TRect{0, 0, source.Width(), source.Height()});
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
  if (!FTarget || source.Empty()) return;
  const int w = std::min(dest.Width(), sourceRect.Width());
  const int h = std::min(dest.Height(), sourceRect.Height());
  if (w <= 0 || h <= 0) {
    Notify();
    return;
  }
  // The part of the destination whose source pixels exist, in bitmap coordinates; the
  // region's rectangles are disjoint, so each visible pixel is copied exactly once.
  const int shiftX = dest.Left + FOrigin.X - sourceRect.Left;
  const int shiftY = dest.Top + FOrigin.Y - sourceRect.Top;
  const TRect wanted = IntersectRect(
      TRect{dest.Left + FOrigin.X, dest.Top + FOrigin.Y, dest.Left + FOrigin.X + w, dest.Top + FOrigin.Y + h},
      TRect{shiftX, shiftY, shiftX + source.Width(), shiftY + source.Height()});
  const bool keyed = source.Transparent;
  const TPixel key = ColorToPixel(source.TransparentColor());
  for (const TRect& region : FRegion) {
    const TRect r = IntersectRect(wanted, region);
    if (IsRectEmpty(r)) continue;
    for (int y = r.Top; y < r.Bottom; ++y) {
      const TPixel* src = source.ScanLine(y - shiftY) + (r.Left - shiftX);
      TPixel* dst = FTarget->ScanLine(y) + r.Left;
      const int n = r.Right - r.Left;
      if (!keyed) {
        std::copy(src, src + n, dst);
        continue;
      }
      for (int i = 0; i < n; ++i)
        if (src[i] != key) dst[i] = src[i];
    }
  }
  Notify();
}

void TCanvas::DrawFocusRect(const TRect& r) {
  if (!FTarget || IsRectEmpty(r)) return;
  const TRect d{r.Left + FOrigin.X, r.Top + FOrigin.Y, r.Right + FOrigin.X, r.Bottom + FOrigin.Y};
  // The dots are aligned to the canvas's own origin, as a control's window aligns them
  // to its own client area, wherever the control lies in the form.
  auto invert = [&](int x, int y) {
    if (((x - FOrigin.X + y - FOrigin.Y) & 1) == 0 && Visible(x, y)) FTarget->ScanLine(y)[x] ^= 0x00FFFFFFu;
  };
  for (int y = d.Top; y < d.Bottom; ++y) {
    if (y == d.Top || y == d.Bottom - 1) {
      for (int x = d.Left; x < d.Right; ++x) invert(x, y);
    } else {
      invert(d.Left, y);
      if (d.Right - 1 != d.Left) invert(d.Right - 1, y);
    }
  }
  Notify();
}

TColor TCanvas::Pixel(int x, int y) const {
  if (!FTarget) return clNone;
  const int dx = x + FOrigin.X, dy = y + FOrigin.Y;
  if (dx < 0 || dy < 0 || dx >= FTarget->Width() || dy >= FTarget->Height()) return clNone;
  return PixelToColor(FTarget->ScanLine(dy)[dx]);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (!FTarget) return;
  Plot(x + FOrigin.X, y + FOrigin.Y, ColorToPixel(c));
  Notify();
}

void TCanvas::ExcludeClipRect(const TRect& r) {
  if (IsRectEmpty(r)) return;
  TRect d = r;
  OffsetRect(d, FOrigin.X, FOrigin.Y);
  std::vector<TRect> next;
  next.reserve(FRegion.size() + 4);
  for (const TRect& a : FRegion) Subtract(a, d, next);
  FRegion = std::move(next);
}

TRect TCanvas::ClipRect() const {
  TRect box;
  for (const TRect& r : FRegion) box = UnionRect(box, r);
  if (IsRectEmpty(box)) return TRect{};
  OffsetRect(box, -FOrigin.X, -FOrigin.Y);
  return box;
}

}  // namespace tv
