#pragma once
// The hint popup: a small borderless tooltip window of its own (SDL_WINDOW_TOOLTIP), so a
// hint near the window's edge (the "Close" hint at the right) is shown whole. Placed
// below the pointer and kept on the screen.
#include <SDL.h>

#include <string>

#include "backends/sdl/SdlPixels.h"
#include "backends/sdl/SdlWindow.h"
#include "toolkit/FontEngine.h"

namespace tv {

class TSdlMessageLoop;

class TSdlTooltip final : public ISdlWindow {
 public:
  TSdlTooltip(TSdlMessageLoop& loop, IFontEngine& fonts);
  ~TSdlTooltip();
  TSdlTooltip(const TSdlTooltip&) = delete;
  TSdlTooltip& operator=(const TSdlTooltip&) = delete;

  // Shows `text` with its top-left corner near the screen point (x, y).
  void Show(const std::string& text, int screenX, int screenY);
  void Hide();
  bool Shown() const { return FShown; }
  // Window pixels per pixel of the hint, as its owner's window.
  void SetScale(int scale) { FScale = scale < 1 ? 1 : scale; }

  uint32_t SdlWindowId() const override { return FWindow ? SDL_GetWindowID(FWindow) : 0; }
  void HandleEvent(const SDL_Event& e) override;
  void RequestClose() override { Hide(); }
  void SetModalBlocked(bool) override {}
  int PresentDue(uint64_t nowMs) override;

 private:
  TSdlMessageLoop& FLoop;
  IFontEngine& FFonts;
  SDL_Window* FWindow = nullptr;
  TPixelBuffer FBuffer;
  TPixelPresenter FPresenter;
  int FScale = 1;
  bool FShown = false;
  bool FDirty = false;
};

}  // namespace tv
