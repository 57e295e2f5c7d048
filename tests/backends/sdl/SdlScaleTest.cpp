// The arithmetic of the window's scale: the choice from the environment and the desktop's
// resources, the fit on the display, pointer positions and the enlarged pixels.
#include "backends/sdl/SdlScale.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace tv {
namespace {

// Each row gives TONVALE_SCALE, GDK_SCALE, the resource text and the Wayland flag. A usable
// TONVALE_SCALE wins even on Wayland; otherwise Wayland gives 1; then a whole GDK_SCALE counts,
// and last Xft.dpi over 96, so 192 gives 2. An unusable value falls through to the next source:
// GDK_SCALE "1.5" beside 192 dpi ends at 2.
TEST(SdlScale, TheChoiceFollowsTheUserThenTheSessionThenTheDesktop) {
  const char* hidpi = "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";
  struct Case {
    const char* what;
    TScaleSources sources;
    int want;
    // True only when TONVALE_SCALE decided: a 4 held at 3 still counts, an ignored 0 or x2 does
    // not.
    bool explicitly;
  } cases[] = {
      {"nothing said", {}, 1, false},
      {"Xft.dpi 192", {nullptr, nullptr, hidpi, false}, 2, false},
      {"Xft.dpi 96", {nullptr, nullptr, "Xft.dpi: 96\n", false}, 1, false},
      {"Xft.dpi 144 is not a whole multiple", {nullptr, nullptr, "Xft.dpi: 144", false}, 1, false},
      {"Xft.dpi 288", {nullptr, nullptr, "Xft.dpi: 288", false}, 3, false},
      {"Xft.dpi 500 is held at 3", {nullptr, nullptr, "Xft.dpi: 500", false}, 3, false},
      {"GDK_SCALE=2", {nullptr, "2", "", false}, 2, false},
      {"GDK_SCALE before Xft.dpi", {nullptr, "1", hidpi, false}, 1, false},
      {"GDK_SCALE not a whole number", {nullptr, "1.5", hidpi, false}, 2, false},
      {"Wayland: the compositor scales", {nullptr, "2", hidpi, true}, 1, false},
      {"TONVALE_SCALE=2 on Wayland", {"2", nullptr, "", true}, 2, true},
      {"TONVALE_SCALE=1 before the desktop", {"1", "2", hidpi, false}, 1, true},
      {"TONVALE_SCALE=3", {"3", nullptr, "", false}, 3, true},
      {"TONVALE_SCALE=4 is held at 3", {"4", nullptr, "", false}, 3, true},
      {"TONVALE_SCALE=0 is ignored", {"0", nullptr, hidpi, false}, 2, false},
      {"TONVALE_SCALE=x2 is ignored", {"x2", nullptr, "", false}, 1, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never writes the flag fails.
    bool explicitly = !c.explicitly;
    EXPECT_EQ(ChooseWindowScale(c.sources, &explicitly), c.want) << c.what;
    EXPECT_EQ(explicitly, c.explicitly) << c.what;
  }
}

// 0 stands for no usable value: entry missing, not a number or negative.
TEST(SdlScale, XftDpiIsReadFromItsOwnLineOnly) {
  EXPECT_EQ(XftDpi("Xft.dpi:\t192\n"), 192);
  EXPECT_EQ(XftDpi("*background: grey\nXft.dpi:  191.5  \r\n"), 191.5);
  EXPECT_EQ(XftDpi("Xft.dpi:\t192"), 192) << "the last line without its newline";
  // The name must match whole, so neither a longer name nor a prefixed one counts.
  EXPECT_EQ(XftDpi("Xft.dpi.extra:\t192\nXterm.Xft.dpi: 192\n"), 0);
  EXPECT_EQ(XftDpi("Xft.dpi: big\n"), 0);
  EXPECT_EQ(XftDpi("Xft.dpi: -192\n"), 0);
  EXPECT_EQ(XftDpi(""), 0);
}

// Arguments are the wanted scale, the client size and the usable area. At 2 the window is 856 x
// 372, too wide for 800, so 1 is left.
TEST(SdlScale, AChosenScaleShrinksUntilTheWindowFits) {
  EXPECT_EQ(FitWindowScale(2, 428, 186, 1920, 1080), 2);
  EXPECT_EQ(FitWindowScale(3, 428, 186, 1280, 1024), 2) << "1284 is wider than 1280";
  EXPECT_EQ(FitWindowScale(3, 428, 186, 1284, 558), 3) << "exactly the usable area";
  EXPECT_EQ(FitWindowScale(2, 428, 186, 800, 600), 1);
  EXPECT_EQ(FitWindowScale(2, 428, 186, 320, 200), 1) << "never below 1";
  EXPECT_EQ(FitWindowScale(2, 428, 186, 0, 0), 2) << "an unknown area changes nothing";
}

// Division rounds down, not toward zero as C++ does: -1 at scale 2 must be -1, or a pointer just
// outside the window would land on pixel 0.
TEST(SdlScale, WindowPositionsBecomeTheFormsPixels) {
  for (auto [v, scale, want] : std::vector<std::tuple<int, int, int>>{
           {0, 1, 0}, {-1, 1, -1}, {0, 2, 0}, {1, 2, 0}, {2, 2, 1}, {855, 2, 427}, {-1, 2, -1},
           {-2, 2, -1}, {-3, 2, -2}, {8, 3, 2}, {9, 3, 3}, {-3, 3, -1}, {-4, 3, -2}})
    EXPECT_EQ(WindowToClient(v, scale), want) << v << " at " << scale;
}

TEST(SdlScale, EachPixelBecomesABlock) {
  // A 3 x 2 picture; its right two columns enlarged three times.
  const TPixel picture[6] = {1, 2, 3, 4, 5, 6};
  std::vector<TPixel> out(6 * 6, 0);
  // The source stride is 3, while the output is packed at 6 per row. Output (4, 3) comes from
  // picture[1 * 3 + 1 + 1], which is 6.
  ScalePixels(picture, 3, Rect(1, 0, 3, 2), 3, out.data());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(out[size_t(y) * 6 + x], picture[(y / 3) * 3 + 1 + x / 3]) << x << "," << y;
  // At 1 the part is copied as it is.
  std::vector<TPixel> same(2, 0);
  ScalePixels(picture, 3, Rect(0, 1, 2, 2), 1, same.data());
  EXPECT_EQ(same, (std::vector<TPixel>{4, 5}));
}

}  // namespace
}  // namespace tv
