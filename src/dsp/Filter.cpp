#include "dsp/Filter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tv {

// The design and the rounding of every product depend on a 64-bit significand; a target
// whose long double is plain double would give different taps and different samples.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit significand (x87 extended)");

namespace {

using ext = long double;

// The extended values nearest to pi, 0.54 and 0.46.
constexpr ext kPi = 3.14159265358979323846264338327950288L;
constexpr ext kTwoPi = 2.0L * kPi;  // Doubling is exact, so this is the nearest 2 pi too.
constexpr ext kHammingA = 0.54L;
constexpr ext kHammingB = 0.46L;

constexpr int kTaps = 33;        // Order 32 plus one.
constexpr int kHalfLength = 17;  // Half response including the centre.

}  // namespace

void TFilter::Init(int32_t Gain, int32_t Band, int32_t Center) {
  // Round(Band / 2): Band / 2 is exact in extended, and llrintl rounds halves to even
  // under the default rounding mode.
  const int64_t half = llrintl(static_cast<ext>(Band) / 2);
  const double lowEdge = static_cast<double>(static_cast<ext>(int64_t{Center} - half) / 11025);
  const double highEdge = static_cast<double>(static_cast<ext>(int64_t{Center} + half) / 11025);
  BuildBandPass(32, lowEdge, highEdge);
  for (int i = 0; i < kTaps; ++i) {
    B[i] = static_cast<double>(static_cast<ext>(Gain) * B[i]);
    X[i] = 0;
  }
}

void TFilter::BuildBandPass(int32_t Order, double LowEdge, double HighEdge) {
  if (Order != kTaps - 1) return;
  const int L = Order + 1;
  const int M = (L + 1) / 2;

  double w[kTaps];
  for (int i = 0; i < L; ++i)
    w[i] = static_cast<double>(kHammingA - kHammingB * cosl((i * kTwoPi) / (L - 1)));

  const double a = LowEdge / 2;
  const double b = HighEdge / 2;
  const double d = static_cast<double>(static_cast<ext>(b) - a);
  const ext sumAB = static_cast<ext>(a) + b;  // a + b, held in extended.

  double h[kHalfLength];
  h[0] = 2 * d;
  for (int k = 1; k < M; ++k) {
    const double u = static_cast<double>(kPi * k);
    const double v = static_cast<double>(static_cast<ext>(d) * u);
    h[k] = static_cast<double>(2 * sinl(v) * cosl(sumAB * u) / u);
  }

  for (int i = 0; i < L; ++i)
    B[i] = static_cast<double>(static_cast<ext>(h[std::abs(i - (M - 1))]) * w[i]);

  // Response at the band centre, summed in the order the taps are stored.
  double C = 0;
  double S = 0;
  for (int i = 0; i < L; ++i) {
    const int k = L - i;
    const ext theta = sumAB * (k * kPi);
    C = static_cast<double>(C + static_cast<ext>(B[i]) * cosl(theta));
    S = static_cast<double>(S + static_cast<ext>(B[i]) * sinl(theta));
  }
  // The last tap counts twice in the cosine sum. This is deliberate: it sets the centre
  // gains of the four bands (1.00015, 0.99677, 1.00229 and 0.99984 per unit of gain).
  C = static_cast<double>(static_cast<ext>(C) + B[L - 1]);
  const double C2 = static_cast<double>(static_cast<ext>(C) * C);
  const double G = static_cast<double>(sqrtl(static_cast<ext>(S) * S + C2));

  for (int i = 0; i < L; ++i) B[i] = static_cast<double>(static_cast<ext>(B[i]) / G);
}

double TFilter::Filt(double Input) {
  X[0] = Input;
  double acc = 0;
  for (int i = 0; i < kTaps; ++i) {
    const ext p = static_cast<ext>(B[i]) * X[i];
    const int64_t n = llrintl(p);
    acc = static_cast<double>(static_cast<ext>(acc) + n);
  }
  for (int j = kTaps - 1; j >= 0; --j) X[j + 1] = X[j];
  return acc;
}

}  // namespace tv
