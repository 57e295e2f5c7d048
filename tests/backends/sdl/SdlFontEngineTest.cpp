// The font engine with the real font of this machine (fontconfig's match for the form's
// font, a sans face such as DejaVu Sans).
#include "backends/sdl/SdlFontEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ScreenTextFit.h"
#include "ui/EngineTexts.h"

namespace tv {
namespace {

// Rows of a run holding any ink, as [first, last].
std::pair<int, int> InkRows(const TGlyphRun& run) {
  int first = -1, last = -1;
  for (int y = 0; y < run.Height; ++y)
    for (int x = 0; x < run.Width; ++x)
      if (run.Coverage[static_cast<size_t>(y) * run.Width + x] > 64) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

class SdlFontEngineTest : public ::testing::Test {
 protected:
  TSdlFontEngine Fonts;
  TFontSpec Font;   // "MS Sans Serif", 11 pixels
};

TEST_F(SdlFontEngineTest, TheFormFontFallsBackToAnInstalledSansFace) {
  const std::string file = Fonts.FaceFile(Font.Name);
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find(".ttf"), std::string::npos) << file;
}

TEST_F(SdlFontEngineTest, CharacterHeightIsElevenPixels) {
  // An 11-pixel character height puts a capital at about 0.7 em, 7 to 9 pixels, and the
  // whole cell (ascent + descent) a few pixels above 11. A face opened at 96 dpi or by
  // cell height would miss one of the two.
  const TGlyphRun h = Fonts.Render(Font, "H");
  const auto [top, bottom] = InkRows(h);
  ASSERT_GE(top, 0);
  EXPECT_GE(bottom - top + 1, 7);
  EXPECT_LE(bottom - top + 1, 9);
  const int cell = Fonts.TextHeight(Font);
  EXPECT_GE(cell, 12);
  EXPECT_LE(cell, 15);
  EXPECT_EQ(h.Height, cell);
  // Descenders stay inside the cell.
  const auto [gTop, gBottom] = InkRows(Fonts.Render(Font, "gjpq"));
  EXPECT_GT(gBottom, bottom);
  EXPECT_LT(gBottom, cell);
  (void)gTop;

  TFontSpec big = Font;
  big.Height = 22;
  const auto [bigTop, bigBottom] = InkRows(Fonts.Render(big, "H"));
  EXPECT_NEAR(bigBottom - bigTop + 1, 2 * (bottom - top + 1), 2);
}

TEST_F(SdlFontEngineTest, WidthsMatchWhatIsDrawn) {
  for (const char* text : {"0 sec", "2 sec", "Microphone is not found.", "\xC3\x84rger \xE2\x82\xAC"}) {
    const TGlyphRun run = Fonts.Render(Font, text);
    EXPECT_EQ(Fonts.TextWidth(Font, text), run.Width) << text;
    ASSERT_EQ(run.Coverage.size(), static_cast<size_t>(run.Width) * run.Height) << text;
    EXPECT_GT(*std::max_element(run.Coverage.begin(), run.Coverage.end()), 200) << text;
  }
  EXPECT_LT(Fonts.TextWidth(Font, "iiii"), Fonts.TextWidth(Font, "WWWW"));
  const int one = Fonts.TextWidth(Font, "0 sec");
  EXPECT_GT(one, 15);
  EXPECT_LT(one, 40);
  EXPECT_EQ(Fonts.TextWidth(Font, ""), 0);
  const TGlyphRun empty = Fonts.Render(Font, "");
  EXPECT_EQ(empty.Width, 0);
  EXPECT_TRUE(empty.Coverage.empty());
}

TEST_F(SdlFontEngineTest, KeptTextsGiveWhatDrawingThemAfreshGives) {
  // Texts drawn again come from the engine's store; whatever else was drawn meanwhile, a
  // text gives the same run and width as when it was first drawn.
  const char* caption = "Sound delay : 45 ms";
  const TGlyphRun first = Fonts.Render(Font, caption);
  const int width = Fonts.TextWidth(Font, caption);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string other = "Sound delay : " + std::to_string(i) + " ms";
      const TGlyphRun run = Fonts.Render(Font, other);
      EXPECT_EQ(Fonts.TextWidth(Font, other), run.Width) << other;
      if (i % 7 == 0) {
        const TGlyphRun again = Fonts.Render(Font, caption);
        EXPECT_EQ(again.Width, first.Width);
        EXPECT_EQ(again.Coverage, first.Coverage);
      }
    }
    const TGlyphRun late = Fonts.Render(Font, caption);
    EXPECT_EQ(late.Coverage, first.Coverage);
    EXPECT_EQ(Fonts.TextWidth(Font, caption), width);
  }
  TFontSpec big = Font;
  big.Height = 22;
  EXPECT_GT(Fonts.Render(big, caption).Width, first.Width);
}

TEST_F(SdlFontEngineTest, UnderlineDrawsBelowTheBaseline) {
  TFontSpec underlined = Font;
  underlined.Underline = true;
  const TGlyphRun plain = Fonts.Render(Font, "www");
  const TGlyphRun line = Fonts.Render(underlined, "www");
  ASSERT_EQ(plain.Width, line.Width);
  ASSERT_EQ(plain.Height, line.Height);
  const auto [pTop, pBottom] = InkRows(plain);
  const auto [lTop, lBottom] = InkRows(line);
  EXPECT_EQ(pTop, lTop);
  EXPECT_GT(lBottom, pBottom);
  // The underline runs the whole width.
  int inked = 0;
  for (int x = 0; x < line.Width; ++x)
    inked += line.Coverage[static_cast<size_t>(lBottom) * line.Width + x] > 64;
  EXPECT_GE(inked, line.Width - 2);
}

// The device texts in this font: "Sound system is not configured or disabled." is wider
// than the room at its place: it moves left inside the frame, or breaks beside the stop sign.
TEST_F(SdlFontEngineTest, DeviceTextsStayInsideTheOscilloscope) {
  for (std::string_view text : {texts::kNoSoundSystem, texts::kNoMicrophone})
    {
    testing::ExpectDeviceTextFits(Fonts, text, false);
    testing::ExpectDeviceTextFits(Fonts, text, true);
  }
}

}  // namespace
}  // namespace tv
