#include "toolkit/Types.h"

namespace tv {

namespace {

// The palette of named system colours, indexed by the low byte; classic values.
struct TSystemColor {
  uint32_t Index;
  TColor Value;
};
constexpr TSystemColor kPalette[] = {
    {5, RGB(255, 255, 255)},    // window
    {8, RGB(0, 0, 0)},          // window text
    {13, RGB(0, 120, 215)},     // highlight (selection)
    {15, RGB(240, 240, 240)},   // button face
    {16, RGB(160, 160, 160)},   // button shadow
    {18, RGB(0, 0, 0)},         // button text
    {20, RGB(255, 255, 255)},   // button highlight
};

}  // namespace

TColor ResolveColor(TColor c) {
  if ((c & 0xFF000000u) != clSystemColor) return c & 0x00FFFFFFu;
  const uint32_t index = c & 0xFFu;
  for (const TSystemColor& e : kPalette)
    if (e.Index == index) return e.Value;
  return clBlack;
}

}  // namespace tv
