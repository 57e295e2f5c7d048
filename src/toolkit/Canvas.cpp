#include "toolkit/Canvas.h"

#include <algorithm>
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
  for (const TRect& region : FRegion) {
    const TRect r = IntersectRect(deviceRect, region);
    if (IsRectEmpty(r)) continue;
    for (int y = r.Top; y < r.Bottom; ++y) std::fill(FTarget->ScanLine(y) + r.Left, FTarget->ScanLine(y) + r.Right, p);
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
  int x = a.X + FOrigin.X, y = a.Y + FOrigin.Y;
  const int x1 = b.X + FOrigin.X, y1 = b.Y + FOrigin.Y;
  if (y == y1) {   // exact and fast: the usual case of grid lines and bevels
    if (x1 > x) FillDevice(TRect{x, y, x1, y + 1}, p);
    else if (x1 < x) FillDevice(TRect{x1 + 1, y, x + 1, y + 1}, p);
    return;
  }
  if (x == x1) {
    if (y1 > y) FillDevice(TRect{x, y, x + 1, y1}, p);
    else FillDevice(TRect{x, y1 + 1, x + 1, y + 1}, p);
    return;
  }
  // Bresenham along the major axis; the end point is left out.
  const int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  const int sx = x1 > x ? 1 : -1, sy = y1 > y ? 1 : -1;
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      Plot(x, y, p);
      if (err > 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      Plot(x, y, p);
      if (err > 0) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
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
  for (int gy = 0; gy < run.Height; ++gy) {
    const int dy = y + gy + FOrigin.Y;
    for (int gx = 0; gx < run.Width; ++gx) {
      const uint8_t a = run.Coverage[size_t(gy) * size_t(run.Width) + size_t(gx)];
      if (a == 0) continue;
      const int dx = x + gx + FOrigin.X;
      if (!Visible(dx, dy)) continue;
      TPixel& dst = FTarget->ScanLine(dy)[dx];
      dst = Blend(dst, color, a);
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
  const bool keyed = source.Transparent;
  const TPixel key = ColorToPixel(source.TransparentColor());
  for (int j = 0; j < h; ++j) {
    const int sy = sourceRect.Top + j;
    if (sy < 0 || sy >= source.Height()) continue;
    const int dy = dest.Top + j + FOrigin.Y;
    for (int i = 0; i < w; ++i) {
      const int sx = sourceRect.Left + i;
      if (sx < 0 || sx >= source.Width()) continue;
      const TPixel p = source.ScanLine(sy)[sx];
      if (keyed && p == key) continue;
      Plot(dest.Left + i + FOrigin.X, dy, p);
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
