// SDL keycodes, modifiers and wheel events onto the platform's virtual keys, shift state
// and WM_MOUSEWHEEL deltas.
#include "backends/sdl/SdlInput.h"

#include <cmath>

namespace tv {

namespace {

// The trailing underscore keeps these names apart from the VK_ names without one, such as VK_BACK,
// that come in through the headers. VK_F1_ and VK_NUMPAD0_ are the bases of runs: keypad 7 is 0x60
// + 7 = 0x67.
constexpr uint16_t VK_PAUSE_ = 0x13;
constexpr uint16_t VK_CAPITAL_ = 0x14;
constexpr uint16_t VK_INSERT_ = 0x2D;
constexpr uint16_t VK_NUMPAD0_ = 0x60;
constexpr uint16_t VK_MULTIPLY_ = 0x6A;
constexpr uint16_t VK_ADD_ = 0x6B;
constexpr uint16_t VK_SUBTRACT_ = 0x6D;
constexpr uint16_t VK_DECIMAL_ = 0x6E;
constexpr uint16_t VK_DIVIDE_ = 0x6F;
constexpr uint16_t VK_F1_ = 0x70;
constexpr uint16_t VK_NUMLOCK_ = 0x90;
constexpr uint16_t VK_SCROLL_ = 0x91;

}  // namespace

// The three range tests rely on SDL numbering these keys without gaps. SDL's letter codes are
// lower-case ASCII and virtual keys are upper-case, so SDLK_c gives 'C'; F5 gives 0x70 + 4 = 0x74.
uint16_t VirtualKeyFromSdl(SDL_Keycode key, uint16_t mod) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(VK_F1_ + (key - SDLK_F1));
  // Only the keypad digits and the period look at this; the keypad's operators and Enter give the
  // same code in both states.
  const bool numLock = (mod & KMOD_NUM) != 0;
  switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    // Left and right modifiers share one code, as do the two Enter keys, so a caller cannot tell
    // them apart from the result.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE_;
    case SDLK_CAPSLOCK: return VK_CAPITAL_;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT_;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK_;
    case SDLK_SCROLLLOCK: return VK_SCROLL_;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY_;
    case SDLK_KP_PLUS: return VK_ADD_;
    case SDLK_KP_MINUS: return VK_SUBTRACT_;
    case SDLK_KP_DIVIDE: return VK_DIVIDE_;
    case SDLK_KP_PERIOD: return numLock ? VK_DECIMAL_ : VK_DELETE;
    case SDLK_KP_0: return numLock ? VK_NUMPAD0_ : VK_INSERT_;
    case SDLK_KP_1: return numLock ? VK_NUMPAD0_ + 1 : VK_END;
    case SDLK_KP_2: return numLock ? VK_NUMPAD0_ + 2 : VK_DOWN;
    case SDLK_KP_3: return numLock ? VK_NUMPAD0_ + 3 : VK_NEXT;
    case SDLK_KP_4: return numLock ? VK_NUMPAD0_ + 4 : VK_LEFT;
    case SDLK_KP_5: return numLock ? VK_NUMPAD0_ + 5 : 0x0C;   // VK_CLEAR
    case SDLK_KP_6: return numLock ? VK_NUMPAD0_ + 6 : VK_RIGHT;
    case SDLK_KP_7: return numLock ? VK_NUMPAD0_ + 7 : VK_HOME;
    case SDLK_KP_8: return numLock ? VK_NUMPAD0_ + 8 : VK_UP;
    case SDLK_KP_9: return numLock ? VK_NUMPAD0_ + 9 : VK_PRIOR;
    default: return 0;
  }
}

// `buttons` is a mask, not a button number: left is 1, middle 2, right 4. Passing the right
// button's number, 3, would read as left and middle together.
TShiftState ShiftStateFromSdl(uint16_t mod, uint32_t buttons) {
  TShiftState s;
  if (mod & KMOD_SHIFT) s << ssShift;
  if (mod & KMOD_CTRL) s << ssCtrl;
  if (mod & KMOD_ALT) s << ssAlt;
  if (buttons & SDL_BUTTON_LMASK) s << ssLeft;
  if (buttons & SDL_BUTTON_RMASK) s << ssRight;
  if (buttons & SDL_BUTTON_MMASK) s << ssMiddle;
  return s;
}

// FRest holds units not yet delivered. Two turns of 1/240 notch add 0.5 unit each: the first call
// returns 0, the second 1.
int TWheelAccumulator::Add(double notches) {
  FRest += notches * WHEEL_DELTA;
  // Fractions reported as floats (0.1 is not exact) must still add up to whole units:
  // a sum within a thousandth of a unit counts as that unit.
  const double nearest = std::round(FRest);
  // A sum of 11.9996 gives 12 and carries -0.0004, so snapping loses nothing; 11.6 gives 11 and
  // carries 0.6. Truncation goes towards zero, so both directions behave alike.
  const double whole = std::fabs(FRest - nearest) < 1e-3 ? nearest : std::trunc(FRest);
  FRest -= whole;
  // Drops the rounding dust of binary fractions, so that it does not pile up over many turns.
  if (std::fabs(FRest) < 1e-9) FRest = 0;
  return static_cast<int>(whole);
}

double WheelNotches(const SDL_MouseWheelEvent& e) {
#if SDL_VERSION_ATLEAST(2, 0, 18)
  double notches = e.preciseY;
#else
  double notches = e.y;
#endif
  // A flipped event carries the opposite sign: -1 becomes 1, which Add then turns into 120.
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  return notches;
}

}  // namespace tv
