// The message queue's ring against a deque doing the same: pushes and takes that wrap
// around the array, growth while the first item is in the middle of it, moving all of one
// ring behind another.
#include "backends/sdl/PostedRing.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace tv {
namespace {

TEST(PostedRing, KeepsTheOrderThroughWrapsGrowthAndTakingAll) {
  std::mt19937 random(12);
  TPostedRing<int> ring, other;
  std::deque<int> want, wantOther;
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    const unsigned r = random() % 100;
    if (r < 50) {
      ring.PushBack(next);
      want.push_back(next++);
    } else if (r < 70) {
      other.PushBack(next);
      wantOther.push_back(next++);
    } else if (r < 98) {
      ASSERT_EQ(ring.Empty(), want.empty());
      if (want.empty()) continue;
      ASSERT_EQ(ring.PopFront(), want.front()) << "step " << step;
      want.pop_front();
    } else {
      ring.TakeAll(other);
      want.insert(want.end(), wantOther.begin(), wantOther.end());
      wantOther.clear();
      ASSERT_TRUE(other.Empty());
    }
    ASSERT_EQ(ring.Size(), want.size());
  }
  while (!want.empty()) {
    ASSERT_EQ(ring.PopFront(), want.front());
    want.pop_front();
  }
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace tv
