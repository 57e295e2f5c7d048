// The oscilloscope's arithmetic and picture, checked on a bare bitmap with the headless
// font: only what any font gives is pinned (colours, frame, grid, trace points, the
// caption's numbers and its place from the measured width, the error panel's places).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "backends/headless/HeadlessFont.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"
#include "ui/Oscilloscope.h"

namespace tv {
namespace {

constexpr int W = kScreenWidth;
constexpr int H = kScreenHeight;

constexpr TPixel Px(TColor c) {
  return (TPixel(GetRValue(c)) << 16) | (TPixel(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr TPixel kBlack = Px(kScreenBackground);
constexpr TPixel kGreen = Px(kScreenGrid);
constexpr TPixel kLime = Px(kScreenCaption);
constexpr TPixel kWhite = Px(kScreenErrorText);
constexpr TPixel kYellow = Px(kScreenTrace);

std::vector<TPoint> Trace(const std::vector<int16_t>& samples) {
  std::vector<TPoint> pts(samples.size(), TPoint{-1, -1});
  FillTracePoints(pts.data(), samples.data(), int32_t(samples.size()), W, H);
  return pts;
}

TEST(OscilloscopeTrace, SampleValuesGiveRows) {
  struct Case {
    int16_t sample;
    int32_t y;
  };
  // Silence sits on 38 (38.5 rounds to even); positive samples go up.
  const Case cases[] = {{0, 38},      {1, 38},       {-1, 39},      {16384, 19},
                        {-16384, 58}, {32767, 0},    {-32768, 77}};
  for (const Case& c : cases) {
    const auto pts = Trace(std::vector<int16_t>(100, c.sample));
    for (const TPoint& p : pts) ASSERT_EQ(p.Y, c.y) << "sample " << c.sample;
  }
}

TEST(OscilloscopeTrace, ColumnsOf64SampleBlockRoundHalvesToEven) {
  const auto pts = Trace(std::vector<int16_t>(64, 0));
  const int32_t first[] = {2, 7, 11, 16, 21, 25, 30, 35, 40};
  for (size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(pts[i].X, first[i]) << i;
  EXPECT_EQ(pts[8].X, 40);    // 37.5 -> 38
  EXPECT_EQ(pts[24].X, 114);  // 112.5 -> 112
  EXPECT_EQ(pts[63].X, 297);
}

TEST(OscilloscopeTrace, LastColumnDependsOnSinglePrecisionScale) {
  // 300 / 1000 stored as a float lies slightly above 0.3, so point 999 reaches 302.
  EXPECT_EQ(Trace(std::vector<int16_t>(1000, 0)).back().X, 302);
  for (int32_t n : {10, 64, 600, 1000, 8800, 88000}) {
    const auto pts = Trace(std::vector<int16_t>(size_t(n), 0));
    EXPECT_EQ(pts.front().X, 2) << n;
    EXPECT_LE(pts.back().X, W - 2) << n;
    if (n >= 600) {
      EXPECT_EQ(pts.back().X, W - 2) << n;
    }
  }
}

// The points as they were computed first, in 80-bit extended precision with lrint.
TPoint ExtendedPoint(int32_t i, int16_t sample, int32_t count, int width, int height) {
  const float xs = static_cast<float>(static_cast<long double>(width - 4) / count);
  const float ys = static_cast<float>(static_cast<long double>(height) / 65536);
  const long double x = static_cast<long double>(i) * xs;
  const long double y = static_cast<long double>(height) / 2 - static_cast<long double>(sample) * ys;
  return TPoint{static_cast<int32_t>(std::lrint(x)) + 2, static_cast<int32_t>(std::lrint(y))};
}

// Every sample value at several picture heights, and every column at the block sizes a
// start allows and a few in between, against the extended-precision points.
TEST(OscilloscopeTrace, PointsAreThoseOfTheExtendedPrecisionArithmetic) {
  std::vector<int16_t> every(65536);
  for (size_t k = 0; k < every.size(); ++k) every[k] = static_cast<int16_t>(int32_t(k) - 32768);
  for (const int height : {H, 2 * H, 3 * H, 1, 2, 150, 1000, 4321}) {
    const int32_t count = static_cast<int32_t>(every.size());
    std::vector<TPoint> pts(every.size());
    FillTracePoints(pts.data(), every.data(), count, W, height);
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(pts[size_t(i)], ExtendedPoint(i, every[size_t(i)], count, W, height))
          << "height " << height << " sample " << every[size_t(i)];
  }
  for (const int32_t count : {1, 7, 10, 64, 70, 600, 999, 1000, 2500, 8800, 44100, 88000}) {
    for (const int width : {W, 2 * W, 5, 1000}) {
      const std::vector<int16_t> silent(size_t(count), 0);
      std::vector<TPoint> pts(static_cast<size_t>(count));
      FillTracePoints(pts.data(), silent.data(), count, width, H);
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(pts[size_t(i)], ExtendedPoint(i, 0, count, width, H))
            << "count " << count << " width " << width << " point " << i;
    }
  }
}

TEST(OscilloscopeTrace, NullArrayWritesNothing) {
  const std::vector<int16_t> samples(64, 1000);
  FillTracePoints(nullptr, samples.data(), 64, W, H);  // must not touch memory
  std::vector<TPoint> untouched(4, TPoint{-7, -7});
  FillTracePoints(untouched.data(), samples.data(), 0, W, H);
  EXPECT_EQ(untouched[0], (TPoint{-7, -7}));
}

TEST(OscilloscopeCaption, DelayInRoundedMilliseconds) {
  struct Case {
    int32_t samples;
    const char* text;
  };
  const Case cases[] = {{10, "Sound delay : 0 ms"},
                        {64, "Sound delay : 3 ms"},
                        {100, "Sound delay : 5 ms"},
                        {1000, "Sound delay : 45 ms"},
                        {88000, "Sound delay : 3991 ms"}};
  for (const Case& c : cases) EXPECT_EQ(DelayCaption(c.samples), c.text);
}

class OscilloscopePicture : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaultFontEngine(&font); }
  void TearDown() override { SetDefaultFontEngine(nullptr); }

  void Draw(const TScreenInputs& in) {
    // Leftovers of an earlier picture must not survive.
    bmp.Canvas().Brush.Color = clFuchsia;
    bmp.Canvas().FillRect(TRect{0, 0, W, H});
    DrawScreenPicture(bmp.Canvas(), W, H, in);
  }
  TPixel At(int x, int y) const { return bmp.Pixel(x, y); }
  // Pixels of colour `c` inside and outside `r`.
  std::pair<int, int> CountIn(const TRect& r, TPixel c) const {
    int in = 0, out = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (At(x, y) == c) ++(PtInRect(r, {x, y}) ? in : out);
    return {in, out};
  }

  THeadlessFont font;
  TBitmap bmp{W, H};
};

TEST_F(OscilloscopePicture, FrameAndGrid) {
  Draw(TScreenInputs{1000, true, {}, nullptr, nullptr});
  // Frame on x = 2 and W - 3, y = 2 and H - 3; nothing outside it but the background.
  for (TPoint p : {TPoint{2, 2}, TPoint{W - 3, 2}, TPoint{2, H - 3}, TPoint{W - 3, H - 3},
                   TPoint{150, 2}, TPoint{150, H - 3}, TPoint{2, 30}, TPoint{W - 3, 30}})
    EXPECT_EQ(At(p.X, p.Y), kGreen) << p.X << "," << p.Y;
  for (TPoint p : {TPoint{0, 0}, TPoint{1, 1}, TPoint{W - 2, 2}, TPoint{W - 1, H - 1},
                   TPoint{2, H - 2}, TPoint{3, 3}, TPoint{W - 4, H - 4}})
    EXPECT_EQ(At(p.X, p.Y), kBlack) << p.X << "," << p.Y;
  // Horizontal lines at 19, 38, 57 up to x = W - 3; vertical at multiples of 38 to y = H - 3.
  for (int y : {19, 38, 57}) {
    EXPECT_EQ(At(3, y), kGreen) << y;
    EXPECT_EQ(At(W - 4, y), kGreen) << y;
    EXPECT_EQ(At(W - 2, y), kBlack) << y;
    EXPECT_EQ(At(40, y - 1), kBlack) << y;
  }
  for (int x : {38, 76, 114, 152, 190, 228, 266}) {
    EXPECT_EQ(At(x, 3), kGreen) << x;
    EXPECT_EQ(At(x, 50), kGreen) << x;
    EXPECT_EQ(At(x, H - 2), kBlack) << x;
    EXPECT_EQ(At(x + 1, 10), kBlack) << x;
  }
  EXPECT_EQ(At(W / 8 * 8, 10), kBlack);  // no eighth line at 304
}

TEST_F(OscilloscopePicture, CaptionEndsFourPixelsBeforeTheRightEdge) {
  for (int32_t samples : {10, 1000, 88000}) {
    Draw(TScreenInputs{samples, true, {}, nullptr, nullptr});
    const std::string text = DelayCaption(samples);
    const int width = bmp.Canvas().TextWidth(text);
    ASSERT_GT(width, 0);
    const TRect box{W - width - 4, H - 18, W - 4, H};
    const auto [in, out] = CountIn(box, kLime);
    EXPECT_GT(in, 0) << samples;
    EXPECT_EQ(out, 0) << samples;
  }
}

TEST_F(OscilloscopePicture, ErrorPanelWithStopSign) {
  // A 32 x 32 sign: black (its transparent colour, keyed on the bottom-left pixel) with a
  // red square in the middle.
  TBitmap sign(32, 32);
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) sign.SetPixel(x, y, 0xFF0000);
  sign.Transparent = true;
  const std::string err = "Microphone is not found.";
  Draw(TScreenInputs{1000, true, err, &sign, nullptr});

  EXPECT_EQ(At(42 + 8, 22 + 8), 0xFF0000u);
  EXPECT_EQ(At(42 + 23, 22 + 23), 0xFF0000u);
  // The sign's black leaves the grid line at y = 38 showing through it.
  EXPECT_EQ(At(42 + 2, 38), kGreen);

  const int w1 = bmp.Canvas().TextWidth(std::string(kCantStartText));
  const int w2 = bmp.Canvas().TextWidth(err);
  const int h = bmp.Canvas().TextHeight("X");
  auto [in1, out1] = CountIn(TRect{80, 22, 80 + w1, 22 + h}, kWhite);
  auto [in2, out2] = CountIn(TRect{80, 41, 80 + w2, 41 + h}, kWhite);
  EXPECT_GT(in1, 0);
  EXPECT_GT(in2, 0);
  EXPECT_EQ(in1 + out1, in1 + in2);  // every white pixel lies in one of the two boxes

  Draw(TScreenInputs{1000, true, {}, &sign, nullptr});
  EXPECT_EQ(CountIn(TRect{0, 0, W, H}, kWhite).first, 0);
  EXPECT_EQ(At(42 + 8, 22 + 8), kBlack);
}

TEST_F(OscilloscopePicture, TraceOnlyWhileDelivering) {
  std::vector<int16_t> samples(64, 0);
  samples[10] = 16384;
  const auto pts = Trace(samples);
  Draw(TScreenInputs{64, false, {}, nullptr, pts.data()});
  EXPECT_EQ(At(2, 38), kYellow);
  EXPECT_EQ(At(pts[10].X, 19), kYellow);
  EXPECT_EQ(At(pts[20].X, 38), kYellow);
  EXPECT_EQ(At(pts[62].X, 38), kYellow);
  EXPECT_EQ(At(297, 38), kGreen);  // the polyline leaves out its last point, 297
  EXPECT_EQ(At(1, 38), kBlack);

  // The same block once the engine has stopped: no trace at all.
  Draw(TScreenInputs{64, true, {}, nullptr, pts.data()});
  EXPECT_EQ(CountIn(TRect{0, 0, W, H}, kYellow).first, 0);
  // Delivering but without an array: nothing to draw, and no failure.
  Draw(TScreenInputs{64, false, {}, nullptr, nullptr});
  EXPECT_EQ(CountIn(TRect{0, 0, W, H}, kYellow).first, 0);
}


struct FitCase {
  const char* what;
  std::string text;
  int maxLines;
  std::vector<TScreenTextLine> want;
};

void ExpectLines(const std::vector<TScreenTextLine>& got,
                 const std::vector<TScreenTextLine>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].At.X, want[i].At.X) << what << ", line " << i;
    EXPECT_EQ(got[i].At.Y, want[i].At.Y) << what << ", line " << i;
    EXPECT_EQ(got[i].Text, want[i].Text) << what << ", line " << i;
  }
}

// Texts laid out with the headless font's metrics: 6 pixels a character, lines 13 apart.
// At (80, 41) in the 304-pixel picture 221 pixels (36 characters) fit before the frame's
// inside edge at 301, and 298 (49 characters) between its two inside edges.
TEST(OscilloscopeTextFit, MovesLeftThenBreaksAtASpace) {
  const auto measure = [](std::string_view t) { return 6 * int(t.size()); };
  const std::string a36(36, 'a'), a37(37, 'a'), a49(49, 'a'), a60(60, 'a');
  const std::string w9 = "abcdefghi", w20(20, 'b'), w45(45, 'c'), w55(55, 'd');
  const std::string six = w9 + " " + w9 + " " + w9 + " " + w9 + " " + w9 + " " + w9;
  const std::string two = w20 + " " + w20 + " " + w45;
  const std::string wide = w55 + " end";
  const FitCase cases[] = {
      {"fits: stays", "Microphone is not found.", 2, {{{80, 41}, "Microphone is not found."}}},
      {"fits exactly: stays", a36, 2, {{{80, 41}, a36}}},
      {"one pixel too wide: one to the left", a37, 2, {{{79, 41}, a37}}},
      {"as wide as the inside: at its left", a49, 2, {{{7, 41}, a49}}},
      {"one line only: moved, never left of the inside", a60, 1, {{{3, 41}, a60}}},
      {"no space: one line, cut", a60, 2, {{{3, 41}, a60}}},
      {"breaks after the last word that fits at its place", six, 2,
       {{{80, 41}, std::string_view(six).substr(0, 29)},
        {{80, 54}, std::string_view(six).substr(30)}}},
      {"the rest would not fit: breaks where the first line fits inside", two, 2,
       {{{301 - 246, 41}, std::string_view(two).substr(0, 41)}, {{301 - 270, 54}, w45}}},
      {"a first word wider than the inside: cut, the rest below at its place", wide, 2,
       {{{3, 41}, w55}, {{80, 54}, "end"}}},
  };
  for (const FitCase& c : cases) {
    const auto got = FitScreenText(c.text, kDeviceErrorAt, W, c.maxLines, 13, measure);
    ExpectLines(got, c.want, c.what);
  }
}

// With the stop sign shown the texts keep clear of it: a text too wide for its place breaks
// there instead of moving over the sign, and only a line that cannot fit right of the sign
// takes the whole inside of the frame.
TEST(OscilloscopeTextFit, KeepsClearOfTheStopSign) {
  const auto measure = [](std::string_view t) { return 6 * int(t.size()); };
  const int clear = ScreenTextClearLeft(true);
  EXPECT_EQ(clear, 80);
  EXPECT_GE(clear, kStopSignAt.X + 32);  // right of the 32-pixel sign
  EXPECT_EQ(ScreenTextClearLeft(false), kScreenInsideLeft);
  const std::string a37(37, 'a'), a49(49, 'a'), w20(20, 'b'), w30(30, 'c');
  const std::string sound = "Sound system is not configured or disabled.";  // 43 characters
  const FitCase cases[] = {
      {"fits: stays", "Microphone is not found.", 2, {{{80, 41}, "Microphone is not found."}}},
      {"too wide: breaks at its place", sound, 2,
       {{{80, 41}, std::string_view(sound).substr(0, 33)},
        {{80, 54}, std::string_view(sound).substr(34)}}},
      {"two words that each fit: both at the place", w30 + " " + w20, 2,
       {{{80, 41}, w30}, {{80, 54}, w20}}},
      {"no space: moves over the sign only as it must", a37, 2, {{{79, 41}, a37}}},
      {"one line only: the same", a49, 1, {{{7, 41}, a49}}},
  };
  for (const FitCase& c : cases) {
    const auto got = FitScreenText(c.text, kDeviceErrorAt, W, c.maxLines, 13, measure, clear);
    ExpectLines(got, c.want, c.what);
  }
}

TEST_F(OscilloscopePicture, LongDeviceTextBreaksInsideTheFrame) {
  // 59 characters, 354 pixels: "Sound system is not configured or" (33) at the text's place
  // and the rest (25) below it, also at its place.
  const std::string err = "Sound system is not configured or disabled on this machine.";
  Draw(TScreenInputs{1000, true, err, nullptr, nullptr});
  const int h = bmp.Canvas().TextHeight("X");
  const int w0 = bmp.Canvas().TextWidth(std::string(kCantStartText));
  const TRect boxes[3] = {{80, 22, 80 + w0, 22 + h}, {80, 41, 80 + 6 * 33, 41 + h},
                          {80, 41 + h, 80 + 6 * 25, 41 + 2 * h}};
  int inBoxes = 0;
  for (const TRect& r : boxes) {
    const int n = CountIn(r, kWhite).first;
    EXPECT_GT(n, 0) << r.Left << "," << r.Top;
    inBoxes += n;
  }
  EXPECT_EQ(CountIn(TRect{0, 0, W, H}, kWhite).first, inBoxes);  // nothing white elsewhere
}

}  // namespace
}  // namespace tv
