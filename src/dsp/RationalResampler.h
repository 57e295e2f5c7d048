#pragma once
// TRationalResampler: sample-rate conversion by an exact ratio of integers with a
// polyphase FIR filter, one channel of floats, streamed in pieces of any length.
//
// Converting from rate I to rate O reduces O/I to L/M: conceptually the input is stuffed
// with L - 1 zeros, low-passed at L * I and every M-th sample kept. Only the products
// that meet a non-zero input are computed: output k reads the T newest inputs up to
// floor(k * M / L) through the row of phase (k * M) mod L of a table of L rows. The table
// is made once, off any real-time thread; processing never allocates. Each output costs
// one dot product of T taps, held contiguously so that the compiler vectorises it; the
// rows lie in the order consecutive outputs read them.
//
// The prototype is a Kaiser-windowed sinc of L * (T - 1) + 1 points, symmetric about its
// middle, so the conversion is linear-phase and its delay is exactly (T - 1) / 2 input
// samples, whatever the ratio and wherever the stream starts (the history starts as
// silence). T is odd: the delay is a whole number of input samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tv {

// The response asked for, in Hz: flat to `passHz`, at least `stopDb` down from `stopHz`
// on. The taps follow from the transition's width at the input rate (Kaiser's estimate).
struct TResamplerDesign {
  double passHz = 0;
  double stopHz = 0;
  double stopDb = 0;
};

class TRationalResampler {
 public:
  // Tables larger than this (coefficients) are not made: Make returns null.
  static constexpr size_t kMaxCoefficients = size_t{1} << 17;

  // A conversion from `inRate` to `outRate` taking up to `maxPiece` inputs a call before
  // it needs to split them; null when the reduced ratio needs too large a table.
  static std::unique_ptr<TRationalResampler> Make(uint32_t inRate, uint32_t outRate,
                                                  const TResamplerDesign& design,
                                                  size_t maxPiece);

  // Takes all `n` inputs and writes the outputs they complete, at most `outMax`, to
  // `out`; returns how many. Outputs held back by `outMax` come with the next call.
  size_t Process(const float* in, size_t n, float* out, size_t outMax);
  // The inputs still to be given before `outputs` more outputs are complete.
  size_t InputFor(size_t outputs) const;
  // The outputs that `n` more inputs complete (with those held back).
  size_t OutputFor(size_t n) const;

  // The delay from input to output, in input samples: exactly (T - 1) / 2.
  double DelayInput() const { return 0.5 * static_cast<double>(FTaps - 1); }
  size_t Taps() const { return FTaps; }
  uint32_t Phases() const { return FL; }
  uint32_t Step() const { return FM; }

 private:
  TRationalResampler(uint32_t l, uint32_t m, size_t taps, size_t maxPiece);
  void Design(double cutoff, double beta);
  void Retain();

  uint32_t FL;            // output rate / input rate, reduced: L / M
  uint32_t FM;
  uint32_t FStepWhole;    // M / L and M mod L
  uint32_t FStepFraction;
  size_t FTaps;           // T, odd
  size_t FStride;         // T rounded up for whole vectors; the extra taps are zero
  std::vector<float> FTable;   // L rows of FStride, each reversed: oldest input first
  std::vector<float> FBuf;     // inputs, the history of FStride - 1 first
  size_t FLen = 0;        // inputs held in FBuf
  size_t FNext = 0;       // index in FBuf of the newest input the next output reads
  uint32_t FPhase = 0;    // its phase: (k * M) mod L
  uint32_t FRow = 0;      // its row of the table: k mod L
};

}  // namespace tv
