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
#include <cstdint>
#include <vector>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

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

// A playback block's header as the engine allocates it: linked into the list of blocks the
// playback device holds, so that blocks it never gives back can still be found and kept
// until the device is closed.
struct TOutBlock {
  TOutBlock* Prev;
  TOutBlock* Next;
  WAVEHDR Header;
};

// A device whose reset did not give everything back within the grace period: its handle
// cell and what it still holds stay allocated (the device may still write into them) until
// it can be closed. Retried at every later stop and when the window goes.
struct TParkedDevice {
  bool Input = false;
  uintptr_t* Cell = nullptr;   // HWAVEIN* or HWAVEOUT*
  struct TCapture {
    WAVEHDR* Header;
    HGLOBAL HeaderMemory;
    HGLOBAL BufferMemory;
  };
  std::vector<TCapture> Capture;
  TOutBlock* Blocks = nullptr;   // playback blocks, linked as on the engine's list
};

struct TEngineState {
  static constexpr int kBuffers = 16;
  // How long a stop waits for what a device's reset should have given back: a reset
  // returns everything at once, so only a device whose reset failed (or that is stuck)
  // makes it wait this long.
  static constexpr uint32_t kResetGraceMs = 500;
  // How often the devices are probed while the sound server is lost.
  static constexpr uint32_t kReprobeMs = 500;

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
  // Capture buffers the device holds: added and their notice not handled yet.
  std::array<bool, kBuffers> InHeld{};
  // Whether the start could create the handles; nothing is prepared against one it could not.
  bool InOpened = false;
  bool OutOpened = false;
  // Playback blocks written and not yet handled as played, oldest first.
  TOutBlock* OutFirst = nullptr;
  TOutBlock* OutLast = nullptr;
  // Devices that kept buffers or blocks after a failed reset.
  std::vector<TParkedDevice> Parked;

  // The sound server was lost (MM_SOUND_LOST, or the output probe failed at creation while
  // the backend watches): the device error is shown, the engine stays stopped, and the
  // devices are probed every kReprobeMs until they answer; then the engine restarts.
  bool Watching = false;
  bool ServerLost = false;
  TTimerId Reprobe = 0;

  // Once-per-start latches of the per-block messages.
  bool ShownOutPrepare = false;
  bool ShownWaveOut = false;
  bool ShownOutUnprepare = false;
  bool ShownInUnprepare = false;
  bool ShownNoMemory = false;
  bool ShownInPrepare = false;
  bool ShownAddBuffer = false;

  void ResetLatches() {
    ShownOutPrepare = ShownWaveOut = ShownOutUnprepare = ShownInUnprepare = ShownNoMemory = false;
    ShownInPrepare = ShownAddBuffer = false;
  }

  void LinkOut(TOutBlock* b) {
    b->Prev = OutLast;
    b->Next = nullptr;
    (OutLast ? OutLast->Next : OutFirst) = b;
    OutLast = b;
  }
  void UnlinkOut(TOutBlock* b) {
    (b->Prev ? b->Prev->Next : OutFirst) = b->Next;
    (b->Next ? b->Next->Prev : OutLast) = b->Prev;
    b->Prev = b->Next = nullptr;
  }
  // The engine's block whose header is `h`, or null: a header is never followed before it
  // has been found on the list. Blocks come back in the order written, so the search
  // usually ends at the first.
  TOutBlock* FindOut(const WAVEHDR* h) const {
    for (TOutBlock* b = OutFirst; b; b = b->Next)
      if (&b->Header == h) return b;
    return nullptr;
  }
};

}  // namespace tv
