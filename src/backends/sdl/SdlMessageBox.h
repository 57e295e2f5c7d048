#pragma once
// ShowMessage's box: a small window of its own, modal for the main window, with the text
// and an OK button. SDL's own message box would block the thread and with it the sound;
// this one is driven by the nested loop of TSdlMessageLoop::ShowMessage, which goes on
// dispatching posted messages and timers. Enter, Escape, Space, the OK button and the
// window manager's close end it.
//
// Choices: the box is at least 300 x 110 pixels and grows to fit its text (one line per
// '\n'); its title is the main window's (the application title); it is centred over the
// main window, or on the screen when there is none.
#include <SDL.h>

#include <string>
#include <string_view>
#include <vector>

#include "backends/sdl/SdlPixels.h"
#include "backends/sdl/SdlWindow.h"
#include "toolkit/FontEngine.h"

namespace tv {

class TSdlMessageBox final : public ISdlWindow {
 public:
  TSdlMessageBox(IFontEngine& fonts, std::string_view text, SDL_Window* parent);
  ~TSdlMessageBox();
  TSdlMessageBox(const TSdlMessageBox&) = delete;
  TSdlMessageBox& operator=(const TSdlMessageBox&) = delete;

  bool Created() const { return FWindow != nullptr; }
  bool Done() const { return FDone; }
  void Dismiss() { FDone = true; }

  uint32_t SdlWindowId() const override;
  void HandleEvent(const SDL_Event& e) override;
  void RequestClose() override { Dismiss(); }
  void SetModalBlocked(bool) override {}
  int PresentDue(uint64_t nowMs) override;

 private:
  void Paint();
  // A pointer position in the window as a position in the box's own pixels.
  TPoint ClientPoint(int x, int y) const;

  IFontEngine& FFonts;
  std::vector<std::string> FLines;
  SDL_Window* FWindow = nullptr;
  TPixelBuffer FBuffer;
  TPixelPresenter FPresenter;
  TRect FButton;
  int FScale = 1;
  bool FPressed = false;   // the left button went down on OK and is held
  bool FHot = false;       // ... and the pointer is over OK
  bool FDirty = true;
  bool FDone = false;
};

}  // namespace tv
