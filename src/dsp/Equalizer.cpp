#include "dsp/Equalizer.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace tv {

void InitEqualizerBand(TFilter& Filter, int BandIndex, int32_t Position) {
  if (BandIndex < 0 || BandIndex >= kEqualizerBandCount) return;
  const TEqualizerBand& row = kEqualizerBands[static_cast<size_t>(BandIndex)];
  Filter.Init(EqualizerGain(Position), row.Band, row.Center);
}

// How ProcessBlock stays bit-exact while running fast.
//
// The definition rounds each product B[i] * x, formed with a 64-bit significand, to the
// nearest integer (halves to even). The fast route forms the product in double instead and
// rounds that with the 1.5 * 2^52 trick (ties to even, like the definition). Both roundings
// of the exact product are close to it: with |B[i]| <= 64 and |x| <= 32768 the product is
// below 2^21, so the double is within 2^-32 of the exact value and the extended one within
// 2^-43. Rounding to an integer can only tell them apart when the exact product lies within
// that distance of a half-integer. So whenever a double product comes within 2^-30 of a
// half-integer (its distance from the rounded integer is at least 0.5 - 2^-30), the chunk in
// which it happened is recomputed with the extended products of the definition. On real
// audio that is rare (about one product in 2^29); exact halves, which a test builds on
// purpose, always take the exact route.
//
// Work is shared further without changing any result:
// - A rounded product depends only on the tap value and the sample, and every filter's taps
//   are symmetric (B[i] = B[32 - i], checked bit for bit), so each sample needs 17 rounded
//   products per filter instead of 33; each is used by two outputs. Should some filter's
//   taps not be symmetric, all 33 are rounded.
// - Every rounded product and every sum of them is an integer far below 2^53, so sums are
//   exact in double in any order: the four filters' products for one sample and tap are
//   added first, and the outputs are then 33 additions of those per-sample sums.
// Whenever a precondition fails (a tap above 64 in magnitude or not a number, a history
// value outside the 16-bit range, as only a direct use of TFilter can leave), the block is
// processed with TFilter::Filt itself.
namespace {

constexpr int kTaps = 33;
constexpr int kHistory = kTaps - 1;
constexpr int kHalfTaps = 17;
constexpr int kChunk = 256;  // Samples per pass; the tables below live on the stack.
constexpr int kColumns = kChunk + kHistory;
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52.
constexpr double kTapLimit = 64;
constexpr double kSampleLimit = 32768;
constexpr double kNearHalf = 0.5 - 0x1p-30;

int16_t SaturateHalfSum(double sum) {
  const double y = std::trunc(sum / 2);
  if (y > 32767) return 32767;
  if (y < -32768) return -32768;
  return static_cast<int16_t>(y);
}

void ProcessLiteral(const int16_t* captured, int16_t* playback, int32_t count,
                    TFilter* const filters[kEqualizerBandCount]) {
  for (int32_t i = 0; i < count; ++i) {
    const double x = captured[i];
    double sum = 0;
    for (int f = 0; f < kEqualizerBandCount; ++f) sum = filters[f]->Filt(x) + sum;
    playback[i] = SaturateHalfSum(sum);
  }
}

// The filters whose taps are not all zero, with their taps; the others contribute 0 to
// every output and only need their history advanced.
struct ActiveTaps {
  int count = 0;
  int unique = kHalfTaps;  // Distinct taps to round per sample: 17 when all are symmetric.
  double taps[kEqualizerBandCount][kTaps];
  const TFilter* filters[kEqualizerBandCount];
};

// Returns false when the fast route's preconditions do not hold.
bool CollectActiveTaps(TFilter* const filters[kEqualizerBandCount], ActiveTaps& active) {
  for (int f = 0; f < kEqualizerBandCount; ++f) {
    const TFilter& filter = *filters[f];
    // X[0] is overwritten by the next input before it is read, and X[33] is never read.
    for (int i = 1; i < kTaps; ++i)
      if (!(std::fabs(filter.X[i]) <= kSampleLimit)) return false;
    bool any = false;
    for (int i = 0; i < kTaps; ++i) {
      if (!(std::fabs(filter.B[i]) <= kTapLimit)) return false;
      any = any || filter.B[i] != 0;
    }
    if (!any) continue;
    for (int i = 0; i < kHalfTaps; ++i)
      if (filter.B[i] != filter.B[kTaps - 1 - i]) active.unique = kTaps;
    std::memcpy(active.taps[active.count], filter.B, sizeof active.taps[0]);
    active.filters[active.count] = &filter;
    ++active.count;
  }
  return true;
}

using Table = double[kTaps][kColumns];

// For columns [col0, col0 + cols) of the table, with cols even: row u receives the sum over
// the active filters of the rounded products of tap u with that filter's sample in the
// column (xs[f][q] for column col0 + q). Returns true when some product came near a half.
template <int NF>
bool RoundProducts(const ActiveTaps& active, const double* const xs[], int col0, int cols,
                   Table& table) {
  const __m128d magic = _mm_set1_pd(kRoundMagic);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d nearHalf = _mm_set1_pd(kNearHalf);
  __m128d alarm = _mm_setzero_pd();
  for (int u = 0; u < active.unique; ++u) {
    __m128d tap[NF];
    for (int f = 0; f < NF; ++f) tap[f] = _mm_set1_pd(active.taps[f][u]);
    double* row = table[u] + col0;
    for (int q = 0; q < cols; q += 2) {
      __m128d sum = _mm_setzero_pd();
      for (int f = 0; f < NF; ++f) {
        const __m128d p = _mm_mul_pd(tap[f], _mm_loadu_pd(xs[f] + q));
        const __m128d n = _mm_sub_pd(_mm_add_pd(p, magic), magic);
        const __m128d gap = _mm_and_pd(_mm_sub_pd(p, n), absMask);
        alarm = _mm_or_pd(alarm, _mm_cmpge_pd(gap, nearHalf));
        sum = _mm_add_pd(sum, n);
      }
      _mm_storeu_pd(row + q, sum);
    }
  }
  return _mm_movemask_pd(alarm) != 0;
}

// The same columns with the extended products of the definition.
void RoundProductsExactly(const ActiveTaps& active, const double* const xs[], int col0,
                          int cols, Table& table) {
  for (int u = 0; u < active.unique; ++u)
    for (int q = 0; q < cols; ++q) {
      double sum = 0;
      for (int f = 0; f < active.count; ++f)
        sum += static_cast<double>(
            llrintl(static_cast<long double>(active.taps[f][u]) * xs[f][q]));
      table[u][col0 + q] = sum;
    }
}

void FillColumns(const ActiveTaps& active, const double* const xs[], int col0, int cols,
                 Table& table) {
  bool alarm = false;
  switch (active.count) {
    case 1: alarm = RoundProducts<1>(active, xs, col0, cols, table); break;
    case 2: alarm = RoundProducts<2>(active, xs, col0, cols, table); break;
    case 3: alarm = RoundProducts<3>(active, xs, col0, cols, table); break;
    case 4: alarm = RoundProducts<4>(active, xs, col0, cols, table); break;
    default: break;
  }
  if (alarm) RoundProductsExactly(active, xs, col0, cols, table);
}

// Output j of the chunk (column j + 32 holds its own sample) adds tap i's product with the
// sample i steps earlier, in column j + 32 - i; by symmetry tap i > 16 is row 32 - i.
void SumColumns(const Table& table, int unique, int n, int16_t* playback) {
  const __m128d half = _mm_set1_pd(0.5);
  int j = 0;
  for (; j + 2 <= n; j += 2) {
    __m128d sum = _mm_setzero_pd();
    if (unique == kHalfTaps) {
      sum = _mm_loadu_pd(table[16] + j + 16);
      for (int i = 0; i < 16; ++i)
        sum = _mm_add_pd(sum, _mm_add_pd(_mm_loadu_pd(table[i] + j + kHistory - i),
                                         _mm_loadu_pd(table[i] + j + i)));
    } else {
      for (int i = 0; i < kTaps; ++i)
        sum = _mm_add_pd(sum, _mm_loadu_pd(table[i] + j + kHistory - i));
    }
    // Halving is exact, the conversion truncates toward zero, and packing saturates.
    const __m128i y = _mm_cvttpd_epi32(_mm_mul_pd(sum, half));
    const __m128i y16 = _mm_packs_epi32(y, y);
    const int32_t pair = _mm_cvtsi128_si32(y16);
    playback[j] = static_cast<int16_t>(pair & 0xffff);
    playback[j + 1] = static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16);
  }
  for (; j < n; ++j) {
    double sum = 0;
    for (int i = 0; i < kTaps; ++i) {
      const int row = (unique == kHalfTaps && i > 16) ? kHistory - i : i;
      sum += table[row][j + kHistory - i];
    }
    playback[j] = SaturateHalfSum(sum);
  }
}

// The history each filter holds after `count` more samples: X[m] is the sample m steps
// before the last one (X[0] and X[1] both hold the last), reaching back into the old history
// when the block is shorter than the filter.
using History = double[kTaps + 1];

void NextHistory(const TFilter& filter, const int16_t* captured, int32_t count, History& next) {
  next[0] = captured[count - 1];
  for (int m = 1; m <= kTaps; ++m)
    next[m] = count - m >= 0 ? static_cast<double>(captured[count - m]) : filter.X[m - count];
}

void ProcessFast(const int16_t* captured, int16_t* playback, int32_t count,
                 TFilter* const filters[kEqualizerBandCount], const ActiveTaps& active) {
  // Taken before any output is written, so that the playback block may be the captured one.
  History next[kEqualizerBandCount];
  for (int f = 0; f < kEqualizerBandCount; ++f) NextHistory(*filters[f], captured, count, next[f]);

  if (active.count == 0) {
    // Every gain is 0: silence, while the histories still advance.
    std::memset(playback, 0, static_cast<size_t>(count) * sizeof(int16_t));
  } else {
    alignas(16) Table table;
    alignas(16) double samples[kChunk];
    const double* xs[kEqualizerBandCount];

    // Columns 0 to 31 of the first pass hold each filter's own history, oldest first.
    alignas(16) double history[kEqualizerBandCount][kHistory];
    for (int f = 0; f < active.count; ++f) {
      for (int q = 0; q < kHistory; ++q) history[f][q] = active.filters[f]->X[kHistory - q];
      xs[f] = history[f];
    }
    FillColumns(active, xs, 0, kHistory, table);

    for (int32_t start = 0; start < count; start += kChunk) {
      const int n = static_cast<int>(count - start < kChunk ? count - start : kChunk);
      for (int q = 0; q < n; ++q) samples[q] = captured[start + q];
      const int cols = (n + 1) & ~1;
      if (cols != n) samples[n] = 0;  // Pads the pair; its column is never summed.
      for (int f = 0; f < active.count; ++f) xs[f] = samples;
      FillColumns(active, xs, kHistory, cols, table);
      SumColumns(table, active.unique, n, playback + start);
      // The last 32 samples of this pass are the history of the next.
      for (int u = 0; u < active.unique; ++u)
        std::memmove(table[u], table[u] + n, kHistory * sizeof(double));
    }
  }

  for (int f = 0; f < kEqualizerBandCount; ++f)
    std::memcpy(filters[f]->X, next[f], sizeof next[f]);
}

}  // namespace

void ProcessBlock(const int16_t* Captured, int16_t* Playback, int32_t Count, bool Equalizer,
                  TFilter& F1, TFilter& F2, TFilter& F3, TFilter& F4) {
  if (Count <= 0) return;
  if (!Equalizer) {
    std::memmove(Playback, Captured, static_cast<size_t>(Count) * sizeof(int16_t));
    return;
  }
  TFilter* const filters[kEqualizerBandCount] = {&F1, &F2, &F3, &F4};
  ActiveTaps active;
  if (CollectActiveTaps(filters, active))
    ProcessFast(Captured, Playback, Count, filters, active);
  else
    ProcessLiteral(Captured, Playback, Count, filters);
}

}  // namespace tv
