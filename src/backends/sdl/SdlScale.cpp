// The desktop's scale from the environment (TONVALE_SCALE, GDK_SCALE, WAYLAND_DISPLAY,
// XDG_SESSION_TYPE), Xlib's XResourceManagerString on SDL's own display connection
// (SDL_GetWindowWMInfo) and SDL_GetDisplayUsableBounds.
#include "backends/sdl/SdlScale.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tv {

namespace {

// A whole number from 1 to kMaxWindowScale written alone (spaces around it allowed).
int WholeScale(const char* text) {
  // A null pointer, which getenv gives for an unset variable, counts as no value.
  if (!text) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  while (end && *end == ' ') ++end;
  // The whole text must be the number: "2.5" stops at the point and gives 0, so the next source is
  // asked. 0 stands for "no usable value" in ChooseWindowScale.
  if (end == text || !end || *end != '\0' || v < 1) return 0;
  // A larger number is lowered, not refused: "5" gives 3. strtol saturates on overflow, so a huge
  // number ends here too.
  return static_cast<int>(std::min<long>(v, kMaxWindowScale));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// The first line named Xft.dpi decides: if its value is malformed, the result is 0 and later lines
// are not read.
double XftDpi(std::string_view resources) {
  while (!resources.empty()) {
    // Without a newline find gives npos, the largest size_t, so the last line runs to the end of
    // the text.
    const size_t end = std::min(resources.find('\n'), resources.size());
    const std::string_view line = resources.substr(0, end);
    // Drops the newline as well; the min keeps the count within the view on a last line without
    // one.
    resources.remove_prefix(std::min(end + 1, resources.size()));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
    // Copied because strtod needs a terminated string, which a view into the database is not.
    const std::string value(Trim(line.substr(colon + 1)));
    char* stop = nullptr;
    const double dpi = std::strtod(value.c_str(), &stop);
    // Written as !(dpi > 0) so that NaN is refused along with zero and negative values.
    if (stop == value.c_str() || *stop != '\0' || !(dpi > 0) || !std::isfinite(dpi)) return 0;
    return dpi;
  }
  return 0;
}

int ChooseWindowScale(const TScaleSources& sources, bool* explicitly) {
  if (explicitly) *explicitly = false;
  if (const int asked = WholeScale(sources.TonvaleScale)) {
    if (explicitly) *explicitly = true;
    return asked;
  }
  if (sources.Wayland) return 1;
  if (const int gdk = WholeScale(sources.GdkScale)) return gdk;
  const double dpi = XftDpi(sources.XResources);
  // The cast drops the fraction: 144 / 96 = 1.5 gives 1, 192 gives 2, 480 gives 5 and is held to
  // 3. A missing dpi is 0 and is raised to 1.
  return std::clamp(static_cast<int>(dpi / 96), 1, kMaxWindowScale);
}

int FitWindowScale(int scale, int width, int height, int usableWidth, int usableHeight) {
  if (usableWidth <= 0 || usableHeight <= 0) return scale;
  // Both sides must fit. For 800 x 600 in 1920 x 1040, 3 fails on width (2400), 2 on height
  // (1200), so 1 remains. The products are 64-bit so they cannot overflow int.
  while (scale > 1 && (static_cast<int64_t>(width) * scale > usableWidth ||
                       static_cast<int64_t>(height) * scale > usableHeight))
    --scale;
  return std::max(scale, 1);
}

// `r` must lie inside the picture and `out` must already have room for the result; neither is
// checked here.
void ScalePixels(const TPixel* pixels, int width, const TRect& r, int scale, TPixel* out) {
  const size_t outWidth = static_cast<size_t>(r.Width()) * scale;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const TPixel* src = pixels + static_cast<ptrdiff_t>(y) * width;
    TPixel* row = out + static_cast<size_t>(y - r.Top) * scale * outWidth;
    TPixel* d = row;
    for (int x = r.Left; x < r.Right; ++x) d = std::fill_n(d, scale, src[x]);
    // The first output row is built pixel by pixel, then copied to the scale - 1 rows below it.
    for (int k = 1; k < scale; ++k) std::copy_n(row, outWidth, row + k * outWidth);
  }
}

int DesktopScaleFor(SDL_Window* window, int width, int height) {
  TScaleSources sources;
  sources.TonvaleScale = std::getenv("TONVALE_SCALE");
  sources.GdkScale = std::getenv("GDK_SCALE");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = SDL_GetCurrentVideoDriver();
  // One sign of Wayland is enough; a WAYLAND_DISPLAY that is set but empty is not one.
  sources.Wayland = (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0) ||
                    (driver && std::strcmp(driver, "wayland") == 0);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version from the struct, so it must be filled in before the
  // call.
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    // Read when the connection was opened: no round trip to the server.
    if (const char* db = XResourceManagerString(info.info.x11.display)) sources.XResources = db;
  }
#endif
  bool explicitly = false;
  const int scale = ChooseWindowScale(sources, &explicitly);
  // A scale asked for by TONVALE_SCALE is returned even if the window then exceeds the display.
  if (explicitly || scale == 1 || !window) return scale;
  SDL_Rect usable{0, 0, 0, 0};
  const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
  // If both queries fail, the area stays zero and FitWindowScale leaves the scale as it is.
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0)
    SDL_GetDisplayBounds(display, &usable);
  return FitWindowScale(scale, width, height, usable.w, usable.h);
}

}  // namespace tv
