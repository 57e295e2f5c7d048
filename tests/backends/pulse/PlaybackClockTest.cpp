#include "backends/pulse/PlaybackClock.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

constexpr int64_t kN = 1000;      // block length
constexpr int64_t kFloor = 55;
constexpr int64_t kTol = 44;

TEST(TimelineTest, FirstBlockIsPlacedExactlyAtOffsetPlusFloor) {
  struct Case { int64_t played, offset, want; };
  // P - h - N must come out as offset + floor: late heads are cut, early ones padded.
  for (const Case c : {Case{1300, 200, 45}, Case{1100, 200, -155}, Case{1255, 200, 0}}) {
    TTimeline t;
    EXPECT_EQ(t.Correction(c.played, 0, kN, c.offset, kFloor, kTol), c.want) << c.played;
    EXPECT_TRUE(t.Placed());
  }
}

TEST(TimelineTest, ContiguousBlocksNeedNoCorrectionAndNoiseIsIgnored) {
  TTimeline t;
  int64_t played = 1300;
  int64_t c = t.Correction(played, 0, kN, 200, kFloor, kTol);
  played += kN - c;   // first head cut by c
  // Offset readings that wobble within the tolerance do not move the sound.
  for (int64_t k = 1; k < 20; ++k) {
    const int64_t offset = 200 + ((k % 3) - 1) * 30;
    EXPECT_EQ(t.Correction(played, k * kN, kN, offset, kFloor, kTol), 0) << k;
    EXPECT_FALSE(t.Moved());
    played += kN;
  }
}

TEST(TimelineTest, SilenceWrittenWhileWaitingIsTakenBackExactly) {
  TTimeline t;
  int64_t played = 1255;
  ASSERT_EQ(t.Correction(played, 0, kN, 200, kFloor, kTol), 0);
  played += kN + 37;   // the next block came 37 frames late: silence filled the gap
  EXPECT_EQ(t.Correction(played, kN, kN, 200, kFloor, kTol), 37);
  played += kN - 37;
  EXPECT_EQ(t.Correction(played, 2 * kN, kN, 200, kFloor, kTol), 0);
}

TEST(TimelineTest, DriftBeyondToleranceMovesTheTimelineOnce) {
  TTimeline t;
  int64_t played = 1255;
  ASSERT_EQ(t.Correction(played, 0, kN, 200, kFloor, kTol), 0);
  played += kN;
  // Playback ran fast: the offset grew by 50 frames, past the tolerance. The head is
  // padded by that much, and the following blocks run on without correction.
  EXPECT_EQ(t.Correction(played, kN, kN, 250, kFloor, kTol), -50);
  EXPECT_TRUE(t.Moved());
  played += kN + 50;
  EXPECT_EQ(t.Correction(played, 2 * kN, kN, 251, kFloor, kTol), 0);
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

TEST(FloorTrackerTest, RisesOnlyAfterARunOfLateBlocks) {
  TFloorTracker f(55, 3);
  f.Observe(40);       // one late block: the program was held up
  f.Observe(0);
  f.Observe(30);
  f.Observe(20);
  EXPECT_EQ(f.Floor(), 55);
  f.Observe(25);       // third in a row: the server cannot go this low
  EXPECT_EQ(f.Floor(), 75);
  f.Observe(-10);      // early blocks never lower it
  EXPECT_EQ(f.Floor(), 75);
}

}  // namespace
}  // namespace tv
