// The X11 present on a real X server (run under xvfb-run with TONVALE_TEST_VIDEODRIVER=x11;
// skipped elsewhere): what is put is what the window shows, and a picture counts as read
// only once the server has said so.
#include "backends/sdl/X11Present.h"

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "backends/sdl/SdlFontEngine.h"
#include "backends/sdl/SdlMessageLoop.h"
#include "backends/sdl/SdlWindowHost.h"
#include "toolkit/Forms.h"

namespace tv {
namespace {

constexpr int kW = 40, kH = 24;
constexpr TPixel kKey = 0xFF00FF;

class X11PresentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* driver = std::getenv("TONVALE_TEST_VIDEODRIVER");
    if (!driver || std::string_view(driver) != "x11") return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    Ready = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0;
  }
  static void TearDownTestSuite() {
    if (Ready) SDL_Quit();
    Ready = false;
  }

  void SetUp() override {
    if (!Ready) GTEST_SKIP() << "needs TONVALE_TEST_VIDEODRIVER=x11 and a display";
  }
  void TearDown() override {
    if (Sdl) SDL_DestroyWindow(Sdl);
  }

  // A shown window of kW x kH client pixels at `scale`, and its presenter.
  std::unique_ptr<TX11Presenter> Open(int scale) {
    Sdl = SDL_CreateWindow("present", 0, 0, kW * scale, kH * scale, SDL_WINDOW_BORDERLESS);
    if (!Sdl) return nullptr;
    SDL_ShowWindow(Sdl);
    SDL_PumpEvents();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(Sdl, &info) != SDL_TRUE) return nullptr;
    Dpy = info.info.x11.display;
    Win = info.info.x11.window;
    return TX11Presenter::Make(Sdl);
  }

  // The window's pixels as 0x00RRGGBB, read back from the server, rows of `w`.
  std::vector<TPixel> Shown(int w, int h) {
    std::vector<TPixel> out(static_cast<size_t>(w) * h, 0xDEADBEEF);
    XImage* img = XGetImage(Dpy, Win, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out[y * w + x] = static_cast<TPixel>(XGetPixel(img, x, y)) & 0xFFFFFFu;
    XDestroyImage(img);
    return out;
  }

  static inline bool Ready = false;
  SDL_Window* Sdl = nullptr;
  Display* Dpy = nullptr;
  ::Window Win = 0;
};

// A picture where every pixel differs from its neighbours, with the key colour in it.
std::vector<TPixel> Picture(TPixel seed) {
  std::vector<TPixel> p(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p[y * kW + x] = (seed + 0x010305u * (y * kW + x)) & 0xFFFFFFu;
  p[3 * kW + 5] = kKey;
  return p;
}

TEST_F(X11PresentTest, OnlyTheDirtyPartIsShownAtTheWindowsScale) {
  struct TCase {
    int Scale;
    bool HideKey;
    TRect Dirty;
  };
  const TCase cases[] = {
      {1, false, Rect(0, 0, kW, kH)},
      {1, true, Rect(3, 2, 17, 9)},
      {2, true, Rect(4, 3, 12, 20)},
      {3, false, Rect(30, 10, 60, 40)},   // partly outside the picture: clipped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.Scale << ", hide key " << c.HideKey);
    auto presenter = Open(c.Scale);
    ASSERT_NE(presenter, nullptr) << "no MIT-SHM on the test server";
    const std::vector<TPixel> before = Picture(0x102030), after = Picture(0x405060);
    presenter->Present(before.data(), kW, kH, {Rect(0, 0, kW, kH)}, false, c.Scale);
    presenter->Finish();
    presenter->Present(after.data(), kW, kH, {c.Dirty}, c.HideKey, c.Scale);
    presenter->Finish();
    const int w = kW * c.Scale;
    const std::vector<TPixel> shown = Shown(w, kH * c.Scale);
    int wrong = 0;
    for (int y = 0; y < kH * c.Scale; ++y)
      for (int x = 0; x < kW * c.Scale; ++x) {
        const int px = x / c.Scale, py = y / c.Scale;
        const bool dirty = px >= c.Dirty.Left && px < c.Dirty.Right && py >= c.Dirty.Top &&
                           py < c.Dirty.Bottom;
        TPixel want = (dirty ? after : before)[py * kW + px];
        if (dirty && c.HideKey && want == kKey) want = 0;
        if (shown[y * w + x] != want && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shown[y * w + x] << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
    presenter.reset();
    SDL_DestroyWindow(Sdl);
    Sdl = nullptr;
  }
}

// While another client holds the server, a put is not read: the image stays not Ready()
// however often the display is pumped, and nothing waits for it. Once the server runs
// again its confirmation comes in with the next pump.
TEST_F(X11PresentTest, APictureCountsAsReadOnlyOnceTheServerSaysSo) {
  auto presenter = Open(1);
  ASSERT_NE(presenter, nullptr);
  EXPECT_TRUE(presenter->Ready());   // nothing put yet
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabServer(other);
  XSync(other, False);
  const std::vector<TPixel> pic = Picture(0);
  presenter->Present(pic.data(), kW, kH, {Rect(0, 0, kW, kH)}, false, 1);
  for (int i = 0; i < 20; ++i) {
    SDL_PumpEvents();
    SDL_Delay(1);
  }
  EXPECT_FALSE(presenter->Ready());
  XUngrabServer(other);
  XCloseDisplay(other);
  const uint64_t until = SDL_GetTicks64() + 5000;
  while (!presenter->Ready() && SDL_GetTicks64() < until) {
    SDL_PumpEvents();
    SDL_Delay(1);
  }
  EXPECT_TRUE(presenter->Ready());
  EXPECT_EQ(Shown(kW, kH), pic);
  // A present that shows nothing puts nothing and leaves it ready.
  presenter->Present(pic.data(), kW, kH, {Rect(kW, 0, kW + 5, 5)}, false, 1);
  EXPECT_TRUE(presenter->Ready());
}

// The window host on X11: with the server held by another client (as a busy server would
// be), a present goes out without waiting and the next one waits its turn instead of
// blocking the loop; the form stays dirty until the server has read the picture.
TEST_F(X11PresentTest, AHeldServerHoldsTheNextPresentBackWithoutBlocking) {
  TSdlFontEngine fonts;
  TSdlMessageLoop loop{fonts};
  TApplication app{loop, fonts};
  TSdlWindowHost* host = nullptr;
  app.SetHostFactory([&](TForm& f) {
    auto h = std::make_unique<TSdlWindowHost>(loop, f, fonts);
    host = h.get();
    return h;
  });
  TForm* form = app.CreateForm<TForm>();
  form->SetClientSize(kW, kH);
  form->SetColor(RGB(10, 20, 30));
  ASSERT_NE(host, nullptr);
  form->Show();
  loop.ProcessMessages();
  const uint64_t t0 = SDL_GetTicks64() + 1000;
  const uint32_t interval = host->RefreshIntervalMs();
  host->PresentDue(t0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(host->Window(), &info), SDL_TRUE);
  Dpy = info.info.x11.display;
  Win = info.info.x11.window;
  XSync(Dpy, False);

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabServer(other);
  XSync(other, False);
  form->SetColor(RGB(200, 100, 50));
  EXPECT_EQ(host->PresentDue(t0 + interval), -1);   // put without waiting for the server
  form->SetColor(RGB(0, 0, 255));
  EXPECT_EQ(host->PresentDue(t0 + 2 * interval), 1);   // not read yet: held back
  EXPECT_TRUE(form->HasInvalid());
  XUngrabServer(other);
  XCloseDisplay(other);
  int wait = 1;
  const uint64_t until = SDL_GetTicks64() + 5000;
  for (uint64_t t = t0 + 2 * interval; wait == 1 && SDL_GetTicks64() < until; ++t) {
    SDL_PumpEvents();
    wait = host->PresentDue(t);
  }
  EXPECT_EQ(wait, -1);
  EXPECT_FALSE(form->HasInvalid());
  XSync(Dpy, False);
  EXPECT_EQ(Shown(kW, kH)[5 * kW + 5], 0x0000FFu);   // blue, as 0x00RRGGBB
}

}  // namespace
}  // namespace tv
