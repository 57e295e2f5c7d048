#include "dsp/Equalizer.h"

#include <cmath>
#include <cstring>

namespace tv {

void InitEqualizerBand(TFilter& Filter, int BandIndex, int32_t Position) {
  if (BandIndex < 0 || BandIndex >= kEqualizerBandCount) return;
  const TEqualizerBand& row = kEqualizerBands[static_cast<size_t>(BandIndex)];
  Filter.Init(EqualizerGain(Position), row.Band, row.Center);
}

namespace {

int16_t SaturateHalfSum(double sum) {
  const double y = std::trunc(sum / 2);
  if (y > 32767) return 32767;
  if (y < -32768) return -32768;
  return static_cast<int16_t>(y);
}

}  // namespace

void ProcessBlock(const int16_t* Captured, int16_t* Playback, int32_t Count, bool Equalizer,
                  TFilter& F1, TFilter& F2, TFilter& F3, TFilter& F4) {
  if (Count <= 0) return;
  if (!Equalizer) {
    std::memmove(Playback, Captured, static_cast<size_t>(Count) * sizeof(int16_t));
    return;
  }
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Captured[i];
    double sum = 0;
    sum = F1.Filt(x) + sum;
    sum = F2.Filt(x) + sum;
    sum = F3.Filt(x) + sum;
    sum = F4.Filt(x) + sum;
    Playback[i] = SaturateHalfSum(sum);
  }
}

}  // namespace tv
