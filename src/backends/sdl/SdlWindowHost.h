#pragma once
// The form's top-level window on SDL2.
//
// A borderless window of the form's client size whose fuchsia pixels are see-through:
// SDL's shaped window with a colour-key shape taken from the form's first picture, or a
// plain borderless window where shaping is refused, which shows the fuchsia pixels black. Centred on the display at its first
// show. The user drags it by its surface through SDL's hit test: draggable wherever the
// form says a press would reach the form itself (IsDragSurface), never on a control, and
// nowhere while a message box is open; BeginSystemMove therefore returns at once.
//
// Presenting is paced by the loop: the form's repaint requests only mark it dirty, and
// the loop presents at most once per display refresh interval (the refresh rate of the
// window's display, 60 Hz when unknown), so a stream of audio blocks never presents more
// often than the screen can show.
//
// On a high-DPI desktop the window is drawn at an integer scale (SdlScale.h): the form's
// picture, the shape and the hint popup are enlarged nearest-neighbour, and pointer
// positions are divided back into the form's coordinates.
//
// Input: buttons, moves (with the capture the form asks for), the wheel in 1/120 notches
// with high-resolution fractions carried over, keys as virtual-key codes, activation as
// the form's focus, the pointer leaving the window. Hints appear after 500 ms of hover
// (100 ms when another hint was just up), below the pointer in a popup window of their
// own, and go after 2.5 s, on a press, on a key, when the pointer leaves or a box opens.
#include <SDL.h>

#include <memory>
#include <string>

#include "backends/sdl/SdlInput.h"
#include "backends/sdl/SdlPixels.h"
#include "backends/sdl/SdlTooltip.h"
#include "backends/sdl/SdlWindow.h"
#include "toolkit/Forms.h"
#include "toolkit/WindowHost.h"

namespace tv {

class TSdlMessageLoop;

class TSdlWindowHost final : public IWindowHost, public ISdlWindow {
 public:
  // `isMain`: the window whose close request ends the program.
  TSdlWindowHost(TSdlMessageLoop& loop, TForm& form, IFontEngine& fonts, bool isMain = true);
  ~TSdlWindowHost() override;
  TSdlWindowHost(const TSdlWindowHost&) = delete;
  TSdlWindowHost& operator=(const TSdlWindowHost&) = delete;

  bool Created() const { return FWindow != nullptr; }
  bool Shaped() const { return FShaped; }
  SDL_Window* Window() const { return FWindow; }
  uint32_t RefreshIntervalMs() const { return FIntervalMs; }
  // Window pixels per client pixel each way (SdlScale.h), fixed when the window is made.
  int Scale() const { return FScale; }
  // What a left press at the client point (x, y) does: drag the window or reach the form.
  SDL_HitTestResult HitTestAt(int x, int y) const;
  bool HintShown() const { return FTooltip.Shown(); }
  // The window icon, from a BMP file's bytes.
  void SetIconBmp(const void* data, size_t size);

  // IWindowHost
  uintptr_t Handle() const override;
  void SetTitle(std::string_view utf8) override;
  void Show() override;
  bool Visible() const override { return FShown; }
  void Minimize() override;
  void Close() override;
  void InvalidateRect(const TRect& r) override;
  void BeginSystemMove() override {}
  void SetMouseCapture(bool captured) override;
  void SetCursor(TCursor cursor) override;
  void ShowHint(std::string_view utf8, TPoint clientPos) override;

  // ISdlWindow
  uint32_t SdlWindowId() const override;
  void HandleEvent(const SDL_Event& e) override;
  void RequestClose() override;
  void SetModalBlocked(bool blocked) override;
  int PresentDue(uint64_t nowMs) override;

 private:
  static SDL_HitTestResult HitTest(SDL_Window* win, const SDL_Point* area, void* data);
  void CreateWindow();
  void ApplyShape();
  void UpdateRefreshInterval();
  void HideHint();
  TShiftState Shift() const;

  TSdlMessageLoop& FLoop;
  TForm& FForm;
  TSdlTooltip FTooltip;
  TPixelPresenter FPresenter;
  SDL_Window* FWindow = nullptr;
  bool FIsMain = true;
  int FScale = 1;
  bool FShaped = false;
  bool FShapeTried = false;
  bool FShapeApplied = false;
  bool FShown = false;
  bool FEverShown = false;
  bool FBlocked = false;
  bool FFullPresent = true;   // the whole surface must be shown again (expose, resize)
  bool FMinimizePending = false;
  bool FPresented = false;    // the first frame has been shown
  uint64_t FLastPresent = 0;
  uint32_t FIntervalMs = 17;
  uint32_t FButtons = 0;      // SDL button mask as our events left it
  TWheelAccumulator FWheel;
  SDL_Cursor* FArrow = nullptr;
  SDL_Cursor* FHand = nullptr;
  std::string FHintText;      // the hint waiting or shown
  uint64_t FHintDueAt = 0;    // when the waiting hint shows; 0 = none waiting
  uint64_t FHintHideAt = 0;   // when the shown hint goes
  uint64_t FHintGoneAt = 0;   // when the last hint went (a quick reshow follows it)
};

}  // namespace tv
