/*
 * Checks how SDL keys, modifiers, mouse buttons and wheel turns become virtual key codes, shift
 * sets and wheel deltas. The tests pass hand-made values straight to the conversions, so SDL is
 * never initialised and no window is needed. The wheel is covered in two halves: WheelNotches
 * reads a signed number of notches from an event, and TWheelAccumulator turns notches into whole
 * deltas of 120 each. The accumulator carries state from call to call, so the order of its turns
 * matters.
 */
#include "backends/sdl/SdlInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace tv {
namespace {

TEST(SdlInput, KeysMapOntoVirtualKeyCodes) {
  struct Case {
    SDL_Keycode key;
    uint16_t mod;
    uint16_t vk;
  };
  // Letters give their capital's code with or without Shift. Keypad digits with Num Lock count up
  // from 0x60, so 8 gives 0x68, and F12 is 0x70 + 11 = 0x7B. A key without a counterpart gives 0.
  const Case cases[] = {
      {SDLK_PAGEUP, KMOD_NONE, VK_PRIOR},   {SDLK_PAGEDOWN, KMOD_NONE, VK_NEXT},
      {SDLK_END, KMOD_NONE, VK_END},        {SDLK_HOME, KMOD_NONE, VK_HOME},
      {SDLK_LEFT, KMOD_NONE, VK_LEFT},      {SDLK_UP, KMOD_NONE, VK_UP},
      {SDLK_RIGHT, KMOD_NONE, VK_RIGHT},    {SDLK_DOWN, KMOD_NONE, VK_DOWN},
      {SDLK_TAB, KMOD_NONE, VK_TAB},        {SDLK_RETURN, KMOD_NONE, VK_RETURN},
      {SDLK_KP_ENTER, KMOD_NONE, VK_RETURN}, {SDLK_ESCAPE, KMOD_NONE, VK_ESCAPE},
      {SDLK_SPACE, KMOD_NONE, VK_SPACE},    {SDLK_DELETE, KMOD_NONE, VK_DELETE},
      {SDLK_BACKSPACE, KMOD_NONE, VK_BACK}, {SDLK_LSHIFT, KMOD_NONE, VK_SHIFT},
      {SDLK_RCTRL, KMOD_NONE, VK_CONTROL},  {SDLK_LALT, KMOD_NONE, VK_MENU},
      {SDLK_a, KMOD_NONE, 'A'},             {SDLK_z, KMOD_SHIFT, 'Z'},
      {SDLK_0, KMOD_NONE, '0'},             {SDLK_9, KMOD_NONE, '9'},
      {SDLK_F1, KMOD_NONE, 0x70},           {SDLK_F12, KMOD_NONE, 0x7B},
      // The keypad navigates without Num Lock and types digits with it.
      {SDLK_KP_8, KMOD_NONE, VK_UP},        {SDLK_KP_2, KMOD_NONE, VK_DOWN},
      {SDLK_KP_4, KMOD_NONE, VK_LEFT},      {SDLK_KP_6, KMOD_NONE, VK_RIGHT},
      {SDLK_KP_7, KMOD_NONE, VK_HOME},      {SDLK_KP_1, KMOD_NONE, VK_END},
      {SDLK_KP_9, KMOD_NONE, VK_PRIOR},     {SDLK_KP_3, KMOD_NONE, VK_NEXT},
      {SDLK_KP_PERIOD, KMOD_NONE, VK_DELETE},
      {SDLK_KP_8, KMOD_NUM, 0x68},          {SDLK_KP_0, KMOD_NUM, 0x60},
      {SDLK_KP_PERIOD, KMOD_NUM, 0x6E},
      {SDLK_AUDIOPLAY, KMOD_NONE, 0},       {SDLK_MENU, KMOD_NONE, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VirtualKeyFromSdl(c.key, c.mod), c.vk) << SDL_GetKeyName(c.key) << " mod " << c.mod;
}

TEST(SdlInput, ShiftStateCombinesModifiersAndButtons) {
  EXPECT_TRUE(ShiftStateFromSdl(KMOD_NONE, 0).Empty());
  // Left and right modifiers count as the same one, and the lock keys in the next check add
  // nothing to the set.
  EXPECT_EQ(ShiftStateFromSdl(KMOD_RSHIFT | KMOD_LCTRL, 0), (TShiftState{ssShift, ssCtrl}));
  EXPECT_EQ(ShiftStateFromSdl(KMOD_RALT | KMOD_NUM | KMOD_CAPS, 0), (TShiftState{ssAlt}));
  EXPECT_EQ(ShiftStateFromSdl(KMOD_NONE, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK),
            (TShiftState{ssLeft, ssMiddle}));
  EXPECT_EQ(ShiftStateFromSdl(KMOD_LSHIFT, SDL_BUTTON_RMASK), (TShiftState{ssShift, ssRight}));
}

TEST(SdlInput, WheelFractionsAddUpToWholeDeltas) {
  struct Case {
    const char* what;
    std::vector<float> turns;   // SDL's precise values, as floats like SDL gives them
    std::vector<int> deltas;    // what each turn delivers
  };
  // Deltas are cut toward zero, not rounded, and the rest is kept. Turns of 0.004 add 0.48 each:
  // 0.48 and 0.96 deliver 0, then 1.44 delivers 1. In the direction change the sum goes 0.6, 0.36,
  // 1.08, so the 1 comes last; rounding would deliver it at once.
  const Case cases[] = {
      {"whole notches", {1.f, -1.f, 2.f}, {120, -120, 240}},
      {"tenths add up to one notch", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
       {12, 12, 12, 12, 12, 12, 12, 12, 12, 12}},
      {"sub-unit turns carry over", {0.004f, 0.004f, 0.004f}, {0, 0, 1}},
      {"a fraction and back cancel", {0.25f, -0.25f, 1.f}, {30, -30, 120}},
      {"remainder survives a direction change", {0.005f, -0.002f, 0.006f}, {0, 0, 1}},
      {"thirds", {1.f / 3, 1.f / 3, 1.f / 3}, {40, 40, 40}},
  };
  for (const Case& c : cases) {
    // A new accumulator for each case, so no remainder leaks into the next.
    TWheelAccumulator acc;
    std::vector<int> got;
    for (float t : c.turns) got.push_back(acc.Add(t));
    EXPECT_EQ(got, c.deltas) << c.what;
  }
}

TEST(SdlInput, WheelEventsGiveNotchesAwayFromTheUser) {
  SDL_MouseWheelEvent e{};
  e.y = 1;
  e.direction = SDL_MOUSEWHEEL_NORMAL;
#if SDL_VERSION_ATLEAST(2, 0, 18)
  // Differs from y on purpose: a result of 0.5 shows that the precise field is read. SDL before
  // 2.0.18 lacks it, and there the whole y counts.
  e.preciseY = 0.5f;
  EXPECT_DOUBLE_EQ(WheelNotches(e), 0.5);
  // A flipped event reports the opposite sign, so the result is negated to keep its meaning.
  e.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_DOUBLE_EQ(WheelNotches(e), -0.5);
#else
  EXPECT_DOUBLE_EQ(WheelNotches(e), 1.0);
  e.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_DOUBLE_EQ(WheelNotches(e), -1.0);
#endif
}

}  // namespace
}  // namespace tv
