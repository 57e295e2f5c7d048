#include "dsp/RationalResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace tv {

namespace {

// Taps are padded to whole groups of this many: eight partial sums make two SSE or one
// AVX register and hide the adds' latency.
constexpr size_t kLanes = 8;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    const double h = x / (2 * k);
    term *= h * h;
    sum += term;
  }
  return sum;
}

// Kaiser's window parameter for a stop band `db` down.
double KaiserBeta(double db) {
  if (db > 50) return 0.1102 * (db - 8.7);
  if (db > 21) return 0.5842 * std::pow(db - 21, 0.4) + 0.07886 * (db - 21);
  return 0;
}

// Kept as independent partial sums: the compiler may not reorder one running float sum,
// but vectorises these.
float Dot(const float* a, const float* b, size_t n) {
  float s[kLanes] = {};
  for (size_t i = 0; i < n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) s[j] += a[i + j] * b[i + j];
  return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

}  // namespace

std::unique_ptr<TRationalResampler> TRationalResampler::Make(uint32_t inRate, uint32_t outRate,
                                                             const TResamplerDesign& design,
                                                             size_t maxPiece) {
  if (inRate == 0 || outRate == 0 || design.stopHz <= design.passHz) return nullptr;
  const uint32_t g = std::gcd(inRate, outRate);
  const uint32_t l = outRate / g, m = inRate / g;
  // Kaiser's estimate of the length for the transition, counted at the input rate, made
  // even so that the taps (one more) are odd.
  const double width = 2 * std::numbers::pi * (design.stopHz - design.passHz) / inRate;
  const double span = std::ceil((design.stopDb - 7.95) / (2.285 * width));
  const size_t taps = 2 * static_cast<size_t>(std::max(1.0, std::ceil(span / 2))) + 1;
  const size_t stride = (taps + kLanes - 1) / kLanes * kLanes;
  if (size_t{l} * stride > kMaxCoefficients) return nullptr;
  std::unique_ptr<TRationalResampler> r(new TRationalResampler(l, m, taps, maxPiece));
  r->Design(0.5 * (design.passHz + design.stopHz) / (static_cast<double>(inRate) * l), KaiserBeta(design.stopDb));
  return r;
}

TRationalResampler::TRationalResampler(uint32_t l, uint32_t m, size_t taps, size_t maxPiece)
    : FL(l), FM(m), FStepWhole(m / l), FStepFraction(m % l), FTaps(taps), FStride((taps + kLanes - 1) / kLanes * kLanes),
      FTable(size_t{l} * FStride), FBuf(FStride + std::max<size_t>(maxPiece, 1)),
      FLen(FStride - 1), FNext(FStride - 1) {}

// `cutoff`: of the prototype, as a fraction of its rate (L times the input's).
void TRationalResampler::Design(double cutoff, double beta) {
  const double middle = 0.5 * static_cast<double>(FL) * static_cast<double>(FTaps - 1);
  const double i0 = BesselI0(beta);
  std::vector<double> taps(FTaps);
  // Rows in the order the outputs read them: output k's at k mod L, so that a cycle's
  // outputs stream through the table (the prefetcher follows) instead of jumping by M rows;
  // the table is larger than the first-level cache and mostly evicted between cycles.
  for (uint32_t k = 0, p = 0; k < FL; ++k, p = static_cast<uint32_t>((p + uint64_t{FM}) % FL)) {
    float* row = &FTable[size_t{k} * FStride];
    double sum = 0;
    std::fill(taps.begin(), taps.end(), 0.0);
    for (size_t j = 0; j < FTaps; ++j) {
      const double n = static_cast<double>(size_t{FL} * j + p);
      const double t = n - middle;
      if (n > 2 * middle) break;   // beyond the prototype's end: the last tap of phases > 0
      const double x = 2 * cutoff * t;
      const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = t / middle;
      taps[j] = sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
      sum += taps[j];
    }
    // Each phase passes DC at unit gain: no ripple at the phases' rate on a steady level.
    for (size_t j = 0; j < FTaps; ++j) row[FStride - 1 - j] = static_cast<float>(taps[j] / sum);
  }
}

size_t TRationalResampler::Process(const float* in, size_t n, float* out, size_t outMax) {
  size_t made = 0;
  for (;;) {
    const size_t take = std::min(n, FBuf.size() - FLen);
    std::copy(in, in + take, FBuf.data() + FLen);
    FLen += take;
    in += take;
    n -= take;
    while (made < outMax && FNext < FLen) {
      out[made++] = Dot(&FTable[size_t{FRow} * FStride], &FBuf[FNext + 1 - FStride], FStride);
      FRow = FRow + 1 == FL ? 0 : FRow + 1;
      // k * M / L advances by a whole and a fraction: no division per output.
      FPhase += FStepFraction;
      const bool carry = FPhase >= FL;
      FPhase -= carry ? FL : 0;
      FNext += FStepWhole + carry;
    }
    Retain();
    // No room left: outputs held back by `outMax` fill the buffer (a caller that does not
    // take what it gives); the rest of the input is dropped rather than overrun it.
    if (n == 0 || take == 0) break;
  }
  return made;
}

// Keeps the history the next output reads and what comes after it.
void TRationalResampler::Retain() {
  const size_t from = std::min(FNext, FLen) + 1 - FStride;
  if (from == 0) return;
  std::memmove(FBuf.data(), FBuf.data() + from, (FLen - from) * sizeof(float));
  FLen -= from;
  FNext -= from;
}

size_t TRationalResampler::InputFor(size_t outputs) const {
  if (outputs == 0) return 0;
  const uint64_t last = FNext + (FPhase + uint64_t{outputs - 1} * FM) / FL;
  return last < FLen ? 0 : static_cast<size_t>(last + 1 - FLen);
}

size_t TRationalResampler::OutputFor(size_t n) const {
  const uint64_t end = FLen + n;   // outputs whose newest input is below this
  if (FNext >= end) return 0;
  // Output i reads input FNext + floor((FPhase + i * M) / L); count i with that < end.
  const uint64_t span = (end - FNext) * FL - FPhase;
  return static_cast<size_t>((span + FM - 1) / FM);
}

}  // namespace tv
