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

TEST(PlayTimeline, LostCaptureFramesArePaddedBack) {
  TPlayTimeline t;
  t.Place(8000, 0, 9000, 1000, kMaxPad);
  t.CaptureLost(600);   // later indices lie 600 frames behind
  EXPECT_EQ(t.Place(8400, 0, 10000, 1000, kMaxPad), (TPlacement{600, 0}));
}

TEST(CaptureLine, IsTheEarliestDeliveryAndFollowsLosses) {
  TCaptureLine line;
  EXPECT_FALSE(line.Known());
  // Packets of 720 frames; readings late by 0 to 700 frames.
  const int64_t late[] = {300, 0, 700, 120, 450, 10, 600, 90};
  int64_t clock = 100000;
  for (size_t i = 0; i < std::size(late); ++i) {
    clock += 720;
    const int64_t captured = clock - 100000 - late[i];
    EXPECT_EQ(line.Add(clock, captured, kRate), 0);
  }
  EXPECT_EQ(line.Now(clock), clock - 100000) << "the reading that came at once sets the line";

  // One reading far above the line is no loss; two in a row are.
  const int64_t loss = kRate / 5;
  clock += 720;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss, kRate), 0);
  EXPECT_EQ(line.Now(clock), clock - 100000);
  clock += 720;
  EXPECT_EQ(line.Add(clock, clock - 100000 - loss - 30, kRate), loss);
  EXPECT_EQ(line.Now(clock), clock - 100000 - loss);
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
struct TSimulation {
  int64_t Block = 1000;
  int64_t Packet = 720;
  int64_t Floor = 880;
  uint32_t Seed = 1;

  struct TResult {
    // Per block played once the line has settled (a second and eight blocks), heard -
    // captured.
    std::vector<int64_t> Delays;
    int64_t Cut = 0, Padded = 0;   // once settled
  };

  // `stallAt`/`stallFor`: the program is stopped from that moment (capture index) on.
  TResult Run(int64_t blocks, int64_t stallAt = -1, int64_t stallFor = 0) const {
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int64_t> handling(0, 110);   // 0 to 5 ms
    TCaptureLine line;
    TPlayTimeline timeline;
    // The output: what was written, as (capture frame or -1 for silence) per frame, and
    // the clock at which it will have played everything so far.
    int64_t outEnd = 0, written = 0;
    TResult r;
    const int64_t origin = 5000;   // the steady clock when capture starts
    for (int64_t k = 0; k < blocks; ++k) {
      const int64_t head = k * Block, last = head + Block;
      // The packet holding the last frame arrives when its own last frame is captured.
      const int64_t delivered = (last + Packet - 1) / Packet * Packet;
      int64_t clock = origin + delivered + handling(rng);
      if (stallAt >= 0 && clock >= origin + stallAt && clock < origin + stallAt + stallFor)
        clock = origin + stallAt + stallFor + handling(rng);
      const int64_t captured = (clock - origin) / Packet * Packet;
      line.Add(clock, captured, kRate);
      const int64_t now = line.Now(clock);
      const int64_t played = std::max<int64_t>(0, written - std::max<int64_t>(0, outEnd - clock));
      const TPlacement p =
          timeline.Place(now, written - played, head + Block + Floor, Block, kMaxPad);
      const bool settled = head >= kRate && k >= 8;
      if (settled) {
        r.Cut += p.Cut;
        r.Padded += p.Pad;
      }
      const int64_t start = std::max(outEnd, clock);
      outEnd = start + p.Pad + Block - p.Cut;
      written += p.Pad + Block - p.Cut;
      if (settled && p.Cut < Block) {
        const int64_t heardAt = start + p.Pad;   // the first kept frame
        const int64_t capturedAt = origin + head + p.Cut;
        r.Delays.push_back(heardAt - capturedAt);
      }
    }
    return r;
  }
};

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
    const auto r = sim.Run(blocks, stallAt, kRate / 5);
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
  TSimulation sim;
  const auto r = sim.Run(2000);
  EXPECT_EQ(r.Cut, 0);
  EXPECT_EQ(r.Padded, 0);
  for (int64_t d : r.Delays) ASSERT_EQ(d, sim.Block + sim.Floor);
}

}  // namespace
}  // namespace tv::win
