#pragma once
// The equalizer bank: four TFilter bands centred on 1, 2, 4 and 8 kHz, each with an integer
// gain that follows one slider, and the block operation of the sound path.
//
// The window owns the four filters and the switch; this header gives it the window-free
// logic: the band table, the gain of a slider position, the (re)initialisation of one band,
// and ProcessBlock as a free function.
//
// Out-of-range results saturate: a half-sum above 32767 is stored as 32767 and one below
// -32768 as -32768. Wrapping the low 16 bits instead would turn a loud voice into full-scale
// crackle in the listener's ears.
#include <array>
#include <cstdint>

#include "dsp/Filter.h"

namespace tv {

struct TEqualizerBand {
  int32_t Band;      // Width of the pass band in Hz.
  int32_t Center;    // Centre frequency in Hz.
  const char* Hint;  // The slider's hint.
};

inline constexpr int kEqualizerBandCount = 4;

// One row per filter, in the order in which the filters are built, fed and freed.
inline constexpr std::array<TEqualizerBand, kEqualizerBandCount> kEqualizerBands = {{
    {500, 1000, "1000 Hz Filter"},
    {1000, 2000, "2000 Hz Filter"},
    {2000, 4000, "4000 Hz Filter"},
    {4000, 8000, "8000 Hz Filter"},
}};

// Gain of a band from its slider's position (0 to 80): position div 20, so 0 to 19 give 0,
// 20 to 39 give 1, ..., 80 gives 4.
constexpr int32_t EqualizerGain(int32_t Position) { return Position / 20; }

// (Re)initialises the filter of band `BandIndex` (0 to 3, the row of kEqualizerBands) from
// its slider's position: new taps, empty history. An index outside 0 to 3 does nothing.
void InitEqualizerBand(TFilter& Filter, int BandIndex, int32_t Position);

// Turns one captured block of `Count` samples into one playback block of `Count` samples.
// With the equalizer on, every sample goes through the four filters in order, and the
// output is the sum of their outputs divided by 2 (truncated toward zero), saturated to 16
// bits; the filters keep their history across calls. With it off, the block is copied and
// no filter is touched. Allocates nothing. A Count of 0 or less does nothing. Playback
// may be the same block as Captured (processing in place).
//
// The result is bit-exact with calling TFilter::Filt on F1..F4 for each sample; a faster
// equivalent route is taken when the taps and history allow it (see Equalizer.cpp).
void ProcessBlock(const int16_t* Captured, int16_t* Playback, int32_t Count, bool Equalizer,
                  TFilter& F1, TFilter& F2, TFilter& F3, TFilter& F4);

}  // namespace tv
