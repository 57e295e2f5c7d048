// The oscilloscope's full redraw (DrawScreenPicture on the 304 x 77 picture, with the
// headless font) at four block sizes, the redraw of one block including its trace
// conversion, and the conversion alone. Each run reports the time per call and, as
// "core_share", the share of one core the calls take at one per captured block,
// 22050 / block size a second (2205 at 10 samples, 345 at 64, 22 at 1000, about 0.25 at
// 88,000).
// Times are the process's CPU time, so other work on a busy machine does not count.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdint>
#include <vector>

#include "backends/headless/HeadlessFont.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"
#include "ui/Oscilloscope.h"

namespace {

using namespace tv;

// A voice-like block: two tones and a little noise, about half of full scale.
std::vector<int16_t> Block(int32_t n) {
  std::vector<int16_t> s(static_cast<size_t>(n));
  uint32_t noise = 12345;
  for (int32_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = double(i) / 22050.0;
    const double v = 9000 * std::sin(2 * M_PI * 220 * t) + 5000 * std::sin(2 * M_PI * 1230 * t) +
                     double(int32_t(noise >> 20) - 2048);
    s[size_t(i)] = int16_t(v);
  }
  return s;
}

void Report(benchmark::State& state, int32_t n, double seconds) {
  const double perCall = seconds / double(state.iterations());
  const double redrawsPerSecond = 22050.0 / double(n);
  state.counters["us_per_call"] = perCall * 1e6;
  state.counters["redraws_per_s"] = redrawsPerSecond;
  state.counters["core_share"] = perCall * redrawsPerSecond;
}

void BM_DrawScreen(benchmark::State& state) {
  const auto n = int32_t(state.range(0));
  THeadlessFont font;
  SetDefaultFontEngine(&font);
  TBitmap picture(kScreenWidth, kScreenHeight);
  const std::vector<int16_t> samples = Block(n);
  std::vector<TPoint> trace(static_cast<size_t>(n));
  FillTracePoints(trace.data(), samples.data(), n, kScreenWidth, kScreenHeight);
  const TScreenInputs in{n, false, {}, nullptr, trace.data()};
  const std::clock_t t0 = std::clock();
  for (auto _ : state) {
    DrawScreenPicture(picture.Canvas(), kScreenWidth, kScreenHeight, in);
    benchmark::DoNotOptimize(picture.Pixels().data());
  }
  Report(state, n, double(std::clock() - t0) / CLOCKS_PER_SEC);
  SetDefaultFontEngine(nullptr);
}
BENCHMARK(BM_DrawScreen)->Arg(10)->Arg(64)->Arg(1000)->Arg(88000);

// What the engine does for every captured block: the trace conversion and the redraw.
void BM_FillTraceAndDrawScreen(benchmark::State& state) {
  const auto n = int32_t(state.range(0));
  THeadlessFont font;
  SetDefaultFontEngine(&font);
  TBitmap picture(kScreenWidth, kScreenHeight);
  const std::vector<int16_t> samples = Block(n);
  std::vector<TPoint> trace(static_cast<size_t>(n));
  const TScreenInputs in{n, false, {}, nullptr, trace.data()};
  const std::clock_t t0 = std::clock();
  for (auto _ : state) {
    FillTracePoints(trace.data(), samples.data(), n, kScreenWidth, kScreenHeight);
    DrawScreenPicture(picture.Canvas(), kScreenWidth, kScreenHeight, in);
    benchmark::DoNotOptimize(picture.Pixels().data());
  }
  Report(state, n, double(std::clock() - t0) / CLOCKS_PER_SEC);
  SetDefaultFontEngine(nullptr);
}
BENCHMARK(BM_FillTraceAndDrawScreen)->Arg(10)->Arg(64)->Arg(1000)->Arg(88000);

// The trace conversion alone, which the engine runs for every captured block whether or
// not a paint follows: 22050 points a second at every block size.
void BM_FillTracePoints(benchmark::State& state) {
  const auto n = int32_t(state.range(0));
  const std::vector<int16_t> samples = Block(n);
  std::vector<TPoint> trace(static_cast<size_t>(n));
  const std::clock_t t0 = std::clock();
  for (auto _ : state) {
    FillTracePoints(trace.data(), samples.data(), n, kScreenWidth, kScreenHeight);
    benchmark::DoNotOptimize(trace.data());
    benchmark::ClobberMemory();
  }
  Report(state, n, double(std::clock() - t0) / CLOCKS_PER_SEC);
}
BENCHMARK(BM_FillTracePoints)->Arg(70)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
