#include "dsp/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tv {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> FeedAll(TFilter& f, const std::vector<double>& input) {
  std::vector<double> out;
  for (double x : input) out.push_back(f.Filt(x));
  return out;
}

std::vector<double> Impulse(double height, size_t length) {
  std::vector<double> v(length, 0.0);
  v[0] = height;
  return v;
}

// The long double arithmetic the filter relies on must really carry 64 bits at run time:
// an x87 unit left at 53-bit precision (as some platforms start it) would pass the
// compile-time check and still give different taps and samples.
TEST(FilterArithmetic, LongDoubleCarriesSixtyFourBitsAtRunTime) {
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;
  EXPECT_NE(one + tiny, one);
}

TEST(FilterDesign, TapsOfThe1000HzBand) {
  TFilter f;
  f.Init(1, 500, 1000);
  EXPECT_NEAR(f.B[16], 0.119843, 5e-7);
  EXPECT_NEAR(f.B[0], -0.0011659, 5e-8);
  double sum = 0;
  for (int i = 0; i < 33; ++i) sum += f.B[i];
  EXPECT_NEAR(sum, 0.317236, 5e-7);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(f.B[i], f.B[32 - i]) << "tap " << i;
  EXPECT_EQ(f.B[33], 0.0);
}

// The centre gain per unit of gain, |sum B[i] e^(-j w i)| at the band centre, shows that
// the last tap is counted once more in the normalisation; without it every band would be 1.
TEST(FilterDesign, CentreTapAndCentreGainOfEachBand) {
  struct Case { int32_t band, center; double centreTap, centreGain; };
  const Case cases[] = {
      {500, 1000, 0.119843, 1.00015},
      {1000, 2000, 0.131724, 0.99677},
      {2000, 4000, 0.186777, 1.00229},
      {4000, 8000, 0.361843, 0.99984},
  };
  for (const Case& c : cases) {
    TFilter f;
    f.Init(1, c.band, c.center);
    EXPECT_NEAR(f.B[16], c.centreTap, 5e-7) << c.center;
    const double w = 2 * kPi * c.center / 22050;
    std::complex<double> response = 0;
    for (int i = 0; i < 33; ++i) response += f.B[i] * std::polar(1.0, -w * i);
    EXPECT_NEAR(std::abs(response), c.centreGain, 5e-6) << c.center;
  }
}

TEST(FilterDesign, GainScalesTheTapsExactly) {
  for (int32_t center : {1000, 2000, 4000, 8000}) {
    TFilter one, two, zero;
    one.Init(1, center / 2, center);
    two.Init(2, center / 2, center);
    zero.Init(0, center / 2, center);
    for (int i = 0; i < 33; ++i) {
      EXPECT_EQ(two.B[i], 2 * one.B[i]) << center << " tap " << i;
      EXPECT_EQ(zero.B[i], 0.0) << center << " tap " << i;
    }
  }
}

TEST(FilterResponse, ImpulseOfThe1000HzBand) {
  TFilter f;
  f.Init(1, 500, 1000);
  const std::vector<double> rising = {-12,  -37,  -77, -138, -218, -307, -383, -422, -399,
                                      -298, -115, 136, 427,  720,  970,  1139};
  std::vector<double> expected = rising;
  expected.push_back(1198);
  expected.insert(expected.end(), rising.rbegin(), rising.rend());
  expected.push_back(0);
  EXPECT_EQ(FeedAll(f, Impulse(10000, 34)), expected);
}

TEST(FilterResponse, StepOfThe1000HzBandSettlesAt3170) {
  TFilter f;
  f.Init(1, 500, 1000);
  const std::vector<double> out = FeedAll(f, std::vector<double>(60, 10000.0));
  EXPECT_NE(out[31], 3170.0);
  for (size_t i = 32; i < out.size(); ++i) EXPECT_EQ(out[i], 3170.0) << "output " << i + 1;
}

TEST(FilterResponse, ZeroGainAndUninitialisedFiltersAreSilentButKeepHistory) {
  TFilter never;
  TFilter zero;
  zero.Init(0, 500, 1000);
  for (double x : {10000.0, -32768.0, 32767.0, 1.0}) {
    EXPECT_EQ(never.Filt(x), 0.0);
    EXPECT_EQ(zero.Filt(x), 0.0);
  }
  EXPECT_EQ(zero.X[1], 1.0);
  EXPECT_EQ(zero.X[2], 32767.0);
  EXPECT_EQ(zero.X[4], 10000.0);
}

TEST(FilterResponse, InitAgainForgetsTheHistory) {
  TFilter used;
  used.Init(1, 500, 1000);
  FeedAll(used, std::vector<double>(40, 20000.0));
  used.Init(2, 1000, 2000);
  TFilter fresh;
  fresh.Init(2, 1000, 2000);
  const std::vector<double> input = {5000, -3000, 0, 0, 12000};
  EXPECT_EQ(FeedAll(used, input), FeedAll(fresh, input));
  for (int i = 0; i < 33; ++i) EXPECT_EQ(used.X[i], fresh.X[i]);
}

// Round(p) with halves to even, on products made exactly half-integer by hand-set taps.
TEST(FilterResponse, ProductsHalfwayRoundToEven) {
  struct Case { double input, expected; };
  const Case cases[] = {{5, 2}, {7, 4}, {-5, -2}, {-7, -4}, {1, 0}, {3, 2}};
  for (const Case& c : cases) {
    TFilter f;
    f.B[0] = 0.5;
    EXPECT_EQ(f.Filt(c.input), c.expected) << c.input << " * 0.5";
  }
}

// The product is formed with a 64-bit significand and only then rounded to an integer. The
// first cases lie just off a half-integer by less than half a unit of that significand, so
// they land on the half and go to even, unlike the exact product; the others lie just off a
// half-integer by less than half a unit of a double, so a double product would land on the
// half and round the other way.
TEST(FilterResponse, ProductsRoundThroughTheExtendedSignificand) {
  struct Case { double tap; double input; double extended; };
  const Case cases[] = {
      {0x1.6463d781fde16p-6, 28020, 610},     // exact product rounds to 609
      {-0x1.7d676cf7d0593p-3, -16074, 2994},  // exact product rounds to 2993
      {-0x1.d9828778a51fbp-7, -17612, 254},   // exact product rounds to 255
      {-0x1.305ab732f0f96p-3, -23750, 3529},  // double product rounds to 3530
      {0x1.2aef67244dc72p-2, 13666, 3989},    // double product rounds to 3990
      {-0x1.8bfd51875d988p-2, -29786, 11519}, // double product rounds to 11518
  };
  for (const Case& c : cases) {
    TFilter f;
    f.B[0] = c.tap;
    EXPECT_EQ(f.Filt(c.input), c.extended) << c.tap;
  }
}

}  // namespace
}  // namespace tv
