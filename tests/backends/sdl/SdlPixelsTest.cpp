// What a window shows after presents of whole and partial rectangles is what the
// framebuffer holds: on the offscreen driver read from SDL's window surface, on X11
// (TONVALE_TEST_VIDEODRIVER=x11) from the server with XGetImage, whichever path the
// present took. TONVALE_TEST_EXPECT_DIRECT says which path that must be.
#include "backends/sdl/SdlPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace tv {
namespace {

constexpr int kWidth = 61, kHeight = 37;
constexpr TPixel kKey = 0xFF00FF;

class SdlPixelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* driver = std::getenv("TONVALE_TEST_VIDEODRIVER");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver && *driver ? driver : "offscreen");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  void TearDown() override {
    Presenter.Release();
    if (Window) SDL_DestroyWindow(Window);
  }

  void MakeWindow(int scale) {
    Window = SDL_CreateWindow("pixels", 0, 0, kWidth * scale, kHeight * scale, SDL_WINDOW_BORDERLESS);
    ASSERT_NE(Window, nullptr) << SDL_GetError();
    SDL_PumpEvents();
  }

  // The window's pixels, rows of its width, 0x00RRGGBB.
  std::vector<TPixel> Shown() {
    int w = 0, h = 0;
    SDL_GetWindowSize(Window, &w, &h);
    std::vector<TPixel> out(static_cast<size_t>(w) * h, 0);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(Window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      Display* display = info.info.x11.display;
      XSync(display, False);
      XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
      if (!image) return {};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = XGetPixel(image, x, y) & 0xFFFFFF;
      XDestroyImage(image);
      return out;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    if (!surface) return {};
    SDL_LockSurface(surface);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Uint8 r, g, b;
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
        out[static_cast<size_t>(y) * w + x] = (TPixel(r) << 16) | (TPixel(g) << 8) | b;
      }
    SDL_UnlockSurface(surface);
    return out;
  }

  SDL_Window* Window = nullptr;
  TPixelPresenter Presenter;
};

// The framebuffer as the window must show it: enlarged, the key colour black when hidden.
std::vector<TPixel> Expected(const std::vector<TPixel>& fb, int scale, bool hideKey) {
  const int w = kWidth * scale, h = kHeight * scale;
  std::vector<TPixel> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TPixel p = fb[static_cast<size_t>(y / scale) * kWidth + x / scale] & 0xFFFFFF;
      out[static_cast<size_t>(y) * w + x] = hideKey && p == kKey ? 0 : p;
    }
  return out;
}

// The first pixel where two pictures differ, for the message.
std::string FirstDifference(const std::vector<TPixel>& shown, const std::vector<TPixel>& want, int w) {
  if (shown.size() != want.size()) return "sizes " + std::to_string(shown.size()) + " / " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i)
    if (shown[i] != want[i])
      return "at " + std::to_string(i % w) + "," + std::to_string(i / w) + ": " + std::to_string(shown[i]) +
             " instead of " + std::to_string(want[i]);
  return "";
}

TEST_F(SdlPixelsTest, TheWindowShowsTheFramebufferAfterWholeAndPartialPresents) {
  struct TCase {
    int Scale;
    bool HideKey;
  };
  const char* expect = std::getenv("TONVALE_TEST_EXPECT_DIRECT");
  for (const TCase& c : {TCase{1, false}, TCase{1, true}, TCase{2, false}, TCase{2, true}}) {
    SCOPED_TRACE("scale " + std::to_string(c.Scale) + (c.HideKey ? ", key hidden" : ""));
    MakeWindow(c.Scale);
    std::vector<TPixel> fb(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        fb[static_cast<size_t>(y) * kWidth + x] = (x % 7 == 3 && y % 5 == 1) ? kKey : PixelRGB(x * 4, y * 6, 90);
    // A rectangle is shown where it is presented and only there; one reaching past the
    // buffer is clipped. The next frame of the same rectangle goes to the other image of
    // a double-buffered present, which must not show its stale pixels either.
    const std::vector<std::vector<TRect>> presents = {
        {Rect(0, 0, kWidth, kHeight)},
        {Rect(10, 4, 30, 9)},
        {Rect(10, 4, 30, 9)},
        {Rect(50, 30, kWidth + 20, kHeight + 5), Rect(0, 20, 3, 21)},
        {Rect(12, 5, 13, 36)},
    };
    std::vector<TPixel> shownFb = fb;
    for (size_t i = 0; i < presents.size(); ++i) {
      // Everything changes; what is not presented must stay as it was shown.
      for (TPixel& p : fb)
        if (p != kKey) p = (p + 0x030507 * static_cast<TPixel>(i + 1)) & 0xFFFFFF;
      ASSERT_TRUE(Presenter.Present(Window, fb.data(), kWidth, kHeight, presents[i], c.HideKey, c.Scale));
      for (const TRect& r : presents[i]) {
        const TRect clipped = IntersectRect(r, Rect(0, 0, kWidth, kHeight));
        for (int y = clipped.Top; y < clipped.Bottom; ++y)
          for (int x = clipped.Left; x < clipped.Right; ++x)
            shownFb[static_cast<size_t>(y) * kWidth + x] = fb[static_cast<size_t>(y) * kWidth + x];
      }
      const std::vector<TPixel> want = Expected(shownFb, c.Scale, c.HideKey);
      const std::vector<TPixel> shown = Shown();
      ASSERT_EQ(FirstDifference(shown, want, kWidth * c.Scale), "") << "after present " << i;
    }
    if (expect && *expect) {
      EXPECT_EQ(Presenter.Direct(), std::string_view(expect) == "1");
    }
    TearDown();
    Window = nullptr;
  }
}

}  // namespace
}  // namespace tv
