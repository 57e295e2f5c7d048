/*
 * Draws on small in-memory bitmaps through TCanvas and then reads the pixels back, so that
 * clipping, edges and colours are checked as exact pixel sets. Most tests share a 40 by 30 bitmap
 * and its own canvas from the fixture, and build further bitmaps where a blank target or another
 * clip is needed. New bitmaps are expected to be black, so a drawn shape can be found by its
 * colour. Line and copy drawing is also compared with slow pixel-by-pixel models written here,
 * over several clip regions. The last test covers the mapping between colours and pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "backends/headless/HeadlessFont.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"

namespace tv {
namespace {

// TPixel values are written as red, green, blue from the high byte down. kGreen is the half-bright
// 0x008000 because that is what clGreen must turn into.
constexpr TPixel kBlack = 0x000000;
constexpr TPixel kWhite = 0xFFFFFF;
constexpr TPixel kGreen = 0x008000;

// Scans row by row, so the points come out ordered by Y and then X. The size of the result doubles
// as a count of the pixels of that colour.
std::vector<TPoint> PixelsOf(const TBitmap& bm, TPixel p) {
  std::vector<TPoint> out;
  for (int y = 0; y < bm.Height(); ++y)
    for (int x = 0; x < bm.Width(); ++x)
      if (bm.Pixel(x, y) == p) out.push_back({x, y});
  return out;
}

// An empty list passes, so callers also check the number of points or that there are some.
bool AllInside(const std::vector<TPoint>& pts, const TRect& r) {
  for (TPoint p : pts)
    if (!PtInRect(r, p)) return false;
  return true;
}

// Installs the headless font engine around each test, so that text has known metrics and needs no
// display.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaultFontEngine(&font); }
  // TearDown runs before the members are destroyed, so the default engine is cleared while `font`
  // still exists.
  void TearDown() override { SetDefaultFontEngine(nullptr); }
  THeadlessFont font;
  TBitmap bm{40, 30};
  // Bound to the bitmap above, so it must stay declared after `bm`: members are initialised in
  // declaration order.
  TCanvas& c = bm.Canvas();
};

TEST_F(CanvasTest, FillRectCoversHalfOpenRectangleAndClearBrushNothing) {
  c.Brush.Color = clWhite;
  c.FillRect(Rect(2, 3, 6, 8));
  // Columns 2 to 5 and rows 3 to 7 are filled, 4 by 5 pixels. (5, 7) is the last pixel inside,
  // while column 6 and row 8 stay black.
  const auto white = PixelsOf(bm, kWhite);
  EXPECT_EQ(white.size(), 4u * 5u);
  EXPECT_TRUE(AllInside(white, Rect(2, 3, 6, 8)));
  EXPECT_EQ(bm.Pixel(5, 7), kWhite);
  EXPECT_EQ(bm.Pixel(6, 3), kBlack);
  EXPECT_EQ(bm.Pixel(2, 8), kBlack);

  // The brush has a colour as well as the clear style, so any green pixel afterwards would mean
  // the style was ignored.
  c.Brush = TBrush{clGreen, bsClear};
  c.FillRect(Rect(0, 0, 40, 30));
  EXPECT_TRUE(PixelsOf(bm, kGreen).empty());
}

TEST_F(CanvasTest, RectangleOutlineExclusiveRightBottomAndBrushInside) {
  c.Pen.Color = clGreen;
  c.Brush.Style = bsClear;
  c.Rectangle(2, 2, 10, 8);
  // The outline spans 8 columns and 6 rows. Two full rows give 16 pixels, and the two sides add
  // only 4 each, as their corners are already counted.
  const auto green = PixelsOf(bm, kGreen);
  // Columns 2 and 9, rows 2 and 7.
  EXPECT_EQ(green.size(), 2u * 8u + 2u * 4u);
  for (TPoint p : green) EXPECT_TRUE(p.X == 2 || p.X == 9 || p.Y == 2 || p.Y == 7) << p.X << "," << p.Y;
  EXPECT_EQ(bm.Pixel(9, 7), kGreen);
  EXPECT_EQ(bm.Pixel(10, 8), kBlack);
  EXPECT_EQ(bm.Pixel(5, 5), kBlack);   // the clear brush leaves the inside

  c.Brush = TBrush{clWhite, bsSolid};
  // The outer size is 6 by 5, so the one-pixel pen frame leaves a white inside of 4 by 3, from
  // (21, 11) to (24, 13).
  c.Rectangle(Rect(20, 10, 26, 15));
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 4u * 3u);
  EXPECT_TRUE(AllInside(PixelsOf(bm, kWhite), Rect(21, 11, 25, 14)));
}

TEST_F(CanvasTest, LinesAndPolylineLeaveOutTheirLastPoint) {
  struct Case {
    TPoint From, To;
    std::vector<TPoint> Expected;
  };
  // Lines are given in both directions because the point left out is the one drawn towards, not
  // the one with the larger coordinate. A line to its own start draws nothing.
  const std::vector<Case> cases = {
      {{2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {{6, 5}, {2, 5}, {{6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {{4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
      {{4, 4}, {4, 1}, {{4, 4}, {4, 3}, {4, 2}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{3, 3}, {3, 3}, {}},
  };
  for (const Case& k : cases) {
    TBitmap b(10, 10);
    TCanvas& cc = b.Canvas();
    cc.Pen.Color = clWhite;
    cc.MoveTo(k.From.X, k.From.Y);
    cc.LineTo(k.To.X, k.To.Y);
    auto got = PixelsOf(b, kWhite);
    auto want = k.Expected;
    // Expected lists points in drawing order, such as X from 6 down to 3, while PixelsOf returns
    // them by row. Sorting both compares which pixels are set and not their order.
    auto order = [](TPoint a, TPoint b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(got, want) << "from " << k.From.X << "," << k.From.Y << " to " << k.To.X << "," << k.To.Y;
    // The pen moves to the end point even though that pixel is not drawn, so a following LineTo
    // starts by drawing it.
    EXPECT_EQ(cc.PenPos(), k.To);
  }

  // The joints are drawn (by the following segment); the final point is not.
  const TPoint pts[] = {{2, 2}, {8, 2}, {8, 9}};
  c.Pen.Color = clWhite;
  c.Polyline(pts, 3);
  // The first segment gives columns 2 to 7 of row 2, and the second gives rows 2 to 8 of column 8,
  // including the joint.
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 6u + 7u);
  EXPECT_EQ(bm.Pixel(8, 2), kWhite);
  EXPECT_EQ(bm.Pixel(8, 8), kWhite);
  EXPECT_EQ(bm.Pixel(8, 9), kBlack);
}

TEST_F(CanvasTest, DiagonalLineStepsOnePixelPerMajorStep) {
  c.Pen.Color = clWhite;
  c.MoveTo(1, 1);
  c.LineTo(21, 6);
  const auto white = PixelsOf(bm, kWhite);
  ASSERT_EQ(white.size(), 20u);
  // The bound further down is the half-pixel limit multiplied by 40 to stay in integers. At x = 3
  // the ideal line lies 0.5 below row 1, so rows 1 and 2 both pass. The hit count then demands
  // exactly one pixel per column.
  for (int x = 1; x < 21; ++x) {
    int hits = 0;
    for (TPoint p : white)
      if (p.X == x) {
        ++hits;
        // Within half a pixel of the ideal line.
        EXPECT_LE(std::abs(2 * (p.Y - 1) * 20 - 2 * (x - 1) * 5), 20) << x;
      }
    EXPECT_EQ(hits, 1) << x;
  }
}

TEST_F(CanvasTest, LinesFarOutsideDrawTheirVisiblePartOnly) {
  c.Pen.Color = clWhite;
  // The ends are 4,000,000,000 apart, more than a 32-bit int can hold, so differences of
  // coordinates need a wider type in the line code.
  c.MoveTo(-2000000000, 12);
  c.LineTo(2000000000, 12);
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 40u);
  c.MoveTo(20, 2000000000);
  c.LineTo(20, -2000000000);
  // The vertical line covers 30 rows, but its pixel at (20, 12) is already white from the
  // horizontal one, hence 29 new pixels.
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 40u + 29u);

  // Diagonals from inside to far away and from far away to inside.
  TBitmap b(40, 30);
  TCanvas& cc = b.Canvas();
  cc.Pen.Color = clWhite;
  cc.MoveTo(5, 5);
  // The slope is exactly one half, so two columns on from (5, 5) the line is at (7, 6). Lost
  // precision in the clipping would show here.
  cc.LineTo(2000000005, 1000000005);
  EXPECT_EQ(b.Pixel(5, 5), kWhite);
  EXPECT_EQ(b.Pixel(7, 6), kWhite);
  EXPECT_EQ(PixelsOf(b, kWhite).size(), 35u);   // one per column from x = 5
  TBitmap d(40, 30);
  TCanvas& cd = d.Canvas();
  cd.Pen.Color = clWhite;
  const TPoint pts[] = {{-2000000000, -1000000000}, {20, 10}};
  cd.Polyline(pts, 2);
  EXPECT_EQ(d.Pixel(20, 10), kBlack);   // the end point stays out
  // Column 19 lies at height 9.5, halfway between two rows, so either is accepted. OR-ing the two
  // pixels gives white if at least one is set.
  EXPECT_EQ(d.Pixel(19, 10) | d.Pixel(19, 9), kWhite);
  EXPECT_EQ(PixelsOf(d, kWhite).size(), 20u);   // columns 0 to 19
}

// A line as the device rules describe it, one pixel at a time through SetPixel (which
// clips to the region), the last point left out: step i along the major axis lies
// i * minor / n off on the minor axis, halves rounded down (Bresenham's steps; a horizontal
// or vertical line is an exact span).
void ReferenceLine(TCanvas& c, TPoint a, TPoint b, TColor color) {
  const int dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
  const int sx = b.X > a.X ? 1 : -1, sy = b.Y > a.Y ? 1 : -1;
  const int n = std::max(dx, dy), minor = std::min(dx, dy);
  // Stops before n, which leaves out the end point. For equal points n is 0, the body never runs
  // and the division by 2 * n is not reached.
  for (int i = 0; i < n; ++i) {
    // Adding n - 1 rather than n sends exact halves back towards the start. With n = 20 and minor
    // = 5, step 2 gives 39 / 40 = 0 and step 3 gives 49 / 40 = 1. The result therefore depends on
    // direction: (0, 0) to (2, 1) passes (1, 0), while the way back passes (1, 1).
    const int off = (2 * i * minor + n - 1) / (2 * n);
    if (dx >= dy) c.SetPixel(a.X + sx * i, a.Y + sy * off, color);
    else c.SetPixel(a.X + sx * off, a.Y + sy * i, color);
  }
}

TEST(CanvasPolyline, EqualsThePixelByPixelReferenceUnderEveryClip) {
  struct Trace {
    const char* name;
    std::vector<TPoint> points;
  };
  std::vector<Trace> traces = {
      {"flat", {{2, 12}, {10, 12}, {30, 12}, {37, 12}}},
      {"steep", {{5, -3}, {6, 33}, {7, -8}, {8, 29}, {9, 0}}},
      {"shallow", {{-4, 2}, {44, 9}, {-6, 27}}},
      {"clips top and bottom", {{0, 15}, {3, -20}, {6, 50}, {9, -1}, {12, 30}, {15, 29}, {18, 0}}},
      {"along the edges", {{0, 0}, {39, 0}, {39, 29}, {0, 29}, {0, 0}, {39, 29}}},
      {"beyond the corners", {{-10, -10}, {50, 40}, {-10, 40}, {50, -10}}},
      {"single points and repeats", {{4, 4}, {4, 4}, {5, 5}, {5, 5}, {6, 4}}},
  };
  // A dense trace like the oscilloscope's: several points per column, full-scale swings.
  Trace dense{"dense", {}};
  // A fixed start value makes the trace the same on each run, and the unsigned arithmetic wraps by
  // definition.
  uint32_t noise = 99;
  for (int i = 0; i < 400; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // X runs from 1 to 38 with about ten points to a column. The top six bits give 0 to 63, so Y
    // runs from -16 to 47 and leaves the bitmap at both top and bottom.
    dense.points.push_back({1 + i * 38 / 400, int(noise >> 26) - 16});
  }
  traces.push_back(dense);

  struct Clip {
    const char* name;
    TPoint origin;
    TRect clip;
    TRect hole;   // empty: none
  };
  const Clip clips[] = {
      {"whole bitmap", {0, 0}, Rect(0, 0, 40, 30), {}},
      {"moved origin, part clipped", {3, -2}, Rect(5, 4, 33, 21), {}},
      {"with a hole", {0, 0}, Rect(0, 0, 40, 30), Rect(10, 8, 22, 19)},
      {"hole cut to one rectangle", {1, 1}, Rect(0, 0, 40, 30), Rect(0, 0, 40, 12)},
      {"empty clip", {0, 0}, Rect(10, 10, 10, 20), {}},
  };
  for (const Clip& k : clips)
    for (const Trace& t : traces) {
      TBitmap got(40, 30), want(40, 30);
      // Both bitmaps get the same origin, clip and hole, so a difference can come only from how
      // the lines are drawn.
      for (TBitmap* bm : {&got, &want}) {
        bm->Canvas().Bind(bm, k.origin, k.clip);
        if (!IsRectEmpty(k.hole)) bm->Canvas().ExcludeClipRect(k.hole);
      }
      got.Canvas().Pen.Color = clYellow;
      got.Canvas().Polyline(t.points.data(), t.points.size());
      // Each segment leaves out its end, which the next one draws as its start, so the joints
      // match a single Polyline call. Writing i + 1 < size also avoids unsigned wrap-around for an
      // empty trace.
      for (size_t i = 0; i + 1 < t.points.size(); ++i)
        ReferenceLine(want.Canvas(), t.points[i], t.points[i + 1], clYellow);
      EXPECT_TRUE(std::equal(got.Pixels().begin(), got.Pixels().end(), want.Pixels().begin()))
          << t.name << ", " << k.name;
    }
}

TEST_F(CanvasTest, ExcludedHoleIsRespectedByEveryOperation) {
  const TRect hole = Rect(10, 10, 20, 20);
  c.ExcludeClipRect(hole);
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 40, 30));   // a hole inside keeps the bounding box

  // Large enough that Draw at (5, 5) covers the whole hole, so an unclipped copy would turn it
  // white.
  TBitmap src(30, 30);
  src.Canvas().Brush.Color = clWhite;
  src.Canvas().FillRect(Rect(0, 0, 30, 30));

  c.Brush.Color = clWhite;
  c.FillRect(Rect(0, 0, 40, 30));
  c.Brush.Color = clBlack;   // paint the rest black again to see later ops clearly
  c.FillRect(Rect(0, 0, 40, 30));
  c.Pen.Color = clWhite;
  c.MoveTo(0, 15);
  c.LineTo(40, 15);
  const TPoint pts[] = {{15, 0}, {15, 30}};
  c.Polyline(pts, 2);
  c.Brush.Color = clWhite;
  c.Rectangle(8, 8, 22, 22);
  c.Font.Color = clWhite;
  c.TextOut(11, 11, "MMMM");
  c.Draw(5, 5, src);
  c.SetPixel(12, 12, clWhite);
  for (int y = hole.Top; y < hole.Bottom; ++y)
    for (int x = hole.Left; x < hole.Right; ++x) ASSERT_EQ(bm.Pixel(x, y), kBlack) << x << "," << y;
  // These pixels touch the hole on its left and right. They show that drawing beside it still
  // happened.
  EXPECT_EQ(bm.Pixel(9, 15), kWhite);
  EXPECT_EQ(bm.Pixel(20, 15), kWhite);

  // Focus frames invert, so check them on their own over the hole.
  TBitmap b2(40, 30);
  TCanvas& c2 = b2.Canvas();
  c2.ExcludeClipRect(hole);
  c2.DrawFocusRect(Rect(5, 5, 35, 25));
  // The first frame runs around the hole, and this one lies wholly inside it, so nothing of it may
  // appear.
  c2.DrawFocusRect(Rect(12, 12, 18, 18));
  for (int y = hole.Top; y < hole.Bottom; ++y)
    for (int x = hole.Left; x < hole.Right; ++x) ASSERT_EQ(b2.Pixel(x, y), kBlack);

  // A strip cut off the edge shrinks the bounding box.
  TCanvas c3(&b2);
  c3.ExcludeClipRect(Rect(0, 0, 40, 4));
  EXPECT_EQ(c3.ClipRect(), Rect(0, 4, 40, 30));
}

TEST_F(CanvasTest, FocusRectInvertsEveryOtherFramePixelAndTwiceRestores) {
  c.Brush.Color = RGB(10, 20, 30);
  c.FillRect(Rect(0, 0, 40, 30));
  // A copy of the pixels, so that the drawing below cannot change what the restored bitmap is
  // compared with.
  const std::vector<TPixel> before(bm.Pixels().begin(), bm.Pixels().end());
  const TRect r = Rect(3, 4, 13, 10);
  c.DrawFocusRect(r);
  const TPixel base = ColorToPixel(RGB(10, 20, 30));
  // Inversion is an exclusive-or of the colour bits, so applying it twice gives the old value
  // back. It also differs from the base whatever the fill colour.
  const TPixel inv = base ^ 0xFFFFFF;
  int inverted = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool onFrame = PtInRect(r, {x, y}) && (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
      // The dots follow the parity of x + y and not the frame's own corner: (3, 4) has an odd sum
      // and keeps the base colour.
      const TPixel want = onFrame && (x + y) % 2 == 0 ? inv : base;
      ASSERT_EQ(bm.Pixel(x, y), want) << x << "," << y;
      inverted += bm.Pixel(x, y) == inv;
    }
  EXPECT_EQ(inverted, 14);   // half of the 28 frame pixels
  c.DrawFocusRect(r);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), bm.Pixels().begin()));

  // A control's canvas at an odd place in the form dots its frame as it would alone.
  TCanvas control;
  // Parity is counted in the canvas's own coordinates. Bitmap pixel (7, 4) has an odd sum but is
  // (0, 0) for this canvas, so it is inverted.
  control.Bind(&bm, TPoint{7, 4}, Rect(7, 4, 17, 10));
  control.DrawFocusRect(Rect(0, 0, 10, 6));
  EXPECT_EQ(bm.Pixel(7, 4), inv);
  EXPECT_EQ(bm.Pixel(8, 4), base);
}

TEST_F(CanvasTest, DrawKeysOnBottomLeftPixelOnlyWhenTransparent) {
  TBitmap src(3, 2);
  src.SetPixel(0, 0, 0x112233);
  src.SetPixel(1, 0, 0xFF00FF);
  src.SetPixel(2, 0, 0x445566);
  src.SetPixel(0, 1, 0xFF00FF);   // bottom-left: the key
  src.SetPixel(1, 1, 0x778899);
  src.SetPixel(2, 1, 0xFF00FF);
  EXPECT_EQ(src.TransparentColor(), clFuchsia);

  c.Brush.Color = clWhite;
  c.FillRect(Rect(0, 0, 40, 30));
  src.Transparent = true;
  // The key colour is skipped wherever it occurs, not just in the corner: source pixels (1, 0),
  // (0, 1) and (2, 1) all leave the white underneath.
  c.Draw(5, 5, src);
  EXPECT_EQ(bm.Pixel(5, 5), 0x112233u);
  EXPECT_EQ(bm.Pixel(6, 5), kWhite);
  EXPECT_EQ(bm.Pixel(5, 6), kWhite);
  EXPECT_EQ(bm.Pixel(6, 6), 0x778899u);
  EXPECT_EQ(bm.Pixel(7, 6), kWhite);

  src.Transparent = false;
  c.Draw(5, 5, src);
  EXPECT_EQ(bm.Pixel(6, 5), 0xFF00FFu);
  EXPECT_EQ(bm.Pixel(5, 6), 0xFF00FFu);
}

// Copies go by whole clip rectangles; this checks them against the plain definition, pixel
// by pixel: a destination pixel takes the source pixel it lies over when both exist, the
// pixel is inside the clip region and, for a transparent source, is not the key.
TEST_F(CanvasTest, CopyRectMatchesThePixelByPixelDefinition) {
  TBitmap src(7, 5);
  // Pixels that are not the key hold x + 1 in red and y + 1 in blue, so no two are alike and a
  // copy shifted by one pixel is noticed. For example, (1, 0) becomes 0x020001. At (0, 4) the test
  // gives 0, which puts the key in the bottom-left corner.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.SetPixel(x, y, (x + 4 - y) % 3 == 0 ? 0xFF00FF : 0x010000u * (x + 1) + y + 1);
  ASSERT_EQ(src.TransparentColor(), clFuchsia);   // the bottom-left pixel is the key
  struct TCase {
    TPoint origin;
    TRect clip, dest, from;
    bool transparent;
  };
  const TCase cases[] = {
      {{0, 0}, Rect(0, 0, 40, 30), Rect(3, 4, 10, 9), Rect(0, 0, 7, 5), false},
      {{0, 0}, Rect(0, 0, 40, 30), Rect(3, 4, 10, 9), Rect(0, 0, 7, 5), true},
      {{0, 0}, Rect(0, 0, 40, 30), Rect(-2, -1, 6, 5), Rect(-3, 1, 9, 8), false},   // both sides out
      {{5, 3}, Rect(5, 3, 15, 12), Rect(-4, 2, 20, 20), Rect(2, -1, 30, 30), true},  // control canvas
      {{36, 26}, Rect(36, 26, 40, 30), Rect(0, 0, 7, 5), Rect(0, 0, 7, 5), false},   // past the edge
      {{0, 0}, Rect(0, 0, 40, 30), Rect(10, 10, 5, 5), Rect(0, 0, 7, 5), false},     // empty
  };
  for (const TCase& t : cases) {
    for (const bool holes : {false, true}) {
      TBitmap target(40, 30);
      target.Canvas().Brush.Color = clWhite;
      target.Canvas().FillRect(Rect(0, 0, 40, 30));
      TCanvas canvas;
      canvas.Bind(&target, t.origin, t.clip);
      if (holes) {
        canvas.ExcludeClipRect(Rect(1, 1, 3, 2));
        canvas.ExcludeClipRect(Rect(4, 0, 5, 8));
      }
      // The source is shared by all cases, so the flag is set anew each time.
      src.Transparent = t.transparent;
      canvas.CopyRect(t.dest, src, t.from);
      // Where the two rectangles differ in size, the smaller extent counts: the copy is cropped,
      // never stretched.
      const int w = std::min(t.dest.Width(), t.from.Width());
      const int h = std::min(t.dest.Height(), t.from.Height());
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
          // Goes back from a bitmap pixel to the source pixel over it. In the third case, target
          // (1, 0) gives i = 3 and j = 1, hence source (0, 2), while target (0, 0) would need
          // source column -1 and stays white.
          const int i = x - t.origin.X - t.dest.Left, j = y - t.origin.Y - t.dest.Top;
          const int sx = t.from.Left + i, sy = t.from.Top + j;
          TPixel want = kWhite;
          if (i >= 0 && j >= 0 && i < w && j < h && sx >= 0 && sy >= 0 && sx < 7 && sy < 5 &&
              canvas.PtVisible(x - t.origin.X, y - t.origin.Y) &&
              !(t.transparent && src.Pixel(sx, sy) == 0xFF00FFu))
            want = src.Pixel(sx, sy);
          ASSERT_EQ(target.Pixel(x, y), want) << "pixel " << x << "," << y << " holes " << holes;
        }
    }
  }
}

TEST_F(CanvasTest, TextDrawsWithoutBackgroundInsideClipAndMeasures) {
  // The headless font is 6 pixels wide per character and 13 high. The text box and the clip
  // position below rest on these numbers.
  EXPECT_EQ(c.TextWidth("abc"), 18);
  EXPECT_EQ(c.TextHeight("abc"), 13);
  c.Brush.Color = clGreen;
  c.FillRect(Rect(0, 0, 40, 30));
  c.Font.Color = clWhite;
  c.TextOut(4, 3, "HH");
  const auto white = PixelsOf(bm, kWhite);
  EXPECT_FALSE(white.empty());
  EXPECT_TRUE(AllInside(white, Rect(4, 3, 4 + 12, 3 + 13)));
  // No background: everything that is not ink keeps the fill.
  EXPECT_EQ(PixelsOf(bm, kGreen).size() + white.size(), 40u * 30u);

  // The same text with its second letter cut away by the clip.
  TBitmap b2(40, 30);
  TCanvas& c2 = b2.Canvas();
  // The text starts at x = 4, so x = 10 is where the second letter begins. Both letters are the
  // same, so exactly half of the ink must remain.
  c2.ExcludeClipRect(Rect(10, 0, 40, 30));
  c2.Font.Color = clWhite;
  c2.TextOut(4, 3, "HH");
  const auto clipped = PixelsOf(b2, kWhite);
  EXPECT_TRUE(AllInside(clipped, Rect(4, 3, 10, 16)));
  EXPECT_EQ(clipped.size() * 2, white.size());
}

TEST_F(CanvasTest, OriginAndClipOfABoundCanvas) {
  TCanvas cc;
  // Bind takes the clip in bitmap coordinates, while ClipRect reports it relative to the origin,
  // so the same area reads as (0, 0, 10, 7).
  cc.Bind(&bm, TPoint{10, 5}, Rect(10, 5, 20, 12));
  EXPECT_EQ(cc.ClipRect(), Rect(0, 0, 10, 7));
  cc.Brush.Color = clWhite;
  // Only canvas columns and rows 0 to 2 lie inside the clip. They land on bitmap pixels (10, 5) to
  // (12, 7), nine in all.
  cc.FillRect(Rect(-5, -5, 3, 3));
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 9u);
  EXPECT_TRUE(AllInside(PixelsOf(bm, kWhite), Rect(10, 5, 13, 8)));
  EXPECT_EQ(cc.Pixel(0, 0), clWhite);
  // Far larger than the clip, so it fills just the bound area of 10 by 7 pixels.
  cc.FillRect(Rect(0, 0, 100, 100));
  EXPECT_EQ(PixelsOf(bm, kWhite).size(), 70u);
}

TEST(ColorTest, SystemColoursResolveThroughThePalette) {
  EXPECT_EQ(ResolveColor(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ResolveColor(clBtnShadow), RGB(160, 160, 160));
  EXPECT_EQ(ResolveColor(clBtnHighlight), clWhite);
  EXPECT_EQ(ResolveColor(clWindow), clWhite);
  EXPECT_EQ(ResolveColor(clWindowText), clBlack);
  EXPECT_EQ(ResolveColor(clHighlight), RGB(0, 120, 215));
  EXPECT_EQ(ResolveColor(clBtnText), clBlack);
  // A plain RGB colour is not a palette entry and passes through unchanged.
  EXPECT_EQ(ResolveColor(RGB(1, 2, 3)), RGB(1, 2, 3));
  // Three different bytes are used so that swapped red and blue would be caught, in this direction
  // and on the way back.
  EXPECT_EQ(ColorToPixel(RGB(0x12, 0x34, 0x56)), 0x123456u);
  EXPECT_EQ(PixelToColor(0x123456u), RGB(0x12, 0x34, 0x56));
}

}  // namespace
}  // namespace tv
