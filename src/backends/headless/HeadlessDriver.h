#pragma once
// Drives one form in tests the way a user and a backend would: pointer moves, button
// presses, keys and the wheel with a consistent shift state, the clock, and the
// composition of the framebuffer.
#include <cstdint>

#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"

namespace tv {

class THeadlessDriver {
 public:
  THeadlessDriver(TForm& form, THeadlessLoop& loop) : FForm(form), FLoop(loop) {}

  void MoveTo(int x, int y);                       // a move to (x, y)
  void Press(TMouseButton b = mbLeft);             // at the current point
  void Release(TMouseButton b = mbLeft);
  void Click(int x, int y, TMouseButton b = mbLeft) { MoveTo(x, y); Press(b); Release(b); }
  void DoubleClick(int x, int y);                  // second press carries ssDouble
  void Drag(int x0, int y0, int x1, int y1);       // left press at the first point, release at the second
  void Wheel(int delta);                           // at the current point
  void KeyDown(uint16_t vk);
  void KeyUp(uint16_t vk);
  void Key(uint16_t vk) { KeyDown(vk); KeyUp(vk); }
  void LeaveWindow() { FForm.HandleMouseLeaveWindow(); }
  void AdvanceTime(uint64_t ms) { FLoop.AdvanceTime(ms); }
  void Pump() { FLoop.ProcessMessages(); }
  // Paints what is dirty and returns the framebuffer.
  const TBitmap& Compose();
  // The composed colour at (x, y).
  TColor PixelAt(int x, int y);

  TShiftState Shift() const { return FShift; }
  void SetModifiers(TShiftState s) { FMods = s; }   // ssShift / ssAlt / ssCtrl held
  TPoint Pos() const { return FPos; }

 private:
  TShiftState Current() const { return FShift + FMods; }
  TForm& FForm;
  THeadlessLoop& FLoop;
  TPoint FPos;
  TShiftState FShift;   // mouse buttons held
  TShiftState FMods;
};

}  // namespace tv
