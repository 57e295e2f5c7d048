#pragma once
// SDL's input values in the platform's terms: virtual-key codes for keys, the shift
// state, and wheel deltas in 1/120 notches. Pure functions and a small accumulator, so
// they are tested without a display.
#include <SDL.h>

#include <cstdint>

#include "toolkit/Controls.h"

namespace tv {

// The virtual-key code of an SDL key, 0 for keys the program has no use for. The keypad
// gives navigation keys without Num Lock and VK_NUMPAD0..9 with it, as on the platform.
uint16_t VirtualKeyFromSdl(SDL_Keycode key, uint16_t mod);

// Shift, Ctrl and Alt from SDL's key modifiers, the held buttons from SDL's button mask.
TShiftState ShiftStateFromSdl(uint16_t mod, uint32_t buttons);

// Wheel turns in 1/120 notches. High-resolution wheels report fractions of a notch; the
// fractions add up until they make a whole unit, and the remainder carries over, so that
// ten turns of 0.1 deliver the same 120 as one whole notch.
class TWheelAccumulator {
 public:
  // `notches`: positive away from the user. Returns the whole units to deliver now.
  int Add(double notches);
  void Reset() { FRest = 0; }

 private:
  double FRest = 0;
};

// The vertical turn of a wheel event in notches, positive away from the user: SDL's
// precise value where this SDL has it, its whole notches otherwise; flipped wheels
// (natural scrolling reported as such) are turned back.
double WheelNotches(const SDL_MouseWheelEvent& e);

}  // namespace tv
