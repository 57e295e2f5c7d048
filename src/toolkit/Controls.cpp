/*
 * Keeps the ownership lists of components and gives controls their bounds, state, painting and
 * default event behaviour. Focus, capture and dirty areas live in the parent form, so a control
 * without a parent has none of them and its requests do nothing. Setters return early when nothing
 * changes; otherwise they reach the form through InvalidateRect. Painting comes back through
 * PaintControl, which binds the canvas just for the length of Paint.
 */
#include "toolkit/Controls.h"

#include <algorithm>

#include "toolkit/Bitmap.h"
#include "toolkit/Forms.h"

namespace tv {

// --- TComponent ---

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) {
    auto& list = FOwner->FComponents;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TComponent::DestroyComponents() {
  FComponentState << csDestroying;
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // The entry leaves the list and FOwner is cleared before the delete, so the child's destructor
    // does not search this list. A sibling deleted by that destructor still removes itself, which
    // is why the loop reads back() afresh each round.
    FComponents.pop_back();
    c->FOwner = nullptr;
    delete c;
  }
}

// --- TControl ---

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // The nearest form up the owner chain becomes the parent. The control is still 0 x 0 here, so
  // the Invalidate in SetParent marks nothing; the first SetBounds with a real size does.
  for (TComponent* o = AOwner; o; o = o->Owner()) {
    if (auto* form = dynamic_cast<TForm*>(o)) {
      SetParent(form);
      break;
    }
  }
}

TControl::~TControl() {
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TForm* form) {
  if (form == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = form;
  if (FParent) {
    FParent->InsertControl(this);
    Invalidate();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // The old place must be marked before the fields change, because the form offsets the rectangle
  // by the current Left and Top. Moving a 10 x 10 control from (0, 0) to (20, 0) marks x 0 to 10
  // here and x 20 to 30 below.
  Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  if (!v) {
    // Has to run while FVisible is still true, since InvalidateRect ignores hidden controls; for
    // the same reason showing a control invalidates after the flag is set.
    Invalidate();
    if (FParent) {
      if (FParent->CaptureControl() == this) FParent->SetCaptureControl(nullptr);
      if (FParent->FocusedControl() == this) FParent->SetFocusedControl(nullptr);
    }
  }
  FVisible = v;
  if (v) Invalidate();
}

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  CMEnabledChanged();
}

TColor TControl::Color() const { return FParentColor && FParent ? FParent->Color() : FColor; }

void TControl::SetColor(TColor c) {
  // Writing the stored colour again still counts while ParentColor is set, because it detaches the
  // control from the form's colour.
  if (c == FColor && !FParentColor) return;
  FColor = c;
  FParentColor = false;
  Invalidate();
}

void TControl::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  Invalidate();
}

bool TControl::CanFocus() const { return false; }

void TControl::SetFocus() {
  if (FParent && CanFocus()) FParent->SetFocusedControl(this);
}

bool TControl::Focused() const { return FParent && FParent->FocusedControl() == this; }

bool TControl::MouseCapture() const { return FParent && FParent->CaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  if (!FParent) return;
  // Releases the capture only if this control holds it, so one control cannot end another's drag.
  if (v) FParent->SetCaptureControl(this);
  else if (MouseCapture()) FParent->SetCaptureControl(nullptr);
}

void TControl::Invalidate() { InvalidateRect(ClientRect(), true); }

void TControl::InvalidateRect(const TRect& clientRect, bool /*erase*/) {
  if (FParent && FVisible) FParent->ControlInvalidated(this, clientRect);
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::PaintTo(TBitmap& dest, int x, int y) {
  FCanvas.Bind(&dest, TPoint{x, y}, Bounds(x, y, FWidth, FHeight));
  Paint();
  FCanvas.Bind(nullptr);
}

void TControl::PaintControl(TBitmap& framebuffer, const TRect& deviceClip) {
  // `deviceClip` is in framebuffer pixels. For a control at (10, 20) sized 30 x 10 and a clip of
  // (0, 0, 25, 100), the region is (10, 20, 25, 30), so client x 0 to 14 can be drawn.
  FCanvas.Bind(&framebuffer, TPoint{FLeft, FTop}, IntersectRect(deviceClip, BoundsRect()));
  Paint();
  FCanvas.Bind(nullptr);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::CNKeyDown(uint16_t&, TShiftState) {}
void TControl::CNKeyUp(uint16_t&, TShiftState) {}

void TControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TControl::WMMouseWheel(int16_t WheelDelta, TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (handled) return;
  // A delta of 0 counts as up. What the up and down handlers write to `handled` is not read again.
  if (WheelDelta < 0) {
    if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  } else if (OnMouseWheelUp) {
    OnMouseWheelUp(this, Shift, MousePos, handled);
  }
}

void TControl::CMEnabledChanged() {
  // FEnabled is already false when SetEnabled gets here, so CanFocus of a TCustomControl answers
  // false while the focus change is announced. Focused() also implies that FParent is set.
  if (!FEnabled && Focused()) FParent->SetFocusedControl(nullptr);
  Invalidate();
}

void TControl::CMFocusChanged() {}

// --- TCustomControl ---

TCustomControl::TCustomControl(TComponent* AOwner) : TControl(AOwner) {}

bool TCustomControl::CanFocus() const { return Parent() && Visible() && Enabled(); }

}  // namespace tv
