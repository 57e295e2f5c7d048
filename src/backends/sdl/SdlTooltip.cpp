// The hint popup on an SDL window with SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS, created
// once and moved, resized and shown for each hint; painted by us through the font engine.
#include "backends/sdl/SdlTooltip.h"

#include <algorithm>

#include "backends/sdl/SdlMessageLoop.h"

namespace tv {

namespace {
// Show measures the text, places the window and paints FBuffer in unscaled pixels; nothing reaches
// the screen until PresentDue finds the hint both shown and dirty. The first Show creates the
// window and adds it to the loop, and later calls reuse it. Expose and size events only set FDirty
// again, so the same buffer is shown without new painting.
constexpr TPixel kInfoBack = PixelRGB(255, 255, 225);
constexpr TPixel kInfoText = PixelRGB(0, 0, 0);
constexpr TPixel kInfoFrame = PixelRGB(118, 118, 118);
constexpr int kPadX = 4;
constexpr int kPadY = 2;
}  // namespace

TSdlTooltip::TSdlTooltip(TSdlMessageLoop& loop, IFontEngine& fonts)
    : FLoop(loop), FFonts(fonts), FPresenter(&loop.Waiter()) {}

TSdlTooltip::~TSdlTooltip() {
  if (FWindow) {
    FLoop.RemoveWindow(this);
    FPresenter.Release();
    SDL_DestroyWindow(FWindow);
  }
}

void TSdlTooltip::Show(const std::string& text, int screenX, int screenY) {
  const TFontSpec font{};
  // Padding on both sides plus a one-pixel frame: text 50 wide gives 50 + 8 + 2 = 60, a window 120
  // wide at scale 2.
  const int innerWidth = FFonts.TextWidth(font, text) + 2 * kPadX + 2;
  const int innerHeight = FFonts.TextHeight(font) + 2 * kPadY + 2;
  const int width = innerWidth * FScale, height = innerHeight * FScale;
  if (!FWindow) {
    FWindow = SDL_CreateWindow("", screenX, screenY, width, height,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_TOOLTIP |
                                   SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP);
    // FWindow stays null here, so the next Show tries again.
    if (!FWindow) return;
    FLoop.AddWindow(this);
  }
  // Kept whole on the display the pointer is on.
  SDL_Rect bounds{0, 0, 0, 0};
  const SDL_Point at{screenX, screenY};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0 && SDL_PointInRect(&at, &b)) bounds = b;
  }
  int x = screenX, y = screenY;
  if (bounds.w > 0) {
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires, when the hint is wider than the display.
    x = std::clamp(x, bounds.x, std::max(bounds.x, bounds.x + bounds.w - width));
    // The window host passes a point 20 * scale below the pointer, so the hint's bottom edge ends
    // 4 * scale above it.
    if (y + height > bounds.y + bounds.h) y = screenY - height - 24 * FScale;   // above the pointer
    y = std::max(y, bounds.y);
  }
  FBuffer.Resize(innerWidth, innerHeight, kInfoBack);
  FBuffer.Frame(Rect(0, 0, innerWidth, innerHeight), kInfoFrame, kInfoFrame);
  FBuffer.DrawText(FFonts.Render(font, text), 1 + kPadX, 1 + kPadY, kInfoText);
  SDL_SetWindowSize(FWindow, width, height);
  SDL_SetWindowPosition(FWindow, x, y);
  SDL_ShowWindow(FWindow);
  FShown = true;
  FDirty = true;
}

void TSdlTooltip::Hide() {
  if (FWindow && FShown) SDL_HideWindow(FWindow);
  FShown = false;
}

void TSdlTooltip::HandleEvent(const SDL_Event& e) {
  if (e.type == SDL_WINDOWEVENT &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
    FDirty = true;
  // A click on the hint only puts it away.
  if (e.type == SDL_MOUSEBUTTONDOWN) Hide();
}

int TSdlTooltip::PresentDue(uint64_t) {
  if (FDirty && FShown) {
    FDirty = false;
    FPresenter.Present(FWindow, FBuffer.Pixels.data(), FBuffer.Width, FBuffer.Height,
                  {Rect(0, 0, FBuffer.Width, FBuffer.Height)}, false, FScale);
  }
  // No timed wake-up is needed: the owner keeps the hint's show and hide times.
  return -1;
}

}  // namespace tv
