#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backends/win32/WaveTimeline.h"

namespace tv::win {
namespace {

constexpr int64_t kRate = 22050;
constexpr int64_t kMaxPad = kRate / 5;

TEST(PlayTimeline, PlacesBlocksAgainstTheirMoments) {
  // Each row: the block was written when the capture device was at `now`, the output held
  // `unplayed` frames; the block before it ended at moment 10000.
  struct Case {
    const char* what;
    int64_t now, unplayed, due, frames;
    TPlacement expected;
    int64_t end;
  };
  const Case cases[] = {
      {"on time: right after the one before", 9000, 0, 10000, 1000, {0, 0}, 11000},
      {"early: silence first", 9000, 0, 10300, 1000, {300, 0}, 11300},
      {"early beyond the bound: silence bounded", 9000, 0, 10000 + 3 * kMaxPad, 1000,
       {kMaxPad, 0}, 10000 + kMaxPad + 1000},
      {"the output ran dry: the late part is cut", 10400, 0, 10000, 1000, {0, 400}, 11000},
      {"late by more than a block: nothing plays", 12500, 0, 10000, 1000, {0, 1000}, 12500},
      {"the device holds more than counted: cut", 9500, 800, 10000, 1000, {0, 300}, 11000},
      {"the device holds less than counted: ignored", 9500, 200, 10000, 1000, {0, 0}, 11000},
  };
  for (const Case& c : cases) {
    TPlayTimeline t;
    t.Place(8000, 0, 9000, 1000, kMaxPad);   // ends at 10000
    ASSERT_EQ(t.End(), 10000);
    EXPECT_EQ(t.Place(c.now, c.unplayed, c.due, c.frames, kMaxPad), c.expected) << c.what;
    EXPECT_EQ(t.End(), c.end) << c.what;
  }
}

TEST(PlayTimeline, FirstBlockStartsFromTheDevice) {
  TPlayTimeline t;
  EXPECT_EQ(t.Place(5000, 0, 5400, 1000, kMaxPad), (TPlacement{400, 0}));
  t.Reset();
  // After a reset nothing written before counts.
  EXPECT_EQ(t.Place(100, 0, 50, 1000, kMaxPad), (TPlacement{0, 50}));
  EXPECT_EQ(t.End(), 1050);
}

TEST(PlayTimeline, BehindIsHowFarTheOutputLagsWhatWasWritten) {
  TPlayTimeline t;
  EXPECT_EQ(t.Behind(9000, 5000), 0) << "nothing written yet";
  t.Place(8000, 0, 9000, 1000, kMaxPad);   // ends at 10000
  struct Case {
    const char* what;
    int64_t now, unplayed, behind;
  };
  const Case cases[] = {
      {"playing on", 9500, 500, 0},
      {"holds less than counted", 9500, 100, 0},
      {"ran dry 300 frames ago", 10300, 0, 300},
      {"stood still for 400 frames", 9500, 900, 400},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Behind(c.now, c.unplayed), c.behind) << c.what;
}

TEST(PlayTimeline, AFreshOutputStartsOnlyWithItsLead) {
  const int64_t lead = 880;
  TPlayTimeline t;
  // Due so soon that only 500 frames would lie ahead: not played, nothing started.
  EXPECT_EQ(t.Place(10000, 0, 9500, 1000, kMaxPad, lead), (TPlacement{0, 1000}));
  EXPECT_FALSE(t.Started());
  // Ending 1000 frames ahead: cut to its moment and played.
  EXPECT_EQ(t.Place(10000, 0, 10000, 1000, kMaxPad, lead), (TPlacement{0, 0}));
  EXPECT_EQ(t.End(), 11000);
  // Once started, a block is placed however little lies ahead.
  EXPECT_EQ(t.Place(10900, 0, 11000, 100, kMaxPad, lead), (TPlacement{0, 0}));
}

TEST(PlayTimeline, LostCaptureFramesArePaddedBack) {
  TPlayTimeline t;
  t.Place(8000, 0, 9000, 1000, kMaxPad);
  t.LineMoved(600);   // later indices lie 600 frames behind
  EXPECT_EQ(t.Place(8400, 0, 10000, 1000, kMaxPad), (TPlacement{600, 0}));
}

TEST(CaptureLine, IsTheEarliestDeliveryAndFollowsLosses) {
  TCaptureLine line;
  EXPECT_FALSE(line.Known());
  // Packets of 720 frames; readings late by 0 to 700 frames.
  const int64_t late[] = {300, 0, 700, 120, 450, 10, 600, 90};
  int64_t clock = 100000, moved = 0;
  for (size_t i = 0; i < std::size(late); ++i) {
    clock += 720;
    const int64_t captured = clock - 100000 - late[i];
    moved += line.Add(clock, captured, kRate);
  }
  EXPECT_EQ(line.Now(clock), clock - 100000) << "the reading that came at once sets the line";
  EXPECT_EQ(moved, -300) << "while settling, the line is said to move from the first reading";

  // One reading far above the line is no loss; two in a row are. The first readings after
  // the loss come late too, and the line settles from there again.
  const int64_t loss = kRate / 5;
  clock += 720;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss - 30, kRate), 0);
  EXPECT_EQ(line.Now(clock), clock - 100000);
  clock += 720;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss - 40, kRate), loss + 30);
  EXPECT_EQ(line.Now(clock), clock - 100000 - loss - 30);
  clock += 720;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss, kRate), -30);
  EXPECT_EQ(line.Now(clock), clock - 100000 - loss);

  // Once settled, a better reading moves the line but not what was placed on it.
  clock += kRate * TCaptureLine::kSettleMs / 1000;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss + 20, kRate), 0);
  EXPECT_EQ(line.Now(clock), clock - 100000 - loss + 20);
}

TEST(CaptureLine, FollowsDriftAsOldReadingsAgeOut) {
  TCaptureLine line;
  int64_t clock = 0;
  // The device's clock runs 1 frame per 1000 slower than the steady clock for 10 s.
  for (int i = 0; i < 300; ++i) {
    clock += 735;
    line.Add(clock, clock - clock / 1000, kRate);
  }
  const int64_t truth = clock - clock / 1000;
  const int64_t error = line.Now(clock) - truth;
  EXPECT_GE(error, 0);
  EXPECT_LE(error, kRate * TCaptureLine::kWindowMs / 1000 / 1000 + 1)
      << "ahead by at most the drift over one window";
}

// The whole path, simulated: a capture device delivering packets, a program writing one
// block per full buffer after a varying delay, an output that plays what it has and idles
// when it has nothing. The moment each block's first kept frame is heard, less the moment
// it was captured, is the heard delay.
//
// The program does what the winmm backend does: it places each block on the timeline, and
// when the output has fallen behind its timeline by more than kGap it flushes the output
// and places the blocks it held again (late parts cut, a fresh start given its lead).
//
// Two outputs. One shows all it holds and plays on while the program is stopped (Windows).
// The other stops with the program (under wine its threads are the program's) and, when
// it stopped for longer than the sound server's own queue, comes back with a wait that no
// position shows (the server filling up again) until it is flushed.
struct TSimulation {
  int64_t Block = 1000;
  int64_t Packet = 720;
  int64_t Floor = 880;
  uint32_t Seed = 1;
  bool StopsWithProgram = false;
  int64_t ServerQueue = 550;   // 25 ms
  int64_t HiddenWait = 1500;   // 68 ms
  bool Flushes = true;         // false: what the backend did before it flushed

  static constexpr int64_t kGap = kRate / 50;   // 20 ms

  struct TResult {
    // Per block played once the line has settled (a second and eight blocks), heard -
    // captured.
    std::vector<int64_t> Delays;
    int64_t Cut = 0, Padded = 0;   // once settled
    int Flushes = 0;
  };

  // `stalls`: the program is stopped from these moments (capture index) on, `stallFor` long.
  TResult Run(int64_t blocks, std::vector<int64_t> stalls = {}, int64_t stallFor = 0) const {
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int64_t> handling(0, 110);   // 0 to 5 ms
    TCaptureLine line;
    TPlayTimeline timeline;
    // The output: where what was written ends as its position shows it (steady clock),
    // frames written since the last flush, and the wait it hides.
    int64_t shownEnd = 0, written = 0, hidden = 0;
    struct TInFlight {
      int64_t Due, Frames, Head;   // Head: capture index of its first frame
    };
    std::vector<TInFlight> inFlight;   // blocks written since the last flush
    TResult r;
    const int64_t origin = 5000;   // the steady clock when capture starts
    size_t nextStall = 0;
    const int64_t maxPad = kMaxPad, lead = Floor;
    // Writes `frames` from capture index `head` due at `due`; records the heard delay.
    auto write = [&](int64_t clock, int64_t now, int64_t head, int64_t due, int64_t frames,
                     bool settled) {
      const int64_t unplayed = std::max<int64_t>(0, shownEnd - clock);
      const TPlacement p = timeline.Place(now, unplayed, due, frames, maxPad, lead);
      if (settled) {
        r.Cut += p.Cut;
        r.Padded += p.Pad;
      }
      if (p.Cut >= frames) return;
      const int64_t start = std::max(shownEnd, clock);
      shownEnd = start + p.Pad + frames - p.Cut;
      written += p.Pad + frames - p.Cut;
      inFlight.push_back({due + p.Cut, frames - p.Cut, head + p.Cut});
      if (settled) r.Delays.push_back(start + p.Pad + hidden - (origin + head + p.Cut));
    };
    for (int64_t k = 0; k < blocks; ++k) {
      const int64_t head = k * Block, last = head + Block;
      // The packet holding the last frame arrives when its own last frame is captured.
      const int64_t delivered = (last + Packet - 1) / Packet * Packet;
      int64_t clock = origin + delivered + handling(rng);
      if (nextStall < stalls.size() && clock >= origin + stalls[nextStall]) {
        const int64_t from = origin + stalls[nextStall++];
        clock = std::max(clock, from + stallFor + handling(rng));
        if (StopsWithProgram && shownEnd > from) {
          // Stopped with what it held; plays on where it stopped.
          shownEnd += stallFor;
          if (stallFor > ServerQueue) hidden += HiddenWait;
        }
      }
      const int64_t captured = (clock - origin) / Packet * Packet;
      timeline.LineMoved(line.Add(clock, captured, kRate));
      const int64_t now = line.Now(clock);
      const bool settled = head >= kRate && k >= 8;
      const int64_t unplayed = std::max<int64_t>(0, shownEnd - clock);
      if (Flushes && timeline.Behind(now, unplayed) > kGap) {
        ++r.Flushes;
        std::vector<TInFlight> held;
        for (const TInFlight& b : inFlight)
          if (b.Frames > 0) held.push_back(b);
        shownEnd = clock;
        written = 0;
        hidden = 0;
        inFlight.clear();
        timeline.Reset();
        for (const TInFlight& b : held) write(clock, now, b.Head, b.Due, b.Frames, settled);
      }
      write(clock, now, head, head + Block + Floor, Block, settled);
    }
    return r;
  }
};

// The heard delays that differ from the first by more than `slack`, listed.
std::string Strays(const std::vector<int64_t>& delays, int64_t slack) {
  std::string seen;
  for (size_t i = 0; i < delays.size(); ++i)
    if (delays[i] < delays[0] - slack || delays[i] > delays[0] + slack)
      seen += " #" + std::to_string(i) + ":" + std::to_string(delays[i] - delays[0]);
  return seen;
}

TEST(WaveTimelineSimulation, DelayStaysPutThroughJitterAndStalls) {
  struct Case {
    int64_t block, packet;
  };
  for (const Case c : {Case{1000, 720}, Case{8800, 720}, Case{70, 220}, Case{1000, 220}}) {
    TSimulation sim;
    sim.Block = c.block;
    sim.Packet = c.packet;
    const int64_t blocks = 60 * kRate / c.block;
    // A stall of 200 ms a third of the way in, from just before a buffer fills.
    const int64_t stallAt = (blocks / 3 + 1) * c.block - 100;
    const auto r = sim.Run(blocks, {stallAt}, kRate / 5);
    ASSERT_GT(r.Delays.size(), size_t(blocks / 2));
    // Before the stall the delay is exact; after it, the moment the program came back is
    // known only as well as the line, which lies within the handling time of the best
    // reading: a millisecond at most here.
    const int64_t expected = c.block + sim.Floor, slack = kRate / 1000;
    int64_t off = 0;
    std::string seen;
    for (size_t i = 0; i < r.Delays.size(); ++i)
      if (r.Delays[i] < expected - slack || r.Delays[i] > expected + slack) {
        ++off;
        seen += " #" + std::to_string(i) + ":" + std::to_string(r.Delays[i]);
      }
    EXPECT_EQ(off, 0) << "block " << c.block << ", packets of " << c.packet
                      << ": every kept head heard block + floor after it was taken;" << seen;
    EXPECT_GT(r.Cut, 0) << "the stall made blocks late";
  }
}

TEST(WaveTimelineSimulation, WithoutAStallNothingIsCutAfterTheStart) {
  for (bool stops : {false, true}) {
    TSimulation sim;
    sim.StopsWithProgram = stops;
    const auto r = sim.Run(2000);
    EXPECT_EQ(r.Cut, 0);
    EXPECT_EQ(r.Padded, 0);
    EXPECT_EQ(r.Flushes, 0);
    for (int64_t d : r.Delays) ASSERT_EQ(d, sim.Block + sim.Floor);
  }
}

TEST(WaveTimelineSimulation, StallsLeaveNoHiddenDelayBehind) {
  // 60 s of blocks; stalls of `stall` frames at the given seconds.
  struct Case {
    const char* what;
    bool stops;
    int64_t block, stall;
    std::vector<int64_t> at;
    bool flushed;   // the output fell behind its timeline
  };
  const int64_t s = kRate;
  const Case cases[] = {
      {"plays on, stall longer than the queue: ran dry", false, 1000, s / 5, {20 * s}, true},
      {"plays on, stall shorter than the queue: nothing to do", false, 8800, s / 5, {20 * s},
       false},
      {"stops with the program, stall longer than the queue", true, 1000, s / 5, {20 * s},
       true},
      {"stops with the program, stall shorter than the queue", true, 8800, s / 5, {20 * s},
       true},
      {"stops with the program, three stalls", true, 1000, s / 5, {15 * s, 30 * s, 45 * s},
       true},
      {"stops with the program, three stalls, long blocks", true, 8800, s / 5,
       {15 * s, 30 * s, 45 * s}, true},
      {"stops with the program, within the server's queue: no wait, no flush", true, 8800,
       s / 50, {20 * s}, false},
  };
  for (const Case& c : cases) {
    TSimulation sim;
    sim.StopsWithProgram = c.stops;
    sim.Block = c.block;
    const int64_t blocks = 60 * kRate / c.block;
    const auto r = sim.Run(blocks, c.at, c.stall);
    ASSERT_GT(r.Delays.size(), size_t(blocks / 2)) << c.what;
    EXPECT_EQ(r.Delays.front(), c.block + sim.Floor) << c.what;
    EXPECT_EQ(Strays(r.Delays, kRate / 1000), "") << c.what;
    EXPECT_EQ(r.Flushes > 0, c.flushed) << c.what;
    if (c.flushed) {
      EXPECT_EQ(r.Flushes, int(c.at.size())) << c.what << ": one flush a stall";
    }

    // The output model does hide a wait: without the flush the delay grew.
    if (c.stops && c.stall > sim.ServerQueue) {
      sim.Flushes = false;
      const auto old = sim.Run(blocks, c.at, c.stall);
      EXPECT_GE(old.Delays.back() - old.Delays.front(),
                sim.HiddenWait * int64_t(c.at.size()) - kRate / 1000)
          << c.what;
    }
  }
}

}  // namespace
}  // namespace tv::win
