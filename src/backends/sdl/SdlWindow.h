#pragma once
// What the SDL message loop needs of each of our top-level SDL windows (the main window,
// the message box, the hint popup): events addressed to it, the close request, the modal
// state and the paced present.
#include <SDL.h>

#include <cstdint>

namespace tv {

class ISdlWindow {
 public:
  virtual uint32_t SdlWindowId() const = 0;
  // A window, mouse, key, wheel or text event whose windowID is ours.
  virtual void HandleEvent(const SDL_Event& e) = 0;
  // The window manager's close button, the end of the session or a signal.
  virtual void RequestClose() = 0;
  // A modal box opened (true) or the last one closed (false): end every gesture in
  // progress and take no mouse or key input meanwhile.
  virtual void SetModalBlocked(bool blocked) = 0;
  // Show the framebuffer changes that are due at `nowMs` (SDL_GetTicks64). Returns the
  // milliseconds until the next present falls due, or -1 when nothing waits.
  virtual int PresentDue(uint64_t nowMs) = 0;

 protected:
  ~ISdlWindow() = default;
};

}  // namespace tv
