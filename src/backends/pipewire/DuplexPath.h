#pragma once
// The sound path of the PipeWire backend, free of the server so that tests can drive it
// cycle by cycle: one graph cycle hands it the microphone's samples and takes the
// speaker's samples for the same cycle (one node with an input and an output port).
//
// Frames are counted at the program's rate from the first cycle on both sides: a frame
// taken from the microphone has a capture index, a frame handed to the speaker a play
// index. Both counts advance by the same number of frames per cycle (one graph, one
// clock, the same conversion ratio), so a block whose first frame has capture index h and
// whose length is N is heard exactly N + floor frames after it was spoken when its first
// frame is handed over at play index h + N + floor. The floor is one cycle (the block
// needs the next cycle to come back from the UI thread) plus a guard; nothing follows
// drift or server timing, so the delay holds through suspends, moves and stalls: a cycle
// that does not run advances neither count, a block that comes too late has its head cut
// (never shifted), and nothing queues beyond what the engine handed over.
//
// Threads: Process runs on the sound server's real-time thread; everything else on
// other threads. The caller serialises every call with one short lock; nothing here
// allocates after Prepare, and Process never waits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/WaveAudio.h"
#include "dsp/RationalResampler.h"

namespace tv {

// A fixed-capacity first-in first-out queue: no allocation after construction.
template <class T, size_t N>
class TRing {
 public:
  bool Push(const T& v) {
    if (FCount == N) return false;
    FItems[(FHead + FCount) % N] = v;
    ++FCount;
    return true;
  }
  T& Front() { return FItems[FHead]; }
  const T& Front() const { return FItems[FHead]; }
  void Pop() {
    FHead = (FHead + 1) % N;
    --FCount;
  }
  bool Empty() const { return FCount == 0; }
  bool Full() const { return FCount == N; }
  size_t Size() const { return FCount; }
  void Clear() { FHead = FCount = 0; }

 private:
  std::array<T, N> FItems{};
  size_t FHead = 0;
  size_t FCount = 0;
};

struct TPathFormat {
  uint32_t rate = 22050;
  uint16_t channels = 1;
  uint16_t bits = 16;
  size_t FrameBytes() const { return size_t{channels} * bits / 8; }
};

// A header going back to the window: a capture buffer (input) or a playback block.
struct TPathNotice {
  bool input = false;
  WAVEHDR* hdr = nullptr;
};

// A moment the path was held up, on the steady clock, for telling dropouts apart.
struct TPathEvent {
  enum TKind { CycleGap, MissedCycles, LateHandover, Cut, RepeatedInput, DeviceLost };
  TKind kind = CycleGap;
  double at = 0;      // seconds
  double value = 0;   // ms for gaps and handovers, frames for cuts and repeated input
};

struct TPathStats {
  uint32_t graphRate = 0;       // the rate and cycle length the graph runs at
  uint32_t quantum = 0;
  int64_t floorFrames = 0;      // at the program's rate
  double latencyFrames = 0;     // the two conversions' own delay, at the program's rate
  int64_t cycles = 0;
  int64_t droppedFrames = 0;    // cut from late block heads
  int64_t lateBlocks = 0;
  int64_t lostFrames = 0;       // captured while no buffer was queued
  int64_t dryFrames = 0;        // silence played while no block was due
  int64_t mostWaiting = 0;      // frames of blocks written and not yet played, at most
  bool realtime = false;        // the thread running the node has real-time scheduling
  int64_t replacements = 0;     // the timeline placed anew (rate or cycle length changed)
  double handoverMaxMs = 0;     // buffer full to its block written back
  double cycleGapMaxMs = 0;     // between two cycles, beyond the cycle's length
  int64_t missedFrames = 0;     // graph frames of cycles the node did not run
  double lockWaitMaxMs = 0;     // the real-time thread waiting for the lock the others share
  int64_t repeatedCycles = 0;   // cycles whose microphone samples were the cycle before's
  // The first kMaxEvents moments, reserved at once (the real-time thread never allocates):
  // room for a minute of the shortest blocks on a loaded machine.
  static constexpr size_t kMaxEvents = 4096;
  std::vector<TPathEvent> events;
};

class TResamplerPair;
struct TConversionDeleter {
  void operator()(TResamplerPair* p) const;
};
// The conversions for one graph rate, made and destroyed away from the real-time thread.
using TConversion = std::unique_ptr<TResamplerPair, TConversionDeleter>;

class TDuplexPath {
 public:
  // Headers the engine may have handed over on either side at once.
  static constexpr size_t kMaxQueued = 256;
  // Longest stretch converted at once; a longer cycle is done in pieces.
  static constexpr uint32_t kChunk = 1024;
  // The longest jump of the graph's position taken as ticks that lost no sound (see
  // Settle); a longer one is a gap whose cycles are skipped.
  static constexpr uint32_t kHeldByLinksMs = 50;

  // `guardFrames`: frames of the program's rate the UI thread gets beyond one cycle to
  // write a block back before its head is due. `quality`: of the rate conversion.
  TDuplexPath(const TPathFormat& format, int64_t guardFrames, int quality);
  ~TDuplexPath();
  TDuplexPath(const TDuplexPath&) = delete;
  TDuplexPath& operator=(const TDuplexPath&) = delete;

  const TPathFormat& Format() const { return FFormat; }

  // ---- the real-time side
  // One cycle: `n` samples of the microphone in `in` (null: silence), `n` samples for the
  // speaker into `out`, at `graphRate`; `position` is the graph clock's count of frames
  // as read during the cycle (a jump tells of driver cycles this node was not called for:
  // see Settle). Returns false when the conversion for that rate is not ready yet (`out`
  // is silence then): the caller has one made elsewhere (MakeConversion, Install).
  bool Process(const float* in, float* out, uint32_t n, uint32_t graphRate, uint64_t position,
               uint32_t clockId, double now);
  // The graph rate a conversion is wanted for; 0 while the one installed fits.
  uint32_t WantedRate() const { return FWantedRate; }
  // Whether the notices should leave now. A full capture buffer goes at once: the window's
  // answer is on the clock. A played block's notice only lets the window free it, so it
  // waits to leave with the next buffer's (one wake-up of the backend's thread and of the
  // window instead of two), unless capture is not running or it has waited kNoticeHold.
  bool NoticesDue(double now) const;
  static constexpr double kNoticeHold = 0.25;   // seconds
  // Whether the thread that takes the notices is to be woken now: they are due and it has
  // not been woken for them since it last took them (a wake-up costs the real-time thread
  // more than the rest of its cycle's bookkeeping).
  bool WakeDue(double now) {
    if (FWoken || !NoticesDue(now)) return false;
    FWoken = true;
    return true;
  }

  // ---- the other side: a conversion for `graphRate` is made without the lock
  // (MakeConversion) and installed under it (Install, which hands back the old one to be
  // destroyed without the lock).
  TConversion MakeConversion(uint32_t graphRate) const;
  TConversion Install(TConversion conversion);
  // Frames at the program's `rate` from a full buffer's last frame to its block's first
  // frame handed to the speaker, in cycles of `quantum` at `graphRate`: one cycle rounded
  // up, the few frames a conversion's rounding can move a cycle's share by, the guard.
  static int64_t FloorFrames(uint32_t quantum, uint32_t graphRate, uint32_t rate,
                             int64_t guardFrames);
  // The delay both conversions add at `graphRate`, in ms; 0 when the rates are equal.
  static double ConversionDelayMs(uint32_t graphRate, uint32_t rate, int quality);
  // The response of the conversion from `fromRate` to `toRate` where a filter for the
  // exact ratio is made (`quality` is then unused: it is speexdsp's, the fallback's).
  static TResamplerDesign ConversionDesign(uint32_t fromRate, uint32_t toRate);

  void SetCapturing(bool on);          // waveInStart / waveInReset
  void SetCaptureOpen(bool open);
  void SetPlaybackOpen(bool open);
  bool AddBuffer(WAVEHDR* h);          // false: too many queued
  bool Write(WAVEHDR* h, double now);  // false: too many queued
  void ReturnBuffers();                // every queued buffer to the notices, in order
  void ReturnBlocks();                 // every queued block likewise
  size_t QueuedBuffers() const { return FBuffers.Size(); }
  size_t QueuedBlocks() const { return FBlocks.Size(); }
  void SetVolume(uint32_t v) { FVolume = v; }
  void NoteRealtime(bool on) { FStats.realtime = on; }
  void NoteLockWait(double ms) { FStats.lockWaitMaxMs = std::max(FStats.lockWaitMaxMs, ms); }
  // A side of the node left without a device, told to the window as a loss.
  void NoteDeviceLost(double now) { Log(TPathEvent::DeviceLost, now, 0); }
  // Moves the pending notices out, in order; returns how many.
  size_t TakeNotices(TPathNotice* dst, size_t max);
  const TPathStats& Stats() const { return FStats; }

 private:
  struct TBlock {
    WAVEHDR* hdr = nullptr;
    int64_t start = 0;      // capture index of the first frame; -1: play at once
    int64_t frames = 0;
    int64_t offset = 0;     // frames handed over or cut
    bool placed = false;
  };
  struct TFull {
    int64_t start = 0;
    double at = 0;
  };

  void Capture(const float* in, uint32_t n);
  void NoteRepeat(const float* in, uint32_t n, double now);
  void Emit(const float* v, size_t n);
  void Generate(float* dst, size_t frames);
  float Sample(const TBlock& b, int64_t frame) const;
  void Fill(const TBlock& b, int64_t from, int64_t k, float* dst) const;
  void Notice(bool input, WAVEHDR* h);
  void Log(TPathEvent::TKind kind, double at, double value);
  void Place(uint32_t n, uint32_t graphRate);
  void Skip(uint64_t missed, uint32_t graphRate);
  void Discard(uint64_t frames, uint32_t graphRate);
  void Settle(uint64_t position, uint32_t graphRate, double now);
  void Render(float* out, uint32_t n, uint32_t graphRate);
  void DropStale();

  TPathFormat FFormat;
  int64_t FGuard;
  int FQuality;
  TConversion FConv;
  uint32_t FWantedRate = 0;
  uint32_t FQuantum = 0;
  bool FCaptureOpen = false;
  bool FPlaybackOpen = false;
  bool FCapturing = false;
  uint32_t FVolume = 0xFFFFFFFFu;

  int64_t FCaptured = 0;   // capture index of the next frame from the microphone
  int64_t FPlayed = 0;     // play index of the next frame to the speaker
  int64_t FFloor = 0;
  int64_t FPendingSilence = 0;
  double FLastCycle = 0;
  uint64_t FNextPosition = 0;
  uint32_t FClockId = 0;
  uint64_t FSkipRemainder = 0;
  int64_t FNextStart = -1;
  int64_t FWaiting = 0;    // frames of the queued blocks not yet played or cut
  size_t FInputNotices = 0;   // full capture buffers among the notices
  double FNoticeSince = 0;    // when the oldest notice was made
  bool FWoken = false;        // told to take the notices, not taken yet

  TRing<WAVEHDR*, kMaxQueued> FBuffers;
  TRing<TBlock, kMaxQueued> FBlocks;
  TRing<TFull, kMaxQueued> FFull;
  TRing<TPathNotice, 2 * kMaxQueued> FNotices;
  std::vector<float> FDiscard;   // where the speaker's samples of missed cycles go
  // The head of the last cycle's microphone samples, for telling a buffer handed over
  // again (a peer that had not run yet) from new sound.
  static constexpr uint32_t kRepeatHead = 32;
  std::array<float, kRepeatHead> FLastHead{};
  uint32_t FLastHeadLength = 0;
  TPathStats FStats;
};

}  // namespace tv
