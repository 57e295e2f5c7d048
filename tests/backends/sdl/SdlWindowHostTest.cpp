// The window host with a real form on SDL's offscreen video driver: events pushed into
// SDL's queue reach the form's controls as the platform's input, presents are paced, and
// the picture reaches the window surface.
#include "backends/sdl/SdlWindowHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "backends/sdl/SdlFontEngine.h"
#include "backends/sdl/SdlMessageBox.h"
#include "backends/sdl/SdlMessageLoop.h"
#include "toolkit/Forms.h"

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace tv {
namespace {

// A control that writes down what reaches it.
class TRecordingControl : public TControl {
 public:
  explicit TRecordingControl(TComponent* owner) : TControl(owner) { TabStop = true; }
  std::vector<std::string> Log;
  bool CanFocus() const override { return true; }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    Log.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
                  (s.Contains(ssLeft) ? " L" : ""));
    TControl::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    Log.push_back("move " + std::to_string(x) + "," + std::to_string(y) + (s.Contains(ssLeft) ? " L" : ""));
  }
  void MouseUp(TMouseButton b, TShiftState, int x, int y) override {
    Log.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { Log.push_back("click"); }
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
  void KeyDown(uint16_t& key, TShiftState s) override {
    Log.push_back("key " + std::to_string(key) + (s.Contains(ssShift) ? " shift" : ""));
  }
  void WMMouseWheel(int16_t delta, TShiftState, TPoint pos) override {
    Log.push_back("wheel " + std::to_string(delta) + " at " + std::to_string(pos.X) + "," +
                  std::to_string(pos.Y));
  }
};

class SdlWindowHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // TONVALE_TEST_VIDEODRIVER=x11 runs the tests made for a real X server (OnX11...).
    const char* driver = std::getenv("TONVALE_TEST_VIDEODRIVER");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver && *driver ? driver : "offscreen");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  void SetUp() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CreateWindow();
  }

  void CreateWindow() {
    App.SetTitle("Brenix Murello v1.78");
    App.SetHostFactory([this](TForm& f) {
      auto host = std::make_unique<TSdlWindowHost>(Loop, f, Fonts);
      Host = host.get();
      return host;
    });
    Form = App.CreateForm<TForm>();
    Form->SetClientSize(428, 186);
    Form->SetColor(RGB(55, 62, 66));
    Control = new TRecordingControl(Form);
    Control->SetBounds(100, 50, 40, 20);
    ASSERT_NE(Host, nullptr);
    ASSERT_TRUE(Host->Created());
    Form->Show();
    Loop.ProcessMessages();
    Id = Host->SdlWindowId();
  }

  void Push(SDL_Event e) { SDL_PushEvent(&e); }
  // The colour shown at (x, y) of the window's surface.
  TColor Shown(int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(Host->Window());
    if (!surface) return clNone;
    Uint8 r, g, b;
    SDL_LockSurface(surface);
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
    SDL_UnlockSurface(surface);
    return RGB(r, g, b);
  }
  void Button(uint32_t type, uint8_t button, int x, int y, uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = Id;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }
  void Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = Id;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }
  void Window(uint8_t event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Id;
    e.window.event = event;
    Push(e);
  }

  TSdlFontEngine Fonts;
  TSdlMessageLoop Loop{Fonts};
  TApplication App{Loop, Fonts};
  TForm* Form = nullptr;
  TSdlWindowHost* Host = nullptr;
  TRecordingControl* Control = nullptr;
  uint32_t Id = 0;
};

TEST_F(SdlWindowHostTest, MouseInputReachesTheControlUnderThePointer) {
  std::vector<std::string> formDowns;
  Form->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
    formDowns.push_back(std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  Motion(110, 55);
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 110, 55);
  Motion(300, 10);   // outside the control, still captured
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 10);
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 105, 52);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 106, 53);
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 6);   // the skin: the form's own press
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 6);
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 110, 55);   // no such button on the platform
  Loop.ProcessMessages();
  // Client coordinates, outside the control while it holds the capture; a click only for
  // a press and release inside; the form's hover tracking says when the pointer left.
  const std::vector<std::string> expected = {
      "enter", "move 10,5", "down 0 10,5 L", "leave", "move 200,-40 L", "up 0 200,-40",
      "enter", "down 0 5,2 L", "click", "up 0 6,3", "leave"};
  EXPECT_EQ(Control->Log, expected);
  EXPECT_EQ(formDowns, (std::vector<std::string>{"1 5,6"}));
}

TEST_F(SdlWindowHostTest, LeavingLosingFocusAndABoxEndGestures) {
  Motion(110, 55);
  Window(SDL_WINDOWEVENT_LEAVE);
  Loop.ProcessMessages();
  EXPECT_EQ(Control->Log, (std::vector<std::string>{"enter", "move 10,5", "leave"}));

  // Focus lost while the button is held: the control gets its release outside, no click,
  // and the real release that follows is not passed on.
  Control->Log.clear();
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 110, 55);
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 55);
  Loop.ProcessMessages();
  EXPECT_EQ(Control->Log, (std::vector<std::string>{"enter", "down 0 10,5 L", "up 0 -1,-1"}));

  // The same with a box opening.
  Control->Log.clear();
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 110, 55);
  Loop.ProcessMessages();
  Host->SetModalBlocked(true);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 55);
  Loop.ProcessMessages();
  EXPECT_EQ(Host->HitTestAt(5, 5), SDL_HITTEST_NORMAL) << "no drag while a box is open";
  Host->SetModalBlocked(false);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 55);   // a stray release: not the form's
  Loop.ProcessMessages();
  EXPECT_EQ(Control->Log, (std::vector<std::string>{"down 0 10,5 L", "up 0 -1,-1"}));
}

TEST_F(SdlWindowHostTest, TheSurfaceDragsAndControlsDoNot) {
  EXPECT_EQ(Host->HitTestAt(5, 5), SDL_HITTEST_DRAGGABLE);
  EXPECT_EQ(Host->HitTestAt(100, 50), SDL_HITTEST_NORMAL);
  EXPECT_EQ(Host->HitTestAt(139, 69), SDL_HITTEST_NORMAL);
  EXPECT_EQ(Host->HitTestAt(140, 70), SDL_HITTEST_DRAGGABLE);
  Control->SetVisible(false);
  EXPECT_EQ(Host->HitTestAt(100, 50), SDL_HITTEST_DRAGGABLE);
}

TEST_F(SdlWindowHostTest, WheelAndKeysArriveInThePlatformsTerms) {
  Control->SetFocus();
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = Id;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = 110;
  e.wheel.mouseY = 60;
  for (float turn : {0.5f, 0.5f, -1.f, 0.004f}) {
    e.wheel.y = turn >= 1 || turn <= -1 ? static_cast<Sint32>(turn) : 0;
    e.wheel.preciseY = turn;
    Push(e);
  }
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.windowID = Id;
  k.key.keysym.sym = SDLK_PAGEUP;
  k.key.keysym.mod = KMOD_LSHIFT;
  Push(k);
  k.key.keysym.sym = SDLK_AUDIONEXT;   // no virtual key: dropped
  Push(k);
  Loop.ProcessMessages();
  EXPECT_EQ(Control->Log, (std::vector<std::string>{"wheel 60 at 110,60", "wheel 60 at 110,60",
                                                    "wheel -120 at 110,60", "key 33 shift"}));
}

TEST_F(SdlWindowHostTest, PresentsArePacedAndReachTheWindow) {
  const uint64_t t0 = SDL_GetTicks64() + 1000;
  Form->Invalidate();
  EXPECT_EQ(Host->PresentDue(t0), -1);   // long after the last present: out at once
  ASSERT_NE(SDL_GetWindowSurface(Host->Window()), nullptr);
  const auto pixel = [this](int x, int y) { return Shown(x, y); };
  EXPECT_EQ(pixel(5, 5), RGB(55, 62, 66));

  const uint32_t interval = Host->RefreshIntervalMs();
  ASSERT_GE(interval, 5u);
  Form->SetColor(RGB(0, 0, 255));
  const int wait = Host->PresentDue(t0 + 1);
  // Asked to wake a little after it is due: a wake-up that comes anyway presents it sooner.
  EXPECT_EQ(wait, static_cast<int>(interval) - 1 + static_cast<int>(interval / 4));
  EXPECT_TRUE(Form->HasInvalid()) << "painted before its time";
  EXPECT_EQ(pixel(5, 5), RGB(55, 62, 66));
  EXPECT_EQ(Host->PresentDue(t0 + interval), -1);
  EXPECT_FALSE(Form->HasInvalid());
  EXPECT_EQ(pixel(5, 5), RGB(0, 0, 255));
  EXPECT_EQ(pixel(427, 185), RGB(0, 0, 255));
  EXPECT_EQ(Host->PresentDue(t0 + interval + 1), -1) << "nothing waits";

  // A present that came late keeps the cadence: the next is due one interval after the
  // first was, not after it was shown.
  Form->SetColor(RGB(0, 255, 0));
  EXPECT_EQ(Host->PresentDue(t0 + 2 * interval + 3), -1);
  EXPECT_EQ(pixel(5, 5), RGB(0, 255, 0));
  Form->SetColor(RGB(0, 0, 255));
  EXPECT_EQ(Host->PresentDue(t0 + 3 * interval), -1);
  EXPECT_EQ(pixel(5, 5), RGB(0, 0, 255));

  // The offscreen driver cannot shape: the see-through colour is shown black instead.
  ASSERT_FALSE(Host->Shaped());
  Form->OnPaint = [&](TObject*) {
    Form->Canvas().Brush = TBrush{clFuchsia, bsSolid};
    Form->Canvas().FillRect(Rect(0, 0, 3, 2));
  };
  Form->Invalidate();
  Host->PresentDue(t0 + 5 * interval);
  EXPECT_EQ(pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(pixel(2, 1), RGB(0, 0, 0));
  EXPECT_EQ(pixel(3, 0), RGB(0, 0, 255));

  // A closed form leaves the screen.
  Form->Close();
  Host->PresentDue(t0 + 6 * interval);
  EXPECT_FALSE(Host->Visible());
  EXPECT_TRUE(SDL_GetWindowFlags(Host->Window()) & SDL_WINDOW_HIDDEN);
}

TEST_F(SdlWindowHostTest, HintsWaitForThePauseAndGoOnAPress) {
  Control->Hint = "Close";
  Control->ShowHint = true;
  Motion(110, 55);
  Loop.ProcessMessages();
  const uint64_t now = SDL_GetTicks64();
  Host->PresentDue(now);
  EXPECT_FALSE(Host->HintShown());
  // Past any paint that was due, the next thing to wait for is the hint.
  const int wait = Host->PresentDue(now + 100);
  EXPECT_FALSE(Host->HintShown());
  EXPECT_GT(wait, 300);
  EXPECT_LE(wait, 400);
  Host->PresentDue(now + 600);
  EXPECT_TRUE(Host->HintShown());
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 110, 55);
  Loop.ProcessMessages();
  EXPECT_FALSE(Host->HintShown());
}

// What the server shows after the first map and after an expose is the framebuffer,
// however the present reaches it: the host asks for a whole present on both.
TEST_F(SdlWindowHostTest, OnX11TheFirstMapAndAnExposeShowTheFramebuffer) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(Host->Window(), &info), SDL_TRUE);
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const TBitmap& fb = Form->Framebuffer();
  // Pixels in the key colour are cut out of a shaped window: the server shows what is
  // behind them.
  const auto expectShown = [&](const char* when) {
    XSync(display, False);
    XImage* image = XGetImage(display, xwindow, 0, 0, static_cast<unsigned>(fb.Width()),
                              static_cast<unsigned>(fb.Height()), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < fb.Height(); ++y)
      for (int x = 0; x < fb.Width(); ++x) {
        const TPixel want = fb.ScanLine(y)[x] & 0xFFFFFF;
        if (want == 0xFF00FF && Host->Shaped()) continue;
        if ((XGetPixel(image, x, y) & 0xFFFFFF) != want && wrong++ == 0)
          ADD_FAILURE() << when << ": at " << x << "," << y;
      }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0) << when;
  };
  Form->OnPaint = [&](TObject*) {
    Form->Canvas().Brush = TBrush{RGB(200, 10, 20), bsSolid};
    Form->Canvas().FillRect(Rect(40, 30, 90, 60));
  };
  Form->Invalidate();
  uint64_t t = SDL_GetTicks64() + 1000;
  Host->PresentDue(t);
  expectShown("after the first present");

  // Drawn over behind the host's back, then exposed: only a whole present puts it right.
  GC gc = XCreateGC(display, xwindow, 0, nullptr);
  XSetForeground(display, gc, 0x123456);
  XFillRectangle(display, xwindow, gc, 0, 0, static_cast<unsigned>(fb.Width()), static_cast<unsigned>(fb.Height()));
  XFreeGC(display, gc);
  XClearArea(display, xwindow, 0, 0, 0, 0, True);
  XSync(display, False);
  Loop.ProcessMessages();
  Host->PresentDue(t += 1000);
  expectShown("after an expose");
}

// The same window on a desktop scaled twice: 856 x 372, every pixel of the form shown as a
// 2 x 2 block, the pointer's window positions divided back into the form's.
class SdlScaledWindowHostTest : public SdlWindowHostTest {
 protected:
  void SetUp() override {
    setenv("TONVALE_SCALE", "2", 1);
    SdlWindowHostTest::SetUp();
  }
  void TearDown() override { unsetenv("TONVALE_SCALE"); }
};

TEST_F(SdlScaledWindowHostTest, TheWindowIsTwiceTheSizeAndInputIsTheForms) {
  ASSERT_EQ(Host->Scale(), 2);
  int w = 0, h = 0;
  SDL_GetWindowSize(Host->Window(), &w, &h);
  EXPECT_EQ(w, 856);
  EXPECT_EQ(h, 372);

  Form->OnPaint = [&](TObject*) {
    Form->Canvas().Brush = TBrush{clFuchsia, bsSolid};
    Form->Canvas().FillRect(Rect(0, 0, 3, 2));
    Form->Canvas().Brush = TBrush{RGB(200, 10, 20), bsSolid};
    Form->Canvas().FillRect(Rect(427, 185, 428, 186));
  };
  Form->Invalidate();
  Host->PresentDue(SDL_GetTicks64() + 1000);
  for (int y = 0; y < 372; y += 7)   // a sample of rows and columns, both halves of blocks
    for (int x = 0; x < 856; x += 5) {
      const TColor want = x < 6 && y < 4   ? RGB(0, 0, 0)      // the key colour, shown black
                          : x >= 854 && y >= 370 ? RGB(200, 10, 20)
                                                 : RGB(55, 62, 66);
      ASSERT_EQ(Shown(x, y), want) << x << "," << y;
    }
  for (TPoint p : {TPoint{5, 3}, TPoint{854, 370}, TPoint{855, 371}})
    EXPECT_NE(Shown(p.X, p.Y), RGB(55, 62, 66)) << p.X << "," << p.Y;
  EXPECT_EQ(Shown(6, 0), RGB(55, 62, 66));
  EXPECT_EQ(Shown(853, 371), RGB(55, 62, 66));

  // The control at (100, 50) to (140, 70) is at (200, 100) to (280, 140) in the window; a
  // position left of or above the window is the form's -1, not 0.
  Motion(221, 111);
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 220, 110);
  Motion(-1, -2);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 279, 139);
  Loop.ProcessMessages();
  EXPECT_EQ(Control->Log, (std::vector<std::string>{"enter", "move 10,5", "down 0 10,5 L", "leave",
                                                    "move -101,-51 L", "click", "up 0 39,19"}));
}

TEST(SdlTooltip, StaysWholeOnTheScreenAtItsRightEdge) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0);
  {
    TSdlFontEngine fonts;
    TSdlMessageLoop loop(fonts);
    TSdlTooltip tip(loop, fonts);
    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    tip.Show("Close", display.x + display.w - 3, display.y + 40);
    ASSERT_TRUE(tip.Shown());
    SDL_Window* w = SDL_GetWindowFromID(tip.SdlWindowId());
    int x, y, width, height;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_GT(width, fonts.TextWidth({}, "Close"));
    EXPECT_LE(x + width, display.x + display.w);
    EXPECT_EQ(y, display.y + 40);

    // At twice the size: the same hint in a window twice as wide and high.
    TSdlTooltip big(loop, fonts);
    big.SetScale(2);
    big.Show("Close", display.x + 10, display.y + 40);
    int bigWidth, bigHeight;
    SDL_GetWindowSize(SDL_GetWindowFromID(big.SdlWindowId()), &bigWidth, &bigHeight);
    EXPECT_EQ(bigWidth, 2 * width);
    EXPECT_EQ(bigHeight, 2 * height);
  }
  SDL_Quit();
}

TEST(SdlMessageBox, AtTwiceTheSizeItsButtonIsWhereItIsShown) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0);
  setenv("TONVALE_SCALE", "2", 1);
  {
    TSdlFontEngine fonts;
    TSdlMessageBox box(fonts, "Microphone is not found.", nullptr);
    ASSERT_TRUE(box.Created());
    SDL_Window* w = SDL_GetWindowFromID(box.SdlWindowId());
    int width, height;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 600);    // the least box, 300 x 110, twice
    EXPECT_EQ(height, 220);
    // OK is 75 x 23 at (112, 73) of the box: a click at its middle's unscaled place misses
    // it, one at the scaled place ends the box.
    const auto click = [&](int x, int y) {
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.windowID = box.SdlWindowId();
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
      box.HandleEvent(e);
      e.type = SDL_MOUSEBUTTONUP;
      box.HandleEvent(e);
    };
    click(150, 84);
    EXPECT_FALSE(box.Done());
    click(300, 168);
    EXPECT_TRUE(box.Done());
  }
  unsetenv("TONVALE_SCALE");
  SDL_Quit();
}

}  // namespace
}  // namespace tv
