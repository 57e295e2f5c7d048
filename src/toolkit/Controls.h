#pragma once
// The control tree of one form: components with an owner, controls with bounds, input
// and painting, and TCustomControl, the base of self-drawn controls.
//
// Every control lies directly on a form (there is no nesting). Controls are painted in
// the order they were put on the form, later ones above, into the form's framebuffer;
// a control paints in its own client coordinates through a canvas that the form binds
// to the framebuffer, clipped to the area being painted. Repaint requests mark areas of
// the form dirty; the form repaints them when the backend asks (TForm::PaintInvalidated)
// or at once through Repaint/Update. Every area is recomposed from the form's background
// up, so a request "without erase" paints the same pixels as one with erase: an opaque
// control covers its own area anyway, a transparent one shows what lies below it.
//
// Input reaches controls through the form's entry points (TForm::HandleMouseDown ...),
// which call the virtual handlers below; their base versions raise the On... events.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Canvas.h"
#include "toolkit/Sets.h"
#include "toolkit/Types.h"
#include "toolkit/WindowHost.h"

namespace tv {

class TForm;
class TBitmap;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;

// Virtual-key codes as on Windows (windows.h, when included first, defines the same).
#ifndef VK_PRIOR
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_DELETE = 0x2E;
#endif

constexpr uint32_t CM_FOCUSCHANGED = 0xB007;
constexpr uint32_t CM_ENABLEDCHANGED = 0xB00C;
constexpr uint32_t CN_KEYDOWN = 0xBD00;
constexpr uint32_t CN_KEYUP = 0xBD01;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;

constexpr TCursor crDefault = TCursor::Default;
constexpr TCursor crHandPoint = TCursor::HandPoint;

enum TControlStyleItem { csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks, csReplicatable };
using TControlStyle = TSet<TControlStyleItem>;

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csUpdating };
using TComponentState = TSet<TComponentStateItem>;

// Owns the components created with it as owner and destroys them with itself, the
// last created first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::vector<TComponent*>& Components() const { return FComponents; }
  std::string Name;

  TComponentState ComponentState() const { return FComponentState; }
  // The form sets csLoading while it applies its form data, so that writes which react
  // at run time (a slider's orientation swapping its size) leave stored values alone.
  void SetComponentState(TComponentState s) { FComponentState = s; }
  void IncludeState(TComponentStateItem s) { FComponentState << s; }
  void ExcludeState(TComponentStateItem s) { FComponentState >> s; }

 protected:
  // Destroys the owned components now, the last created first (a form does this in its
  // own destructor, while it is still a form).
  void DestroyComponents();

 private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  TComponentState FComponentState;
};

class TControl : public TComponent {
 public:
  // With a form (or a component owned by a form) as owner, the control is put on that
  // form, above the controls already there.
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TForm* Parent() const { return FParent; }
  void SetParent(TForm* form);

  // --- bounds, in the form's client coordinates ---
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  // Repaints the old and the new place when they differ.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  TRect ClientRect() const { return TRect{0, 0, FWidth, FHeight}; }

  // --- state ---
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);   // raises CMEnabledChanged on a change
  // The parent form's colour while ParentColor is set; writing Color clears ParentColor.
  TColor Color() const;
  void SetColor(TColor c);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);

  std::string Hint;
  bool ShowHint = false;
  TCursor Cursor = crDefault;
  TControlStyle ControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  bool TabStop = false;

  // --- focus and capture ---
  virtual bool CanFocus() const;
  void SetFocus();   // makes this the form's focused control when it can take focus
  bool Focused() const;
  bool MouseCapture() const;
  void SetMouseCapture(bool v);

  // --- repaint ---
  void Invalidate();                                        // the whole control, erasing
  void InvalidateRect(const TRect& clientRect, bool erase);  // one rectangle, client coordinates
  void Update();    // paint what is pending in the form now
  void Repaint();   // Invalidate + Update
  // Paints the control alone into `dest` with its top-left corner at (x, y), clipped to
  // its client area (for pictures of a single control, e.g. in tests).
  void PaintTo(TBitmap& dest, int x, int y);
  // Called by the form during composition: binds the control's canvas to the form's
  // framebuffer, clipped to `deviceClip`, and runs Paint.
  void PaintControl(TBitmap& framebuffer, const TRect& deviceClip);
  // Whether Paint sets every pixel of the control's area from nothing beneath, so the
  // form need not paint what it covers.
  virtual bool PaintsOpaque() const { return false; }

  // --- events ---
  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TMouseWheelUpDownEvent OnMouseWheelDown;

  // --- handlers the form calls; the base versions raise the events ---
  // Mouse coordinates are the control's client coordinates (outside its area while it
  // has the capture).
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Click();        // left press and release inside, with csClickEvents
  virtual void MouseEnter();   // CM_MOUSEENTER
  virtual void MouseLeave();   // CM_MOUSELEAVE
  // CN_KEYDOWN / CN_KEYUP: the control's first look at a key (base: nothing). Setting
  // Key to 0 stops the key there; otherwise KeyDown / KeyUp follow (raising
  // OnKeyDown / OnKeyUp).
  virtual void CNKeyDown(uint16_t& Key, TShiftState Shift);
  virtual void CNKeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  // WM_MOUSEWHEEL, delta in 1/120 notches (positive away from the user), MousePos in
  // the form's client coordinates. Base: OnMouseWheel, then, unless handled,
  // OnMouseWheelDown (delta < 0) or OnMouseWheelUp.
  virtual void WMMouseWheel(int16_t WheelDelta, TShiftState Shift, TPoint MousePos);
  // CM_ENABLEDCHANGED: base gives up the focus when disabled and repaints.
  virtual void CMEnabledChanged();
  // CM_FOCUSCHANGED: sent to every control of the form when its focused control changes
  // (base: nothing).
  virtual void CMFocusChanged();

 protected:
  // Draw the control through ControlCanvas() in client coordinates; the canvas is
  // clipped to the area being painted.
  virtual void Paint() {}
  TCanvas& ControlCanvas() { return FCanvas; }

 private:
  friend class TForm;
  TForm* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clWindow;
  bool FParentColor = true;
  bool FClicked = false;   // a left press with click events is waiting for its release
  TCanvas FCanvas;
};

// The base of self-drawn controls (the slider): a canvas during Paint, focus, keys.
class TCustomControl : public TControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  // Valid during Paint: client coordinates, clipped to the area being painted.
  TCanvas& Canvas() { return ControlCanvas(); }
  bool CanFocus() const override;
};

}  // namespace tv
