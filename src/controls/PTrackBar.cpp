/*
 * Turns presses, drags, navigation keys and wheel steps into a clamped integer and draws the
 * slider that shows it. The input handlers meet in WritePosition, which stores the value, asks for
 * a repaint and raises OnChange. The geometry methods cache nothing: they derive the scale and the
 * rectangles from the fields on each call, so a setter only has to store its field and invalidate.
 * Paint uses the same rectangles as the position write, which keeps the repainted area in step
 * with the drawing. FChanging brackets a gesture, while FDragging tells MouseMove whether to
 * follow the pointer.
 */
#include "controls/PTrackBar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tv {

namespace {

// Held as 64-bit values so that they compare with 64-bit intermediates without narrowing them
// first.
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

int Sat(int64_t v) { return static_cast<int>(std::clamp(v, kIntMin, kIntMax)); }

}  // namespace

TPTrackBar::TPTrackBar(TComponent* AOwner)
    : TCustomControl(AOwner),
      FOrientation(toHorizontal),
      FShadowColor(clBtnShadow),
      FHighlightColor(clBtnHighlight),
      FTrackColor(clWindow),
      FSelectionColor(clHighlight),
      FPosition(0),
      FMin(0),
      FMax(10),
      FThickness(6),
      FPadding(10),
      FDragging(false),
      FSliderVisible(true),
      FClickFocus(false),
      FPageSize(2),
      FLineSize(1),
      FChanging(false),
      FPosHighlight(true),
      FPosHighlightColor(clBtnText),
      FSelStart(0),
      FSelEnd(0),
      FFocusPadding(0) {
  // csOpaque promises that the control covers its whole client area; Paint keeps that promise with
  // its closing background fill, so a new drawing path must not leave gaps.
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks};
  SetBounds(Left(), Top(), 150, 30);
}

// --- look writes ---

void TPTrackBar::SetSliderVisible(bool v) {
  if (v == FSliderVisible) return;
  FSliderVisible = v;
  LookChanged();
}

void TPTrackBar::SetShadowColor(TColor v) {
  if (v == FShadowColor) return;
  FShadowColor = v;
  LookChanged();
}

void TPTrackBar::SetHighlightColor(TColor v) {
  if (v == FHighlightColor) return;
  FHighlightColor = v;
  LookChanged();
}

void TPTrackBar::SetTrackColor(TColor v) {
  if (v == FTrackColor) return;
  FTrackColor = v;
  LookChanged();
}

void TPTrackBar::SetSelectionColor(TColor v) {
  if (v == FSelectionColor) return;
  FSelectionColor = v;
  LookChanged();
}

void TPTrackBar::SetPosHighlight(bool v) {
  if (v == FPosHighlight) return;
  FPosHighlight = v;
  LookChanged();
}

void TPTrackBar::SetPosHighlightColor(TColor v) {
  if (v == FPosHighlightColor) return;
  FPosHighlightColor = v;
  LookChanged();
}

// --- range writes ---

void TPTrackBar::SetMin(int v) {
  if (v == FMin) return;
  // The bound is settled first because the three values below are raised to it. With 0..10,
  // Position 3 and selection 2..6, a new Min of 5 gives Position 5 and selection 5..6; a Min of 20
  // stops at 10 and takes all three there.
  FMin = std::min(FMax, v);
  FPosition = std::max(FPosition, FMin);
  FSelStart = std::max(FSelStart, FMin);
  FSelEnd = std::max(FSelEnd, FMin);
  Invalidate();
}

void TPTrackBar::SetMax(int v) {
  if (v == FMax) return;
  FMax = std::max(FMin, v);
  FPosition = std::min(FPosition, FMax);
  FSelEnd = std::min(FSelEnd, FMax);
  FSelStart = std::min(FSelStart, FMax);
  Invalidate();
}

// --- position write ---

void TPTrackBar::WritePosition(int64_t v) {
  if (v == FPosition) return;
  TRect oldThumb, newThumb;
  // The old rectangle has to be taken before FPosition changes, since GetThumbRect reads that
  // field. Neighbouring values can share a pixel on a short track; the rectangles are then equal
  // and no repaint is requested.
  GetThumbRect(oldThumb);
  FPosition = static_cast<int>(std::clamp<int64_t>(v, FMin, FMax));
  GetThumbRect(newThumb);
  // The union spans the whole way between the two thumbs across the full thumb
  // thickness, so the changed end of the position highlight is inside it too; this
  // holds with the thumb hidden as well, since its rectangle is computed all the same.
  if (!EqualRect(oldThumb, newThumb)) InvalidateRect(UnionRect(oldThumb, newThumb), false);
  // Raised last, so a handler already reads the new Position.
  if (OnChange) OnChange(this);
}

// --- size writes ---

void TPTrackBar::SetThickness(int v) {
  if (v == FThickness) return;
  // At the floor of 2 the thumb is 3 by 6 pixels, which still leaves an inside of 1 by 4 within
  // its bevel.
  FThickness = std::max(v, 2);
  Invalidate();
}

void TPTrackBar::SetPadding(int v) {
  if (v == FPadding) return;
  FPadding = std::max(v, 0);
  Invalidate();
}

void TPTrackBar::SetFocusPadding(int v) {
  if (v == FFocusPadding) return;
  FFocusPadding = std::max(v, 0);
  Invalidate();
}

// --- selection writes ---

void TPTrackBar::SetSelStart(int v) {
  if (v == FSelStart) return;
  FSelStart = std::min(FMax, std::max(FMin, v));
  // Keeps SelStart <= SelEnd: with selection 2..5 in 0..10, a start of 8 gives 8..8.
  FSelEnd = std::max(FSelEnd, FSelStart);
  Invalidate();
}

void TPTrackBar::SetSelEnd(int v) {
  if (v == FSelEnd) return;
  FSelEnd = std::max(FMin, std::min(FMax, v));
  FSelStart = std::min(FSelStart, FSelEnd);
  Invalidate();
}

// --- orientation write ---

void TPTrackBar::SetOrientation(TPTrackBarOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  const TComponentState state = ComponentState();
  // Height is passed as the width and the reverse, so 150 x 30 becomes 30 x 150 with the top left
  // corner unmoved.
  if (!state.Contains(csLoading) && !state.Contains(csUpdating)) SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

// --- geometry ---

int TPTrackBar::OrientValue(int horizontal, int vertical) const {
  return FOrientation == toHorizontal ? horizontal : vertical;
}

double TPTrackBar::PixelsPerUnit() const {
  const int64_t length = int64_t(OrientValue(Width(), Height())) - 2 * int64_t(FPadding);
  // At least 1, so Min equal to Max does not divide by zero. The difference is taken in 64 bits
  // because a full 32-bit range does not fit in an int. The defaults give (150 - 20) / 10 = 13
  // pixels per unit.
  const int64_t units = std::max<int64_t>(1, int64_t(FMax) - int64_t(FMin));
  // The quotient is formed in extended precision and then held as a double.
  return static_cast<double>(static_cast<long double>(length) / static_cast<long double>(units));
}

int TPTrackBar::ValueToPixel(int v) const {
  const long double offset =
      static_cast<long double>(PixelsPerUnit()) * static_cast<long double>(int64_t(v) - int64_t(FMin));
  const long double t = std::trunc(offset);
  // Limited before the conversion, because converting a floating value outside the integer type's
  // range is undefined. For a scale of 13, value 3 gives 39, and the padding of 10 makes it 49.
  const int64_t pixel = t >= kIntMax ? kIntMax : t <= kIntMin ? kIntMin : static_cast<int64_t>(t);
  return Sat(pixel + FPadding);
}

void TPTrackBar::GetThumbRect(TRect& r) const {
  // The thumb is three thicknesses across the track and half of that along it. Thickness 6 gives
  // 18 by 9 with q = 4, so a thumb at pixel 10 covers 6 to 14 and is centred on its value.
  const int64_t t3 = 3 * int64_t(FThickness);
  const int64_t h2 = t3 / 2;
  const int64_t q = h2 / 2;
  const int64_t p = ValueToPixel(FPosition);
  if (FOrientation == toHorizontal) {
    const int64_t left = p - q;
    const int64_t top = (int64_t(Height()) - t3) / 2;
    r = TRect{Sat(left), Sat(top), Sat(left + h2), Sat(top + t3)};
  } else {
    const int64_t left = (int64_t(Width()) - t3) / 2;
    const int64_t top = int64_t(Height()) - p - q;
    r = TRect{Sat(left), Sat(top), Sat(left + t3), Sat(top + h2)};
  }
}

void TPTrackBar::GetTrackRect(TRect& r) const {
  if (FOrientation == toHorizontal) {
    const int64_t top = (int64_t(Height()) - FThickness) / 2;
    r = TRect{FPadding, Sat(top), Sat(int64_t(Width()) - FPadding), Sat(top + FThickness)};
  } else {
    const int64_t left = (int64_t(Width()) - FThickness) / 2;
    r = TRect{Sat(left), FPadding, Sat(left + FThickness), Sat(int64_t(Height()) - FPadding)};
  }
}

void TPTrackBar::GetPosHighlightRect(TRect& r) const {
  GetTrackRect(r);
  if (FOrientation == toHorizontal) {
    r.Left = FPadding;
    // Only the extent along the track is replaced; the cross extent stays that of the track. At
    // Min both ends are equal and the rectangle is empty.
    r.Right = ValueToPixel(FPosition);
  } else {
    r.Top = Sat(int64_t(Height()) - ValueToPixel(FPosition));
    r.Bottom = Sat(int64_t(Height()) - FPadding);
  }
}

void TPTrackBar::GetSelectionRect(TRect& r) const {
  GetTrackRect(r);
  if (FOrientation == toHorizontal) {
    r.Left = ValueToPixel(FSelStart);
    r.Right = ValueToPixel(FSelEnd);
  } else {
    // Distances count from the bottom edge, so the larger value, SelEnd, gives the top.
    r.Top = Sat(int64_t(Height()) - ValueToPixel(FSelEnd));
    r.Bottom = Sat(int64_t(Height()) - ValueToPixel(FSelStart));
  }
}

// --- painting ---

void TPTrackBar::DrawBevel(TColor c1, TColor c2, const TRect& r) {
  if (IsRectEmpty(r)) return;
  TCanvas& canvas = Canvas();
  // Rectangles are half-open, hence the - 1 on right and bottom. Each line ends on the pixel where
  // the other begins, and leaves that end point to it.
  const std::array<TPoint, 3> first{TPoint{r.Left, r.Bottom - 1}, TPoint{r.Left, r.Top}, TPoint{r.Right - 1, r.Top}};
  canvas.Pen.Color = c1;
  canvas.Polyline(first);
  const std::array<TPoint, 3> second{TPoint{r.Right - 1, r.Top}, TPoint{r.Right - 1, r.Bottom - 1},
                                     TPoint{r.Left, r.Bottom - 1}};
  canvas.Pen.Color = c2;
  canvas.Polyline(second);
}

void TPTrackBar::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  const TColor background = Color();

  // Whatever is drawn is cut out of the clip at once, so the later fills go around it
  // and no pixel outside the track is painted twice: that is what keeps a drag free of
  // flicker without an off-screen bitmap.
  if (FSliderVisible) {
    TRect thumb;
    GetThumbRect(thumb);
    // The bevel covers the outermost pixels, so only the inside is filled: each pixel
    // of the thumb is painted once.
    TRect inside = thumb;
    InflateRect(inside, -1, -1);
    canvas.Brush.Color = background;
    canvas.FillRect(inside);
    DrawBevel(FHighlightColor, FShadowColor, thumb);
    canvas.ExcludeClipRect(thumb);
  }

  TRect track;
  GetTrackRect(track);
  canvas.Brush.Color = Enabled() ? FTrackColor : background;
  canvas.FillRect(track);
  if (FPosHighlight) {
    TRect highlight;
    GetPosHighlightRect(highlight);
    canvas.Brush.Color = FPosHighlightColor;
    canvas.FillRect(highlight);
  }
  // Filled after the position highlight, so the selection wins where the two overlap.
  TRect selection;
  GetSelectionRect(selection);
  canvas.Brush.Color = FSelectionColor;
  canvas.FillRect(selection);
  // Must follow the fills, which cover the track's edge pixels too. The colours are swapped
  // against the thumb's, which makes the track look sunken.
  DrawBevel(FShadowColor, FHighlightColor, track);
  canvas.ExcludeClipRect(track);

  canvas.Brush.Color = background;
  canvas.FillRect(ClientRect());

  TRect focus = ClientRect();
  InflateRect(focus, -FFocusPadding, -FFocusPadding);
  // Comes after the background fill, which would otherwise paint over the frame.
  if (Focused()) canvas.DrawFocusRect(focus);
}

// --- gestures and input ---

void TPTrackBar::DoBeginChange() {
  // A held key repeats its key-down; this test lets only the first one raise OnBeginChange.
  if (FChanging) return;
  FChanging = true;
  if (OnBeginChange) OnBeginChange(this);
}

void TPTrackBar::DoEndChange() {
  // Without an open gesture nothing is raised, so a key that started none ends none.
  if (!FChanging) return;
  FChanging = false;
  if (OnEndChange) OnEndChange(this);
}

void TPTrackBar::SetPositionFromPoint(int X, int Y) {
  const double scale = PixelsPerUnit();
  if (!(scale > 0)) return;  // no usable track: the value stays where it is
  long double v;
  if (FOrientation == toHorizontal)
    v = static_cast<long double>(FMin) + std::nearbyint((static_cast<long double>(X) - FPadding) / scale);
  else
    v = static_cast<long double>(FMax) - std::nearbyint((static_cast<long double>(Y) - FPadding) / scale);
  // Clamping here also keeps the integer conversion below within range for a pointer far outside
  // the control.
  v = std::min<long double>(FMax, v);
  v = std::max<long double>(FMin, v);
  WritePosition(static_cast<int64_t>(v));
}

void TPTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    // Opens the gesture before the position write, so OnBeginChange precedes the first OnChange.
    DoBeginChange();
    if (FClickFocus) SetFocus();
    FDragging = true;
    SetPositionFromPoint(X, Y);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPTrackBar::MouseMove(TShiftState Shift, int X, int Y) {
  if (FDragging) SetPositionFromPoint(X, Y);
  TCustomControl::MouseMove(Shift, X, Y);
}

void TPTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FDragging = false;
  DoEndChange();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TPTrackBar::CNKeyDown(uint16_t& Key, TShiftState Shift) {
  const bool horizontal = FOrientation == toHorizontal;
  const int64_t pos = FPosition;
  int64_t target;
  // Max is at the top of a vertical slider, so Up, Page Up and Home move towards Max there but
  // towards Min on a horizontal one. From 5 with a page of 2, Page Down gives 7 horizontally and 3
  // vertically. Left and Right ignore the orientation.
  switch (Key) {
    case VK_PRIOR: target = horizontal ? pos - FPageSize : pos + FPageSize; break;
    case VK_NEXT: target = horizontal ? pos + FPageSize : pos - FPageSize; break;
    case VK_END: target = horizontal ? FMax : FMin; break;
    case VK_HOME: target = horizontal ? FMin : FMax; break;
    case VK_LEFT: target = pos - FLineSize; break;
    case VK_UP: target = horizontal ? pos - FLineSize : pos + FLineSize; break;
    case VK_RIGHT: target = pos + FLineSize; break;
    case VK_DOWN: target = horizontal ? pos + FLineSize : pos - FLineSize; break;
    default:
      TCustomControl::CNKeyDown(Key, Shift);
      return;
  }
  // The key is left as it is, so it goes on to the ordinary key delivery (OnKeyDown);
  // the base's dialog-key handling is skipped, so these keys never move the focus.
  DoBeginChange();
  WritePosition(target);
}

void TPTrackBar::CNKeyUp(uint16_t& Key, TShiftState Shift) {
  DoEndChange();
  TCustomControl::CNKeyUp(Key, Shift);
}

void TPTrackBar::WMMouseWheel(int16_t WheelDelta, TShiftState Shift, TPoint MousePos) {
  // Fine-grained wheels send parts of a notch, so the remainder is kept for the next message. With
  // WHEEL_DELTA at 120, a delta of 300 makes two steps and leaves 60.
  FWheelAccumulator += WheelDelta;
  while (FWheelAccumulator >= WHEEL_DELTA || FWheelAccumulator <= -WHEEL_DELTA) {
    const bool away = FWheelAccumulator > 0;
    FWheelAccumulator += away ? -WHEEL_DELTA : WHEEL_DELTA;
    // Turning the wheel away from the user acts like the Up key.
    const int64_t step = (FOrientation == toHorizontal) == away ? -int64_t(FLineSize) : int64_t(FLineSize);
    // FPosition is read afresh for each step, since an OnChange handler may have moved it.
    WritePosition(int64_t(FPosition) + step);
  }
  TCustomControl::WMMouseWheel(WheelDelta, Shift, MousePos);
}

// The track's fill colour depends on Enabled, so the change needs a repaint.
void TPTrackBar::CMEnabledChanged() {
  TCustomControl::CMEnabledChanged();
  Invalidate();
}

// Paint draws the focus frame only while focused, so gaining and losing focus both need a repaint.
void TPTrackBar::CMFocusChanged() {
  TCustomControl::CMFocusChanged();
  Invalidate();
}

}  // namespace tv
