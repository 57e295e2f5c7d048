#pragma once
// The wave engine's own bookkeeping inside Tw_Main, beyond the fields every platform's
// engine shares: re-entry guards, requests deferred until an engine step has returned,
// once-per-start message latches, and the heap the engine takes its blocks from.
//
// Why the guards exist: the engine's waits and every message box dispatch messages, so a
// timer, a range click or a close request can arrive while a start, a stop, a notice
// handler or a volume change is under way. A stop or start requested then is remembered
// and run as soon as the outermost engine step has returned; a close wins over everything.
#include <array>
#include <cstddef>

namespace tv {

// Where the engine's ordinary-heap memory comes from (handle cells, playback blocks and
// their headers, the trace array). Alloc returns null when the memory cannot be had; the
// engine then reports it and stops cleanly. Tests put a failing heap in its place.
class IEngineHeap {
 public:
  virtual void* Alloc(size_t bytes) noexcept = 0;
  virtual void Free(void* p) noexcept = 0;

 protected:
  ~IEngineHeap() = default;
};

// The process heap (operator new, nothrow).
IEngineHeap& DefaultEngineHeap();

struct TEngineState {
  static constexpr int kBuffers = 16;

  IEngineHeap* Heap = &DefaultEngineHeap();

  // Started and not yet closed by a stop: set at the beginning of StartWave (once past the
  // device-error check), cleared at the end of StopWave. Changes of the controls act
  // while it is set, also between a start and its first handled block.
  bool Open = false;
  bool Stopping = false;   // a StopWave is under way
  bool Closing = false;    // the close request has taken the engine over for good
  int Depth = 0;           // engine steps under way, nested

  // Deferred requests, run when Depth falls back to 0: a close, else a restart, else a stop.
  bool CloseDeferred = false;
  bool RestartPending = false;
  bool StopPending = false;

  // Capture headers prepared and not yet unprepared (a buffer the device did not take,
  // or did not take back, is unprepared by the stop before its memory is freed).
  std::array<bool, kBuffers> InPrepared{};

  // Once-per-start latches of the per-block messages.
  bool ShownOutPrepare = false;
  bool ShownWaveOut = false;
  bool ShownOutUnprepare = false;
  bool ShownInUnprepare = false;
  bool ShownNoMemory = false;

  void ResetLatches() {
    ShownOutPrepare = ShownWaveOut = ShownOutUnprepare = ShownInUnprepare = ShownNoMemory = false;
  }
};

}  // namespace tv
