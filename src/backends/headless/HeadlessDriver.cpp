/*
 * Turns scripted input into calls of the form's Handle methods, directly and without a message
 * queue. FPos and FShift carry the pointer and the held buttons from one step to the next, so a
 * press lands wherever the last move ended.
 */
#include "backends/headless/HeadlessDriver.h"

namespace tv {

namespace {
TShiftStateItem ButtonFlag(TMouseButton b) {
  switch (b) {
    case mbRight: return ssRight;
    case mbMiddle: return ssMiddle;
    default: return ssLeft;
  }
}
}  // namespace

void THeadlessDriver::MoveTo(int x, int y) {
  FPos = {x, y};
  FForm.HandleMouseMove(Current(), x, y);
}

void THeadlessDriver::Press(TMouseButton b) {
  // Set before the call, so the form sees the button as held during its own press; Release clears
  // it first, so the release no longer carries it.
  FShift << ButtonFlag(b);
  FForm.HandleMouseDown(b, Current(), FPos.X, FPos.Y);
}

void THeadlessDriver::Release(TMouseButton b) {
  FShift >> ButtonFlag(b);
  FForm.HandleMouseUp(b, Current(), FPos.X, FPos.Y);
}

void THeadlessDriver::DoubleClick(int x, int y) {
  Click(x, y);
  FShift << ssLeft;
  // ssDouble is added for this one call and not stored, so the release that follows goes without
  // it.
  FForm.HandleMouseDown(mbLeft, Current() + TShiftState{ssDouble}, x, y);
  Release(mbLeft);
}

void THeadlessDriver::Drag(int x0, int y0, int x1, int y1) {
  MoveTo(x0, y0);
  Press(mbLeft);
  MoveTo(x1, y1);
  Release(mbLeft);
}

void THeadlessDriver::Wheel(int delta) { FForm.HandleWheel(delta, Current(), FPos.X, FPos.Y); }

void THeadlessDriver::KeyDown(uint16_t vk) { FForm.HandleKeyDown(vk, Current()); }

void THeadlessDriver::KeyUp(uint16_t vk) { FForm.HandleKeyUp(vk, Current()); }

const TBitmap& THeadlessDriver::Compose() {
  FForm.PaintInvalidated();
  return FForm.Framebuffer();
}

TColor THeadlessDriver::PixelAt(int x, int y) { return PixelToColor(Compose().Pixel(x, y)); }

}  // namespace tv
