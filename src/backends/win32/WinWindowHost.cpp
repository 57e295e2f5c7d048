// IWindowHost over user32 and gdi32: CreateWindowExW (WS_POPUP, WS_EX_LAYERED),
// SetLayeredWindowAttributes, BeginPaint/StretchDIBits, InvalidateRect, SetCapture/
// ReleaseCapture, WM_SYSCOMMAND, TrackMouseEvent, SetCursor/LoadCursorW and a
// TOOLTIPS_CLASS control; the window procedure hands input and the wave notices to the
// form.
#include "backends/win32/WinWindowHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "backends/win32/DpiScale.h"
#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"
#include <windowsx.h>

namespace tv::win {
namespace {

constexpr wchar_t kClassName[] = L"TonvaleMainWindow";
constexpr UINT kDragCommand = 0xF012;   // SC_MOVE | HTCAPTION: a move as by the title bar

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* host = reinterpret_cast<TWinWindowHost*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (host && host->Handle() == reinterpret_cast<uintptr_t>(hwnd))
    return host->WindowProc(msg, wParam, lParam);
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterHostClass(HINSTANCE inst) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = HostWindowProc;
  wc.hInstance = inst;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // The application icon of the resources (number 1), for the task bar and Alt+Tab.
  wc.hIcon = ::LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);   // fails harmlessly when already registered
}

// Windows 10's per-window DPI, looked up at run time so the program still starts on
// Windows 7, where the system DPI (the same on every monitor) is what there is.
unsigned WindowDpi(HWND hwnd) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && hwnd) {
    if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? unsigned(dpi) : 96u;
}

TShiftState MouseShift(WPARAM wParam) {
  TShiftState s;
  if (wParam & MK_SHIFT) s << ssShift;
  if (wParam & MK_CONTROL) s << ssCtrl;
  if (::GetKeyState(VK_MENU) < 0) s << ssAlt;
  if (wParam & MK_LBUTTON) s << ssLeft;
  if (wParam & MK_RBUTTON) s << ssRight;
  if (wParam & MK_MBUTTON) s << ssMiddle;
  return s;
}

}  // namespace

TWinWindowHost::TWinWindowHost(TForm& form) : FForm(form) {
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  RegisterHostClass(inst);
  RECT r{0, 0, std::max(form.ClientWidth(), 1), std::max(form.ClientHeight(), 1)};
  // WS_SYSMENU and WS_MINIMIZEBOX draw nothing on a popup, but give the task-bar entry
  // its Close command and let a click on it minimise and restore the window.
  const DWORD style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  const DWORD exStyle = WS_EX_LAYERED | WS_EX_APPWINDOW;
  ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
  const std::wstring title = Widen(form.Application().Title());
  HWND hwnd = ::CreateWindowExW(exStyle, kClassName, title.c_str(), style, 0, 0,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst,
                                this);
  if (!hwnd) return;
  FWindow = reinterpret_cast<uintptr_t>(hwnd);
  ::SetLayeredWindowAttributes(hwnd, RGB(255, 0, 255), 0, LWA_COLORKEY);
  ApplyDpi(WindowDpi(hwnd));

  HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                               inst, nullptr);
  FTooltip = reinterpret_cast<uintptr_t>(tip);
}

TWinWindowHost::~TWinWindowHost() {
  // The application deletes its forms before their hosts: the messages that destroying
  // the window sends (deactivation, capture and focus changes) must not reach the form.
  FDetached = true;
  WriteNoticeLog();
  if (FTooltip) ::DestroyWindow(reinterpret_cast<HWND>(FTooltip));
  if (FWindow) ::DestroyWindow(reinterpret_cast<HWND>(FWindow));
}

void TWinWindowHost::WriteNoticeLog() const {
  const char* path = std::getenv("TONVALE_NOTICE_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "MM_WIM_DATA %llu\nMM_WOM_DONE %llu\n",
                 static_cast<unsigned long long>(FWimData),
                 static_cast<unsigned long long>(FWomDone));
    std::fclose(f);
  }
}

void TWinWindowHost::ApplyDpi(unsigned dpi, const void* where) {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  FScale = ScaleForDpi(dpi);
  FScaled.clear();
  const int w = std::max(FForm.ClientWidth(), 1) * FScale;
  const int h = std::max(FForm.ClientHeight(), 1) * FScale;
  if (const auto* r = static_cast<const RECT*>(where))
    ::SetWindowPos(hwnd, nullptr, r->left, r->top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  else
    ::SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(hwnd, nullptr, FALSE);
}

int TWinWindowHost::Core(int v) const { return ToCore(v, FScale); }

void TWinWindowHost::SetTitle(std::string_view utf8) {
  if (!FWindow) return;
  const std::wstring text = Widen(utf8);
  ::SetWindowTextW(reinterpret_cast<HWND>(FWindow), text.c_str());
}

void TWinWindowHost::Show() {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (!hwnd) return;
  if (!FEverShown) {
    FEverShown = true;
    RECT wr;
    ::GetWindowRect(hwnd, &wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
  } else {
    ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  }
  ::SetForegroundWindow(hwnd);
  ::UpdateWindow(hwnd);
}

bool TWinWindowHost::Visible() const {
  return FWindow && ::IsWindowVisible(reinterpret_cast<HWND>(FWindow));
}

void TWinWindowHost::Minimize() {
  if (FWindow) ::PostMessageW(reinterpret_cast<HWND>(FWindow), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TWinWindowHost::RunCloseRequest() {
  if (FDetached) return;
  FForm.HandleCloseRequest();
  // A closed form leaves the screen at once; the window itself goes with the host.
  if (!FDetached && !FForm.Visible() && FWindow) {
    ShowHint({}, {});
    ::ShowWindow(reinterpret_cast<HWND>(FWindow), SW_HIDE);
  }
}

void TWinWindowHost::Close() { RunCloseRequest(); }

void TWinWindowHost::InvalidateRect(const TRect& r) {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (!hwnd) return;
  if (::IsIconic(hwnd)) {
    // Nothing to see: the form keeps its dirty area until the window is shown again.
    FMissedPaint = true;
    return;
  }
  const RECT rc{r.Left * FScale, r.Top * FScale, r.Right * FScale, r.Bottom * FScale};
  ::InvalidateRect(hwnd, &rc, FALSE);
}

void TWinWindowHost::BeginSystemMove() {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (!hwnd) return;
  ShowHint({}, {});
  ::ReleaseCapture();
  ::SendMessageW(hwnd, WM_SYSCOMMAND, kDragCommand, 0);
}

void TWinWindowHost::SetMouseCapture(bool captured) {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (!hwnd) return;
  if (captured) {
    ::SetCapture(hwnd);
  } else if (::GetCapture() == hwnd) {
    // The form let go itself: the WM_CAPTURECHANGED this causes is no cancellation.
    FOwnCaptureRelease = true;
    ::ReleaseCapture();
    FOwnCaptureRelease = false;
  }
}

void TWinWindowHost::SetCursor(TCursor cursor) {
  FCursor = cursor;
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (!hwnd) return;
  POINT p;
  if (::GetCursorPos(&p) && ::WindowFromPoint(p) == hwnd)
    ::SetCursor(::LoadCursorW(nullptr, cursor == TCursor::HandPoint ? IDC_HAND : IDC_ARROW));
}

void TWinWindowHost::ShowHint(std::string_view utf8, TPoint) {
  HWND tip = reinterpret_cast<HWND>(FTooltip);
  if (!tip || utf8 == FHint) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = reinterpret_cast<HWND>(FWindow);
  if (FToolId) {
    ti.uId = FToolId;
    ::SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    FToolId = 0;
  }
  FHint = std::string(utf8);
  if (FHint.empty()) return;
  std::wstring text = Widen(FHint);
  ti.uFlags = TTF_SUBCLASS;
  ti.uId = FToolId = ++FLastToolId;
  ::GetClientRect(ti.hwnd, &ti.rect);
  ti.lpszText = text.data();
  ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

TShiftState TWinWindowHost::KeyShift() const {
  TShiftState s;
  if (::GetKeyState(VK_SHIFT) < 0) s << ssShift;
  if (::GetKeyState(VK_CONTROL) < 0) s << ssCtrl;
  if (::GetKeyState(VK_MENU) < 0) s << ssAlt;
  if (::GetKeyState(VK_LBUTTON) < 0) s << ssLeft;
  if (::GetKeyState(VK_RBUTTON) < 0) s << ssRight;
  if (::GetKeyState(VK_MBUTTON) < 0) s << ssMiddle;
  return s;
}

void TWinWindowHost::Paint() {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  if (!FDetached && ::IsIconic(hwnd)) {
    FMissedPaint = true;
  } else if (!FDetached) {
    FForm.PaintInvalidated();
    const TBitmap& fb = FForm.Framebuffer();
    if (!fb.Empty()) {
      const int w = fb.Width() * FScale, h = fb.Height() * FScale;
      const void* bits = fb.ScanLine(0);
      if (FScale > 1) {
        // Only the part being painted is brought up to date at the scale.
        if (FScaled.size() != size_t(w) * size_t(h)) {
          FScaled.assign(size_t(w) * size_t(h), 0);
          ps.rcPaint = RECT{0, 0, w, h};
        }
        const RECT& p = ps.rcPaint;
        UpscaleNearest(static_cast<const uint32_t*>(bits), fb.Width(), fb.Height(), FScale,
                       Core(p.left), Core(p.top), Core(p.right + FScale - 1),
                       Core(p.bottom + FScale - 1), FScaled.data());
        bits = FScaled.data();
      }
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = w;
      bi.bmiHeader.biHeight = -h;   // top-down, as the framebuffer is
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      // The whole picture, clipped by the DC to the region being painted.
      ::StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  ::EndPaint(hwnd, &ps);
}

intptr_t TWinWindowHost::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = reinterpret_cast<HWND>(FWindow);
  if (FDetached) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  // Client coordinates of the mouse messages, in the form's 1x pixels.
  const int x = Core(GET_X_LPARAM(lParam)), y = Core(GET_Y_LPARAM(lParam));
  switch (msg) {
    case MM_WIM_DATA:
    case MM_WOM_DONE: {
      (msg == MM_WIM_DATA ? FWimData : FWomDone)++;
      TMessage m{msg, wParam, lParam, 0};
      FForm.Dispatch(m);
      return m.Result;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && FMissedPaint) {
        FMissedPaint = false;
        ::InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_DPICHANGED:
      // The suggested rectangle places the window on the new monitor; the size is ours.
      ApplyDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;   // the picture covers everything
    case WM_MOUSEMOVE:
      if (!FTrackingLeave) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd, 0};
        FTrackingLeave = ::TrackMouseEvent(&tme) != FALSE;
      }
      FForm.HandleMouseMove(MouseShift(wParam), x, y);
      return 0;
    case WM_MOUSELEAVE:
      FTrackingLeave = false;
      FForm.HandleMouseLeaveWindow();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      const TMouseButton b = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)   ? mbLeft
                             : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? mbRight
                                                                                  : mbMiddle;
      TShiftState s = MouseShift(wParam);
      if (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK)
        s << ssDouble;
      ShowHint({}, {});
      FForm.HandleMouseDown(b, s, x, y);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const TMouseButton b = msg == WM_LBUTTONUP ? mbLeft : msg == WM_RBUTTONUP ? mbRight : mbMiddle;
      FForm.HandleMouseUp(b, MouseShift(wParam), x, y);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};   // screen coordinates here
      ::ScreenToClient(hwnd, &p);
      FForm.HandleWheel(GET_WHEEL_DELTA_WPARAM(wParam), MouseShift(GET_KEYSTATE_WPARAM(wParam)),
                        Core(p.x), Core(p.y));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      ShowHint({}, {});
      FForm.HandleKeyDown(uint16_t(wParam), KeyShift());
      // Alt combinations go on to the system: Alt+F4 becomes the close request.
      if (msg == WM_SYSKEYDOWN) break;
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      FForm.HandleKeyUp(uint16_t(wParam), KeyShift());
      if (msg == WM_SYSKEYUP) break;
      return 0;
    case WM_CAPTURECHANGED:
      if (!FOwnCaptureRelease && reinterpret_cast<HWND>(lParam) != hwnd &&
          ::GetKeyState(VK_LBUTTON) < 0)
        FForm.CancelMode();
      return 0;
    case WM_ACTIVATE:
      FForm.HandleActivate(LOWORD(wParam) != WA_INACTIVE);
      break;
    case WM_CANCELMODE:
      FForm.CancelMode();
      break;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, FCursor == TCursor::HandPoint ? IDC_HAND : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        ShowHint({}, {});
        FForm.CancelMode();
      }
      break;
    case WM_CLOSE:
      RunCloseRequest();
      return 0;
    case WM_QUERYENDSESSION:
      // The session ends: the settings are written now, while there is still time.
      RunCloseRequest();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam && FForm.Visible()) RunCloseRequest();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace tv::win
