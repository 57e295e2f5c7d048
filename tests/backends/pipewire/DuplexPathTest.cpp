// The PipeWire backend's sound path driven cycle by cycle, with an engine-like loop that
// writes every captured buffer back as a block: where the blocks are heard, what happens
// when the loop is late or stalls, and the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "backends/pipewire/DuplexPath.h"

namespace tv {
namespace {

constexpr uint32_t kRate = 22050;

// Sixteen buffers of `frames` samples, as the engine queues them; each full buffer comes
// back as a block `lag` cycles later (0: before the next cycle), a copy of its samples.
class TEngineRig {
 public:
  TEngineRig(uint32_t frames, uint32_t graphRate, int64_t guard = 22)
      : FPath(TPathFormat{}, guard, 3), FFrames(frames), FGraphRate(graphRate) {
    FPath.Install(FPath.MakeConversion(graphRate));
    FPath.SetPlaybackOpen(true);
    FPath.SetCaptureOpen(true);
    FMemory.resize(32, std::vector<char>(frames * 2));
    FHeaders.resize(32);
    for (size_t i = 0; i < 32; ++i) {
      FHeaders[i].lpData = FMemory[i].data();
      FHeaders[i].dwBufferLength = frames * 2;
      if (i < 16) {
        EXPECT_TRUE(FPath.AddBuffer(&FHeaders[i]));
      } else {
        FFreeBlocks.push_back(&FHeaders[i]);
      }
    }
    FPath.SetCapturing(true);
  }

  // Runs one cycle of `n` frames; returns what the speaker got.
  std::vector<float> Cycle(const std::vector<float>& in, int lag) {
    std::vector<float> out(in.size());
    FPath.Process(in.data(), out.data(), static_cast<uint32_t>(in.size()), FGraphRate,
                  FPosition, 1, FNow);
    Skip(in.size());
    ++FCycle;
    TPathNotice notices[64];
    const size_t got = FPath.TakeNotices(notices, 64);
    for (size_t i = 0; i < got; ++i) {
      Order.push_back(notices[i]);
      if (notices[i].input) {
        FDue.push_back({FCycle + lag, notices[i].hdr});
      } else {
        FFreeBlocks.push_back(notices[i].hdr);
      }
    }
    WriteDue();
    return out;
  }

  // The UI thread comes back: every buffer whose time has come is written as a block and
  // queued again.
  void WriteDue() {
    while (!FDue.empty() && FDue.front().first <= FCycle) {
      WAVEHDR* buf = FDue.front().second;
      FDue.pop_front();
      ASSERT_FALSE(FFreeBlocks.empty());
      WAVEHDR* block = FFreeBlocks.front();
      FFreeBlocks.pop_front();
      std::memcpy(block->lpData, buf->lpData, FFrames * 2);
      block->dwFlags = WHDR_PREPARED | WHDR_INQUEUE;
      ASSERT_TRUE(FPath.Write(block, FNow));
      buf->dwFlags = WHDR_PREPARED | WHDR_INQUEUE;
      ASSERT_TRUE(FPath.AddBuffer(buf));
    }
  }

  // Graph time passes without this node: a suspended device, a cycle left out.
  void Skip(size_t frames) {
    FPosition += frames;
    FNow += static_cast<double>(frames) / FGraphRate;
  }
  // The next call reads the position the last one read: two calls in one cycle of the
  // graph, the first of them woken after that cycle had begun.
  void Again(size_t frames) { FPosition -= frames; }

  TDuplexPath& Path() { return FPath; }
  std::vector<TPathNotice> Order;

 private:
  TDuplexPath FPath;
  uint32_t FFrames;
  uint32_t FGraphRate;
  double FNow = 100;
  uint64_t FPosition = 5000;
  int64_t FCycle = 0;
  std::vector<std::vector<char>> FMemory;
  std::vector<WAVEHDR> FHeaders;
  std::deque<WAVEHDR*> FFreeBlocks;
  std::deque<std::pair<int64_t, WAVEHDR*>> FDue;
};

// Band-limited noise whose samples are whole 16-bit steps, so a path without conversion
// must give back exactly the same values.
std::vector<float> Noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(-8000, 8000);
  std::vector<float> x(n);
  float prev = 0;
  for (auto& v : x) {
    prev = std::round(0.5f * prev + 0.5f * static_cast<float>(d(gen))) ;
    v = prev / 32768.0f;
  }
  return x;
}

// The lag (in frames, 0..maxLag) at which `out` best matches `in`, over out[from, to).
int BestLag(const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to,
            int maxLag) {
  int best = -1;
  double bestScore = -1;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double s = 0, e = 0;
    for (size_t t = from; t < to; ++t) {
      const float x = t >= static_cast<size_t>(lag) ? in[t - lag] : 0.0f;
      s += static_cast<double>(x) * out[t];
      e += static_cast<double>(x) * x;
    }
    const double score = e > 0 ? s / std::sqrt(e) : 0;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

// Runs `in` through the rig in cycles of `quantum`; `lag(cycle)` says how late the UI
// thread answers in that cycle.
template <class Lag>
std::vector<float> RunCycles(TEngineRig& rig, const std::vector<float>& in, uint32_t quantum, Lag lag) {
  std::vector<float> out;
  for (size_t t = 0; t + quantum <= in.size(); t += quantum) {
    const std::vector<float> chunk(in.begin() + t, in.begin() + t + quantum);
    const auto o = rig.Cycle(chunk, lag(t / quantum));
    out.insert(out.end(), o.begin(), o.end());
  }
  return out;
}

std::vector<float> RunCycles(TEngineRig& rig, const std::vector<float>& in, uint32_t quantum, int lag) {
  return RunCycles(rig, in, quantum, [lag](size_t) { return lag; });
}

// Output samples in [from, to) that are neither silence nor the input `delay` earlier.
size_t Misplaced(const std::vector<float>& in, const std::vector<float>& out, int64_t delay,
                 size_t from, size_t to) {
  size_t bad = 0;
  for (size_t t = from; t < std::min(to, out.size()); ++t)
    if (out[t] != 0.0f && out[t] != in[t - static_cast<size_t>(delay)]) ++bad;
  return bad;
}

TEST(DuplexPath, AtTheProgramsRateBlocksComeBackExactlyBlockPlusFloorLater) {
  for (const uint32_t frames : {70u, 1000u, 8800u}) {
    for (const uint32_t quantum : {64u, 128u, 1024u}) {
      TEngineRig rig(frames, kRate);
      const auto in = Noise(kRate * 3, frames + quantum);
      const auto out = RunCycles(rig, in, quantum, 0);
      const int64_t delay = frames + rig.Path().Stats().floorFrames;
      EXPECT_EQ(rig.Path().Stats().floorFrames, (quantum + 0) + 22);
      size_t checked = 0;
      for (size_t t = static_cast<size_t>(delay) + 2 * frames; t < out.size(); ++t, ++checked) {
        ASSERT_EQ(out[t], in[t - delay]) << frames << " frames, cycle " << quantum << ", at " << t;
      }
      EXPECT_GT(checked, kRate);
      EXPECT_EQ(rig.Path().Stats().droppedFrames, 0);
    }
  }
}

TEST(DuplexPath, ThroughTheConversionTheDelayHoldsFromStartToEnd) {
  for (const uint32_t frames : {70u, 1000u}) {
    TEngineRig rig(frames, 48000);
    const uint32_t quantum = 128;
    const auto in = Noise(48000 * 4, frames);
    const auto out = RunCycles(rig, in, quantum, 0);
    const auto& s = rig.Path().Stats();
    const double expect = (frames + s.floorFrames + s.latencyFrames) * 48000.0 / kRate;
    const int maxLag = static_cast<int>(expect) + 200;
    const int early = BestLag(in, out, 48000, 48000 + 4800, maxLag);
    const int late = BestLag(in, out, out.size() - 4800, out.size(), maxLag);
    EXPECT_NEAR(early, expect, 3) << frames;
    EXPECT_EQ(early, late) << frames;
    EXPECT_EQ(s.droppedFrames, 0);
  }
}

// The delay declared (floor and conversions) is the delay heard, to a small fraction of a
// graph frame, read from the phase of a low tone: at graph rates with a filter for the
// exact ratio, and at one whose ratio needs speexdsp (its latency is whole frames).
TEST(DuplexPath, ThroughTheConversionTheDeclaredDelayIsTheDelay) {
  struct TCase {
    uint32_t graphRate;
    double within;   // graph frames
  };
  for (const TCase c : {TCase{48000, 0.05}, TCase{44100, 0.05}, TCase{96000, 0.05}, TCase{44056, 1.0}}) {
    const uint32_t frames = 1000, quantum = 128;
    constexpr double kHz = 100;
    TEngineRig rig(frames, c.graphRate);
    std::vector<float> in(c.graphRate * 3);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kHz * static_cast<double>(i) / c.graphRate));
    const auto out = RunCycles(rig, in, quantum, 0);
    const auto& s = rig.Path().Stats();
    const double declared = (frames + s.floorFrames + s.latencyFrames) * c.graphRate / kRate;
    // The output's phase against the input's over the last second, as a lag in frames,
    // taken within half a period of the declared one.
    double sy = 0, cy = 0;
    for (size_t t = out.size() - c.graphRate; t < out.size(); ++t) {
      const double w = 2 * std::numbers::pi * kHz * static_cast<double>(t) / c.graphRate;
      sy += std::sin(w) * out[t];
      cy += std::cos(w) * out[t];
    }
    const double period = c.graphRate / kHz;
    const double lag = -std::atan2(cy, sy) / (2 * std::numbers::pi) * period;
    const double heard = declared + std::remainder(lag - declared, period);
    EXPECT_NEAR(heard, declared, c.within) << c.graphRate;
    EXPECT_GT(std::hypot(sy, cy) / (0.5 * c.graphRate / 2), 0.98) << c.graphRate;
  }
}

// The UI thread late by several cycles (a block's head after its moment), or held up for
// half a second (every buffer full, the engine's backlog written back in one burst): the
// late heads are cut and stale blocks dropped whole, never played late, so whatever is
// heard is heard at the same delay, and it is whole again once the thread keeps up.
TEST(DuplexPath, LateBlocksAreCutNotShiftedAndTheBacklogIsDropped) {
  struct TCase {
    const char* what;
    uint32_t frames;
    size_t from, until;   // cycles during which the UI thread is held up
    bool stalled;         // not at all running (true), or running three cycles late
  };
  const TCase cases[] = {
      {"late by three cycles at the shortest block", 70, 200, 600, false},
      {"held up half a second", 70, 200, 550, true},
      {"held up half a second at long blocks", 2500, 200, 550, true},
  };
  for (const TCase& c : cases) {
    const uint32_t quantum = 32;
    TEngineRig rig(c.frames, kRate);
    const auto in = Noise(kRate * 4, c.frames);
    const auto out = RunCycles(rig, in, quantum, [&](size_t cycle) -> int {
      if (cycle < c.from || cycle >= c.until) return 0;
      return c.stalled ? static_cast<int>(c.until - cycle) : 3;
    });
    const auto& s = rig.Path().Stats();
    const int64_t delay = c.frames + s.floorFrames;
    EXPECT_EQ(Misplaced(in, out, delay, static_cast<size_t>(delay), out.size()), 0u) << c.what;
    EXPECT_GT(s.droppedFrames, 0) << c.what;
    if (c.stalled && 16 * c.frames < (c.until - c.from) * quantum) {   // every buffer full
      EXPECT_GT(s.lostFrames, 0) << c.what;
    }
    EXPECT_LE(rig.Path().QueuedBlocks(), 16u) << c.what;
    // What waits to be played: the block being played and the one written after it, beyond
    // a held-up thread's burst, whose stale blocks are cut as soon as they are looked at.
    EXPECT_LE(s.mostWaiting, 16 * static_cast<int64_t>(c.frames)) << c.what;
    // Blocks none of whose sound is still due go back as they are written: what waits is
    // at most the sound still due, two blocks and the floor, and the block just written.
    EXPECT_LE(s.mostWaiting, 3 * static_cast<int64_t>(c.frames) + s.floorFrames) << c.what;
    // Whole again within a second of the thread keeping up.
    const size_t whole = (c.until + 3) * quantum + 2 * c.frames + kRate;
    ASSERT_LT(whole + kRate / 2, out.size());
    size_t silent = 0;
    for (size_t t = whole; t < out.size(); ++t) silent += out[t] == 0.0f && in[t - delay] != 0.0f;
    EXPECT_EQ(silent, 0u) << c.what;
  }
}

// How the graph's position may run ahead of the calls, before one call.
struct TTick {
  size_t call;      // the call it comes before
  size_t cycles;    // cycles the position jumps beyond the next one
  bool again;       // and the call after reads the same position
};

// What the graph did with the sound of cycles the node was not called for.
enum class TGraph {
  // Its links kept it: the microphone's sound goes on without a gap from call to call, and
  // each call's output is heard right after the last one's (as measured on the private
  // server when a loaded machine held up the node or the driver).
  Kept,
  // The devices ran without the node: the microphone's sound of those cycles is gone, and
  // the speaker played silence in their place.
  Lost,
};

struct TTickRun {
  std::vector<float> said, heard;   // on the devices' time line
  std::vector<size_t> calls;        // where each call's output begins in `heard`
};

// Runs `in` in calls of `q` frames with the ticks, recording what the devices did.
TTickRun RunTicks(TEngineRig& rig, const std::vector<float>& in, uint32_t q,
                  const std::vector<TTick>& ticks, TGraph graph) {
  TTickRun run;
  size_t t = 0;
  for (size_t call = 0; t + q <= in.size(); ++call) {
    size_t jumped = 0;
    bool again = false;
    for (const TTick& k : ticks) {
      if (k.call != call) continue;
      jumped = k.cycles * q;
      again = k.again;
    }
    rig.Skip(jumped);
    if (graph == TGraph::Lost && jumped > 0) {
      run.said.insert(run.said.end(), in.begin() + t, in.begin() + std::min(in.size(), t + jumped));
      t += jumped;
      run.heard.insert(run.heard.end(), jumped, 0.0f);
      if (t + q > in.size()) break;
    }
    const std::vector<float> chunk(in.begin() + t, in.begin() + t + q);
    run.calls.push_back(run.heard.size());
    const auto o = rig.Cycle(chunk, 0);
    if (again) rig.Again(q);
    run.said.insert(run.said.end(), chunk.begin(), chunk.end());
    run.heard.insert(run.heard.end(), o.begin(), o.end());
    t += q;
  }
  return run;
}

// How far the sample heard at `t` comes after the moment it is due at: a whole number of
// frames in [-most, most] for which it and its neighbours are what was said that much
// more than `delay` earlier; -1 - most where nothing matches. Four samples in a row
// decide, so a chance equality of one noise sample does not.
int64_t Shift(const TTickRun& run, size_t delay, size_t t, int64_t most) {
  const auto matches = [&](int64_t k, size_t from) {
    for (size_t i = from; i < from + 4; ++i) {
      const auto src = static_cast<int64_t>(i) - static_cast<int64_t>(delay) - k;
      if (i >= run.heard.size() || src < 0 || run.heard[i] != run.said[static_cast<size_t>(src)]) {
        return false;
      }
    }
    return true;
  };
  for (int64_t k = 0; k <= most; k = k > 0 ? -k : 1 - k) {
    if (matches(k, t) || (t >= 3 && matches(k, t - 3))) return k;
  }
  return -1 - most;
}

// The graph's position jumping ahead of the node's calls: one late wake-up, two calls in
// one cycle, a run of them, a jump of several cycles, a stall. Where the graph kept the
// sound, every sample is heard at exactly the delay, none missing; where the devices lost
// it, nothing is ever heard early: the sound in flight is late by at most the cycles lost
// (none after a stall), everything after is at the delay again, and nothing else is
// missing. Counting kept cycles as lost played the sound in flight early.
TEST(DuplexPath, WhereverThePositionJumpsNoSoundIsHeardEarly) {
  constexpr uint32_t kFrames = 1000, q = 64;
  struct TCase {
    const char* what;
    std::vector<TTick> ticks;
    bool lostToo;      // a pattern the devices can also make by losing the cycles
    bool keptToo;      // a gap the links can hold
    size_t lateMost;   // cycles the sound in flight may come late by, where they were lost
  };
  const size_t at = kRate / q;   // a second in
  const size_t stall = 300 * kRate / 1000 / q;
  const TCase cases[] = {
      {"one late wake-up", {{at, 1, false}}, true, true, 1},
      {"two calls in one cycle", {{at, 1, true}}, false, true, 0},
      {"a run of late wake-ups", {{at, 1, false}, {at + 1, 1, false}, {at + 2, 1, true},
                                  {at + 4, 1, false}, {at + 9, 1, false}}, false, true, 0},
      {"a run of lost cycles", {{at, 1, false}, {at + 1, 1, false}, {at + 4, 1, false}}, true, true, 3},
      {"a jump of six cycles", {{at, 6, false}}, true, true, 6},
      {"a stall of 300 ms", {{at, stall, false}}, true, false, 0},
  };
  for (const TGraph graph : {TGraph::Kept, TGraph::Lost}) {
    for (const TCase& c : cases) {
      if (!(graph == TGraph::Kept ? c.keptToo : c.lostToo)) continue;
      const std::string what = std::string(c.what) + (graph == TGraph::Kept ? ", kept" : ", lost");
      TEngineRig rig(kFrames, kRate);
      const auto in = Noise(kRate * 3, 21);
      const TTickRun run = RunTicks(rig, in, q, c.ticks, graph);
      const auto& s = rig.Path().Stats();
      const auto delay = static_cast<size_t>(kFrames + s.floorFrames);
      size_t cycles = 0;
      for (const TTick& k : c.ticks) cycles += k.cycles;
      EXPECT_EQ(s.missedFrames, static_cast<int64_t>(cycles * q)) << what;
      // The sound in flight: from the first jump until everything said before the last
      // has been heard.
      const size_t from = run.calls[c.ticks.front().call] - (graph == TGraph::Lost ? c.ticks.front().cycles * q : 0);
      const size_t until = run.calls[c.ticks.back().call] + delay + 2 * kFrames;
      const int64_t most = 8 * q;
      int64_t earliest = 0, latest = 0;
      size_t unmatched = 0, missing = 0, lateAfter = 0;
      for (size_t t = delay + 2 * kFrames; t < run.heard.size(); ++t) {
        if (run.heard[t] == 0.0f) {
          // Silence where sound was due: only for what the devices lost, and at the delay.
          const bool gap = graph == TGraph::Lost && t >= from && t < until;
          missing += !gap && run.said[t - delay] != 0.0f;
          continue;
        }
        const int64_t k = Shift(run, delay, t, most);
        if (k < -most) {
          ++unmatched;
          continue;
        }
        earliest = std::min(earliest, k);
        latest = std::max(latest, k);
        lateAfter += k != 0 && (t < from || t >= until);
      }
      EXPECT_EQ(earliest, 0) << what;
      EXPECT_EQ(unmatched, 0u) << what;
      EXPECT_EQ(missing, 0u) << what;
      EXPECT_EQ(lateAfter, 0u) << what;
      EXPECT_LE(latest, static_cast<int64_t>((graph == TGraph::Kept ? 0 : c.lateMost) * q)) << what;
    }
  }
}

// Through the conversion too: where the graph kept the sound of cycles the node was not
// called for, the sound in flight then and after is heard at the delay of before, to a
// graph frame.
TEST(DuplexPath, ThroughTheConversionKeptCyclesMoveNothing) {
  const uint32_t quantum = 128, rate = 48000, frames = 1000;
  for (const size_t skipped : {size_t{1}, size_t{3}}) {
    TEngineRig rig(frames, rate);
    const auto in = Noise(rate * 3, 11);
    const size_t call = rate / quantum;
    const TTickRun run = RunTicks(rig, in, quantum, {{call, skipped, false}}, TGraph::Kept);
    const auto& s = rig.Path().Stats();
    const double delay = (frames + s.floorFrames + s.latencyFrames) * rate / kRate;
    const int maxLag = static_cast<int>(delay) + 300;
    const size_t from = run.calls[call];
    const int before = BestLag(run.said, run.heard, from - 3000, from - 500, maxLag);
    // Heard after the jump, said before it.
    const int inFlight = BestLag(run.said, run.heard, from + 100, from + 1500, maxLag);
    const int after = BestLag(run.said, run.heard, run.heard.size() - 3000, run.heard.size(), maxLag);
    EXPECT_NEAR(before, delay, 3) << skipped;
    EXPECT_EQ(inFlight, before) << skipped;
    EXPECT_EQ(after, before) << skipped;
  }
}

// A suspended device or a long stall: past a second of missed cycles only the counts move
// (the partly filled buffer completed with silence); the sound is whole and at the delay
// again within a second, and the gap is logged as the server's.
TEST(DuplexPath, ALongGapLeavesTheDelayAsItWas) {
  TEngineRig rig(1000, kRate);
  const uint32_t q = 64;
  const auto in = Noise(kRate * 5, 9);
  const size_t call = kRate / q;
  const TTickRun run = RunTicks(rig, in, q, {{call, 3 * kRate / q, false}}, TGraph::Lost);
  const auto& s = rig.Path().Stats();
  const auto delay = static_cast<size_t>(1000 + s.floorFrames);
  const size_t resumed = run.calls[call];
  size_t misplaced = 0, silent = 0;
  for (size_t t = delay; t < run.heard.size(); ++t) {
    const float v = run.heard[t];
    if (v != 0.0f && v != run.said[t - delay]) ++misplaced;
    if (t >= resumed + kRate && v == 0.0f && run.said[t - delay] != 0.0f) ++silent;
  }
  EXPECT_EQ(misplaced, 0u);
  EXPECT_EQ(silent, 0u);
  EXPECT_EQ(s.missedFrames, static_cast<int64_t>(3 * kRate / q * q));
  EXPECT_TRUE(std::any_of(s.events.begin(), s.events.end(), [](const TPathEvent& e) {
    return e.kind == TPathEvent::MissedCycles;
  }));
}

// A cycle whose microphone samples are the cycle before's (a peer that had not run yet) is
// logged as such, through the conversion too; new sound and silence are not.
TEST(DuplexPath, MicrophoneSamplesHandedOverAgainAreLogged) {
  struct TCase {
    const char* what;
    uint32_t graphRate;
    bool silent;
    bool repeat;
  };
  const TCase cases[] = {
      {"sound handed over again", kRate, false, true},
      {"sound handed over again at 48 kHz", 48000, false, true},
      {"silence twice", kRate, true, true},
      {"new sound every cycle", 48000, false, false},
  };
  for (const TCase& c : cases) {
    TEngineRig rig(1000, c.graphRate);
    const uint32_t q = 128;
    const auto noise = Noise(c.graphRate, 5);
    const std::vector<float> in = c.silent ? std::vector<float>(noise.size()) : noise;
    const size_t at = 100;
    for (size_t k = 0, t = 0; t + q <= in.size(); ++k) {
      rig.Cycle(std::vector<float>(in.begin() + t, in.begin() + t + q), 0);
      if (!(c.repeat && k == at)) t += q;
    }
    const auto& s = rig.Path().Stats();
    const auto logged = std::count_if(s.events.begin(), s.events.end(), [](const TPathEvent& e) {
      return e.kind == TPathEvent::RepeatedInput;
    });
    const int64_t want = c.repeat && !c.silent ? 1 : 0;
    EXPECT_EQ(s.repeatedCycles, want) << c.what;
    EXPECT_EQ(logged, want) << c.what;
  }
}

// When the graph changes its cycle, the floor follows it: one cycle plus the guard.
TEST(DuplexPath, TheFloorFollowsTheCycleTheGraphRuns) {
  TEngineRig rig(1000, kRate);
  const auto in = Noise(kRate * 4, 3);
  std::vector<float> out;
  size_t t = 0;
  for (; t < 2 * kRate; t += 256) {
    const auto o = rig.Cycle(std::vector<float>(in.begin() + t, in.begin() + t + 256), 0);
    out.insert(out.end(), o.begin(), o.end());
  }
  EXPECT_EQ(rig.Path().Stats().floorFrames, 256 + 22);
  for (; t + 64 <= in.size(); t += 64) {
    const auto o = rig.Cycle(std::vector<float>(in.begin() + t, in.begin() + t + 64), 0);
    out.insert(out.end(), o.begin(), o.end());
  }
  const auto& s = rig.Path().Stats();
  EXPECT_EQ(s.floorFrames, 64 + 22);
  EXPECT_EQ(s.replacements, 1);
  EXPECT_EQ(Misplaced(in, out, 1000 + 64 + 22, 3 * kRate, out.size()), 0u);
}

// Notices leave in the order the headers finished; the resets give back everything still
// queued, in order, and nothing of it comes again.
TEST(DuplexPath, NoticesInOrderAndResetsReturnEverything) {
  TEngineRig rig(100, kRate);
  const auto in = Noise(kRate, 4);
  RunCycles(rig, in, 64, 1);
  std::vector<WAVEHDR*> seenIn;
  for (const auto& n : rig.Order) if (n.input) seenIn.push_back(n.hdr);
  // Sixteen buffers circulate: each comes back sixteen buffers after its last time.
  ASSERT_GT(seenIn.size(), 32u);
  for (size_t i = 16; i < seenIn.size(); ++i) EXPECT_EQ(seenIn[i], seenIn[i - 16]) << i;

  TDuplexPath& path = rig.Path();
  const size_t buffers = path.QueuedBuffers(), blocks = path.QueuedBlocks();
  EXPECT_GT(buffers, 0u);
  path.SetCapturing(false);
  path.ReturnBuffers();
  path.ReturnBlocks();
  TPathNotice back[64];
  const size_t n = path.TakeNotices(back, 64);
  ASSERT_EQ(n, buffers + blocks);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(back[i].input, i < buffers);
    EXPECT_EQ(back[i].hdr->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  EXPECT_EQ(path.QueuedBuffers() + path.QueuedBlocks(), 0u);
  float out[64];
  const float silence[64] = {};
  path.Process(silence, out, 64, kRate, 0, 1, 1000);
  EXPECT_EQ(path.TakeNotices(back, 64), 0u);
}

// A full buffer's notice is due in the cycle that filled it; a played block's waits to
// leave with the next full buffer's, or alone once capture stops or it has waited long.
TEST(DuplexPath, PlayedBlocksWaitForTheNextFullBuffer) {
  constexpr uint32_t kFrames = 1000, kCycle = 64;
  TDuplexPath path(TPathFormat{}, 22, 3);
  path.Install(path.MakeConversion(kRate));
  path.SetPlaybackOpen(true);
  path.SetCaptureOpen(true);
  std::vector<char> memory(3 * kFrames * 2);
  WAVEHDR buffer{}, spare{}, block{};
  for (WAVEHDR* h : {&buffer, &spare}) h->dwBufferLength = kFrames * 2;
  block.dwBufferLength = kFrames;   // half a buffer: played before the next buffer is full
  buffer.lpData = memory.data();
  spare.lpData = memory.data() + kFrames * 2;
  block.lpData = memory.data() + 2 * kFrames * 2;
  ASSERT_TRUE(path.AddBuffer(&buffer));
  ASSERT_TRUE(path.AddBuffer(&spare));
  path.SetCapturing(true);

  float in[kCycle] = {}, out[kCycle];
  double now = 10;
  uint64_t position = 0;
  TPathNotice taken[8];
  const auto cycle = [&] {
    now += static_cast<double>(kCycle) / kRate;
    path.Process(in, out, kCycle, kRate, position, 1, now);
    position += kCycle;
    return path.NoticesDue(now);
  };
  // The first buffer: due at once, written back as the block.
  while (!cycle()) {
  }
  ASSERT_EQ(path.TakeNotices(taken, 8), 1u);
  ASSERT_TRUE(taken[0].input);
  ASSERT_TRUE(path.Write(&block, now));
  ASSERT_TRUE(path.AddBuffer(&buffer));
  // The block is played while the next buffer fills: its notice waits for that buffer's
  // and leaves before it.
  bool played = false;
  while (!cycle()) played = played || (block.dwFlags & WHDR_DONE);
  EXPECT_TRUE(played);
  ASSERT_EQ(path.TakeNotices(taken, 8), 2u);
  EXPECT_EQ(taken[0].hdr, &block);
  EXPECT_EQ(taken[1].hdr, &spare);

  // Capture stopped: a played block's notice leaves in the cycle it is made.
  block.dwFlags = 0;
  ASSERT_TRUE(path.Write(&block, now));
  path.SetCapturing(false);
  int cycles = 0;
  while (!cycle()) ++cycles;
  EXPECT_LT(cycles, 2 * static_cast<int>(kFrames / kCycle));
  ASSERT_EQ(path.TakeNotices(taken, 8), 1u);
  EXPECT_EQ(taken[0].hdr, &block);

  // Capturing with no buffer queued: it leaves once it has waited kNoticeHold.
  path.ReturnBuffers();
  path.TakeNotices(taken, 8);
  path.SetCapturing(true);
  block.dwFlags = 0;
  ASSERT_TRUE(path.Write(&block, now));
  while (!(block.dwFlags & WHDR_DONE)) ASSERT_FALSE(cycle());
  const double madeAt = now;
  while (!cycle()) {
  }
  EXPECT_NEAR(now - madeAt, TDuplexPath::kNoticeHold, 2.0 * kCycle / kRate);
  ASSERT_EQ(path.TakeNotices(taken, 8), 1u);
  EXPECT_EQ(taken[0].hdr, &block);
}

// The thread that takes the notices is woken once for what it has not taken, however
// many cycles pass before it takes them, and again for whatever is left or comes after.
TEST(DuplexPath, OneWakeUpUntilTheNoticesAreTaken) {
  constexpr uint32_t kCycle = 64;
  TDuplexPath path(TPathFormat{}, 22, 3);
  path.Install(path.MakeConversion(kRate));
  path.SetCaptureOpen(true);
  std::vector<char> memory(4 * kCycle * 2);
  WAVEHDR buffers[4]{};
  for (size_t i = 0; i < 4; ++i) {
    buffers[i].lpData = memory.data() + i * kCycle * 2;
    buffers[i].dwBufferLength = kCycle * 2;
    ASSERT_TRUE(path.AddBuffer(&buffers[i]));
  }
  path.SetCapturing(true);
  float in[kCycle] = {}, out[kCycle];
  double now = 10;
  uint64_t position = 0;
  const auto cycle = [&] {
    now += static_cast<double>(kCycle) / kRate;
    path.Process(in, out, kCycle, kRate, position, 1, now);
    position += kCycle;
    return path.WakeDue(now);
  };
  EXPECT_TRUE(cycle());    // one buffer full in each cycle
  EXPECT_FALSE(cycle());
  EXPECT_FALSE(path.WakeDue(now));
  TPathNotice taken[8];
  ASSERT_EQ(path.TakeNotices(taken, 1), 1u);
  EXPECT_TRUE(path.WakeDue(now));
  ASSERT_EQ(path.TakeNotices(taken, 8), 1u);
  EXPECT_FALSE(path.WakeDue(now));
  EXPECT_TRUE(cycle());
}

}  // namespace
}  // namespace tv
