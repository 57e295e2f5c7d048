// One graph cycle's rate conversions on the PipeWire node's path, speexdsp's quality 2
// against the polyphase filter: the microphone's 128 frames at 48000 Hz down to the
// program's 22050 Hz (58 or 59 frames), and the speaker's 128 frames made from the
// program's samples, pulled as the node pulls them (those not taken yet wait staged).
// Warm (cycle after cycle, everything in cache) and cold: 64 MB written before each cycle,
// beyond every cache level and the address translations, as the node's data are in the
// program between two of its cycles (a profile there finds a cycle's conversions as slow
// as this cold one; with 2 MB, the first two levels alone, it is about as fast as warm).
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "backends/pipewire/DuplexPath.h"
#include "dsp/RationalResampler.h"

namespace {

constexpr uint32_t kGraph = 48000, kRate = 22050, kCycle = 128;

std::vector<float> Noise(size_t n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// A converter as the node drives it: `inLen`/`outLen` what there is and room for, coming
// back as what was taken and made.
struct TSpeex {
  SpeexResamplerState* st;
  TSpeex(uint32_t in, uint32_t out) {
    int err = 0;
    st = speex_resampler_init(1, in, out, 2, &err);
  }
  ~TSpeex() { speex_resampler_destroy(st); }
  void Run(const float* in, uint32_t& inLen, float* out, uint32_t& outLen) {
    speex_resampler_process_float(st, 0, in, &inLen, out, &outLen);
  }
};

struct TPolyphase {
  std::unique_ptr<tv::TRationalResampler> r;
  TPolyphase(uint32_t in, uint32_t out)
      : r(tv::TRationalResampler::Make(in, out, tv::TDuplexPath::ConversionDesign(in, out), 4096)) {}
  void Run(const float* in, uint32_t& inLen, float* out, uint32_t& outLen) {
    inLen = std::min<uint32_t>(inLen, static_cast<uint32_t>(r->InputFor(outLen)));
    outLen = static_cast<uint32_t>(r->Process(in, inLen, out, outLen));
  }
};

void Evict() {
  static std::vector<char> junk(size_t{64} << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
  benchmark::ClobberMemory();
}

// Times one cycle by the steady clock (manual time): the library's pause and resume around
// the eviction cost more than a cold cycle and would be counted with it.
template <class F>
void TimeCycle(benchmark::State& state, bool cold, F&& cycle) {
  if (cold) Evict();
  const auto t0 = std::chrono::steady_clock::now();
  cycle();
  benchmark::ClobberMemory();
  state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

template <class C>
void BM_Down(benchmark::State& state) {
  C c(kGraph, kRate);
  const std::vector<float> in = Noise(kCycle);
  std::vector<float> out(256);
  size_t made = 0;
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    uint32_t inLen = kCycle, outLen = static_cast<uint32_t>(out.size());
    TimeCycle(state, cold, [&] { c.Run(in.data(), inLen, out.data(), outLen); });
    made += outLen;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_per_cycle"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}

template <class C>
void BM_Up(benchmark::State& state) {
  C c(kRate, kGraph);
  const std::vector<float> source = Noise(4096);
  std::vector<float> stage(256), out(kCycle);
  size_t staged = 0, at = 0, taken = 0;
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    const size_t need = (kCycle * kRate + kGraph - 1) / kGraph + 2;
    for (; staged < need; ++staged, at = (at + 1) % source.size()) stage[staged] = source[at];
    uint32_t inLen = static_cast<uint32_t>(staged), outLen = kCycle;
    TimeCycle(state, cold, [&] { c.Run(stage.data(), inLen, out.data(), outLen); });
    std::memmove(stage.data(), stage.data() + inLen, (staged - inLen) * sizeof(float));
    staged -= inLen;
    taken += inLen;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["in_per_cycle"] = static_cast<double>(taken) / static_cast<double>(state.iterations());
}

// A cold cycle costs an eviction of 64 MB besides: a fixed count keeps the run short.
BENCHMARK_TEMPLATE(BM_Down, TSpeex)->ArgName("cold")->Arg(0)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Down, TSpeex)->ArgName("cold")->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK_TEMPLATE(BM_Down, TPolyphase)->ArgName("cold")->Arg(0)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Down, TPolyphase)->ArgName("cold")->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK_TEMPLATE(BM_Up, TSpeex)->ArgName("cold")->Arg(0)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Up, TSpeex)->ArgName("cold")->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK_TEMPLATE(BM_Up, TPolyphase)->ArgName("cold")->Arg(0)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Up, TPolyphase)->ArgName("cold")->Arg(1)->UseManualTime()->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
