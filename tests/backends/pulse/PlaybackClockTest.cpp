#include "backends/pulse/PlaybackClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tv {
namespace {

constexpr int64_t kN = 1000;      // block length
constexpr int64_t kFloor = 55;
constexpr int64_t kTol = 44;
constexpr int64_t kStep = 1;
constexpr int64_t kJump = 1000;   // beyond any drift: a suspend, a move, a stall

TEST(TimelineTest, FirstBlockIsPlacedExactlyAtOffsetPlusFloor) {
  struct Case { int64_t played, offset, want; };
  // P - h - N must come out as offset + floor: late heads are cut, early ones padded.
  for (const Case c : {Case{1300, 200, 45}, Case{1100, 200, -155}, Case{1255, 200, 0}}) {
    TTimeline t;
    EXPECT_EQ(t.Correction(c.played, 0, kN, c.offset, kFloor, kTol, kStep), c.want) << c.played;
    EXPECT_TRUE(t.Placed());
  }
}

TEST(TimelineTest, ContiguousBlocksNeedNoCorrectionAndNoiseIsIgnored) {
  TTimeline t;
  int64_t played = 1300;
  int64_t c = t.Correction(played, 0, kN, 200, kFloor, kTol, kStep);
  played += kN - c;   // first head cut by c
  // Offset readings that wobble within the tolerance do not move the sound.
  for (int64_t k = 1; k < 20; ++k) {
    const int64_t offset = 200 + ((k % 3) - 1) * 30;
    EXPECT_EQ(t.Correction(played, k * kN, kN, offset, kFloor, kTol, kStep), 0) << k;
    EXPECT_FALSE(t.Moved());
    played += kN;
  }
}

TEST(TimelineTest, SilenceWrittenWhileWaitingIsTakenBackExactly) {
  TTimeline t;
  int64_t played = 1255;
  ASSERT_EQ(t.Correction(played, 0, kN, 200, kFloor, kTol, kStep), 0);
  played += kN + 37;   // the next block came 37 frames late: silence filled the gap
  EXPECT_EQ(t.Correction(played, kN, kN, 200, kFloor, kTol, kStep), 37);
  played += kN - 37;
  EXPECT_EQ(t.Correction(played, 2 * kN, kN, 200, kFloor, kTol, kStep), 0);
}

// The backend asks how late a head is before it decides to write it between two requests;
// asking must tell what the correction will be and must not move the timeline.
TEST(TimelineTest, LatenessTellsTheCorrectionWithoutMovingTheTimeline) {
  TTimeline t;
  EXPECT_EQ(t.Lateness(5000, 0, kN), 0);   // nothing placed yet
  ASSERT_EQ(t.Correction(1255, 0, kN, 200, kFloor, kTol, kStep), 0);
  for (const int64_t late : {37, 0, -12}) {
    EXPECT_EQ(t.Lateness(1255 + kN + late, kN, kN), late);
    EXPECT_EQ(t.Lateness(1255 + kN + late, kN, kN), late) << "asking moved it";
  }
  EXPECT_EQ(t.Correction(1255 + kN + 37, kN, kN, 200, kFloor, kTol, kStep), 37);
}

TEST(TimelineTest, DriftIsFollowedBySingleFrameStepsUntilWithinHalfTheTolerance) {
  TTimeline t;
  int64_t played = 1255;
  ASSERT_EQ(t.Correction(played, 0, kN, 200, kFloor, kTol, kStep), 0);
  played += kN;
  // Playback ran fast: the offset grew by 50 frames, past the tolerance. Each following
  // head is padded by one frame until the timeline is within 22 frames of the offset.
  int64_t padded = 0;
  int64_t k = 1;
  for (; k < 100; ++k) {
    const int64_t c = t.Correction(played, k * kN, kN, 250, kFloor, kTol, kStep);
    ASSERT_GE(c, -1) << k;
    ASSERT_LE(c, 0) << k;
    padded -= c;
    played += kN - c;
    if (c == 0) break;
  }
  EXPECT_EQ(padded, 50 - kTol / 2);
  // Settled: the next blocks run on without correction.
  for (int64_t j = 1; j < 5; ++j) {
    EXPECT_EQ(t.Correction(played, (k + j) * kN, kN, 250, kFloor, kTol, kStep), 0);
    played += kN;
  }
}

TEST(TimelineTest, LongBlocksTakeLargerStepsAndReadingsWithinToleranceStopNothing) {
  struct Case { int64_t offset, step, first; };
  // A step is bounded by maxStep, in either direction; within the tolerance nothing moves.
  for (const Case c : {Case{300, 8, -8}, Case{100, 8, 8}, Case{300, 500, -100},
                       Case{230, 8, 0}}) {
    TTimeline t;
    ASSERT_EQ(t.Correction(1255, 0, kN, 200, kFloor, kTol, c.step), 0);
    EXPECT_EQ(t.Correction(1255 + kN, kN, kN, c.offset, kFloor, kTol, c.step), c.first) << c.offset;
  }
}

TEST(TimelineTest, ABriefBurstOfOddReadingsMovesTheSoundByAFewFramesAtMost) {
  TTimeline t;
  int64_t played = 1255;
  ASSERT_EQ(t.Correction(played, 0, kN, 200, kFloor, kTol, kStep), 0);
  played += kN;
  int64_t moved = 0;
  for (int64_t k = 1; k < 40; ++k) {
    const int64_t offset = (k >= 5 && k < 8) ? 600 : 200;   // three blocks of wild readings
    const int64_t c = t.Correction(played, k * kN, kN, offset, kFloor, kTol, kStep);
    moved += c < 0 ? -c : c;
    if (k >= 8) {
      EXPECT_EQ(c, 0) << k;   // steady again once the readings are
    }
    played += kN - c;
  }
  EXPECT_LE(moved, 3);
}

TEST(TimelineTest, AJumpOfTheOffsetIsToldAndPlacingAnewPutsTheHeadOnTime) {
  struct Case { const char* what; int64_t offset, played, head; };
  // The capture side stood still for 4000 frames (a suspended microphone): the offset grew
  // by that much, and the head captured after it is on time on the new offset, not 4000
  // late. The playback side stood still (a suspended speaker): the offset fell, and the
  // head captured meanwhile is not 4000 early. Followed instead, the first would be cut
  // block after block and the second would play the backlog seconds late.
  for (const Case c : {Case{"capture stood still", 4200, 6255, 1000},
                       Case{"playback stood still", -3800, 2255, 5000}}) {
    SCOPED_TRACE(c.what);
    TTimeline t;
    EXPECT_FALSE(t.Jumps(c.offset, kFloor, kJump));   // nothing placed yet
    ASSERT_EQ(t.Correction(1255, 0, kN, 200, kFloor, kTol, kStep), 0);
    EXPECT_FALSE(t.Jumps(200 + kJump, kFloor, kJump));
    EXPECT_FALSE(t.Jumps(200 - kJump, kFloor, kJump));
    ASSERT_TRUE(t.Jumps(c.offset, kFloor, kJump));
    {
      TTimeline followed = t;   // what following would do
      EXPECT_EQ(followed.Correction(c.played, c.head, kN, c.offset, kFloor, kTol, kStep),
                c.offset > 200 ? 3999 : -3999);
    }
    t.Reset();
    EXPECT_EQ(t.Correction(c.played, c.head, kN, c.offset, kFloor, kTol, kStep), 0);
    EXPECT_FALSE(t.Jumps(c.offset, kFloor, kJump));
    EXPECT_EQ(t.Correction(c.played + kN, c.head + kN, kN, c.offset, kFloor, kTol, kStep), 0);
  }
}

TEST(TimelineTest, ResetPlacesTheNextBlockAnew) {
  TTimeline t;
  ASSERT_EQ(t.Correction(1255, 0, kN, 200, kFloor, kTol, kStep), 0);
  t.Reset();
  EXPECT_FALSE(t.Placed());
  EXPECT_EQ(t.Correction(5000, 3000, kN, 900, kFloor, kTol, kStep), 5000 - 3000 - kN - 900 - kFloor);
  EXPECT_TRUE(t.Moved());
}

TEST(OffsetFilterTest, MedianRejectsSingleOutliers) {
  TOffsetFilter f;
  for (int i = 0; i < 20; ++i) f.Add(i % 5 == 0 ? 900 : 200 + i % 3);
  EXPECT_EQ(f.Count(), static_cast<size_t>(20));
  EXPECT_GE(f.Median(), 200);
  EXPECT_LE(f.Median(), 202);
  f.Clear();
  f.Add(-7);
  EXPECT_EQ(f.Median(), -7);
}

// A server like PipeWire's PulseAudio server at a converted rate: each graph cycle takes
// 117.6 frames from the microphone on average, and sends the record stream only whole
// fragments of 118, so what it holds back falls by 0.4 a cycle and rises by a fragment when
// one cannot be sent. The playback stream asks for two cycles at a time; a reading is
// taken when that is answered, before the cycle's capture arrives; the held count is the
// server's after it was sent. Where the saw-tooth stands at the start must not move the
// placed offset.
TEST(OffsetReadingsTest, WhatTheServerHoldsBackDoesNotMoveThePlacedOffset) {
  struct TServer {
    int64_t held;                      // frames taken from the microphone, not sent yet
    int64_t produced = 0, captured = 0, handed = 1000;
    int64_t cycle = 0;
    // One cycle; true when the playback stream was asked (a reading is due).
    bool Run() {
      const int64_t take = (cycle + 1) * 1176 / 10 - cycle * 1176 / 10;
      produced += take;
      held += take;
      const bool asked = cycle % 2 == 1;
      if (asked) handed = 1000 + produced;   // the playback queue filled up again
      ++cycle;
      return asked;
    }
    void Deliver() {
      while (held >= 118) { held -= 118; captured += 118; }
    }
  };
  std::vector<int64_t> placed, raw;
  for (const int64_t start : {0, 30, 60, 90, 117}) {
    TServer server{start};
    server.captured = -start;   // the same microphone whatever the server holds at first
    TOffsetReadings corrected, uncorrected;
    while (corrected.Count() < 32) {
      const bool asked = server.Run();
      const int64_t reading = server.handed - server.captured;
      server.Deliver();
      if (!asked) continue;
      corrected.Take(reading, true);
      corrected.Held(server.held);
      uncorrected.Take(reading, false);
    }
    placed.push_back(corrected.Median());
    raw.push_back(uncorrected.Median());
  }
  const auto [rawLo, rawHi] = std::minmax_element(raw.begin(), raw.end());
  ASSERT_GT(*rawHi - *rawLo, 80) << "the simulated server moves raw readings by most of a fragment";
  const auto [lo, hi] = std::minmax_element(placed.begin(), placed.end());
  EXPECT_LE(*hi - *lo, 2);
}

// The same server running its record and playback stream within a cycle in each of the
// orders seen: the record stream first (the cycle's fragment reaches the client before the
// write request), the playback stream first with the held count answered before the
// record stream ran or after its fragment came, and the playback stream first with the
// fragment held back that cycle because the request was still queued. Whatever the order
// and wherever the saw-tooth stands, the placed offset must be one; taken as they came,
// the readings of the orders stand a cycle apart.
TEST(OffsetReadingsTest, TheOrderOfTheStreamsWithinACycleDoesNotMoveThePlacedOffset) {
  enum TOrder { RecordFirst, AnsweredBeforeRecord, AnsweredAfterFragment, FragmentHeldBack };
  constexpr int64_t kFragment = 118;
  struct TServer {
    TOrder order;
    int64_t written, captured = 0, cycle = 0;
    bool sentThisCycle = false;
    void Record(bool blocked) {
      written += (cycle + 1) * 1176 / 10 - cycle * 1176 / 10;
      sentThisCycle = false;
      while (!blocked && written - captured >= kFragment) {
        captured += kFragment;
        sentThisCycle = true;
      }
    }
    // One cycle, fed to `r` as the client sees it; `cycleFrames` is what the client knows
    // of the server's cycles.
    void Run(TOffsetReadings& r, int64_t cycleFrames) {
      const bool asked = cycle % 2 == 1;
      const int64_t handed = 1000 + (cycle + 1) * 1176 / 10;   // the queue filled up again
      r.Cycle(cycleFrames);
      if (!asked) {
        Record(false);
      } else if (order == RecordFirst) {
        Record(false);
        r.Take(handed - captured, true, sentThisCycle);
        r.Held(written - captured);
      } else if (order == AnsweredBeforeRecord) {
        r.Take(handed - captured, true, false);
        r.Held(written - captured);
        Record(false);
      } else {
        r.Take(handed - captured, true, false);
        Record(order == FragmentHeldBack);
        r.Held(written - captured);
      }
      ++cycle;
    }
  };
  std::vector<int64_t> placed;
  std::vector<int64_t> asCame[4];
  for (const TOrder order : {RecordFirst, AnsweredBeforeRecord, AnsweredAfterFragment, FragmentHeldBack}) {
    for (const int64_t start : {0, 30, 60, 90, 117}) {
      TServer server{order, start};
      TServer plain = server;
      TOffsetReadings normalised, taken;
      while (normalised.Count() < 32) server.Run(normalised, kFragment);
      while (taken.Count() < 32) plain.Run(taken, 0);
      placed.push_back(normalised.Median() + start);   // the same microphone at any start
      asCame[order].push_back(taken.Median() + start);
    }
  }
  const auto [lo, hi] = std::minmax_element(placed.begin(), placed.end());
  EXPECT_LE(*hi - *lo, 2);
  EXPECT_GE(std::abs(asCame[RecordFirst][0] - asCame[AnsweredBeforeRecord][0]), 100)
      << "the orders the simulated server runs in move plain readings by a cycle";
}

// A held count of a fragment or more holds the cycle's own fragment and the tooth; only
// one fragment of it is the cycle's, what is held beyond stands, as does every count on a
// server that sends capture as it comes.
TEST(OffsetReadingsTest, OneFragmentOfALargeHeldCountIsTheCyclesOwn) {
  struct Case { int64_t cycle, held; bool cycleCame; int64_t want; };
  for (const Case c : {Case{118, 40, false, 960}, Case{118, 158, false, 960},
                       Case{118, 276, false, 842}, Case{118, 40, true, 1078},
                       Case{0, 158, true, 842}, Case{0, 40, false, 960}}) {
    TOffsetReadings r;
    r.Cycle(c.cycle);
    r.Take(1000, true, c.cycleCame);
    r.Held(c.held);
    EXPECT_EQ(r.Median(), c.want) << "cycle " << c.cycle << ", held " << c.held;
  }
}

// The held count is asked for with some readings only, and an answer can be lost (the
// stream ended, the server went away): every reading is kept, less the last count known.
TEST(OffsetReadingsTest, ReadingsNotAnsweredTakeTheLastHeldCount) {
  TOffsetReadings r;
  r.Take(500, true);
  EXPECT_EQ(r.Count(), 0u) << "a reading waits for its answer";
  r.Held(40);
  EXPECT_EQ(r.Median(), 460);
  r.Clear();
  r.Take(500, false);
  EXPECT_EQ(r.Median(), 460) << "the last count holds until the next answer";
  r.Clear();
  r.Take(600, true);   // never answered
  r.Take(700, true);
  r.Held(100);
  r.Take(700, false);
  ASSERT_EQ(r.Count(), 3u);
  EXPECT_EQ(r.Median(), 600);   // 600 - 40, 700 - 100, 700 - 100
  r.Take(900, true);
  r.Clear();
  r.Held(0);
  EXPECT_EQ(r.Count(), 0u) << "a reading of before an event stays out";
}

}  // namespace
}  // namespace tv
