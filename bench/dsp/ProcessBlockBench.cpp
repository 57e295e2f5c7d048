// ProcessBlock throughput: samples per second and the real-time factor (samples per second
// over the 22050 samples per second of the sound path), with the equalizer on (all four
// gains 2, the window's default) and off, for the smallest block (64), a typical one (1000)
// and the largest (88000). The input is noise over the full 16-bit range.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/Equalizer.h"

namespace {

void BM_ProcessBlock(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  const bool equalizer = state.range(1) != 0;
  std::vector<int16_t> captured(static_cast<size_t>(count));
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int16_t& s : captured) s = static_cast<int16_t>(sample(rng));
  std::vector<int16_t> playback(captured.size());

  tv::TFilter f[4];
  for (int band = 0; band < 4; ++band) tv::InitEqualizerBand(f[band], band, 40);

  for (auto _ : state) {
    tv::ProcessBlock(captured.data(), playback.data(), count, equalizer, f[0], f[1], f[2], f[3]);
    benchmark::DoNotOptimize(playback.data());
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(state.iterations()) * count;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["realtime_x"] = benchmark::Counter(samples / 22050, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ProcessBlock)
    ->ArgNames({"block", "equalizer"})
    ->ArgsProduct({{64, 1000, 88000}, {1, 0}});

}  // namespace

BENCHMARK_MAIN();
