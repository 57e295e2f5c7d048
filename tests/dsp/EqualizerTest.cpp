#include "dsp/Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tv {
namespace {

using Samples = std::vector<int16_t>;

// The block operation written out literally, independent of the library's code: products
// formed in long double and rounded with llrintl, sums stored as doubles, a shift register
// per filter, the four outputs added in order, halved, truncated and saturated.
struct LiteralFilter {
  double X[34];
  double B[34];

  double Filt(double input) {
    X[0] = input;
    double acc = 0;
    for (int i = 0; i <= 32; ++i) {
      const long double p = static_cast<long double>(B[i]) * X[i];
      acc = static_cast<double>(acc + static_cast<long double>(llrintl(p)));
    }
    for (int j = 32; j >= 0; --j) X[j + 1] = X[j];
    return acc;
  }
};

struct LiteralBank {
  LiteralFilter f[4];

  explicit LiteralBank(const TFilter (&filters)[4]) {
    for (int i = 0; i < 4; ++i) {
      std::memcpy(f[i].X, filters[i].X, sizeof f[i].X);
      std::memcpy(f[i].B, filters[i].B, sizeof f[i].B);
    }
  }

  Samples Process(const Samples& in) {
    Samples out;
    for (int16_t s : in) {
      const double x = s;
      double sum = 0;
      for (LiteralFilter& filter : f) sum = filter.Filt(x) + sum;
      const double y = std::trunc(sum / 2);
      out.push_back(static_cast<int16_t>(y > 32767 ? 32767 : y < -32768 ? -32768 : y));
    }
    return out;
  }
};

struct Bank {
  TFilter f[4];

  void SetPositions(int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    const int32_t positions[4] = {p1, p2, p3, p4};
    for (int i = 0; i < 4; ++i) InitEqualizerBand(f[i], i, positions[i]);
  }
  void SetGains(int32_t gain) { SetPositions(gain * 20, gain * 20, gain * 20, gain * 20); }

  Samples Process(const Samples& in, bool equalizer = true) {
    Samples out(in.size(), 0x5a5a);
    ProcessBlock(in.data(), out.data(), static_cast<int32_t>(in.size()), equalizer, f[0], f[1],
                 f[2], f[3]);
    return out;
  }
};

void ExpectSameState(const Bank& bank, const LiteralBank& literal, const std::string& where) {
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 34; ++k) {
      ASSERT_EQ(bank.f[i].X[k], literal.f[i].X[k]) << where << ": filter " << i << " X[" << k << "]";
      ASSERT_EQ(bank.f[i].B[k], literal.f[i].B[k]) << where << ": filter " << i << " B[" << k << "]";
    }
}

// Feeds `input` through the bank in blocks of the given sizes (cycling through them) and
// checks every sample and the final state against the literal operation.
void ExpectMatchesLiteral(Bank& bank, const Samples& input, const std::vector<size_t>& sizes,
                          const std::string& where) {
  LiteralBank literal(bank.f);
  size_t pos = 0;
  for (size_t b = 0; pos < input.size(); ++b) {
    const size_t n = std::min(sizes[b % sizes.size()], input.size() - pos);
    const Samples block(input.begin() + static_cast<long>(pos),
                        input.begin() + static_cast<long>(pos + n));
    const Samples expected = literal.Process(block);
    const Samples got = bank.Process(block);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(got[i], expected[i]) << where << ": sample " << pos + i;
    pos += n;
  }
  ExpectSameState(bank, literal, where);
}

Samples Impulse(int16_t height, size_t length) {
  Samples v(length, 0);
  v[0] = height;
  return v;
}

// Several seconds of sound at 22050 per second: white noise, full-scale square waves and
// clipped-looking runs at both extremes, and quiet passages.
Samples TestSignal(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::uniform_int_distribution<int> quiet(-40, 40);
  Samples v(length);
  for (size_t i = 0; i < length; ++i) {
    switch ((i / 2000) % 4) {
      case 0: v[i] = static_cast<int16_t>(any(rng)); break;
      case 1: v[i] = (i / 7) % 2 ? 32767 : -32768; break;
      case 2: v[i] = static_cast<int16_t>(quiet(rng)); break;
      default: v[i] = (rng() % 3 == 0) ? static_cast<int16_t>(any(rng)) : int16_t{-32768}; break;
    }
  }
  return v;
}

TEST(EqualizerBands, TableAndGainOfSliderPositions) {
  EXPECT_EQ(kEqualizerBands[0].Band, 500);
  EXPECT_EQ(kEqualizerBands[0].Center, 1000);
  EXPECT_STREQ(kEqualizerBands[0].Hint, "1000 Hz Filter");
  EXPECT_EQ(kEqualizerBands[1].Band, 1000);
  EXPECT_EQ(kEqualizerBands[1].Center, 2000);
  EXPECT_STREQ(kEqualizerBands[1].Hint, "2000 Hz Filter");
  EXPECT_EQ(kEqualizerBands[2].Band, 2000);
  EXPECT_EQ(kEqualizerBands[2].Center, 4000);
  EXPECT_STREQ(kEqualizerBands[2].Hint, "4000 Hz Filter");
  EXPECT_EQ(kEqualizerBands[3].Band, 4000);
  EXPECT_EQ(kEqualizerBands[3].Center, 8000);
  EXPECT_STREQ(kEqualizerBands[3].Hint, "8000 Hz Filter");

  const std::pair<int32_t, int32_t> gains[] = {{0, 0},  {19, 0}, {20, 1}, {39, 1}, {40, 2},
                                               {59, 2}, {60, 3}, {79, 3}, {80, 4}};
  for (auto [position, gain] : gains) EXPECT_EQ(EqualizerGain(position), gain) << position;
}

TEST(EqualizerBands, InitBandUsesItsRowAndPositionDiv20) {
  for (int band = 0; band < 4; ++band) {
    TFilter viaBand, direct;
    viaBand.X[5] = 123;  // cleared by the re-initialisation
    InitEqualizerBand(viaBand, band, 59);
    direct.Init(2, kEqualizerBands[band].Band, kEqualizerBands[band].Center);
    EXPECT_EQ(std::memcmp(viaBand.B, direct.B, sizeof direct.B), 0) << band;
    EXPECT_EQ(viaBand.X[5], 0.0);
  }
  TFilter untouched;
  InitEqualizerBand(untouched, 4, 40);
  InitEqualizerBand(untouched, -1, 40);
  for (double b : untouched.B) EXPECT_EQ(b, 0.0);
}

TEST(EqualizerBlock, ImpulseThroughTheBank) {
  const Samples rising = {-68, -87, -1, -79, -130, -69, 9, -335, -1152, -412, -349, 189, -1465, 737, -40, 787};
  Samples expected = rising;
  expected.push_back(8002);
  expected.insert(expected.end(), rising.rbegin(), rising.rend());
  expected.resize(50, 0);
  Bank bank;
  bank.SetGains(2);
  EXPECT_EQ(bank.Process(Impulse(10000, 50)), expected);

  Bank unit;
  unit.SetGains(1);
  const Samples out = unit.Process(Impulse(10000, 50));
  EXPECT_EQ(out[16], 4000);
  EXPECT_EQ(out[15], out[17]);
  EXPECT_EQ(out[33], 0);
}

// With all gains 4 the centre sample's half-sum is 52439; it is held at full scale rather
// than wrapped to -13097.
TEST(EqualizerBlock, OutOfRangeResultsSaturate) {
  Bank bank;
  bank.SetGains(4);
  const Samples up = bank.Process(Impulse(32767, 40));
  EXPECT_EQ(up[15], 5159);
  EXPECT_EQ(up[16], 32767);
  EXPECT_EQ(up[17], 5159);

  Bank down;
  down.SetGains(4);
  const Samples low = down.Process(Impulse(-32768, 40));
  EXPECT_EQ(low[16], -32768);
  EXPECT_EQ(low[15], low[17]);
  EXPECT_LT(low[15], 0);
}

TEST(EqualizerBlock, ConstantLevelAndSilentBank) {
  Bank bank;
  bank.SetGains(2);
  const Samples out = bank.Process(Samples(100, 10000));
  for (size_t i = 32; i < out.size(); ++i) ASSERT_EQ(out[i], 3068) << i;

  Bank silent;
  silent.SetPositions(0, 19, 5, 10);
  for (int16_t s : silent.Process(TestSignal(9000, 7))) ASSERT_EQ(s, 0);
  EXPECT_NE(silent.f[2].X[1], 0.0);  // the history still advanced
}

TEST(EqualizerBlock, OffCopiesAndLeavesTheFiltersAlone) {
  Bank bank;
  bank.SetGains(3);
  bank.Process(TestSignal(500, 1));
  Bank before = bank;
  const Samples input = TestSignal(3000, 2);
  EXPECT_EQ(bank.Process(input, false), input);
  EXPECT_EQ(std::memcmp(&before, &bank, sizeof bank), 0);

  Samples nothing = {42};
  ProcessBlock(input.data(), nothing.data(), 0, true, bank.f[0], bank.f[1], bank.f[2], bank.f[3]);
  EXPECT_EQ(nothing[0], 42);
  EXPECT_EQ(std::memcmp(&before, &bank, sizeof bank), 0);
}

// Blocks of any size continue one another, and a stretch with the equalizer off is simply
// absent from the filters' history.
TEST(EqualizerBlock, HistoryCarriesAcrossBlocksAndSwitching) {
  const Samples a = TestSignal(700, 3), off = TestSignal(300, 4), c = TestSignal(700, 5);
  Bank whole;
  whole.SetPositions(20, 40, 60, 80);
  Samples joined = a;
  joined.insert(joined.end(), c.begin(), c.end());
  const Samples expected = whole.Process(joined);

  for (size_t split : {size_t{1}, size_t{17}, size_t{32}, size_t{33}, size_t{256}, size_t{699}}) {
    Bank bank;
    bank.SetPositions(20, 40, 60, 80);
    Samples got = bank.Process(Samples(a.begin(), a.begin() + static_cast<long>(split)));
    const Samples rest = bank.Process(Samples(a.begin() + static_cast<long>(split), a.end()));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(bank.Process(off, false), off);
    const Samples after = bank.Process(c);
    got.insert(got.end(), after.begin(), after.end());
    EXPECT_EQ(got, expected) << "split at " << split;
  }
}

TEST(EqualizerBlock, ProcessingInPlaceGivesTheSameResult) {
  Bank separate, inPlace;
  separate.SetPositions(20, 40, 60, 80);
  inPlace.SetPositions(20, 40, 60, 80);
  for (size_t length : {size_t{20}, size_t{700}, size_t{5}}) {
    for (bool equalizer : {true, false}) {
      Samples block = TestSignal(length, static_cast<uint32_t>(length));
      const Samples expected = separate.Process(block, equalizer);
      ProcessBlock(block.data(), block.data(), static_cast<int32_t>(block.size()), equalizer,
                   inPlace.f[0], inPlace.f[1], inPlace.f[2], inPlace.f[3]);
      EXPECT_EQ(block, expected) << length;
      EXPECT_EQ(std::memcmp(&separate, &inPlace, sizeof separate), 0) << length;
    }
  }
}

TEST(EqualizerBlock, ReinitialisingOneBandClearsOnlyItsFilter) {
  Bank bank;
  bank.SetGains(2);
  bank.Process(TestSignal(1000, 6));
  const Bank before = bank;
  InitEqualizerBand(bank.f[1], 1, 41);  // same gain, still a fresh start
  for (int i = 0; i <= 32; ++i) EXPECT_EQ(bank.f[1].X[i], 0.0);
  for (int f : {0, 2, 3})
    EXPECT_EQ(std::memcmp(&bank.f[f], &before.f[f], sizeof(TFilter)), 0) << f;
  ExpectMatchesLiteral(bank, TestSignal(2000, 8), {37, 500}, "after re-init");
}

// The block operation agrees sample for sample with the literal extended-precision
// definition over long stretches of noise and full-scale sound, for every gain, in blocks
// from 1 to 88000 samples, including a band re-initialised part-way.
TEST(EqualizerExactness, MatchesTheLiteralDefinitionForEveryGain) {
  const Samples input = TestSignal(22050 * 4, 11);
  for (int gain = 0; gain <= 4; ++gain) {
    Bank bank;
    bank.SetGains(gain);
    ExpectMatchesLiteral(bank, input, {64, 1000, 1, 31, 257, 4410}, "gain " + std::to_string(gain));
  }
  struct Mixed { int32_t p[4]; };
  const Mixed mixed[] = {{{80, 0, 0, 0}}, {{0, 0, 0, 80}}, {{20, 80, 40, 60}}, {{79, 5, 80, 33}}};
  for (const Mixed& m : mixed) {
    Bank bank;
    bank.SetPositions(m.p[0], m.p[1], m.p[2], m.p[3]);
    const std::string where = "positions " + std::to_string(m.p[0]) + "," +
                              std::to_string(m.p[1]) + "," + std::to_string(m.p[2]) + "," +
                              std::to_string(m.p[3]);
    ExpectMatchesLiteral(bank, TestSignal(30000, 12), {1000}, where);
    InitEqualizerBand(bank.f[2], 2, 80);
    ExpectMatchesLiteral(bank, input, {88000, 2050}, where + " after re-init");
  }
}

// Taps chosen so that a product lands on, or within a double's rounding of, a half-integer,
// where only the extended product decides (the cases of the filter's own test). Two filters
// carry the tap in every position, so each output of an impulse is the rounded product.
TEST(EqualizerExactness, NearHalfProductsFollowTheExtendedRounding) {
  struct Case { double tap; int16_t input; int16_t extended; };
  const Case cases[] = {
      {0.5, 5, 2},
      {0.5, 7, 4},
      {0x1.6463d781fde16p-6, 28020, 610},
      {-0x1.305ab732f0f96p-3, -23750, 3529},
      {0x1.2aef67244dc72p-2, 13666, 3989},
      {-0x1.8bfd51875d988p-2, -29786, 11519},
  };
  for (const Case& c : cases) {
    Bank bank;
    for (int i = 0; i <= 32; ++i) bank.f[1].B[i] = bank.f[3].B[i] = c.tap;
    const Samples out = bank.Process(Impulse(c.input, 80));
    for (int i = 0; i <= 32; ++i) ASSERT_EQ(out[i], c.extended) << c.tap << " output " << i;
    EXPECT_EQ(out[33], 0);

    Bank live;
    live.SetGains(2);
    live.f[1].B[7] = live.f[1].B[25] = c.tap;
    Samples noisy = TestSignal(3000, 13);
    for (size_t i = 0; i < noisy.size(); i += 5) noisy[i] = c.input;
    ExpectMatchesLiteral(live, noisy, {300}, "near-half tap in a live bank");
  }
}

// Filters that only a direct use of TFilter can produce: asymmetric or very large taps, and
// history values that are not 16-bit samples.
TEST(EqualizerExactness, UnusualFiltersStillMatchTheDefinition) {
  const Samples input = TestSignal(5000, 21);
  {
    Bank bank;
    bank.SetGains(2);
    bank.f[0].B[3] += 0.001;
    ExpectMatchesLiteral(bank, input, {128, 7}, "asymmetric taps");
  }
  {
    Bank bank;
    bank.SetGains(1);
    bank.f[2].Init(300, 2000, 4000);
    ExpectMatchesLiteral(bank, input, {64}, "gain 300");
  }
  {
    Bank bank;
    bank.SetGains(2);
    bank.f[1].Filt(0.25);
    bank.f[1].Filt(3.5e15);
    ExpectMatchesLiteral(bank, input, {1000}, "history outside 16 bits");
  }
}

}  // namespace
}  // namespace tv
