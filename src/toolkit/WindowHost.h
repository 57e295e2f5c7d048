#pragma once
// The platform's top-level window for one form: the backend implements it, the form
// calls it. The form composes its picture into its own framebuffer; the host shows it.
// All calls on the UI thread.
#include <cstdint>
#include <string_view>

#include "Types.h"

namespace tv {

enum class TCursor { Default, HandPoint };

class IWindowHost {
 public:
  virtual ~IWindowHost() = default;

  // What wave devices notify: the HWND on Windows; elsewhere the address of the form as
  // an IMessageTarget, to which the backend posts through IMessageLoop::Post.
  virtual uintptr_t Handle() const = 0;

  virtual void SetTitle(std::string_view utf8) = 0;   // the task-bar name
  virtual void Show() = 0;                            // centred on the first show
  virtual bool Visible() const = 0;
  virtual void Minimize() = 0;                        // asynchronous, like a posted SC_MINIMIZE
  virtual void Close() = 0;                           // a close request: the form's CloseQuery decides

  // The framebuffer changed inside `r`; present it soon (paced by the backend).
  virtual void InvalidateRect(const TRect& r) = 0;

  // Move the window with the pointer until the button is released (the title-bar drag).
  // Returns when the move ends, or at once where the platform moves by hit test.
  virtual void BeginSystemMove() = 0;

  virtual void SetMouseCapture(bool captured) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  // A tooltip near the pointer; an empty text hides it.
  virtual void ShowHint(std::string_view utf8, TPoint clientPos) = 0;
};

}  // namespace tv
