// The PipeWire backend's sound path driven cycle by cycle, with an engine-like loop that
// writes every captured buffer back as a block: where the blocks are heard, what happens
// when the loop is late or stalls, and the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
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

  // Runs one cycle of `n` frames; returns what the speaker got. `readAhead`: the node is
  // woken so late that the graph has begun the next cycle, whose position it reads.
  std::vector<float> Cycle(const std::vector<float>& in, int lag, bool readAhead = false) {
    std::vector<float> out(in.size());
    FPath.Process(in.data(), out.data(), static_cast<uint32_t>(in.size()), FGraphRate,
                  FPosition + (readAhead ? in.size() : 0), 1, FNow);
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

// Cycles the node is left out of (a suspended device, a stall of the server or of this
// program) are counted as passed on both sides: what was in flight keeps its moment, the
// delay is what it was, the sound is whole again within a second, and the gap is logged
// as the server's.
TEST(DuplexPath, CyclesWithoutTheNodeLeaveTheDelayAsItWas) {
  for (const size_t skipped : {size_t{1}, size_t{300}, size_t{22050}}) {
    TEngineRig rig(1000, kRate);
    const uint32_t quantum = 64;
    const auto in = Noise(kRate * 3, 9);
    // On the graph's time line: the microphone silent and the speaker unheard while left out.
    std::vector<float> realIn, realOut;
    std::vector<bool> heard;
    bool done = false;
    size_t resumed = 0;
    for (size_t t = 0; t + quantum <= in.size(); t += quantum) {
      if (t >= kRate && !done) {
        rig.Skip(skipped * quantum);
        realIn.insert(realIn.end(), skipped * quantum, 0.0f);
        realOut.insert(realOut.end(), skipped * quantum, 0.0f);
        heard.insert(heard.end(), skipped * quantum, false);
        resumed = realOut.size();
        done = true;
      }
      const std::vector<float> chunk(in.begin() + t, in.begin() + t + quantum);
      const auto o = rig.Cycle(chunk, 0);
      realIn.insert(realIn.end(), chunk.begin(), chunk.end());
      realOut.insert(realOut.end(), o.begin(), o.end());
      heard.insert(heard.end(), quantum, true);
    }
    const auto& s = rig.Path().Stats();
    const auto delay = static_cast<size_t>(1000 + s.floorFrames);
    size_t misplaced = 0, silent = 0;
    for (size_t t = delay; t < realOut.size(); ++t) {
      if (!heard[t]) continue;
      if (realOut[t] != 0.0f && realOut[t] != realIn[t - delay]) ++misplaced;
      // The buffers filled with the gap's silence come back first: whole within a second.
      if (t >= resumed + kRate && realOut[t] == 0.0f && realIn[t - delay] != 0.0f) ++silent;
    }
    EXPECT_EQ(misplaced, 0u) << skipped;
    EXPECT_EQ(silent, 0u) << skipped;
    EXPECT_EQ(s.missedFrames, static_cast<int64_t>(skipped * quantum));
    EXPECT_TRUE(std::any_of(s.events.begin(), s.events.end(), [](const TPathEvent& e) {
      return e.kind == TPathEvent::MissedCycles;
    })) << skipped;
  }
}

// Through the conversion too: the sound in flight when cycles were missed is heard at the
// same delay as before, to a graph frame, not moved by the fraction of a sample a whole
// number of the program's frames differs from the cycles that passed.
TEST(DuplexPath, CyclesWithoutTheNodeLeaveTheConvertedDelayAsItWas) {
  const uint32_t quantum = 128, rate = 48000, frames = 1000;
  for (const size_t skipped : {size_t{1}, size_t{3}}) {
    TEngineRig rig(frames, rate);
    const auto in = Noise(rate * 3, 11);
    std::vector<float> realIn, realOut;
    size_t resumed = 0;
    for (size_t t = 0; t + quantum <= in.size(); t += quantum) {
      if (t >= rate && resumed == 0) {
        rig.Skip(skipped * quantum);
        realIn.insert(realIn.end(), skipped * quantum, 0.0f);
        realOut.insert(realOut.end(), skipped * quantum, 0.0f);
        resumed = realOut.size();
      }
      const std::vector<float> chunk(in.begin() + t, in.begin() + t + quantum);
      const auto o = rig.Cycle(chunk, 0);
      realIn.insert(realIn.end(), chunk.begin(), chunk.end());
      realOut.insert(realOut.end(), o.begin(), o.end());
    }
    const auto& s = rig.Path().Stats();
    const double delay = (frames + s.floorFrames + s.latencyFrames) * rate / kRate;
    const int maxLag = static_cast<int>(delay) + 50;
    const int before = BestLag(realIn, realOut, resumed - 3000, resumed - 500, maxLag);
    // Played after the gap, spoken before it.
    const int inFlight = BestLag(realIn, realOut, resumed + 100, resumed + 1500, maxLag);
    const int after = BestLag(realIn, realOut, realOut.size() - 3000, realOut.size(), maxLag);
    EXPECT_EQ(inFlight, before) << skipped;
    EXPECT_EQ(after, before) << skipped;
  }
}

// A node woken so late that the graph has already begun the next cycle reads that
// cycle's position, and the same position again in the cycle after: the position jumps
// though nothing was missed (a loaded machine, a driver's timer come late; also the first
// cycle after a stall). Counted as a missed cycle, everything in flight would play a
// cycle early, for as long as a block lasts. The sound keeps its moment to the frame;
// at most the cycle that jumped is silent; real losses before it still count.
TEST(DuplexPath, AWakeUpLateEnoughToReadTheNextCyclesPositionMovesNothing) {
  struct TCase {
    const char* what;
    uint32_t frames, graphRate, quantum;
    size_t skipped;   // cycles really missed just before the late wake-up
    int times;
  };
  const TCase cases[] = {
      {"once", 1000, kRate, 64, 0, 1},
      {"at long blocks, again and again", 8800, kRate, 64, 0, 6},
      {"on the return from a stall shorter than a block", 8800, kRate, 64, 30, 1},
      {"through the conversion", 1000, 48000, 128, 0, 4},
  };
  for (const TCase& c : cases) {
    TEngineRig rig(c.frames, c.graphRate);
    const uint32_t q = c.quantum;
    const auto in = Noise(c.graphRate * 4, c.frames);
    // Late wake-ups 0.3 s apart from the second second on.
    std::vector<size_t> late;
    for (int i = 0; i < c.times; ++i) late.push_back((c.graphRate + i * c.graphRate * 3 / 10) / q);
    std::vector<float> realIn, realOut;
    size_t resumed = 0;
    for (size_t t = 0, cycle = 0; t + q <= in.size(); t += q, ++cycle) {
      const bool isLate = std::find(late.begin(), late.end(), cycle) != late.end();
      if (isLate && c.skipped && resumed == 0) {
        rig.Skip(c.skipped * q);
        realIn.insert(realIn.end(), c.skipped * q, 0.0f);
        realOut.insert(realOut.end(), c.skipped * q, 0.0f);
        resumed = realOut.size();
      }
      const std::vector<float> chunk(in.begin() + t, in.begin() + t + q);
      const auto o = rig.Cycle(chunk, 0, isLate);
      realIn.insert(realIn.end(), chunk.begin(), chunk.end());
      realOut.insert(realOut.end(), o.begin(), o.end());
    }
    const auto& s = rig.Path().Stats();
    EXPECT_EQ(s.missedFrames, static_cast<int64_t>(c.skipped * q)) << c.what;
    if (c.graphRate != kRate) {
      const double delay = (c.frames + s.floorFrames + s.latencyFrames) * c.graphRate / kRate;
      const int maxLag = static_cast<int>(delay) + 200;
      const size_t first = late.front() * q;
      const int before = BestLag(realIn, realOut, first - 3000, first - 500, maxLag);
      for (const size_t at : late) {
        // Played after the late wake-up, spoken before it.
        EXPECT_EQ(BestLag(realIn, realOut, at * q + 2 * q, at * q + 1500, maxLag), before) << c.what;
      }
      EXPECT_EQ(BestLag(realIn, realOut, realOut.size() - 3000, realOut.size(), maxLag), before) << c.what;
      continue;
    }
    const auto delay = static_cast<size_t>(c.frames + s.floorFrames);
    size_t misplaced = 0, silent = 0;
    for (size_t t = delay; t < realOut.size(); ++t) {
      if (realOut[t] != 0.0f && realOut[t] != realIn[t - delay]) ++misplaced;
      // The stall itself and the second after it are another test's.
      const bool stall = resumed != 0 && t + c.skipped * q >= resumed && t < resumed + kRate;
      if (!stall && realOut[t] == 0.0f && realIn[t - delay] != 0.0f) ++silent;
    }
    EXPECT_EQ(misplaced, 0u) << c.what;
    EXPECT_LE(silent, c.times * q) << c.what;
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

}  // namespace
}  // namespace tv
