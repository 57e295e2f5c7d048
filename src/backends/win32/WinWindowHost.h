#pragma once
// The form's top-level window on Win32.
//
// A borderless popup (WS_POPUP) of the form's client size, layered with the colour key
// fuchsia (SetLayeredWindowAttributes, LWA_COLORKEY), so the skin's fuchsia corners show
// the desktop. Centred on the screen at its first show. WM_PAINT brings the form's
// framebuffer up to date (PaintInvalidated) and copies it with StretchDIBits as a
// top-down 32-bit DIB; repaint requests are InvalidateRect, so Windows paces the paints
// behind every other message. The task-bar name is the window text.
//
// The drag is the system's own: ReleaseCapture, then WM_SYSCOMMAND 0xF012 sent to the
// window, which returns when the move ends. Hide posts SC_MINIMIZE. Close (and WM_CLOSE
// from Alt+F4 or the task bar, and the end of the session) runs the form's close request.
//
// Input goes to the form's entry points: buttons (double clicks as presses with
// ssDouble), moves, the wheel (GET_WHEEL_DELTA_WPARAM at the pointer's client position),
// virtual keys as they come, activation, the pointer leaving (TrackMouseEvent), and
// WM_CAPTURECHANGED as CancelMode when the left button is still held. The wave devices
// notify this window: MM_WIM_DATA and MM_WOM_DONE go to the form's Dispatch. Hints are a
// standard tooltip control whose single tool covers the client area; a new text is a new
// tool, so the tooltip's usual delay starts again for it.
//
// High-DPI screens: the program declares itself per-monitor DPI aware (tonvale.manifest),
// so Windows does not stretch it blurrily; the window instead draws its 1x framebuffer at
// a whole multiple (DpiScale.h) of the DPI of the monitor it is on, by pixel repetition,
// maps input back to 1x, and follows WM_DPICHANGED when it moves between monitors. The
// colour-keyed corners scale with the picture. GetDpiForWindow (Windows 10) is looked up
// at run time; before it, the system DPI counts.
//
// Minimised, the window composes and presents nothing: repaint requests are only noted
// (the form keeps its dirty area), and the window is repainted whole when it is shown
// again.
//
// With the environment variable TONVALE_NOTICE_LOG naming a file, the counts of the two
// wave notices are written there when the window goes (used by the smoke test; off
// otherwise).
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/Forms.h"
#include "toolkit/WindowHost.h"

namespace tv::win {

class TWinWindowHost final : public IWindowHost {
 public:
  explicit TWinWindowHost(TForm& form);
  ~TWinWindowHost() override;
  TWinWindowHost(const TWinWindowHost&) = delete;
  TWinWindowHost& operator=(const TWinWindowHost&) = delete;

  uintptr_t Handle() const override { return FWindow; }
  void SetTitle(std::string_view utf8) override;
  void Show() override;
  bool Visible() const override;
  void Minimize() override;
  void Close() override;
  void InvalidateRect(const TRect& r) override;
  void BeginSystemMove() override;
  void SetMouseCapture(bool captured) override;
  void SetCursor(TCursor cursor) override;
  void ShowHint(std::string_view utf8, TPoint clientPos) override;

  // Called by the window procedure.
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // The scale the window is drawn at.
  int Scale() const { return FScale; }

  // Counts of the wave notices dispatched to the form.
  uint64_t WimDataCount() const { return FWimData; }
  uint64_t WomDoneCount() const { return FWomDone; }

 private:
  void Paint();
  // Sets the scale for `dpi` and sizes the window to it (placed at `where`, or kept).
  void ApplyDpi(unsigned dpi, const void* where = nullptr);
  int Core(int v) const;
  void RunCloseRequest();
  TShiftState KeyShift() const;
  void WriteNoticeLog() const;

  TForm& FForm;
  uintptr_t FWindow = 0;
  uintptr_t FTooltip = 0;
  uintptr_t FToolId = 0;       // the tool of the hint shown, 0 = none
  uintptr_t FLastToolId = 0;
  std::string FHint;
  TCursor FCursor = TCursor::Default;
  bool FEverShown = false;
  bool FTrackingLeave = false;
  bool FOwnCaptureRelease = false;
  bool FDetached = false;       // the form may be gone: touch it no more
  int FScale = 1;
  std::vector<uint32_t> FScaled;   // the framebuffer at FScale, when above 1
  bool FMissedPaint = false;    // repaints asked for while minimised
  uint64_t FWimData = 0;
  uint64_t FWomDone = 0;
};

}  // namespace tv::win
