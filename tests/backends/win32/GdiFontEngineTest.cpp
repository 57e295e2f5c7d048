#include "backends/win32/GdiFontEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ScreenTextFit.h"
#include "ui/EngineTexts.h"

namespace tv::win {
namespace {

// Rows of the run with any ink in them: first and one past the last.
std::pair<int, int> InkRows(const TGlyphRun& run) {
  int first = run.Height, last = -1;
  for (int y = 0; y < run.Height; ++y)
    for (int x = 0; x < run.Width; ++x)
      if (run.Coverage[size_t(y * run.Width + x)] > 127) {
        first = std::min(first, y);
        last = std::max(last, y);
      }
  return {first, last + 1};
}

TEST(GdiFontEngine, TheCharacterHeightIsTheRequestedPixelHeight) {
  TGdiFontEngine fonts;
  TFontSpec spec;   // the window's font: 11 pixels
  EXPECT_EQ(fonts.CharacterHeight(spec), 11);
  EXPECT_GE(fonts.TextHeight(spec), 11) << "the cell includes the internal leading";
  EXPECT_LE(fonts.TextHeight(spec), 16);
  // A face with fixed sizes may snap other heights to its nearest size, but never far
  // and never out of order.
  int previous = 11;
  for (int height : {16, 22, 33}) {
    SCOPED_TRACE(height);
    spec.Height = height;
    const int got = fonts.CharacterHeight(spec);
    EXPECT_NEAR(got, height, 2);
    EXPECT_GT(got, previous);
    previous = got;
  }
}

TEST(GdiFontEngine, RenderGivesCoverageOfTheMeasuredSize) {
  TGdiFontEngine fonts;
  const TFontSpec spec;   // "MS Sans Serif", 11 pixels
  const TGlyphRun run = fonts.Render(spec, "2 sec");
  ASSERT_EQ(run.Width, fonts.TextWidth(spec, "2 sec"));
  ASSERT_EQ(run.Height, fonts.TextHeight(spec));
  ASSERT_EQ(run.Coverage.size(), size_t(run.Width) * size_t(run.Height));
  EXPECT_GT(run.Width, 10);

  const auto [top, bottom] = InkRows(run);
  ASSERT_LT(top, bottom) << "no ink at all";
  // Digits and lower case stand between the top of the cell and its descent.
  EXPECT_GE(bottom - top, 5);
  EXPECT_LE(bottom - top, spec.Height);
  // The blank between the words leaves an empty column somewhere in the middle.
  bool emptyColumn = false;
  for (int x = 2; x < run.Width - 2 && !emptyColumn; ++x) {
    bool ink = false;
    for (int y = 0; y < run.Height; ++y) ink |= run.Coverage[size_t(y * run.Width + x)] != 0;
    emptyColumn = !ink;
  }
  EXPECT_TRUE(emptyColumn);

  EXPECT_GT(fonts.TextWidth(spec, "0 sec 0 sec"), run.Width);
  EXPECT_EQ(fonts.TextWidth(spec, ""), 0);
  EXPECT_EQ(fonts.Render(spec, "").Width, 0);
}

TEST(GdiFontEngine, UnderlineAddsInkBelowTheLetters) {
  TGdiFontEngine fonts;
  TFontSpec plain;
  TFontSpec underlined;
  underlined.Underline = true;
  const char* text = "www.example";
  const auto a = fonts.Render(plain, text);
  const auto b = fonts.Render(underlined, text);
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  // The underline is one or more rows lit across most of the run that the plain text
  // leaves dark.
  int best = 0;
  for (int y = 0; y < b.Height; ++y) {
    int added = 0;
    for (int x = 0; x < b.Width; ++x) {
      const size_t i = size_t(y * b.Width + x);
      added += b.Coverage[i] > 127 && a.Coverage[i] <= 127;
    }
    best = std::max(best, added);
  }
  EXPECT_GT(best, b.Width * 3 / 4);
  EXPECT_GE(InkRows(b).second, InkRows(a).second - 3) << "near the bottom of the letters";
}

TEST(GdiFontEngine, TextIsUtf8) {
  TGdiFontEngine fonts;
  const TFontSpec spec;
  // "ä" is one character: as wide as the same word with "a", not as two bytes' worth.
  const int umlaut = fonts.TextWidth(spec, "B\xC3\xA4r");
  EXPECT_GT(umlaut, 0);
  EXPECT_LE(umlaut, fonts.TextWidth(spec, "Bar") + 2);
}

// The device texts in the window's GDI font: "Windows sound system is not configured or
// disabled." is wider than the room at its place: it moves left inside the frame, or breaks
// beside the stop sign.
TEST(GdiFontEngine, DeviceTextsStayInsideTheOscilloscope) {
  TGdiFontEngine fonts;
  for (std::string_view text : {texts::kNoSoundSystem, texts::kNoMicrophone})
    {
    tv::testing::ExpectDeviceTextFits(fonts, text, false);
    tv::testing::ExpectDeviceTextFits(fonts, text, true);
  }
}

}  // namespace
}  // namespace tv::win
