#pragma once
// The arithmetic that holds the heard delay of the PulseAudio backend steady, kept free
// of the sound server so that tests can call it directly.
//
// Frames are counted on both streams from the moment they were opened: a captured frame
// has a capture index, a frame handed to the playback stream a play index. The sound
// server's timing information tells where both ends are at one moment: the frame being
// played and the frame being captured at the microphone. Their difference, the offset,
// only changes when the two devices run on different clocks. A block whose first frame has
// capture index h and length N is meant to be heard when the microphone is at h + N +
// floor: the block length is the delay the user chose, the floor the backend's own
// latency. Handed over at play index P, it is heard when the microphone is at P - offset,
// so the backend wants P - h - N = offset + floor and moves every block head by whole
// frames to keep it there: dropping frames when late, inserting silence when early.
//
// The wanted value is fixed when the first block is placed and then held by exact
// counting, so measurement noise never moves the sound; it is taken anew from the offset
// only when the offset has moved by more than the tolerance (clock drift).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tv {

// The median of the last readings of the offset: a reading can fall on either side of a
// chunk the server processes at once, or be taken while a stream was held up; the median
// of a few dozen is steady to a fraction of a millisecond.
class TOffsetFilter {
 public:
  static constexpr size_t kSize = 63;
  void Add(int64_t v) {
    FValues[FNext] = v;
    FNext = (FNext + 1) % kSize;
    if (FCount < kSize) ++FCount;
  }
  size_t Count() const { return FCount; }
  void Clear() { FCount = 0; FNext = 0; }
  int64_t Median() const {
    std::array<int64_t, kSize> v{};
    std::copy(FValues.begin(), FValues.begin() + static_cast<std::ptrdiff_t>(FCount), v.begin());
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(FCount / 2);
    std::nth_element(v.begin(), mid, v.begin() + static_cast<std::ptrdiff_t>(FCount));
    return *mid;
  }

 private:
  std::array<int64_t, kSize> FValues{};
  size_t FNext = 0;
  size_t FCount = 0;
};

// One playback stream's hold on the timeline.
class TTimeline {
 public:
  // Frames to drop (> 0) or to insert as silence (< 0) before the head of a block:
  // `played` frames have been handed over so far, the head has capture index `head`,
  // the block is `frames` long, the offset reads `offset`.
  int64_t Correction(int64_t played, int64_t head, int64_t frames, int64_t offset,
                     int64_t floor, int64_t tolerance) {
    const int64_t want = offset + floor;
    FMoved = !FPlaced || want - FWant > tolerance || FWant - want > tolerance;
    if (FMoved) {
      FWant = want;
      FPlaced = true;
    }
    return played - head - frames - FWant;
  }
  bool Placed() const { return FPlaced; }
  // Whether the last Correction placed the timeline anew.
  bool Moved() const { return FMoved; }
  void Reset() { FPlaced = false; }

 private:
  bool FPlaced = false;
  bool FMoved = false;
  int64_t FWant = 0;
};

// The floor adapts upwards only: on a machine where blocks cannot reach the server in
// time for the starting floor, every block would be cut. After `patience` blocks in a
// row that had to be shortened, the floor rises by the least of those cuts, and the
// backend stops cutting each block. A single late block (the program was held up) does
// not move it: that is what the timeline is for.
class TFloorTracker {
 public:
  TFloorTracker(int64_t floor, int patience) : FFloor(floor), FPatience(patience) {}

  int64_t Floor() const { return FFloor; }

  void Observe(int64_t correction) {
    if (correction <= 0) {
      FRun = 0;
      return;
    }
    FLowest = FRun == 0 ? correction : std::min(FLowest, correction);
    if (++FRun >= FPatience) {
      FFloor += FLowest;
      FRun = 0;
    }
  }

 private:
  int64_t FFloor;
  int FPatience;
  int FRun = 0;
  int64_t FLowest = 0;
};

}  // namespace tv
