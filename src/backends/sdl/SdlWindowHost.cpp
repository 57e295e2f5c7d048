// IWindowHost on an SDL window: SDL_CreateShapedWindow + SDL_SetWindowShape (colour key
// fuchsia, cut from the picture at the window's scale) or SDL_CreateWindow (borderless) as
// fallback, SDL_SetWindowHitTest for the
// drag, TPixelPresenter for the paced present, SDL_CaptureMouse,
// SDL_CreateSystemCursor, SDL_MinimizeWindow, and SDL's input events onto the form's
// entry points. On X11 the first placement is XMoveWindow.
#include "backends/sdl/SdlWindowHost.h"

#include <SDL_shape.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <limits>

#include "backends/sdl/SdlMessageLoop.h"
#include "backends/sdl/SdlPixels.h"
#include "backends/sdl/SdlScale.h"
#include "backends/sdl/StartTrace.h"

namespace tv {

namespace {

constexpr uint32_t kHintPauseMs = 500;
constexpr uint32_t kHintReshowMs = 100;
constexpr uint32_t kHintHideMs = 2500;
constexpr int kHintBelowPointer = 20;

bool ToMouseButton(uint8_t sdlButton, TMouseButton& out) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: out = mbLeft; return true;
    case SDL_BUTTON_RIGHT: out = mbRight; return true;
    case SDL_BUTTON_MIDDLE: out = mbMiddle; return true;
    default: return false;
  }
}

int Remaining(uint64_t due, uint64_t now) {
  return due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1u << 30));
}

void Sooner(int& wait, int candidate) {
  if (candidate >= 0 && (wait < 0 || candidate < wait)) wait = candidate;
}

// Places a window that is not on screen yet. SDL_SetWindowPosition waits on X11 until the
// window manager has let the move happen, polling with round trips and 10 ms sleeps;
// before the first map nothing needs that, and the window manager reads the position when
// it maps the window. SDL learns the position from the ConfigureNotify that follows.
void PlaceUnmapped(SDL_Window* window, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    XMoveWindow(info.info.x11.display, info.info.x11.window, x, y);
    return;
  }
#endif
  SDL_SetWindowPosition(window, x, y);
}

}  // namespace

TSdlWindowHost::TSdlWindowHost(TSdlMessageLoop& loop, TForm& form, IFontEngine& fonts, bool isMain)
    : FLoop(loop), FForm(form), FTooltip(loop, fonts), FPresenter(&loop.Waiter()), FIsMain(isMain) {
  CreateWindow();
  if (FWindow) FLoop.AddWindow(this, FIsMain);
}

TSdlWindowHost::~TSdlWindowHost() {
  // The form may already be gone (the application deletes forms before hosts): nothing
  // here may touch it.
  if (FWindow) {
    FLoop.RemoveWindow(this);
    SDL_SetWindowHitTest(FWindow, nullptr, nullptr);
    FPresenter.Release();
    SDL_DestroyWindow(FWindow);
  }
  if (FArrow) SDL_FreeCursor(FArrow);
  if (FHand) SDL_FreeCursor(FHand);
}

void TSdlWindowHost::CreateWindow() {
  const int w = std::max(FForm.ClientWidth(), 1), h = std::max(FForm.ClientHeight(), 1);
  const char* title = FForm.Application().Title().c_str();
  // Shaped windows start hidden and off-screen; the position is set at the first show.
  FWindow = SDL_CreateShapedWindow(title, 0, 0, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  FShaped = FWindow != nullptr;
  if (!FWindow)
    FWindow = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!FWindow) return;
  FScale = DesktopScaleFor(FWindow, w, h);
  FTooltip.SetScale(FScale);
  SDL_SetWindowHitTest(FWindow, &TSdlWindowHost::HitTest, this);
  UpdateRefreshInterval();
}

void TSdlWindowHost::SetIconBmp(const void* data, size_t size) {
  if (!FWindow || !data || size == 0) return;
  SDL_Surface* icon = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
  if (!icon) return;
  SDL_SetWindowIcon(FWindow, icon);
  SDL_FreeSurface(icon);
}

uintptr_t TSdlWindowHost::Handle() const {
  return reinterpret_cast<uintptr_t>(static_cast<IMessageTarget*>(&FForm));
}

uint32_t TSdlWindowHost::SdlWindowId() const { return FWindow ? SDL_GetWindowID(FWindow) : 0; }

void TSdlWindowHost::SetTitle(std::string_view utf8) {
  if (FWindow) SDL_SetWindowTitle(FWindow, std::string(utf8).c_str());
}

SDL_HitTestResult TSdlWindowHost::HitTest(SDL_Window*, const SDL_Point* area, void* data) {
  const auto* host = static_cast<const TSdlWindowHost*>(data);
  return host->HitTestAt(WindowToClient(area->x, host->FScale), WindowToClient(area->y, host->FScale));
}

SDL_HitTestResult TSdlWindowHost::HitTestAt(int x, int y) const {
  if (FBlocked || FLoop.Modal()) return SDL_HITTEST_NORMAL;
  return FForm.IsDragSurface(x, y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

void TSdlWindowHost::ApplyShape() {
  if (!FShaped || !FWindow) return;
  const TBitmap& fb = FForm.Framebuffer();
  if (fb.Empty()) return;
  // The shape is the window's size: the picture scaled as it is shown.
  std::vector<TPixel> scaled(static_cast<size_t>(fb.Width()) * fb.Height() * FScale * FScale);
  ScalePixels(fb.ScanLine(0), fb.Width(), Rect(0, 0, fb.Width(), fb.Height()), FScale, scaled.data());
  SDL_Surface* shape = SDL_CreateRGBSurfaceWithFormatFrom(
      scaled.data(), fb.Width() * FScale, fb.Height() * FScale, 32, fb.Width() * FScale * 4,
      SDL_PIXELFORMAT_RGB888);
  if (!shape) return;
  FShapeTried = true;
  SDL_WindowShapeMode mode{};
  mode.mode = ShapeModeColorKey;
  mode.parameters.colorKey = SDL_Color{255, 0, 255, 255};
  if (SDL_SetWindowShape(FWindow, shape, &mode) == 0) FShapeApplied = true;
  SDL_FreeSurface(shape);
}

void TSdlWindowHost::UpdateRefreshInterval() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(FWindow);
  int rate = 0;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) rate = mode.refresh_rate;
  if (rate <= 0) rate = 60;
  // Rounded up: never more presents than the display shows.
  FIntervalMs = static_cast<uint32_t>((1000 + rate - 1) / rate);
}

void TSdlWindowHost::Show() {
  if (!FWindow) return;
  if (FEverShown) {
    SDL_ShowWindow(FWindow);
    SDL_RestoreWindow(FWindow);
    SDL_RaiseWindow(FWindow);
    FShown = true;
    return;
  }
  FEverShown = true;
  // Size and picture first: the shape is cut from the picture. Setting the size the
  // window already has would cost round trips to the window system.
  const int w = std::max(FForm.ClientWidth(), 1) * FScale, h = std::max(FForm.ClientHeight(), 1) * FScale;
  int madeW = 0, madeH = 0;
  SDL_GetWindowSize(FWindow, &madeW, &madeH);
  if (madeW != w || madeH != h) SDL_SetWindowSize(FWindow, w, h);
  FForm.PaintInvalidated();
  ApplyShape();
  SDL_Rect usable{0, 0, 0, 0};
  const int display = std::max(SDL_GetWindowDisplayIndex(FWindow), 0);
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0)
    SDL_GetDisplayBounds(display, &usable);
  if (usable.w > 0)
    PlaceUnmapped(FWindow, usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2);
  else
    SDL_SetWindowPosition(FWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  // The shape and the position must reach the window system before it maps the window,
  // or the shape is lost and the position counted twice.
  SDL_PumpEvents();
  SDL_ShowWindow(FWindow);
  SDL_RaiseWindow(FWindow);
  FShown = true;
  FFullPresent = true;
  UpdateRefreshInterval();
  TraceStart("window shown");
}

void TSdlWindowHost::Minimize() {
  // As a posted SC_MINIMIZE: the caller's handler ends first, the loop minimises.
  FMinimizePending = true;
}

void TSdlWindowHost::Close() { FForm.Close(); }

void TSdlWindowHost::RequestClose() { FForm.HandleCloseRequest(); }

void TSdlWindowHost::InvalidateRect(const TRect&) {
  // The form keeps the dirty area; the loop asks PresentDue when to show it.
}

void TSdlWindowHost::SetMouseCapture(bool captured) {
  SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
}

void TSdlWindowHost::SetCursor(TCursor cursor) {
  // Made when first wanted: loading them from the cursor theme is not needed to show the
  // window.
  const bool hand = cursor == TCursor::HandPoint;
  SDL_Cursor*& c = hand ? FHand : FArrow;
  if (!c) c = SDL_CreateSystemCursor(hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
  if (c) SDL_SetCursor(c);
}

void TSdlWindowHost::HideHint() {
  if (FTooltip.Shown()) {
    FTooltip.Hide();
    FHintGoneAt = SDL_GetTicks64();
  }
  FHintDueAt = 0;
  FHintHideAt = 0;
  FHintText.clear();
}

void TSdlWindowHost::ShowHint(std::string_view utf8, TPoint) {
  if (utf8.empty() || FBlocked) {
    HideHint();
    return;
  }
  if (utf8 == FHintText) return;
  const uint64_t now = SDL_GetTicks64();
  const bool quick = FTooltip.Shown() || (FHintGoneAt != 0 && now - FHintGoneAt < kHintPauseMs);
  HideHint();
  FHintText = std::string(utf8);
  FHintDueAt = now + (quick ? kHintReshowMs : kHintPauseMs);
}

TShiftState TSdlWindowHost::Shift() const { return ShiftStateFromSdl(SDL_GetModState(), FButtons); }

void TSdlWindowHost::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          FFullPresent = true;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          UpdateRefreshInterval();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          HideHint();
          FForm.HandleMouseLeaveWindow();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          FForm.HandleActivate(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The gesture in progress ends here; the release that may follow is not the form's.
          HideHint();
          FButtons = 0;
          FForm.HandleActivate(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          HideHint();
          FButtons = 0;
          FForm.CancelMode();
          break;
        default:
          break;
      }
      return;
    case SDL_MOUSEMOTION:
      if (FBlocked) return;
      FForm.HandleMouseMove(Shift(), WindowToClient(e.motion.x, FScale), WindowToClient(e.motion.y, FScale));
      return;
    case SDL_MOUSEBUTTONDOWN: {
      TMouseButton button;
      if (FBlocked || !ToMouseButton(e.button.button, button)) return;
      HideHint();
      FButtons |= SDL_BUTTON(e.button.button);
      TShiftState shift = Shift();
      if (e.button.clicks >= 2) shift << ssDouble;
      FForm.HandleMouseDown(button, shift, WindowToClient(e.button.x, FScale),
                            WindowToClient(e.button.y, FScale));
      return;
    }
    case SDL_MOUSEBUTTONUP: {
      TMouseButton button;
      if (!ToMouseButton(e.button.button, button)) return;
      const bool held = (FButtons & SDL_BUTTON(e.button.button)) != 0;
      FButtons &= ~SDL_BUTTON(e.button.button);
      // A release whose press we never passed on (blocked, or the drag's) is not the form's.
      if (FBlocked || !held) return;
      FForm.HandleMouseUp(button, Shift(), WindowToClient(e.button.x, FScale),
                          WindowToClient(e.button.y, FScale));
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (FBlocked || e.wheel.which == SDL_TOUCH_MOUSEID) return;
      const int delta = FWheel.Add(WheelNotches(e.wheel));
      if (delta == 0) return;
#if SDL_VERSION_ATLEAST(2, 26, 0)
      const int x = e.wheel.mouseX, y = e.wheel.mouseY;
#else
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
#endif
      const int clamped = std::clamp(delta, int(std::numeric_limits<int16_t>::min()),
                                     int(std::numeric_limits<int16_t>::max()));
      FForm.HandleWheel(clamped, Shift(), WindowToClient(x, FScale), WindowToClient(y, FScale));
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (FBlocked) return;
      const uint16_t vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.mod);
      if (vk == 0) return;
      const TShiftState shift = ShiftStateFromSdl(e.key.keysym.mod, FButtons);
      if (e.type == SDL_KEYDOWN) {
        HideHint();
        FForm.HandleKeyDown(vk, shift);
      } else {
        FForm.HandleKeyUp(vk, shift);
      }
      return;
    }
    default:
      return;
  }
}

void TSdlWindowHost::SetModalBlocked(bool blocked) {
  FBlocked = blocked;
  if (blocked) {
    HideHint();
    FForm.CancelMode();
  }
  // The buttons held now were pressed for the box or before it; their releases are not ours.
  FButtons = 0;
}

int TSdlWindowHost::PresentDue(uint64_t now) {
  if (!FWindow) return -1;
  if (FMinimizePending) {
    FMinimizePending = false;
    HideHint();
    SDL_MinimizeWindow(FWindow);
  }
  // A closed form leaves the screen at once, though its window lives until the end.
  if (FShown && !FForm.Visible() && FEverShown) {
    HideHint();
    SDL_HideWindow(FWindow);
    FShown = false;
  }
  int wait = -1;
  if (FShown) {
    if (FHintDueAt != 0 && now >= FHintDueAt) {
      FHintDueAt = 0;
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      FTooltip.Show(FHintText, x, y + kHintBelowPointer * FScale);
      FHintHideAt = now + kHintHideMs;
    } else if (FHintHideAt != 0 && now >= FHintHideAt) {
      FTooltip.Hide();
      FHintGoneAt = now;
      FHintHideAt = 0;
    }
    if (FHintDueAt != 0) Sooner(wait, Remaining(FHintDueAt, now));
    if (FHintHideAt != 0) Sooner(wait, Remaining(FHintHideAt, now));

    if (FForm.HasInvalid() || FFullPresent) {
      const uint64_t next = FLastPresent + FIntervalMs;
      if (now >= next) {
        const TRect dirty = FForm.PaintInvalidated();
        const TBitmap& fb = FForm.Framebuffer();
        if (!fb.Empty()) {
          std::vector<TRect> rects;
          rects.push_back(FFullPresent ? Rect(0, 0, fb.Width(), fb.Height()) : dirty);
          if (FShaped && !FShapeTried) ApplyShape();
          FPresenter.Present(FWindow, fb.ScanLine(0), fb.Width(), fb.Height(), rects, !FShapeApplied,
                             FScale);
          if (!FPresented) {
            FPresented = true;
            TraceStart("first frame");
          }
        }
        FFullPresent = false;
        // The cadence counts from when the frame fell due, so presents that ride later
        // wake-ups still come at the display's rate.
        FLastPresent = now - next < FIntervalMs ? next : now;
      } else {
        // At block rates above the display's, a frame due between two blocks waits for the
        // next one's wake-up (a few ms at most) rather than waking the thread itself.
        Sooner(wait, Remaining(next, now) + static_cast<int>(FIntervalMs / 4));
      }
    }
  }
  return wait;
}

}  // namespace tv
