/*
 * Composes each form's picture from a dirty rectangle, routes backend input to its controls and
 * keeps the application's list of forms. Repaint requests collect in FDirty until PaintInvalidated
 * takes them and paints the controls from the bottom up; hit testing walks the same list from the
 * top down. Mouse input passes through the hover and capture pointers and keys through the focus
 * pointer, and RemoveControl clears all three when a control leaves. Handlers can change the form
 * while it is working, so several loops run over copies and state is set before a handler is
 * called.
 */
#include "toolkit/Forms.h"

#include <algorithm>

namespace tv {

TApplication* Application = nullptr;

void ShowMessage(std::string_view text) {
  if (Application) Application->ShowMessage(text);
}

// --- TForm ---

TForm::TForm(TApplication& app) : TComponent(nullptr), FApplication(app) {
  FApplication.RegisterForm(this);
}

TForm::~TForm() {
  // The host may already be gone (it is destroyed after the form only when the
  // application owns both), so nothing here talks to it.
  FDestroying = true;
  // With FDestroying set and no host, RemoveControl neither marks areas dirty nor releases the
  // capture through the window while the components go.
  FHost = nullptr;
  DestroyComponents();
  // Notices posted to this form (a device's last buffers) must not reach it after this.
  FApplication.Loop().Discard(this);
  FApplication.UnregisterForm(this);
}

void TForm::AttachHost(IWindowHost* host) {
  FHost = host;
  if (!FHost) return;
  if (!FApplication.Title().empty()) FHost->SetTitle(FApplication.Title());
  // Requests made before a host existed were only collected, so their bounding rectangle is handed
  // over now.
  if (HasInvalid()) FHost->InvalidateRect(FDirty);
}

void TForm::SetClientSize(int width, int height) {
  if (width == ClientWidth() && height == ClientHeight()) return;
  FFramebuffer.SetSize(width, height);
  Invalidate();
}

void TForm::SetColor(TColor c) {
  if (c == FColor) return;
  FColor = c;
  Invalidate();
}

void TForm::DoCreate() {
  if (FCreated) return;
  // Set before the event is raised, so a handler that gets back here does not raise it again.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (OnDestroy) OnDestroy(this);
}

void TForm::Dispatch(TMessage&) {}

bool TForm::Visible() const { return !FHidden && FShown; }

void TForm::Show() {
  FHidden = false;
  FShown = true;
  if (FHost) FHost->Show();
}

void TForm::Minimize() {
  if (FHost) FHost->Minimize();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

bool TForm::Close() {
  if (FClosing) return false;
  FClosing = true;
  const bool canClose = CloseQuery();
  FClosing = false;
  if (!canClose) return false;
  // Closing only hides the form: it stays registered and owned, and OnDestroy waits for the
  // application's end.
  FHidden = true;
  if (FApplication.MainForm() == this) FApplication.Terminate();
  return true;
}

void TForm::Invalidate() { InvalidateRect(ClientRect()); }

void TForm::InvalidateRect(const TRect& r) {
  const TRect clipped = IntersectRect(r, ClientRect());
  if (IsRectEmpty(clipped)) return;
  // One bounding rectangle is kept, not a list: (0,0,10,10) and (90,90,100,100) together make
  // (0,0,100,100) dirty.
  FDirty = UnionRect(FDirty, clipped);
  if (FHost && !FDestroying && !FBeforePaint) FHost->InvalidateRect(clipped);
}

void TForm::ControlInvalidated(TControl* c, const TRect& clientRect) {
  // Clipping to the control first keeps it from dirtying its neighbours. For a 50x10 control at
  // (20,30), a request for (40,0,80,10) becomes (40,0,50,10) and then (60,30,70,40) on the form.
  TRect r = IntersectRect(clientRect, c->ClientRect());
  if (IsRectEmpty(r)) return;
  OffsetRect(r, c->Left(), c->Top());
  InvalidateRect(r);
}

namespace {

// The intersection equals r only when r lies wholly inside the control; two opaque controls that
// cover r between them do not count.
bool CoversOpaque(const TControl& c, const TRect& r) {
  return c.Visible() && c.PaintsOpaque() && IntersectRect(c.BoundsRect(), r) == r;
}

}  // namespace

TRect TForm::PaintInvalidated() {
  // A handler that asks for an update during painting gets an empty rectangle; what it marked
  // dirty stays for the next paint.
  if (FPainting) return TRect{};
  if (OnBeforePaint) {
    FBeforePaint = true;
    OnBeforePaint(this);
    FBeforePaint = false;
  }
  const TRect r = IntersectRect(FDirty, ClientRect());
  // Cleared before any painting, so requests made by the paint handlers collect for the next round
  // and are not lost.
  FDirty = TRect{};
  if (IsRectEmpty(r)) return TRect{};
  FPainting = true;
  const std::vector<TControl*> controls = FControls;   // a paint may add or remove controls
  // Painting starts at the topmost opaque control that covers the whole area, as what
  // lies beneath it would be painted over: at the shortest blocks the oscilloscope is the
  // whole area sixty times a second.
  size_t first = controls.size();
  while (first > 0 && !CoversOpaque(*controls[first - 1], r)) --first;
  // Here first is one past the covering control, or 0 when there is none. With five controls and
  // number 3 covering, the search stops at 4, and 3 and 4 are painted; at 0 the background and all
  // visible controls are.
  if (first > 0) {
    --first;
  } else {
    FCanvas.Bind(&FFramebuffer, TPoint{0, 0}, r);
    FCanvas.Brush = TBrush{FColor, bsSolid};
    FCanvas.FillRect(r);
    FCanvas.Font = Font;
    if (OnPaint) OnPaint(this);
    FCanvas.Bind(nullptr);
  }
  for (size_t i = first; i < controls.size(); ++i) {
    TControl* c = controls[i];
    if (!c->Visible()) continue;
    if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
    const TRect cr = IntersectRect(r, c->BoundsRect());
    if (!IsRectEmpty(cr)) c->PaintControl(FFramebuffer, cr);
  }
  FPainting = false;
  return r;
}

void TForm::Update() { PaintInvalidated(); }

TControl* TForm::ControlAtPos(TPoint p) const {
  // Later controls lie on top, hence the reverse walk. A disabled control is skipped, so the mouse
  // reaches whatever lies beneath it.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && c->Enabled() && PtInRect(c->BoundsRect(), p)) return c;
  }
  return nullptr;
}

void TForm::SetFocusedControl(TControl* c) {
  if (c == FFocused) return;
  // Changed before the notices go out, so each control already sees the new focus in its handler.
  FFocused = c;
  const std::vector<TControl*> controls = FControls;
  for (TControl* each : controls) each->CMFocusChanged();
}

void TForm::SetCaptureControl(TControl* c) {
  if (c == FCapture) return;
  FCapture = c;
  if (FHost && !FDestroying) FHost->SetMouseCapture(c != nullptr);
}

bool TForm::InputBlocked() const { return FApplication.Modal(); }

// Enter and leave follow the control under the pointer; while a control holds the
// capture only that control hears them, as with the class library's hover tracking.
void TForm::SetHover(TControl* c, TPoint pos) {
  if (c == FHover) return;
  TControl* old = FHover;
  FHover = c;
  if (old && (!FCapture || old == FCapture)) old->MouseLeave();
  // MouseLeave may itself have moved the hover, so c is entered only if it is still current. When
  // a drag captured by A moves onto B, A hears the leave but B hears no enter.
  if (c && c == FHover && (!FCapture || c == FCapture)) c->MouseEnter();
  if (FHost) {
    FHost->SetCursor(FHover ? FHover->Cursor : crDefault);
    FHost->ShowHint(FHover && FHover->ShowHint ? FHover->Hint : std::string(), pos);
  }
}

void TForm::HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (InputBlocked()) return;
  if (!FCapture) SetHover(ControlAtPos({x, y}), {x, y});
  // Looked up again because the enter and leave handlers just run may have changed the controls or
  // the capture.
  TControl* target = FCapture ? FCapture : ControlAtPos({x, y});
  if (!target) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
    return;
  }
  if (!target->ControlStyle.Contains(csDoubleClicks)) shift >> ssDouble;
  if (target->ControlStyle.Contains(csCaptureMouse)) SetCaptureControl(target);
  if (button == mbLeft && target->ControlStyle.Contains(csClickEvents)) target->FClicked = true;
  target->MouseDown(button, shift, x - target->Left(), y - target->Top());
}

void TForm::HandleMouseMove(TShiftState shift, int x, int y) {
  if (InputBlocked()) return;
  SetHover(ControlAtPos({x, y}), {x, y});
  TControl* target = FCapture ? FCapture : ControlAtPos({x, y});
  if (target) target->MouseMove(shift, x - target->Left(), y - target->Top());
  else if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TForm::HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (InputBlocked()) return;
  TControl* target = FCapture ? FCapture : ControlAtPos({x, y});
  if (!target) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
    return;
  }
  const int lx = x - target->Left(), ly = y - target->Top();
  // The capture ends before Click runs, so a message box opened by the click finds none to cancel
  // and sends no extra release.
  if (FCapture == target) SetCaptureControl(nullptr);
  bool click = false;
  if (button == mbLeft) {
    // A click needs an earlier left press on this same control and a release inside it; releasing
    // another button leaves FClicked as it was.
    click = target->FClicked && PtInRect(target->ClientRect(), {lx, ly});
    target->FClicked = false;
  }
  if (click) target->Click();
  // The click may have changed the form (a control hidden or removed); a removed
  // control gets no release.
  if (std::find(FControls.begin(), FControls.end(), target) == FControls.end()) return;
  target->MouseUp(button, shift, lx, ly);
}

void TForm::HandleWheel(int delta, TShiftState shift, int x, int y) {
  if (InputBlocked()) return;
  if (TControl* target = ControlAtPos({x, y})) target->WMMouseWheel(int16_t(delta), shift, TPoint{x, y});
}

void TForm::HandleKeyDown(uint16_t vk, TShiftState shift) {
  if (InputBlocked() || !FFocused) return;
  TControl* target = FFocused;
  uint16_t key = vk;
  target->CNKeyDown(key, shift);
  // If the first look moved the focus, the key ends here and is not passed to the newly focused
  // control.
  if (key != 0 && FFocused == target) target->KeyDown(key, shift);
}

void TForm::HandleKeyUp(uint16_t vk, TShiftState shift) {
  if (InputBlocked() || !FFocused) return;
  TControl* target = FFocused;
  uint16_t key = vk;
  target->CNKeyUp(key, shift);
  if (key != 0 && FFocused == target) target->KeyUp(key, shift);
}

void TForm::HandleMouseLeaveWindow() {
  if (!FCapture) SetHover(nullptr, {});
}

void TForm::CancelMode() {
  TControl* c = FCapture;
  if (!c) return;
  // Released before MouseUp is called, so a nested CancelMode from that handler returns at once.
  SetCaptureControl(nullptr);
  c->FClicked = false;
  c->MouseUp(mbLeft, TShiftState{}, -1, -1);
}

void TForm::HandleActivate(bool active) {
  FActive = active;
  if (!active) CancelMode();
}

void TForm::RemoveControl(TControl* c) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it == FControls.end()) return;
  if (!FDestroying && c->Visible()) InvalidateRect(c->BoundsRect());
  FControls.erase(it);
  // The focus is dropped silently here: the remaining controls get no CMFocusChanged.
  if (FFocused == c) FFocused = nullptr;
  if (FHover == c) FHover = nullptr;
  if (FCapture == c) {
    if (FDestroying) FCapture = nullptr;
    else SetCaptureControl(nullptr);
  }
}

void TForm::InsertControl(TControl* c) {
  // Inserting a control twice keeps its first place in the painting order.
  if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) FControls.push_back(c);
}

// --- TApplication ---

TApplication::TApplication(IMessageLoop& loop, IFontEngine& fonts) : FLoop(loop), FFonts(fonts) {
  Application = this;
  SetDefaultFontEngine(&fonts);
}

TApplication::~TApplication() {
  // Every owned form gets OnDestroy while all of them still exist; only then are they deleted one
  // by one, and the hosts they point to after them.
  for (auto it = FOwnedForms.rbegin(); it != FOwnedForms.rend(); ++it) (*it)->DoDestroy();
  while (!FOwnedForms.empty()) FOwnedForms.pop_back();
  FHosts.clear();
  if (Application == this) Application = nullptr;
  if (DefaultFontEngine() == &FFonts) SetDefaultFontEngine(nullptr);
}

void TApplication::SetTitle(std::string_view title) {
  FTitle = std::string(title);
  for (TForm* f : FForms)
    if (f->Host()) f->Host()->SetTitle(FTitle);
}

void TApplication::Run() {
  // When the loop was terminated before it ran, for example from OnCreate, the main form is not
  // shown.
  if (FMainForm && !FMainForm->Visible() && !FLoop.Terminated()) FMainForm->Show();
  FLoop.Run();
}

void TApplication::ShowMessage(std::string_view text) {
  const std::vector<TForm*> forms = FForms;
  for (TForm* f : forms) f->CancelMode();
  ++FModalLevel;
  // The destructor lowers the level even if the loop throws. Being a count, it allows nesting:
  // with two boxes open it is 2, and closing one leaves input blocked.
  struct TLeave {
    int& Level;
    ~TLeave() { --Level; }
  } leave{FModalLevel};
  FLoop.ShowMessage(text);
}

void TApplication::RegisterForm(TForm* form) {
  FForms.push_back(form);
  if (!FMainForm) FMainForm = form;
}

void TApplication::UnregisterForm(TForm* form) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
  // No other registered form takes over; the next one to register becomes the main form.
  if (FMainForm == form) FMainForm = nullptr;
}

void TApplication::AttachFactoryHost(TForm& form) {
  if (!FHostFactory) return;
  std::unique_ptr<IWindowHost> host = FHostFactory(form);
  if (!host) return;
  // The form keeps a plain pointer, which stays valid as moving the unique_ptr into FHosts does
  // not move the host itself.
  form.AttachHost(host.get());
  FHosts.push_back(std::move(host));
}

}  // namespace tv
