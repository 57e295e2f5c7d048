// The embedded pictures: their sizes, the colours the window relies on under its
// controls, the corner pixels, the stop sign's key colour and the strips' colours.
#include <gtest/gtest.h>

#include <set>

#include "toolkit/Bitmap.h"
#include "ui/EmbeddedResources.h"
#include "ui/ResourceIds.h"

namespace tv {
namespace {

constexpr TPixel Px(uint8_t r, uint8_t g, uint8_t b) { return (TPixel(r) << 16) | (TPixel(g) << 8) | b; }
constexpr TPixel kPanel = Px(55, 62, 66);
constexpr TPixel kToggle = Px(63, 71, 87);
constexpr TPixel kBlack = 0;
constexpr TPixel kFuchsia = Px(255, 0, 255);

TBitmap& Load(TBitmap& b, int id) {
  RegisterEmbeddedResources();
  EXPECT_TRUE(b.LoadFromResourceID(id)) << id;
  return b;
}

// Every pixel of the half-open rectangle has colour `c`.
bool Filled(const TBitmap& b, int x0, int y0, int x1, int y1, TPixel c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (b.Pixel(x, y) != c) return false;
  return true;
}

TEST(Resources, EveryPictureHasItsSize) {
  struct Case {
    int id, width, height;
  };
  for (Case c : {Case{kResSkin, 428, 186}, Case{kResStopSign, 32, 32}, Case{kResCloseBtn, 86, 18},
                 Case{kResHideBtn, 52, 18}, Case{kResCheckBoxes, 464, 11}, Case{kResIcon, 16, 16}}) {
    TBitmap b;
    Load(b, c.id);
    EXPECT_EQ(b.Width(), c.width) << c.id;
    EXPECT_EQ(b.Height(), c.height) << c.id;
  }
  EXPECT_TRUE(EmbeddedResource(999).empty());
}

TEST(Resources, SkinHasItsRegionsUnderTheControlsAndOnlyElevenFuchsiaPixels) {
  TBitmap skin;
  Load(skin, kResSkin);
  EXPECT_TRUE(Filled(skin, 43, 81, 347, 158, kBlack));      // oscilloscope field
  EXPECT_TRUE(Filled(skin, 43, 158, 347, 159, kPanel));     // the row between
  EXPECT_TRUE(Filled(skin, 43, 159, 347, 176, kBlack));     // link strip
  EXPECT_TRUE(Filled(skin, 356, 29, 422, 68, kToggle));     // toggle panel
  // Under the sliders and the scale labels: the panel colour the controls fill with.
  EXPECT_TRUE(Filled(skin, 12, 73, 28, 161, kPanel));
  EXPECT_TRUE(Filled(skin, 356, 74, 420, 161, kPanel));
  EXPECT_TRUE(Filled(skin, 37, 44, 352, 64, kPanel));
  EXPECT_TRUE(Filled(skin, 42, 68, 346, 80, kPanel));
  std::set<std::pair<int, int>> fuchsia;
  for (int y = 0; y < skin.Height(); ++y)
    for (int x = 0; x < skin.Width(); ++x)
      if (skin.Pixel(x, y) == kFuchsia) fuchsia.insert({x, y});
  EXPECT_EQ(fuchsia, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {425, 0}, {426, 0}, {427, 0},
                                                      {426, 1}, {427, 1}, {427, 2}, {0, 185}, {427, 185}}));
}

TEST(Resources, StopSignIsKeyedOnItsBlackBottomLeftPixel) {
  TBitmap sign;
  Load(sign, kResStopSign);
  EXPECT_EQ(sign.TransparentColor(), clBlack);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(sign.Pixel(x, y), kBlack);
  EXPECT_NE(sign.Pixel(16, 16), kBlack);   // the sign itself is not keyed out
  EXPECT_NE(sign.Pixel(16, 3), kBlack);
}

TEST(Resources, CheckBoxStripUsesTheExactColoursOfEachState) {
  TBitmap strip;
  Load(strip, kResCheckBoxes);
  const TPixel off = Px(0, 64, 128), on = Px(108, 182, 255), silver = Px(192, 192, 192), amber = Px(255, 201, 14);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    bool state = i & 2, hover = i & 1;
    std::set<TPixel> colours;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 58; ++x) colours.insert(strip.Pixel(i * 58 + x, y));
    EXPECT_EQ(colours, (std::set<TPixel>{kToggle, state ? on : off, hover ? amber : silver}));
    EXPECT_EQ(strip.Pixel(i * 58 + 5, 5), state ? on : off);   // the indicator's centre
  }
}

TEST(Resources, ButtonStripsShowTheirHoverPlates) {
  TBitmap close, hide;
  Load(close, kResCloseBtn);
  Load(hide, kResHideBtn);
  const TPixel white = Px(255, 255, 255);
  // The cross and the bar are white on both images; the plates differ.
  EXPECT_EQ(close.Pixel(17, 5), white);
  EXPECT_EQ(close.Pixel(43 + 17, 5), white);
  TPixel normal = close.Pixel(5, 9), hot = close.Pixel(43 + 5, 9);
  EXPECT_GT((hot >> 16) & 0xFF, 150u);   // red
  EXPECT_LT((normal >> 16) & 0xFF, 100u);
  EXPECT_EQ(hide.Pixel(12, 11), white);
  EXPECT_EQ(hide.Pixel(26 + 12, 11), white);
  EXPECT_GT(hide.Pixel(26 + 5, 5) & 0xFF, 150u);   // blue
}

}  // namespace
}  // namespace tv
