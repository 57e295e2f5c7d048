#pragma once
// The integer scale our windows are drawn at on a high-DPI desktop. Every window keeps its
// pictures at their own size and is shown at scale x scale pixels each, copied nearest-
// neighbour so the skin stays pixel-exact; its shape, input and hint popup follow.
//
// The choice: TONVALE_SCALE=1|2|3 when set; otherwise none in a Wayland session (the
// compositor already scales X clients there); otherwise GDK_SCALE when it is a whole
// number; otherwise the desktop's Xft.dpi in whole multiples of 96 (192 gives 2); else 1.
// At most 3, and a scale that was not asked for by TONVALE_SCALE is lowered until the
// window fits the display's usable area.
#include <SDL.h>

#include <string_view>

#include "toolkit/Types.h"

namespace tv {

inline constexpr int kMaxWindowScale = 3;

// What the choice is made from, as the environment and the display give it.
struct TScaleSources {
  const char* TonvaleScale = nullptr;   // TONVALE_SCALE
  const char* GdkScale = nullptr;       // GDK_SCALE
  std::string_view XResources;          // the X server's resource database (RESOURCE_MANAGER)
  bool Wayland = false;                 // a Wayland session
};

// The scale the sources ask for, 1 to kMaxWindowScale; `explicitly` tells whether it came
// from TONVALE_SCALE.
int ChooseWindowScale(const TScaleSources& sources, bool* explicitly = nullptr);

// Xft.dpi in a resource database's text ("Xft.dpi:\t192" on a line of its own); 0 when
// it is not there or not a positive number.
double XftDpi(std::string_view resources);

// The largest scale up to `scale` at which a client of `width` x `height` fits in
// `usableWidth` x `usableHeight` (1 when none does; unchanged when the area is unknown).
int FitWindowScale(int scale, int width, int height, int usableWidth, int usableHeight);

// A window coordinate as a client coordinate: rounded towards minus infinity, so the
// pixels -scale..-1 outside the left or top edge are client pixel -1.
constexpr int WindowToClient(int v, int scale) {
  return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}

// Copies the part `r` of a `width`-wide picture into `out`, scale x scale pixels each:
// `out` becomes r.Width() * scale by r.Height() * scale pixels, rows packed.
void ScalePixels(const TPixel* pixels, int width, const TRect& r, int scale, TPixel* out);

// The scale for a window of ours that is about to be shown on `window`'s display, for a
// client of `width` x `height`: the sources read from the environment and the display.
int DesktopScaleFor(SDL_Window* window, int width, int height);

}  // namespace tv
