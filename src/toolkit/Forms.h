#pragma once
// TForm, the top-level window of the class library, and TApplication, the program's
// queue, fonts and forms.
//
// A form composes its picture into its own framebuffer (a TBitmap of its client size):
// repaint requests collect a dirty rectangle and tell the host; PaintInvalidated raises
// OnBeforePaint (pictures drawn only when shown are drawn there), fills the dirty area
// with the form's colour, raises OnPaint (through the form's Canvas) and paints the
// visible controls over it in their order. When a visible control that paints opaque
// (TControl::PaintsOpaque) covers the whole dirty area, the composition starts at the
// topmost such control: neither the fill, OnPaint nor the controls below it run. The
// backend calls PaintInvalidated before it presents and shows the rectangle it returns.
//
// Input: the backend calls the Handle... entry points with client coordinates. A press
// goes to the topmost visible, enabled control under the pointer (or to the form's
// OnMouseDown when there is none) and captures the mouse to it until a button is
// released; keys go to the focused control, or nowhere; the wheel goes to the control
// under the pointer. While the application shows a message box, mouse and key input is
// dropped; posted messages and timers go on being dispatched.
//
// Life: TApplication::CreateForm constructs the form, attaches its host (through the
// host factory) and then raises OnCreate; the application raises OnDestroy before it
// deletes its forms, because a derived form's handlers cannot run from ~TForm.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"
#include "toolkit/Controls.h"
#include "toolkit/FontEngine.h"
#include "toolkit/MessageLoop.h"
#include "toolkit/Types.h"
#include "toolkit/WindowHost.h"

namespace tv {

class TApplication;

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TComponent, public IMessageTarget {
 public:
  explicit TForm(TApplication& app);
  ~TForm() override;

  TApplication& Application() const { return FApplication; }

  // --- the platform window ---
  // The host shows the framebuffer; until one is attached Handle() is 0 and repaint
  // requests only accumulate.
  void AttachHost(IWindowHost* host);
  IWindowHost* Host() const { return FHost; }
  uintptr_t Handle() const { return FHost ? FHost->Handle() : 0; }

  // --- settings ---
  std::string Caption;
  TFont Font;
  int ClientWidth() const { return FFramebuffer.Width(); }
  int ClientHeight() const { return FFramebuffer.Height(); }
  void SetClientSize(int width, int height);   // resizes the framebuffer, repaints all
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  TRect ClientRect() const { return TRect{0, 0, ClientWidth(), ClientHeight()}; }

  // --- events ---
  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnPaint;
  // Raised by PaintInvalidated before it takes the dirty area: pictures drawn only when
  // they are shown are brought up to date here, and their repaint requests join this
  // paint without asking the host for another.
  TNotifyEvent OnBeforePaint;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  // Raised once each by the application; safe to call again (no second raise).
  void DoCreate();
  void DoDestroy();

  // Posted and sent messages by number (wave-device notices); the base ignores them.
  void Dispatch(TMessage& msg) override;

  // --- visibility and closing ---
  bool Visible() const;
  void Show();
  void Minimize();   // asks the host; asynchronous
  // The close request: OnCloseQuery decides; when it allows, the form hides and, for
  // the main form, the application terminates its loop. A close request arriving while
  // one is being decided is dropped (the first one is still under way). Returns whether
  // the form closed.
  bool Close();
  bool CloseQuery();

  // --- painting ---
  TCanvas& Canvas() { return FCanvas; }   // valid in OnPaint, clipped to the dirty area
  void Invalidate();
  void InvalidateRect(const TRect& r);      // client coordinates
  bool HasInvalid() const { return !IsRectEmpty(FDirty); }
  TRect InvalidRect() const { return FDirty; }
  // Paints the dirty area into the framebuffer; returns it (empty when nothing was dirty).
  TRect PaintInvalidated();
  // Paints the dirty area now and tells the host to present it.
  void Update();
  const TBitmap& Framebuffer() const { return FFramebuffer; }
  TBitmap& Framebuffer() { return FFramebuffer; }

  // --- controls ---
  const std::vector<TControl*>& Controls() const { return FControls; }
  // The topmost visible, enabled control at `p` (client coordinates), or null.
  TControl* ControlAtPos(TPoint p) const;
  // True where a press would reach the form itself: no visible, enabled control there.
  bool IsDragSurface(int x, int y) const { return ControlAtPos({x, y}) == nullptr; }
  TControl* FocusedControl() const { return FFocused; }
  void SetFocusedControl(TControl* c);   // sends CMFocusChanged to every control on a change
  TControl* CaptureControl() const { return FCapture; }
  void SetCaptureControl(TControl* c);
  TControl* HoverControl() const { return FHover; }

  // --- input from the backend (client coordinates) ---
  void HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void HandleMouseMove(TShiftState shift, int x, int y);
  void HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void HandleWheel(int delta, TShiftState shift, int x, int y);
  void HandleKeyDown(uint16_t vk, TShiftState shift);
  void HandleKeyUp(uint16_t vk, TShiftState shift);
  void HandleMouseLeaveWindow();
  // The mouse mode is cancelled (a message box opens, the window loses the focus or the
  // capture): the control holding the capture gets a left-button release at (-1, -1),
  // outside it, so no click follows.
  void CancelMode();
  void HandleActivate(bool active);
  void HandleCloseRequest() { Close(); }
  bool Active() const { return FActive; }

  // --- called by controls ---
  void ControlInvalidated(TControl* c, const TRect& clientRect);
  void RemoveControl(TControl* c);
  void InsertControl(TControl* c);

 private:
  bool InputBlocked() const;
  void SetHover(TControl* c, TPoint pos);
  void ReleaseMouseCapture();
  TApplication& FApplication;
  IWindowHost* FHost = nullptr;
  TBitmap FFramebuffer;
  TCanvas FCanvas;
  TColor FColor = clBtnFace;
  std::vector<TControl*> FControls;
  TControl* FFocused = nullptr;
  TControl* FCapture = nullptr;
  TControl* FHover = nullptr;
  TRect FDirty;
  bool FActive = false;
  bool FClosing = false;
  bool FHidden = false;
  bool FShown = false;
  bool FCreated = false;
  bool FDestroyed = false;
  bool FDestroying = false;
  bool FPainting = false;
  bool FBeforePaint = false;
};

using THostFactory = std::function<std::unique_ptr<IWindowHost>(TForm&)>;

class TApplication {
 public:
  // Becomes the global Application and the canvases' default font engine.
  TApplication(IMessageLoop& loop, IFontEngine& fonts);
  ~TApplication();   // raises OnDestroy of its forms, deletes them (last first), then the hosts
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  IMessageLoop& Loop() const { return FLoop; }
  IFontEngine& Fonts() const { return FFonts; }

  void Initialize() {}
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string_view title);   // passed on to every host as the task-bar name

  // Makes the platform window of each form that CreateForm builds.
  void SetHostFactory(THostFactory factory) { FHostFactory = std::move(factory); }

  // Constructs T(*this, args...), attaches a host from the factory, raises OnCreate.
  // The application owns the form; the first form made is the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    auto form = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* p = form.get();
    FOwnedForms.push_back(std::move(form));
    AttachFactoryHost(*p);
    p->DoCreate();
    return p;
  }
  TForm* MainForm() const { return FMainForm; }
  const std::vector<TForm*>& Forms() const { return FForms; }

  // Shows the main form and runs the loop until Terminate.
  void Run();
  void ProcessMessages() { FLoop.ProcessMessages(); }
  void Terminate() { FLoop.Terminate(); }
  bool Terminated() const { return FLoop.Terminated(); }

  // The modal message box: cancels every form's mouse mode, blocks their input while it
  // is open, and lets the loop show it (posted messages and timers keep running).
  void ShowMessage(std::string_view text);
  bool Modal() const { return FModalLevel > 0; }

  // Forms register themselves on construction and leave on destruction.
  void RegisterForm(TForm* form);
  void UnregisterForm(TForm* form);

 private:
  void AttachFactoryHost(TForm& form);
  IMessageLoop& FLoop;
  IFontEngine& FFonts;
  std::string FTitle;
  THostFactory FHostFactory;
  std::vector<TForm*> FForms;
  TForm* FMainForm = nullptr;
  std::vector<std::unique_ptr<TForm>> FOwnedForms;
  std::vector<std::unique_ptr<IWindowHost>> FHosts;
  int FModalLevel = 0;
};

// The application of this process (null when there is none).
extern TApplication* Application;

// A modal box with `text` and an OK button, through the application (and so through the
// loop). Without an application it does nothing.
void ShowMessage(std::string_view text);

}  // namespace tv
