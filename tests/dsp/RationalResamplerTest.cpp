#include "dsp/RationalResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "ToneResponse.h"

namespace tv {
namespace {

struct TRates {
  uint32_t in, out;
};

// Toward the lower rate and away from it, at rates a sound server runs at.
const TRates kRates[] = {{48000, 22050}, {22050, 48000}, {44100, 22050}, {22050, 44100},
                         {96000, 22050}, {22050, 96000}, {16000, 22050}, {22050, 16000}};

TResamplerDesign DesignFor(const TRates& r) {
  const double half = 0.5 * std::min(r.in, r.out);
  return {0.77 * half, 1.02 * half, 64};
}

std::unique_ptr<TRationalResampler> MakeFor(const TRates& r, size_t piece = 4096) {
  auto c = TRationalResampler::Make(r.in, r.out, DesignFor(r), piece);
  EXPECT_TRUE(c) << r.in << " to " << r.out;
  return c;
}

std::vector<float> OneShot(TRationalResampler& c, const std::vector<float>& x) {
  std::vector<float> y(c.OutputFor(x.size()));
  y.resize(c.Process(x.data(), x.size(), y.data(), y.size()));
  return y;
}

std::vector<float> Noise(size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

TEST(RationalResampler, ReducesTheRatioAndMakesOddTaps) {
  for (const TRates& r : kRates) {
    auto c = MakeFor(r);
    ASSERT_TRUE(c);
    EXPECT_EQ(uint64_t{c->Phases()} * r.in, uint64_t{c->Step()} * r.out);
    EXPECT_EQ(std::gcd(c->Phases(), c->Step()), 1u);
    EXPECT_EQ(c->Taps() % 2, 1u);
    EXPECT_DOUBLE_EQ(c->DelayInput(), 0.5 * static_cast<double>(c->Taps() - 1));
  }
  // 44056 / 22050 reduces to 22028 / 11025: more phases than any table is made for.
  EXPECT_FALSE(TRationalResampler::Make(22050, 44056, {8000, 11000, 64}, 1024));
  EXPECT_FALSE(TRationalResampler::Make(48000, 22050, {9000, 8000, 64}, 1024));
}

// An impulse placed so that the declared delay lands on an output sample: that sample is
// the peak and the response is symmetric about it (linear phase), going either way.
TEST(RationalResampler, ImpulsePeaksAtTheDeclaredDelay) {
  for (const TRates& r : kRates) {
    auto c = MakeFor(r);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->DelayInput(), std::floor(c->DelayInput()));
    const size_t delay = static_cast<size_t>(c->DelayInput());
    const size_t periods = delay / c->Step() + 1;
    const size_t at = periods * c->Step() - delay;   // input index of the impulse
    const size_t peak = periods * c->Phases();       // output index of at + delay
    std::vector<float> x(at + 4 * c->Taps() + 64, 0.0f);
    x[at] = 1;
    const std::vector<float> y = OneShot(*c, x);
    ASSERT_GT(y.size(), peak + 8);
    const auto most = std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(static_cast<size_t>(most - y.begin()), peak) << r.in << " to " << r.out;
    for (size_t j = 1; j <= 8; ++j) EXPECT_NEAR(y[peak - j], y[peak + j], 1e-6) << r.in << " to " << r.out << " at " << j;
  }
}

// A tone in the pass band comes out as the same tone delayed by the declared delay: half
// an input sample wrong at 1 kHz would be off by several percent.
TEST(RationalResampler, ToneComesOutDelayedByTheDeclaredDelay) {
  for (const TRates& r : kRates) {
    auto c = MakeFor(r);
    ASSERT_TRUE(c);
    constexpr double kHz = 1000;
    std::vector<float> x(r.in / 4);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * kHz * static_cast<double>(i) / r.in));
    const std::vector<float> y = OneShot(*c, x);
    double worst = 0;
    for (size_t k = y.size() / 4; k < y.size(); ++k) {
      const double t = static_cast<double>(k) / r.out - c->DelayInput() / r.in;   // seconds
      worst = std::max(worst, std::fabs(y[k] - std::sin(2 * std::numbers::pi * kHz * t)));
    }
    EXPECT_LT(worst, 2e-3) << r.in << " to " << r.out;
  }
}

// Pieces of any size, and outputs taken a few at a time, give what one call gives.
TEST(RationalResampler, PiecesGiveWhatOneCallGives) {
  const std::vector<float> x = Noise(20000);
  const size_t pieces[] = {128, 1, 7, 59, 333, 128, 1024, 2};
  for (const TRates& r : kRates) {
    auto whole = MakeFor(r, x.size());
    auto cut = MakeFor(r, 1024);
    auto pulled = MakeFor(r, 1024);
    ASSERT_TRUE(whole && cut && pulled);
    const std::vector<float> once = OneShot(*whole, x);
    ASSERT_EQ(once.size(), (x.size() * r.out + r.in - 1) / r.in);

    std::vector<float> fed, out(8192);
    for (size_t at = 0, i = 0; at < x.size(); ++i) {
      const size_t n = std::min(pieces[i % std::size(pieces)], x.size() - at);
      const size_t expect = cut->OutputFor(n);
      const size_t made = cut->Process(x.data() + at, n, out.data(), out.size());
      ASSERT_EQ(made, expect);
      fed.insert(fed.end(), out.begin(), out.begin() + static_cast<long>(made));
      at += n;
    }
    EXPECT_EQ(fed, once) << r.in << " to " << r.out;

    // As a consumer pulling a cycle's outputs at a time: exactly what they need.
    std::vector<float> got;
    size_t at = 0;
    for (size_t i = 0; got.size() + 2048 < once.size(); ++i) {
      const size_t want = pieces[i % std::size(pieces)];
      const size_t need = pulled->InputFor(want);
      ASSERT_LE(at + need, x.size());
      ASSERT_EQ(pulled->Process(x.data() + at, need, out.data(), want), want);
      ASSERT_EQ(pulled->InputFor(1) > 0, pulled->OutputFor(0) == 0);
      got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(want));
      at += need;
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), once.begin())) << r.in << " to " << r.out;
  }
}

// The response asked for is the response made, both ways at every rate.
TEST(RationalResampler, MeetsItsDesign) {
  for (const TRates& r : kRates) {
    const TResamplerDesign d = DesignFor(r);
    const test::TConvert convert = [&](const std::vector<float>& x) {
      auto c = MakeFor(r);
      return OneShot(*c, x);
    };
    const double step = std::min(r.in, r.out) / 80.0;
    const test::TResponse m = test::MeasureTones(convert, r.in, r.out, d.passHz, d.stopHz, step);
    EXPECT_LT(m.rippleDb, 0.02) << r.in << " to " << r.out;
    EXPECT_GT(m.halfPowerHz, d.passHz) << r.in << " to " << r.out;
    EXPECT_LT(m.halfPowerHz, d.stopHz) << r.in << " to " << r.out;
    EXPECT_LT(m.strayDb, -d.stopDb + 2) << r.in << " to " << r.out;
  }
}

}  // namespace
}  // namespace tv
