/*
 * Runs a form behind a real Win32 window and checks the traffic both ways: size, title and
 * visibility reach the window, and window messages reach the form as client coordinates, key
 * codes, shift states and notices. The fixture joins loop, application, host factory and
 * TProbeForm, then works on the form's handle. SendMessageW returns after the window has handled
 * the message, while posted messages wait for ProcessMessages. The probe form and its control
 * append to one shared log, whose order the tests read back.
 */
#include "backends/win32/WinWindowHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/win32/GdiFontEngine.h"
#include "backends/win32/WinMessageLoop.h"
#include "toolkit/Controls.h"
#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

// One log entry; Button carries the mouse button, the key code or the wheel delta, depending on
// What.
struct TEvent {
  const char* What;
  int Button, X, Y;
  TShiftState Shift;
};

// A form of the program's size with one control in it that takes the focus, recording
// what reaches it.
class TProbeControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Points at the owning form's log and has to be set before input arrives, since the handlers
  // write through it.
  std::vector<TEvent>* Log = nullptr;
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    Log->push_back({"down", int(b), x, y, s});
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    Log->push_back({"up", int(b), x, y, s});
    TCustomControl::MouseUp(b, s, x, y);
  }
  // The inherited handler is not called, so a key is recorded and goes no further here.
  void KeyDown(uint16_t& key, TShiftState s) override { Log->push_back({"key", key, 0, 0, s}); }
  void WMMouseWheel(int16_t delta, TShiftState s, TPoint p) override {
    Log->push_back({"wheel", delta, p.X, p.Y, s});
  }
};

class TProbeForm : public TForm {
 public:
  explicit TProbeForm(TApplication& app) : TForm(app) {
    SetClientSize(428, 186);
    // The control covers client x 100 to 139 and y 50 to 79, so the form's point (110, 60) is (10,
    // 10) in the control.
    Control = new TProbeControl(this);
    Control->SetBounds(100, 50, 40, 30);
    Control->Log = &Log;
    Control->TabStop = true;
    OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      Log.push_back({"form down", int(b), x, y, s});
    };
    OnMouseMove = [this](TObject*, TShiftState s, int x, int y) {
      Log.push_back({"form move", 0, x, y, s});
    };
    OnCloseQuery = [this](TObject*, bool&) { ++CloseQueries; };
  }
  void Dispatch(TMessage& msg) override { Notices.push_back(msg); }
  TProbeControl* Control;
  std::vector<TEvent> Log;
  std::vector<TMessage> Notices;
  int CloseQueries = 0;
};

class WinWindowHostTest : public ::testing::Test {
 protected:
  // The host factory has to be in place before CreateForm, since the handle belongs to the window
  // it makes. Without a window the test is skipped, not failed.
  void SetUp() override {
    FApp = std::make_unique<TApplication>(FLoop, FFonts);
    FApp->SetHostFactory([](TForm& f) { return std::make_unique<TWinWindowHost>(f); });
    FApp->SetTitle("Brenix Murello v1.78");
    FForm = FApp->CreateForm<TProbeForm>();
    FHwnd = reinterpret_cast<HWND>(FForm->Handle());
    if (!FHwnd) GTEST_SKIP() << "no window can be made here (no display)";
  }
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return ::SendMessageW(FHwnd, msg, w, l); }

  // Members are destroyed in reverse order, so the application goes before the font engine and the
  // loop it was built with.
  TWinMessageLoop FLoop;
  TGdiFontEngine FFonts;
  std::unique_ptr<TApplication> FApp;
  TProbeForm* FForm = nullptr;
  HWND FHwnd = nullptr;
};

TEST_F(WinWindowHostTest, ABorderlessColourKeyedWindowOfTheFormsSizeWithTheTitle) {
  ASSERT_TRUE(::IsWindow(FHwnd));
  RECT rc;
  ::GetClientRect(FHwnd, &rc);
  EXPECT_EQ(rc.right, 428);
  EXPECT_EQ(rc.bottom, 186);
  const LONG style = ::GetWindowLongW(FHwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_THICKFRAME);
  COLORREF key = 0;
  DWORD flags = 0;
  ASSERT_TRUE(::GetLayeredWindowAttributes(FHwnd, &key, nullptr, &flags));
  EXPECT_EQ(flags & LWA_COLORKEY, DWORD(LWA_COLORKEY));
  // Magenta is the transparent colour: the system leaves out pixels painted in it.
  EXPECT_EQ(key, RGB(255, 0, 255));
  wchar_t title[64] = {};
  ::GetWindowTextW(FHwnd, title, 64);
  EXPECT_STREQ(title, L"Brenix Murello v1.78");

  FForm->Show();
  EXPECT_TRUE(FForm->Host()->Visible());
  RECT wr;
  ::GetWindowRect(FHwnd, &wr);
  // On a screen 1920 pixels wide the left edge is (1920 - 428) / 2 = 746; one pixel is allowed for
  // rounding.
  EXPECT_NEAR(wr.left, (::GetSystemMetrics(SM_CXSCREEN) - 428) / 2, 1) << "centred";
  EXPECT_NEAR(wr.top, (::GetSystemMetrics(SM_CYSCREEN) - 186) / 2, 1);
}

TEST_F(WinWindowHostTest, WaveNoticesReachTheFormsDispatchInOrder) {
  ::PostMessageW(FHwnd, MM_WIM_DATA, 0x11, 0x2222);
  ::PostMessageW(FHwnd, MM_WOM_DONE, 0x33, 0x4444);
  ::PostMessageW(FHwnd, MM_WIM_DATA, 0x55, 0x6666);
  FLoop.ProcessMessages();
  ASSERT_EQ(FForm->Notices.size(), 3u);
  EXPECT_EQ(FForm->Notices[0].Msg, 0x3C0u);
  EXPECT_EQ(FForm->Notices[0].WParam, 0x11u);
  EXPECT_EQ(FForm->Notices[0].LParam, 0x2222);
  EXPECT_EQ(FForm->Notices[1].Msg, 0x3BDu);
  EXPECT_EQ(FForm->Notices[1].LParam, 0x4444);
  EXPECT_EQ(FForm->Notices[2].LParam, 0x6666);
}

TEST_F(WinWindowHostTest, MouseKeysAndWheelReachTheFormWithTheirState) {
  FForm->Show();
  // On the form's surface and on the control; coordinates are client coordinates.
  Send(WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, MAKELPARAM(10, 20));
  Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(110, 60));
  // While the control holds the capture, moves and the release far outside still reach
  // it, with negative coordinates intact.
  Send(WM_LBUTTONUP, 0, MAKELPARAM(-5, -7));
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(101, 51));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(101, 51));
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 150));
  // Expected order: form press, control press and release, double-click press and release, form
  // move. That makes the move entry 5.
  ASSERT_GE(FForm->Log.size(), 6u);
  const auto& L = FForm->Log;
  EXPECT_STREQ(L[0].What, "form down");
  EXPECT_EQ(L[0].Button, int(mbRight));
  EXPECT_EQ(L[0].X, 10);
  EXPECT_EQ(L[0].Y, 20);
  EXPECT_TRUE(L[0].Shift.Contains(ssShift));
  EXPECT_TRUE(L[0].Shift.Contains(ssRight));
  EXPECT_STREQ(L[1].What, "down");
  EXPECT_EQ(L[1].X, 10);   // the control's own coordinates
  EXPECT_EQ(L[1].Y, 10);
  EXPECT_TRUE(L[1].Shift.Contains(ssCtrl));
  EXPECT_STREQ(L[2].What, "up");
  // -5 - 100 = -105 and -7 - 50 = -57. The coordinates must be read as signed 16-bit values, or -5
  // would come in as 65531.
  EXPECT_EQ(L[2].X, -105);
  EXPECT_EQ(L[2].Y, -57);
  EXPECT_STREQ(L[3].What, "down");
  EXPECT_TRUE(L[3].Shift.Contains(ssDouble)) << "a double click is a press with ssDouble";
  EXPECT_STREQ(L[5].What, "form move");
  EXPECT_EQ(L[5].X, 300);

  FForm->Log.clear();
  FForm->Control->SetFocus();
  Send(WM_KEYDOWN, VK_RIGHT, 0);
  Send(WM_KEYDOWN, VK_PRIOR, 0);
  // The wheel comes in screen coordinates; the form gets client ones.
  POINT p{120, 65};
  ::ClientToScreen(FHwnd, &p);
  // The delta travels in the high word, so -240 is sent as 65296 and has to be read back as
  // signed.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-240)), MAKELPARAM(p.x, p.y));
  ASSERT_EQ(FForm->Log.size(), 3u);
  EXPECT_STREQ(FForm->Log[0].What, "key");
  EXPECT_EQ(FForm->Log[0].Button, VK_RIGHT);
  EXPECT_EQ(FForm->Log[1].Button, VK_PRIOR);
  EXPECT_STREQ(FForm->Log[2].What, "wheel");
  EXPECT_EQ(FForm->Log[2].Button, -240);
  EXPECT_EQ(FForm->Log[2].X, 120);
  EXPECT_EQ(FForm->Log[2].Y, 65);
}

TEST_F(WinWindowHostTest, LosingTheCaptureWithTheButtonHeldCancelsTheGesture) {
  FForm->Show();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110, 60));
  ASSERT_EQ(FForm->CaptureControl(), FForm->Control);
  BYTE keys[256];
  ::GetKeyboardState(keys);
  // Sent mouse messages don't change the thread's key state, so the held button is written into
  // its table by hand; 0x80 is the down bit.
  keys[VK_LBUTTON] = 0x80;
  ::SetKeyboardState(keys);
  // Another window takes the capture while the button is down.
  HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
  ::SetCapture(other);
  // Cleared before ReleaseCapture, so the thread's key state shows no held button to the steps
  // that follow.
  keys[VK_LBUTTON] = 0;
  ::SetKeyboardState(keys);
  ::ReleaseCapture();
  ::DestroyWindow(other);
  EXPECT_EQ(FForm->CaptureControl(), nullptr);
  ASSERT_FALSE(FForm->Log.empty());
  EXPECT_STREQ(FForm->Log.back().What, "up") << "the control got its release at (-1, -1)";
  // (-1, -1) is already in the control's coordinates; a converted form point would give -101.
  EXPECT_EQ(FForm->Log.back().X, -1);

  // The form letting go itself (a normal release) is no cancellation.
  FForm->Log.clear();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110, 60));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(112, 62));
  ASSERT_EQ(FForm->Log.size(), 2u);
  EXPECT_EQ(FForm->Log[1].X, 12);
}

TEST_F(WinWindowHostTest, CloseRequestsFromTheSystemRunTheFormsCloseQuery) {
  FForm->Show();
  Send(WM_CLOSE, 0, 0);   // Alt+F4 or the task bar's close
  EXPECT_EQ(FForm->CloseQueries, 1);
  EXPECT_FALSE(::IsWindowVisible(FHwnd)) << "a closed form leaves the screen at once";
  EXPECT_TRUE(::IsWindow(FHwnd)) << "the window itself goes with the host";
  EXPECT_TRUE(FLoop.Terminated());
}

TEST_F(WinWindowHostTest, TheEndOfTheSessionClosesTheForm) {
  FForm->Show();
  // A nonzero answer lets the session end. The close query has run by now, so WM_ENDSESSION must
  // not run it again.
  EXPECT_TRUE(Send(WM_QUERYENDSESSION, 0, 0));
  EXPECT_EQ(FForm->CloseQueries, 1);
  Send(WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(FForm->CloseQueries, 1) << "closed once, not again";
}

}  // namespace
}  // namespace tv::win

namespace tv::win {
namespace {

TEST_F(WinWindowHostTest, AtTwiceTheDpiTheWindowDoublesAndInputComesBackToOneX) {
  FForm->Show();
  // The window moves to a 192 dpi monitor; the suggested rectangle places it there.
  RECT suggested{40, 30, 40 + 999, 30 + 999};
  // 192 / 96 = 2, so the client area becomes 856 x 372. Only the corner (40, 30) of the suggested
  // rectangle counts; its 999 x 999 size is not taken over.
  Send(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT rc, wr;
  ::GetClientRect(FHwnd, &rc);
  ::GetWindowRect(FHwnd, &wr);
  EXPECT_EQ(rc.right, 856);
  EXPECT_EQ(rc.bottom, 372);
  EXPECT_EQ(wr.left, 40);
  EXPECT_EQ(wr.top, 30);

  // Both pixels of a 2 x 2 block are the same 1x pixel; left of the window is below 0.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(221, 121));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(-1, -3));
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(600, 301));
  POINT p{241, 141};
  ::ClientToScreen(FHwnd, &p);
  FForm->Control->SetFocus();
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(120)), MAKELPARAM(p.x, p.y));
  const auto& L = FForm->Log;
  std::string seen;
  for (const auto& e : L) seen += std::string(" ") + e.What;
  ASSERT_EQ(L.size(), 4u) << seen;
  EXPECT_STREQ(L[0].What, "down");
  // 221 / 2 gives 110 and 121 / 2 gives 60, less the control's corner (100, 50).
  EXPECT_EQ(L[0].X, 10);
  EXPECT_EQ(L[0].Y, 10);
  EXPECT_STREQ(L[1].What, "up");
  // -1 / 2 rounds down to -1 and -3 / 2 to -2, giving -101 and -52; rounding towards zero would
  // give -100 and -51.
  EXPECT_EQ(L[1].X, -101) << "rounded down, not towards zero";
  EXPECT_EQ(L[1].Y, -52);
  EXPECT_STREQ(L[2].What, "form move");
  EXPECT_EQ(L[2].X, 300);
  EXPECT_EQ(L[2].Y, 150);
  EXPECT_STREQ(L[3].What, "wheel");
  EXPECT_EQ(L[3].X, 120);
  EXPECT_EQ(L[3].Y, 70);

  // Back on an ordinary monitor.
  RECT back{10, 10, 20, 20};
  // 96 dpi is the 1x scale. The size comes from the form again, not from the 10 x 10 rectangle.
  Send(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  ::GetClientRect(FHwnd, &rc);
  EXPECT_EQ(rc.right, 428);
  EXPECT_EQ(rc.bottom, 186);
}

}  // namespace
}  // namespace tv::win
