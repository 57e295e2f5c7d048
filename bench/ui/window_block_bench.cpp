// One captured block and the paint that shows it, through the whole window on the headless
// backend: the engine's handling of the block, the oscilloscope's drawing and the
// composition into the form's framebuffer (what the window's thread does per block but
// for the present). Blocks alternate between two of band-limited-looking noise at about
// -20 dBFS, as the latency bench plays, and, as "_loud", full scale. "rows" is the mean
// height of the area painted, which is also the area presented. Times are the process's
// CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "audio/HeapFixedMemory.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "backends/headless/MemorySettings.h"
#include "backends/headless/TestShell.h"
#include "backends/headless/TestWaveDevice.h"
#include "toolkit/Forms.h"
#include "ui/EmbeddedResources.h"
#include "ui/Settings.h"
#include "ui/u_Main.h"

namespace {

using namespace tv;

std::vector<int16_t> Noise(size_t n, int amplitude, uint32_t seed) {
  std::vector<int16_t> v(n);
  int32_t smooth = 0;
  for (int16_t& s : v) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t white = int32_t(seed >> 16) - 32768;
    smooth += (white - smooth) / 2;   // a little low-passed, as the bench's band is
    s = int16_t(std::clamp(smooth * amplitude / 32768, -32768, 32767));
  }
  return v;
}

void Run(benchmark::State& state, int amplitude) {
  const auto n = size_t(state.range(0));
  THeadlessLoop loop;
  THeadlessFont font;
  TTestWaveDevice wave{loop};
  THeapFixedMemory memory;
  TMemorySettings settings;
  TTestShell shell;
  const std::string key{kSettingsKey};
  const bool x10 = n > 10000;
  settings.Keys[key]["Delay"] = {true, int32_t(n / (x10 ? 100 : 10))};
  settings.Keys[key]["X10"] = {true, x10 ? 1 : 0};
  RegisterEmbeddedResources();
  TApplication app(loop, font);
  app.SetHostFactory([](TForm& f) { return std::make_unique<THeadlessHost>(f); });
  TMainServices s;
  s.Wave = &wave;
  s.Memory = &memory;
  s.OpenSettings = [&settings]() -> std::unique_ptr<ISettingsStore> {
    return std::make_unique<TMemorySettingsStore>(settings);
  };
  s.Shell = &shell;
  Tw_Main* form = app.CreateForm<Tw_Main>(std::move(s));
  form->Show();
  form->PaintInvalidated();
  if (size_t(form->FBufSize) != n) {
    state.SkipWithError("the block size was not taken");
    return;
  }
  const std::vector<int16_t> blocks[2] = {Noise(n, amplitude, 1), Noise(n, amplitude, 2)};
  size_t k = 0;
  double rows = 0;
  const std::clock_t t0 = std::clock();
  for (auto _ : state) {
    wave.CaptureBlock(blocks[k++ & 1]);
    loop.ProcessMessages();
    rows += form->PaintInvalidated().Height();
    while (wave.FinishBlock()) {
    }
    loop.ProcessMessages();
  }
  const double seconds = double(std::clock() - t0) / CLOCKS_PER_SEC;
  state.counters["us_per_block"] = seconds / double(state.iterations()) * 1e6;
  state.counters["rows"] = rows / double(state.iterations());
  form->Close();
}

void BM_BlockAndPaint(benchmark::State& state) { Run(state, 32768 * 3 / 10); }
void BM_BlockAndPaint_loud(benchmark::State& state) { Run(state, 32768 * 3); }
BENCHMARK(BM_BlockAndPaint)->Arg(70)->Arg(1000)->Arg(88000);
BENCHMARK(BM_BlockAndPaint_loud)->Arg(70)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
