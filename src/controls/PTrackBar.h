#pragma once
// TPTrackBar: the owner-drawn slider. It holds an integer Position within Min..Max and
// a marked stretch SelStart..SelEnd, lies horizontally or vertically, follows a left
// press and drag, eight navigation keys and the wheel, and paints every pixel of its
// client area itself (a sunken track, the position highlight, the selection, a raised
// thumb, the background and the focus frame).
//
// Writes follow fixed rules: a write of the stored value does nothing; otherwise the
// value is clamped silently. Every accepted Position write raises OnChange
// synchronously, also when the clamp leaves the value where it was; a user's gesture
// (a left press, a navigation key) is bracketed by OnBeginChange and OnEndChange. A
// Position write asks for a repaint of the union of the old and the new thumb only;
// look, range, size, selection and orientation writes repaint the whole control.
//
// Value to pixel: PixelsPerUnit = (L - 2 x Padding) / max(1, Max - Min) held as a 64-bit
// float (L the length along the track); ValueToPixel(v) = trunc(scale x (v - Min)) +
// Padding, measured from the left edge or, vertically, from the bottom edge (so a
// vertical slider has Max at the top). Point to value rounds halves to even.
//
// Choices of this implementation:
// - A slider too short for a track (L <= 2 x Padding, so the scale is zero or negative)
//   has no point-to-value mapping: a press there still begins the gesture and the drag,
//   but neither the press nor the drag moves the value. Keys and the wheel work as
//   usual.
// - Arithmetic that could leave the 32-bit range (3 x Thickness, Position + PageSize,
//   a point far outside the control) is done in 64 bits and saturated, so extreme
//   settings never wrap around; a step key at Max still counts as an accepted write.
// - The thumb's fill leaves out its outermost pixels, which its bevel paints anyway: the
//   picture is the same, and outside the track no pixel is painted twice in one paint.
// - A bevel on an empty rectangle (a track with no length) draws nothing, since there
//   are no outermost pixels inside it.
#include <cstdint>

#include "toolkit/Controls.h"
#include "toolkit/Types.h"

namespace tv {

enum TPTrackBarOrientation : uint8_t { toVertical = 0, toHorizontal = 1 };

class TPTrackBar : public TCustomControl {
 public:
  // Sets the style to [csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks], the size
  // to 150 x 30 and every field to its default directly: no write rule, no event.
  explicit TPTrackBar(TComponent* AOwner);

  // --- plain writes: no check, no repaint ---
  int PageSize() const { return FPageSize; }
  void SetPageSize(int v) { FPageSize = v; }
  int LineSize() const { return FLineSize; }
  void SetLineSize(int v) { FLineSize = v; }
  bool ClickFocus() const { return FClickFocus; }
  void SetClickFocus(bool v) { FClickFocus = v; }

  // --- look writes: a change repaints the whole control ---
  bool SliderVisible() const { return FSliderVisible; }
  void SetSliderVisible(bool v);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor v);
  TColor HighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(TColor v);
  TColor TrackColor() const { return FTrackColor; }
  void SetTrackColor(TColor v);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor v);
  bool PosHighlight() const { return FPosHighlight; }
  void SetPosHighlight(bool v);
  TColor PosHighlightColor() const { return FPosHighlightColor; }
  void SetPosHighlightColor(TColor v);

  // --- range writes: a new bound stops at the other one; Position and the selection
  // follow without OnChange ---
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);

  // --- position write: clamped to Min..Max, raises OnChange when accepted ---
  int Position() const { return FPosition; }
  void SetPosition(int v) { WritePosition(v); }

  // --- size writes: Thickness at least 2, the paddings at least 0 ---
  int Thickness() const { return FThickness; }
  void SetThickness(int v);
  int Padding() const { return FPadding; }
  void SetPadding(int v);
  int FocusPadding() const { return FFocusPadding; }
  void SetFocusPadding(int v);

  // --- selection writes: each end pushes the other one along ---
  int SelEnd() const { return FSelEnd; }
  void SetSelEnd(int v);
  int SelStart() const { return FSelStart; }
  void SetSelStart(int v);

  // --- orientation write: at run time width and height trade places; while loading
  // or updating (csLoading, csUpdating) the stored size stays ---
  TPTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPTrackBarOrientation v);

  // Inside a user gesture (between OnBeginChange and OnEndChange).
  bool Changing() const { return FChanging; }

  // Raised with the slider as sender; empty until assigned (plain writes).
  TNotifyEvent OnChange;
  TNotifyEvent OnBeginChange;
  TNotifyEvent OnEndChange;

  // --- geometry, recomputed from the fields on every call ---
  // `horizontal` for a horizontal slider, else `vertical`.
  int OrientValue(int horizontal, int vertical) const;
  // Pixels per unit of value along the track.
  double PixelsPerUnit() const;
  // Offset of `v` along the track: the x coordinate, or the distance from the bottom edge.
  int ValueToPixel(int v) const;
  // Rectangles in client coordinates, half-open.
  void GetThumbRect(TRect& r) const;
  void GetTrackRect(TRect& r) const;
  void GetPosHighlightRect(TRect& r) const;
  void GetSelectionRect(TRect& r) const;
  // A one-pixel frame on the outermost pixels of `r`: `c1` on the left column and the top
  // row without its rightmost pixel, `c2` on the right column and the bottom row
  // without its leftmost pixel. Draws on the canvas valid during Paint.
  void DrawBevel(TColor c1, TColor c2, const TRect& r);

  // --- input and notices from the form ---
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void CNKeyDown(uint16_t& Key, TShiftState Shift) override;
  void CNKeyUp(uint16_t& Key, TShiftState Shift) override;
  void WMMouseWheel(int16_t WheelDelta, TShiftState Shift, TPoint MousePos) override;
  void CMEnabledChanged() override;
  void CMFocusChanged() override;

 protected:
  void Paint() override;

  // Point (client coordinates) to value, clamp, position write.
  void SetPositionFromPoint(int X, int Y);
  void DoBeginChange();
  void DoEndChange();

 private:
  // The position write on a 64-bit value, so that a step beyond the 32-bit range is
  // still compared, clamped and accepted like any other.
  void WritePosition(int64_t v);
  void LookChanged() { Invalidate(); }

  TPTrackBarOrientation FOrientation;
  TColor FShadowColor;
  TColor FHighlightColor;
  TColor FTrackColor;
  TColor FSelectionColor;
  int FPosition;
  int FMin;
  int FMax;
  int FThickness;
  int FPadding;
  bool FDragging;
  bool FSliderVisible;
  bool FClickFocus;
  int FPageSize;
  int FLineSize;
  bool FChanging;
  bool FPosHighlight;
  TColor FPosHighlightColor;
  int FSelStart;
  int FSelEnd;
  int FFocusPadding;
  int FWheelAccumulator = 0;
};

}  // namespace tv
