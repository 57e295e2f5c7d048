#pragma once
// The oscilloscope's error panel drawn with a platform's real font: each text must stay
// inside the green frame, a text that fits must stay at its place, one too wide must move
// left (or break), and every word must be drawn; with the stop sign shown, no text may
// start left of it. Shared by the font-engine tests of the
// backends, which pass their engine and their platform's texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"
#include "toolkit/FontEngine.h"
#include "ui/Oscilloscope.h"

namespace tv::testing {

// Pixels of the white error text (blended on black or on the green grid); the lime caption
// and the grid have no red.
inline bool IsErrorInk(TPixel p) { return ((p >> 16) & 0xFF) > 80 && (p & 0xFF) > 80; }

inline void ExpectDeviceTextFits(IFontEngine& fonts, std::string_view text, bool withSign) {
  SetDefaultFontEngine(&fonts);
  // An empty 32 x 32 sign (its keyed black draws nothing): only its presence matters here.
  TBitmap sign(32, 32);
  sign.Transparent = true;
  TBitmap picture(kScreenWidth, kScreenHeight);
  DrawScreenPicture(picture.Canvas(), kScreenWidth, kScreenHeight,
                    TScreenInputs{1000, true, text, withSign ? &sign : nullptr, nullptr});
  const TFontSpec font;
  const auto measure = [&](std::string_view t) { return fonts.TextWidth(font, t); };
  const int width = measure(text);
  const int room = kScreenWidth - kScreenInsideRight - kDeviceErrorAt.X;
  const int clear = ScreenTextClearLeft(withSign);
  const auto lines = FitScreenText(text, kDeviceErrorAt, kScreenWidth, 2, fonts.TextHeight(font),
                                   measure, clear);
  SetDefaultFontEngine(nullptr);
  ::testing::Message trace;
  trace << '"' << text << "\", " << width << " pixels wide, " << room << " at its place"
        << (withSign ? ", stop sign shown" : "");
  SCOPED_TRACE(trace);

  ASSERT_FALSE(lines.empty());
  if (width <= room) {
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].At.X, kDeviceErrorAt.X) << "a text that fits stays at its place";
  } else if (withSign) {
    EXPECT_EQ(lines.size(), 2u) << "a text too wide breaks beside the sign";
    for (const TScreenTextLine& line : lines) EXPECT_GE(line.At.X, clear) << "over the sign";
  } else {
    EXPECT_LT(lines[0].At.X, kDeviceErrorAt.X) << "a text too wide moves left";
  }
  std::string joined;
  for (const TScreenTextLine& line : lines) {
    EXPECT_GE(line.At.X, kScreenInsideLeft);
    EXPECT_LE(line.At.X + measure(line.Text), kScreenWidth - kScreenInsideRight);
    if (!joined.empty()) joined.push_back(' ');
    joined.append(line.Text);
  }
  EXPECT_EQ(joined, text) << "every word is drawn";

  // On the picture: no ink of the text on or beyond the frame's edges, ink on every line.
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x : {0, 1, 2, kScreenWidth - 3, kScreenWidth - 2, kScreenWidth - 1})
      EXPECT_FALSE(IsErrorInk(picture.Pixel(x, y))) << "text ink at " << x << "," << y;
  for (const TScreenTextLine& line : lines) {
    int ink = 0;
    for (int y = line.At.Y; y < line.At.Y + fonts.TextHeight(font); ++y)
      for (int x = line.At.X; x < line.At.X + measure(line.Text); ++x)
        ink += IsErrorInk(picture.Pixel(x, y));
    EXPECT_GT(ink, 0) << "line \"" << line.Text << "\"";
  }
}

}  // namespace tv::testing
