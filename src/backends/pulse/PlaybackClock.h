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
// counting, so measurement noise never moves the sound; it follows the offset, by
// bounded whole-frame steps, only when the offset has moved by more than the tolerance
// (clock drift). The floor is a constant: a floor that adapts upwards climbs on every
// stall of a loaded machine and never comes back down.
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

// The readings of one playback stream, each less the capture the server had taken from
// the microphone and not sent yet at that moment (its count of held frames, asked for
// along with the reading). PulseAudio sends what it has at once and holds nothing.
// PipeWire's PulseAudio server sends whole fragments of a graph cycle's length only, which
// a cycle converted to another rate does not fill exactly: what it holds back climbs and
// falls by a fragment over a second or two, and so did the readings. A timeline placed from
// a few dozen of them was placed wherever that saw-tooth stood, and the heard floor
// differed from start to start by up to a cycle. Held frames subtracted, the readings stand
// where the tooth's foot is, whenever they are taken.
//
// Such a server also runs the record and the playback stream one after the other within a
// cycle, in an order of its own that a start or a stream move can change: the write
// request comes before the cycle's capture fragment or after it, or the fragment is held
// back that cycle (its count then a fragment over the tooth). Left as they came, the
// readings stood a cycle apart by that order. Each is taken as if the cycle's capture had
// not come yet: a fragment that arrived within half a cycle before the reading is counted
// back, and of a held count of a fragment or more, one fragment is the cycle's own.
class TOffsetReadings {
 public:
  // The capture the server takes per graph cycle and sends only whole; 0 for a server that
  // sends capture as it comes, whose readings are taken as they are.
  void Cycle(int64_t frames) { FCycle = frames; }
  // A reading taken now. With `ask` it waits for the held count asked for with it (Held);
  // without, the last count is subtracted. `cycleCame`: the capture of the reading's own
  // cycle had arrived.
  void Take(int64_t reading, bool ask, bool cycleCame = false) {
    if (FWaiting) FFilter.Add(Value());   // its answer never came
    FWaiting = ask;
    FPending = reading;
    FCycleCame = cycleCame;
    if (!ask) FFilter.Add(Value());
  }
  // The server's count of held frames, the answer to the last reading that asked.
  void Held(int64_t frames) {
    FHeld = frames;
    if (!FWaiting) return;
    FWaiting = false;
    FFilter.Add(Value());
  }
  size_t Count() const { return FFilter.Count(); }
  int64_t Median() const { return FFilter.Median(); }
  // Readings of before an event are dropped; the held count stays the server's last word.
  void Clear() {
    FFilter.Clear();
    FWaiting = false;
  }

 private:
  int64_t Value() const {
    if (FCycle <= 0) return FPending - FHeld;
    const int64_t tooth = FHeld >= FCycle ? FHeld - FCycle : FHeld;
    return FPending - tooth + (FCycleCame ? FCycle : 0);
  }
  TOffsetFilter FFilter;
  int64_t FCycle = 0;
  int64_t FPending = 0;
  int64_t FHeld = 0;
  bool FWaiting = false;
  bool FCycleCame = false;
};

// One playback stream's hold on the timeline.
//
// The wanted value follows the filtered offset only by bounded steps: when the offset
// has moved past the tolerance, each block head moves the timeline by at most `maxStep`
// frames towards it until it is within half the tolerance again. Two clocks that run
// apart are followed by inaudible single-sample moves; a burst of odd readings (the
// server was held up) moves the sound by a few samples at most, never by a jump.
class TTimeline {
 public:
  // Frames to drop (> 0) or to insert as silence (< 0) before the head of a block:
  // `played` frames have been handed over so far, the head has capture index `head`,
  // the block is `frames` long, the offset reads `offset`.
  int64_t Correction(int64_t played, int64_t head, int64_t frames, int64_t offset,
                     int64_t floor, int64_t tolerance, int64_t maxStep) {
    const int64_t want = offset + floor;
    FMoved = false;
    if (!FPlaced) {
      FWant = want;
      FPlaced = true;
      FMoved = true;
    } else {
      const int64_t diff = want - FWant;
      const int64_t mag = diff < 0 ? -diff : diff;
      if (mag > tolerance) FFollowing = true;
      if (FFollowing) {
        if (2 * mag <= tolerance) {
          FFollowing = false;
        } else {
          const int64_t step = std::min(mag, std::max<int64_t>(maxStep, 1));
          FWant += diff < 0 ? -step : step;
          FMoved = true;
        }
      }
    }
    return played - head - frames - FWant;
  }
  // How late (> 0) or early (< 0) a head would be against the timeline as it stands,
  // without moving it; zero before the first placement.
  int64_t Lateness(int64_t played, int64_t head, int64_t frames) const {
    return FPlaced ? played - head - frames - FWant : 0;
  }
  bool Placed() const { return FPlaced; }
  // Whether the last Correction placed or moved the timeline.
  bool Moved() const { return FMoved; }
  // Whether the offset has moved from the placed timeline by more than `jump`: no drift,
  // which is followed from the tolerance on and never gets that far, but a device
  // suspended and resumed, a stream moved or stalled. The caller then places the timeline
  // anew (Reset) from readings taken after the event: readings of before and after mixed
  // in the median give a place in between, off by up to the tolerance for good.
  bool Jumps(int64_t offset, int64_t floor, int64_t jump) const {
    const int64_t diff = offset + floor - FWant;
    return FPlaced && (diff > jump || -diff > jump);
  }
  void Reset() {
    FPlaced = false;
    FFollowing = false;
  }

 private:
  bool FPlaced = false;
  bool FMoved = false;
  bool FFollowing = false;
  int64_t FWant = 0;
};

}  // namespace tv
