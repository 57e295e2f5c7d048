/*
 * Pins down the integer scaling between the program's own pixels and the window's: the scale
 * chosen for a DPI, window coordinates mapped back, and the picture enlarged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backends/win32/DpiScale.h"

namespace tv::win {
namespace {

// The scale is the DPI divided by 96, rounded down and at least 1: 191 gives 1, 287 gives 2, and 0
// gives 1.
TEST(DpiScale, WholeStepsOfTheDpi) {
  const struct {
    unsigned dpi;
    int scale;
  } cases[] = {{0, 1},   {96, 1},  {120, 1}, {144, 1}, {191, 1},
               {192, 2}, {240, 2}, {287, 2}, {288, 3}, {384, 4}};
  for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi << " dpi";
}

// Division rounds down, not toward zero: -1 at 2x gives -1, where plain C++ division would give 0
// and so a pixel inside the picture.
TEST(DpiScale, InputMapsOntoThePixelItCovers) {
  const struct {
    int v, scale, core;
  } cases[] = {{0, 2, 0},   {1, 2, 0},   {2, 2, 1},   {855, 2, 427}, {-1, 2, -1},
               {-2, 2, -1}, {-3, 2, -2}, {5, 3, 1},   {-1, 3, -1},   {7, 1, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(ToCore(c.v, c.scale), c.core) << c.v << " at " << c.scale << "x";
}

TEST(DpiScale, UpscaleRepeatsEachPixelAsABlockInsideTheArea) {
  // A 3 x 2 picture, scaled 2x; only its middle column is brought up to date.
  const std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> dst(6 * 4, 0);
  // The area is given as left 1, top 0, right 2, bottom 2, with right and bottom exclusive.
  UpscaleNearest(src.data(), 3, 2, 2, 1, 0, 2, 2, dst.data());
  const std::vector<uint32_t> want = {0, 0, 2, 2, 0, 0,   //
                                      0, 0, 2, 2, 0, 0,   //
                                      0, 0, 5, 5, 0, 0,   //
                                      0, 0, 5, 5, 0, 0};
  EXPECT_EQ(dst, want);
  // An area reaching past the picture is clipped to it.
  UpscaleNearest(src.data(), 3, 2, 2, -5, -5, 50, 50, dst.data());
  const std::vector<uint32_t> all = {1, 1, 2, 2, 3, 3,   //
                                     1, 1, 2, 2, 3, 3,   //
                                     4, 4, 5, 5, 6, 6,   //
                                     4, 4, 5, 5, 6, 6};
  EXPECT_EQ(dst, all);
}

}  // namespace
}  // namespace tv::win
