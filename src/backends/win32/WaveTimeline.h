#pragma once
// The arithmetic that keeps the heard delay of the winmm backend steady, free of winmm so
// that tests can call it directly.
//
// winmm plays the blocks it is given back to back. When the output runs dry (the program
// was held up, the sound system hiccuped) the gap is never won back: every later block
// plays that much later, and the heard delay creeps up with each underrun. The backend
// instead gives each block a moment, as the Linux backend does: its first frame should be
// heard the block length plus a fixed floor after it was captured. A block head that
// would play late has its late part cut; one that would play early gets silence before it.
//
// Moments are counted in capture frames: a block whose first frame has capture index h
// and which is N frames long is due when the capture device is at h + N + floor. In steady
// state every block is due exactly where the one before it ends, so nothing is cut or
// added and the delay is held by exact counting, as long as capture and playback run on
// one clock. The steady clock only tells how far the capture device has got by now, which
// shows a stall of the whole program (when none of our own counters moves) as time that
// has passed, and so how much of what was written has been played.
#include <algorithm>
#include <cstdint>
#include <deque>

namespace tv::win {

// Where the capture device is now, from readings of its position and the steady clock.
//
// The device delivers its frames in packets (about 33 ms under wine, 10 ms on Windows), so
// a reading of the frames captured so far lags the moment by anything from nothing to a
// packet, never less: the least (clock - captured) of the readings of the last seconds is
// the line that maps the steady clock onto capture frames. A sliding window lets it follow
// the small drift between the steady clock and the device's. When a short run of readings
// lies far above it, the device has lost frames (it overflowed while the program was
// stopped): the line jumps at once, and Add says by how much, because every moment counted
// in capture frames before the loss now lies that much further ahead.
//
// The first readings after a start or a loss come late by a good part of a packet; in the
// settling time that follows, each better reading moves the line earlier, and Add says so
// too (a negative move), so that what was placed on the first readings is corrected
// instead of keeping their error for good. Later moves are left alone: they are the
// window's small wander and the clocks' drift, which exact counting holds against anyway.
class TCaptureLine {
 public:
  // A reading of `captured` frames at steady-clock frame `clock`, `rate` frames a second.
  // Returns how far the moments counted so far move back: the frames the device lost when
  // this reading showed a loss, minus how much earlier the line lies while it settles;
  // else 0.
  int64_t Add(int64_t clock, int64_t captured, int64_t rate) {
    const int64_t v = clock - captured;
    bool jumped = false;
    if (!FReadings.empty() && v > FLine + rate * kJumpMs / 1000) {
      if (++FHigh >= kJumpReadings) {
        FReadings.erase(FReadings.begin(), FReadings.end() - (kJumpReadings - 1));
        FHigh = 0;
        jumped = true;
      }
    } else {
      FHigh = 0;
    }
    if (FReadings.empty() || jumped) FSince = clock;
    const bool first = FReadings.empty();
    FReadings.push_back({clock, v});
    const int64_t keep = rate * kWindowMs / 1000;
    while (FReadings.size() > kMinReadings && FReadings.front().Clock < clock - keep)
      FReadings.pop_front();
    int64_t least = FReadings.front().Value;
    for (const TReading& r : FReadings) least = std::min(least, r.Value);
    int64_t moved = 0;
    if (jumped || (!first && least < FLine && clock - FSince <= rate * kSettleMs / 1000))
      moved = least - FLine;
    FLine = least;
    return moved;
  }
  bool Known() const { return !FReadings.empty(); }
  // The capture index the device has reached at steady-clock frame `clock`.
  int64_t Now(int64_t clock) const { return clock - FLine; }
  void Reset() {
    FReadings.clear();
    FHigh = 0;
    FLine = 0;
  }

  static constexpr int64_t kWindowMs = 2000;
  static constexpr int64_t kSettleMs = 1500;
  static constexpr size_t kMinReadings = 8;
  static constexpr int64_t kJumpMs = 50;
  static constexpr int kJumpReadings = 2;

 private:
  struct TReading {
    int64_t Clock;
    int64_t Value;
  };
  std::deque<TReading> FReadings;
  int64_t FLine = 0;
  int64_t FSince = 0;   // the clock of the first reading since the start or the last loss
  int FHigh = 0;
};

// What to do with one block: `Pad` frames of silence written before it, `Cut` frames left
// out of its head (all of them: the block is not played at all).
struct TPlacement {
  int64_t Pad = 0;
  int64_t Cut = 0;
  friend bool operator==(const TPlacement&, const TPlacement&) = default;
};

// Where the output stands: the capture-frame moment at which everything written so far
// will have been played, if the device plays without pause from the moment it is given
// something. What the device reports as not played yet is a lower bound on that (under
// wine it counts what winmm has not passed on yet, on Windows what was not played); a
// device that stalled shows there.
//
// A device that fell behind its timeline had a gap, and a gap can leave more sound queued
// downstream than any position shows (under wine the sound path comes back from a stall
// with its buffer fuller by part of the stall, for good). The backend then flushes the
// output and places what it had written afresh, from Reset: on a device that shows all it
// holds the flush loses nothing, since everything it drops was late or is written again.
class TPlayTimeline {
 public:
  // A block of `frames` due at capture-frame moment `due`, written when the capture
  // device is at `now` and the output holds at least `unplayed` frames. Silence before it
  // is bounded by `maxPad` frames, so a wild reading cannot hold the sound up for long.
  // An output that starts (from nothing) is given at least `lead` frames beyond now: a
  // block that would leave less is not played, since a sound path started on a sliver
  // runs dry at once, and under wine that adds a buffer of silence for good.
  TPlacement Place(int64_t now, int64_t unplayed, int64_t due, int64_t frames, int64_t maxPad,
                   int64_t lead = 0) {
    const int64_t start = Start(now, unplayed);
    TPlacement p;
    if (!FStarted && due + frames - start < lead) return {0, frames};
    const int64_t d = due - start;
    if (d >= 0)
      p.Pad = std::min(d, std::max<int64_t>(maxPad, 0));
    else
      p.Cut = std::min(-d, frames);
    FEnd = start + p.Pad + frames - p.Cut;
    FStarted = true;
    return p;
  }
  // A block with no known moment is played after what is there.
  void Append(int64_t now, int64_t unplayed, int64_t frames) {
    FEnd = Start(now, unplayed) + frames;
    FStarted = true;
  }
  // The line moved: later capture indices are `frames` behind the moments counted so far
  // (the capture device lost them; negative: the line was found earlier).
  void LineMoved(int64_t frames) { FEnd -= frames; }
  // How far the output lags what was written to it: frames by which it has fallen behind
  // its timeline because it stopped for a while (it was held up, or ran dry). Never
  // negative; 0 before the first block.
  int64_t Behind(int64_t now, int64_t unplayed) const {
    return FStarted ? Start(now, unplayed) - FEnd : 0;
  }
  // The moment at which what was written so far ends.
  int64_t End() const { return FEnd; }
  bool Started() const { return FStarted; }
  void Reset() { FStarted = false; }

 private:
  int64_t Start(int64_t now, int64_t unplayed) const {
    const int64_t reported = now + std::max<int64_t>(unplayed, 0);
    return FStarted ? std::max(FEnd, reported) : reported;
  }
  int64_t FEnd = 0;
  bool FStarted = false;
};

}  // namespace tv::win
