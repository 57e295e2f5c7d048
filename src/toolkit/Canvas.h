#pragma once
// TCanvas: drawing on a TBitmap with the pixel rules of the Windows graphics device
// interface where this program relies on them:
// - rectangles are half-open (Right and Bottom are outside);
// - a line from MoveTo to LineTo, and a Polyline, leave out their last point; diagonal
//   lines are stepped like Bresenham's, horizontal and vertical ones are exact;
// - Rectangle draws its outline with the pen on the outermost pixels inside the
//   rectangle and fills the inside with the brush unless the brush is clear;
// - TextOut draws text without a background, its top-left corner at the point;
// - every operation stays inside the clipping region, which starts as the canvas's clip
//   rectangle and loses the holes that ExcludeClipRect cuts into it;
// - DrawFocusRect inverts every other pixel along the frame (where x + y is even in the
//   canvas's logical coordinates), so drawing it twice restores the picture.
// Coordinates are logical: a control's canvas has its origin at the control's top-left
// corner inside the form's framebuffer and its clip limited to the area being painted.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/FontEngine.h"
#include "toolkit/Sets.h"
#include "toolkit/Types.h"

namespace tv {

class TBitmap;

// The font engine every canvas measures and renders text with; the application sets
// it. Without one, text draws nothing and measures 0.
void SetDefaultFontEngine(IFontEngine* engine);
IFontEngine* DefaultFontEngine();

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// Always one pixel wide and solid.
struct TPen {
  TColor Color = clBlack;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = 11;   // character height in pixels
  TColor Color = clWindowText;
  TFontStyles Style;
  TFontSpec Spec() const { return TFontSpec{Name, Height, Style.Contains(fsUnderline)}; }
  friend bool operator==(const TFont&, const TFont&) = default;
};

class TCanvas {
 public:
  TCanvas() = default;
  explicit TCanvas(TBitmap* target) { Bind(target); }

  TBrush Brush;
  TPen Pen;
  TFont Font;

  // --- set up by the owner of the canvas ---
  // Draw into `target` (may be null: every operation then does nothing) with no origin
  // offset, clipped to the whole bitmap.
  void Bind(TBitmap* target);
  // Logical (0, 0) lies at `origin` in the bitmap; `clip` (in bitmap pixels) bounds
  // every drawing and becomes the clipping region. Resets the pen position.
  void Bind(TBitmap* target, TPoint origin, const TRect& clip);
  TBitmap* Target() const { return FTarget; }
  TPoint Origin() const { return FOrigin; }

  // --- drawing ---
  void FillRect(const TRect& r);
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void MoveTo(int x, int y) { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  TPoint PenPos() const { return FPenPos; }
  void Polyline(std::span<const TPoint> points);
  void Polyline(const TPoint* points, size_t count) { Polyline(std::span<const TPoint>(points, count)); }
  void TextOut(int x, int y, std::string_view utf8);
  int TextWidth(std::string_view utf8) const;
  int TextHeight(std::string_view utf8) const;
  // Copies `source` with its top-left corner at (x, y), leaving out its transparent
  // colour when source.Transparent is set.
  void Draw(int x, int y, const TBitmap& source);
  // Copies the `sourceRect` part of `source` to `dest` (same size; no stretching).
  void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);
  void DrawFocusRect(const TRect& r);
  TColor Pixel(int x, int y) const;           // clNone outside the bitmap
  void SetPixel(int x, int y, TColor c);      // within the clipping region

  // --- clipping ---
  void ExcludeClipRect(const TRect& r);
  void ExcludeClipRect(int left, int top, int right, int bottom) { ExcludeClipRect(TRect{left, top, right, bottom}); }
  // The bounding box of the clipping region, in logical coordinates.
  TRect ClipRect() const;
  bool PtVisible(int x, int y) const;

 private:
  bool Visible(int dx, int dy) const;   // bitmap coordinates
  void Plot(int dx, int dy, TPixel p);
  void FillDevice(const TRect& deviceRect, TPixel p);
  void Line(TPoint a, TPoint b, TPixel p);   // logical; leaves out b
  void Notify();

  TBitmap* FTarget = nullptr;
  TPoint FOrigin;
  TRect FBounds;                // bitmap coordinates
  std::vector<TRect> FRegion;   // disjoint rectangles, bitmap coordinates
  TPoint FPenPos;
};

}  // namespace tv
