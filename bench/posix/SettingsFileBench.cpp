// The program's settings passes over a settings file of 1 MiB, the largest it reads:
// the eight values among names it does not know, as a file grown by other tools or by
// hand would be. Lines are short ("k000001=1", about 116,000 names) or long ("a name of
// 40 characters=a value of 40 characters", about 12,000 names).
//   Start      ReadSettings: open, read, parse, the eight reads (nothing to write).
//   FirstStart ReadSettings on a file that lacks the eight: they are appended and the
//              file is written, as on the first start after a hand-made file.
//   Close      WriteSettings with a changed value: the file is rewritten, synced and
//              renamed.
// The file lives in a fresh folder under $TMPDIR (/tmp when unset), on that file system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backends/posix/FileSettingsStore.h"
#include "ui/Settings.h"

namespace {

class TFolder {
 public:
  TFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tonvale-bench-XXXXXX";
    if (mkdtemp(tmpl.data())) FPath = tmpl;
  }
  ~TFolder() {
    if (!FPath.empty()) std::system(("rm -rf '" + FPath + "'").c_str());
  }
  const std::string& Path() const { return FPath; }
  std::string File() const { return FPath + "/Brenix Laboratories/Murello.conf"; }

 private:
  std::string FPath;
};

// Unknown names up to 1 MiB, the eight values (when `withOwn`) in the middle.
std::string UnknownKeys(bool longLines, bool withOwn) {
  const std::string own =
      "Volume=3200\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\n"
      "Equalizer4k=40\nX10=0\n";
  const size_t limit = tv::TFileSettingsStore::kMaxFileSize - own.size();
  std::string text;
  char line[128];
  for (int i = 0;; ++i) {
    const int n = longLines ? std::snprintf(line, sizeof line, "A setting of another tool, %012d=value %032d\n", i, i)
                            : std::snprintf(line, sizeof line, "k%06d=1\n", i);
    if (text.size() + size_t(n) > limit) break;
    text.append(line, size_t(n));
    if (withOwn && i == 1000) text += own;
  }
  return text;
}

void Put(const TFolder& folder, const std::string& text) {
  std::system(("mkdir -p '" + folder.Path() + "/Brenix Laboratories'").c_str());
  std::ofstream(folder.File(), std::ios::binary | std::ios::trunc) << text;
}

void Start(benchmark::State& state, bool withOwn) {
  TFolder folder;
  const std::string text = UnknownKeys(state.range(0) != 0, withOwn);
  Put(folder, text);
  int32_t sum = 0;
  for (auto _ : state) {
    if (!withOwn) {
      state.PauseTiming();
      Put(folder, text);
      state.ResumeTiming();
    }
    tv::TFileSettingsStore store(folder.Path());
    tv::ReadSettings(&store, [&](tv::TSettingIndex, int32_t v) { sum += v; });
  }
  benchmark::DoNotOptimize(sum);
  state.counters["bytes"] = double(text.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Start(benchmark::State& state) { Start(state, true); }
void BM_FirstStart(benchmark::State& state) { Start(state, false); }

void BM_Close(benchmark::State& state) {
  TFolder folder;
  const std::string text = UnknownKeys(state.range(0) != 0, true);
  Put(folder, text);
  tv::TSettingValues values = {3200, 100, 0, 40, 40, 40, 40, 0};
  for (auto _ : state) {
    values[tv::siDelay] = values[tv::siDelay] == 100 ? 200 : 100;
    tv::TFileSettingsStore store(folder.Path());
    tv::WriteSettings(&store, values);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_Start)->ArgName("long_lines")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStart)->ArgName("long_lines")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Close)->ArgName("long_lines")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
