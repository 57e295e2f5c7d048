#pragma once
// TFilter: one band of the equalizer, a 33-tap linear-phase FIR band-pass filter for
// 16-bit audio at 22050 samples per second that designs its own taps.
//
// Arithmetic follows the extended-precision definition exactly: every expression is
// evaluated with a 64-bit significand (x87 long double) and rounded to double when it is
// stored; Round is to the nearest integer with halves to even, Trunc is toward zero. The
// sine, cosine and square root are the C library's long double routines (sinl, cosl,
// sqrtl), which may differ from another library's in the last bit of a tap.
//
// The class is a plain value: no resources, no virtual operations; a new filter has every
// entry zero, so Filt returns 0 until Init has run.
#include <cstdint>

namespace tv {

class TFilter {
public:
  // Input history: X[0] is the newest sample, X[i] the sample i steps earlier. Entries 0 to
  // 32 are read; entry 33 receives the value shifted out of entry 32 and is never read.
  double X[34] = {};
  // Taps: entries 0 to 32; entry 33 is never written or read.
  double B[34] = {};

  // Designs the taps for the band from Center - Band/2 to Center + Band/2 Hz, multiplies
  // them by Gain and clears the history (entries 0 to 32). Accepts any integers.
  void Init(int32_t Gain, int32_t Band, int32_t Center);

  // Pushes one sample into the history and returns the sum of the 33 products, each
  // rounded to an integer before it is added; an integer held in a double.
  double Filt(double Input);

private:
  // Computes the normalised taps into B (before the gain). Edges are in Hz divided by
  // 11025. Only Order 32 is supported; any other order leaves B unchanged.
  void BuildBandPass(int32_t Order, double LowEdge, double HighEdge);
};

}  // namespace tv
