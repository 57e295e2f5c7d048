// The wave engine of Tw_Main: the audio format and device probe, StartWave, StopWave and
// the two notice handlers, written once against IWaveAudio and IFixedMemory.
//
// Decisions beyond the engine's description, made for the user:
// - A capture buffer the device did not take (its add failed, at the start or when it is
//   handed back after a block) is not counted in FInCount, and a playback block whose
//   write failed is not counted in FOutCount but freed at once (unprepared first when its
//   prepare had succeeded). So the waits of StopWave always end. A capture header left
//   prepared that way is unprepared, silently, by the stop before its memory is freed.
// - A stop or start never runs inside another engine step (a start, a stop, a notice
//   handler, a volume change) since each of them may dispatch messages. A restart or
//   close asked for meanwhile is remembered and run when the outermost step has returned;
//   a close wins over a restart and nothing starts once the close has begun.
// - A close stops the engine whenever it is open, also while armed, so nothing is left
//   open or allocated at exit.
// - The per-block messages ("Out Prepare error.", "Wave out error.", "Out Unprepare
//   error.", "In Unprepare error.") are shown at most once per start; otherwise a lost
//   playback device would open one box inside the other at the block rate.
// - Memory that cannot be had (a handle cell, a capture header or buffer, the trace, a
//   playback block) is reported once ("Not enough memory for the sound buffers.") and
//   the engine is stopped cleanly: at the end of the start, or once the notice handler
//   has returned.
// - Notices that do not belong to the open engine (no device, or a header that is not one
//   of the sixteen) are ignored rather than followed into released memory.
// - A handle that could not be created gets nothing prepared against it: without a
//   record handle no capture buffer is prepared or added, without a play handle no
//   playback block is made (capture and trace go on). The start's own texts stay; the
//   per-buffer texts ("In Prepare error.", "Add buffer error.") show once per start.
// - The stop's waits are bounded: what a device has not given back kResetGraceMs after
//   its reset (a reset that failed) is counted out; that device keeps its handle cell and
//   the buffers or blocks it holds until it can be closed (retried at every later stop and
//   when the window goes), so the window never freezes and no memory the device may still
//   write is freed.
// - A lost sound server (MM_SOUND_LOST; or, where the backend watches, an output probe
//   that failed at creation) shows the output probe's text in the oscilloscope with no
//   message box, stops the engine, and probes the devices every kReprobeMs; once both
//   answer, the engine restarts as a delay restart would and the text goes.
#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/Equalizer.h"
#include "dsp/Filter.h"
#include "toolkit/Timer.h"
#include "ui/EngineStep.h"
#include "ui/EngineTexts.h"
#include "ui/u_Main.h"

namespace tv {

namespace {

class TProcessHeap final : public IEngineHeap {
 public:
  void* Alloc(size_t bytes) noexcept override { return ::operator new(bytes, std::nothrow); }
  void Free(void* p) noexcept override { ::operator delete(p); }
};

// Zero-filled memory for `n` plain records of type T from the engine's heap, or null.
template <class T>
T* AllocZeroed(IEngineHeap& heap, size_t n = 1) {
  void* p = heap.Alloc(sizeof(T) * n);
  if (p) std::memset(p, 0, sizeof(T) * n);
  return static_cast<T*>(p);
}

constexpr uint32_t kHeaderSize = sizeof(WAVEHDR);

}  // namespace

IEngineHeap& DefaultEngineHeap() {
  static TProcessHeap heap;
  return heap;
}

void Tw_Main::InitWaveFormat() {
  FWaveFormat.wFormatTag = WAVE_FORMAT_PCM;
  FWaveFormat.nChannels = 1;
  FWaveFormat.nSamplesPerSec = 22050;
  FWaveFormat.wBitsPerSample = 16;
  FWaveFormat.nBlockAlign = uint16_t(FWaveFormat.wBitsPerSample / 8 * FWaveFormat.nChannels);
  FWaveFormat.nAvgBytesPerSec = FWaveFormat.nSamplesPerSec * FWaveFormat.nBlockAlign;
  FWaveFormat.cbSize = 0;
}

void Tw_Main::ProbeDevices() {
  FlushScreen();
  IWaveAudio* wave = FServices.Wave;
  if (!wave || wave->waveOutOpen(nullptr, 0, &FWaveFormat, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
    FDeviceErrStr = std::string(texts::kNoSoundSystem);
  if (FDeviceErrStr.empty() &&
      wave->waveInOpen(nullptr, 0, &FWaveFormat, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
    FDeviceErrStr = std::string(texts::kNoMicrophone);
}

void Tw_Main::StartWave() {
  if (!FDeviceErrStr.empty() || !FServices.Wave || !FServices.Memory) return;
  // Never twice, never inside a stop, never once the close has begun.
  if (FEngine.Open || FEngine.Stopping || FEngine.Closing) return;
  TEngineStep step(*this);
  IWaveAudio& wave = *FServices.Wave;
  IFixedMemory& memory = *FServices.Memory;
  IEngineHeap& heap = *FEngine.Heap;
  FEngine.Open = true;
  FEngine.ResetLatches();
  FEngine.InPrepared.fill(false);
  FEngine.InHeld.fill(false);
  FEngine.InOpened = FEngine.OutOpened = false;
  const uintptr_t window = Handle();
  bool enough = true;

  HWaveOut = AllocZeroed<HWAVEOUT>(heap);
  if (!HWaveOut) {
    enough = false;
  } else if (wave.waveOutOpen(HWaveOut, 0, &FWaveFormat, window, 0, CALLBACK_WINDOW) ==
             MMSYSERR_NOERROR) {
    FEngine.OutOpened = true;
  } else {
    Application().ShowMessage(texts::kPlayHandle);
  }

  if (enough) {
    HwaveIn = AllocZeroed<HWAVEIN>(heap);
    if (!HwaveIn) {
      enough = false;
    } else if (wave.waveInOpen(HwaveIn, 0, &FWaveFormat, window, 0, CALLBACK_WINDOW) ==
               MMSYSERR_NOERROR) {
      FEngine.InOpened = true;
    } else {
      Application().ShowMessage(texts::kRecordHandle);
    }
  }

  FInCount = 0;
  const uint32_t bytes = uint32_t(FWaveFormat.nBlockAlign) * uint32_t(FBufSize);
  for (int i = 0; enough && i < kBufferCount; ++i) {
    hWaveHeader[i] = memory.GlobalAlloc(kHeaderSize);
    pWaveHeader[i] = hWaveHeader[i] ? static_cast<WAVEHDR*>(memory.GlobalLock(hWaveHeader[i])) : nullptr;
    hWaveBuffer[i] = pWaveHeader[i] ? memory.GlobalAlloc(bytes) : 0;
    pWaveBuffer[i] = hWaveBuffer[i] ? memory.GlobalLock(hWaveBuffer[i]) : nullptr;
    if (!pWaveHeader[i] || !pWaveBuffer[i]) {
      enough = false;
      break;
    }
    WAVEHDR& h = *pWaveHeader[i];
    std::memset(&h, 0, sizeof h);
    h.lpData = static_cast<char*>(pWaveBuffer[i]);
    h.dwBufferLength = bytes;
    h.dwFlags = 0;
    h.dwUser = uintptr_t(i);
    if (!FEngine.InOpened) continue;
    if (wave.waveInPrepareHeader(*HwaveIn, &h, kHeaderSize) == MMSYSERR_NOERROR)
      FEngine.InPrepared[i] = true;
    else
      ShowOnce(FEngine.ShownInPrepare, texts::kInPrepare);
    if (wave.waveInAddBuffer(*HwaveIn, &h, kHeaderSize) == MMSYSERR_NOERROR) {
      FEngine.InHeld[i] = true;
      ++FInCount;
    } else {
      ShowOnce(FEngine.ShownAddBuffer, texts::kAddBuffer);
    }
  }

  if (enough) {
    PA = AllocZeroed<TPoint>(heap, size_t(std::max<int32_t>(FBufSize, 1)));
    if (!PA) enough = false;
  }

  if (enough && wave.waveInStart(*HwaveIn) != MMSYSERR_NOERROR)
    Application().ShowMessage(texts::kStart);

  FOutCount = 0;
  FStopInvoked = false;

  if (!enough) {
    FEngine.ShownNoMemory = true;
    Application().ShowMessage(texts::kNoMemory);
    StopWave();
  }
}

void Tw_Main::StopWave() {
  // A stopped engine is not stopped again, and a stop never runs inside a stop.
  if (!FEngine.Open || FEngine.Stopping) return;
  FlushScreen();   // the stop leaves the last trace shown, as drawn by its block
  TEngineStep step(*this);
  FEngine.Stopping = true;
  IWaveAudio& wave = *FServices.Wave;
  IFixedMemory& memory = *FServices.Memory;
  IEngineHeap& heap = *FEngine.Heap;
  // Devices kept by an earlier stop are tried again once this one is done.
  std::vector<TParkedDevice> earlier = std::move(FEngine.Parked);
  FEngine.Parked.clear();

  if (HwaveIn) wave.waveInReset(*HwaveIn);
  FStopInvoked = true;
  WaitForDevice(FInCount);

  // Buffers the capture device still holds after the wait stay with it (below).
  TParkedDevice keptIn;
  keptIn.Input = true;
  for (int i = 0; i < kBufferCount; ++i) {
    if (FEngine.InHeld[i] && pWaveHeader[i]) {
      keptIn.Capture.push_back({pWaveHeader[i], hWaveHeader[i], hWaveBuffer[i]});
    } else {
      if (FEngine.InPrepared[i] && HwaveIn && pWaveHeader[i])
        wave.waveInUnprepareHeader(*HwaveIn, pWaveHeader[i], kHeaderSize);
      if (hWaveBuffer[i]) {
        memory.GlobalUnlock(hWaveBuffer[i]);
        memory.GlobalFree(hWaveBuffer[i]);
      }
      if (hWaveHeader[i]) {
        memory.GlobalUnlock(hWaveHeader[i]);
        memory.GlobalFree(hWaveHeader[i]);
      }
    }
    FEngine.InPrepared[i] = false;
    FEngine.InHeld[i] = false;
    hWaveBuffer[i] = 0;
    pWaveBuffer[i] = nullptr;
    hWaveHeader[i] = 0;
    pWaveHeader[i] = nullptr;
  }
  FInCount = 0;

  if (HwaveIn) {
    const MMRESULT closed = wave.waveInClose(*HwaveIn);
    keptIn.Cell = HwaveIn;
    HwaveIn = nullptr;
    ParkOrFree(std::move(keptIn), closed);
  }

  if (HWaveOut) wave.waveOutReset(*HWaveOut);
  WaitForDevice(FOutCount);
  FOutCount = 0;
  if (HWaveOut) {
    TParkedDevice keptOut;
    keptOut.Blocks = FEngine.OutFirst;
    FEngine.OutFirst = FEngine.OutLast = nullptr;
    const MMRESULT closed = wave.waveOutClose(*HWaveOut);
    keptOut.Cell = HWaveOut;
    HWaveOut = nullptr;
    ParkOrFree(std::move(keptOut), closed);
  }

  heap.Free(PA);
  PA = nullptr;
  FStoped = true;
  FEngine.Open = false;
  FEngine.Stopping = false;
  FEngine.StopPending = false;
  RetryParked(earlier, true);
}

void Tw_Main::WaitForDevice(const int32_t& count) {
  if (count == 0) return;
  IMessageLoop& loop = Application().Loop();
  bool expired = false;
  const TTimerId grace = loop.StartTimer(TEngineState::kResetGraceMs, [&expired] { expired = true; });
  while (count != 0 && !expired) {
    Application().ProcessMessages();
    if (count != 0 && !expired) loop.Idle(1);
  }
  loop.StopTimer(grace);
}

void Tw_Main::ParkOrFree(TParkedDevice&& kept, MMRESULT closed) {
  if (kept.Capture.empty() && !kept.Blocks) {
    FEngine.Heap->Free(kept.Cell);   // as ever, the result of a close is not examined
    return;
  }
  if (closed == MMSYSERR_NOERROR) {
    // Closed after all: whatever it held is ours again, once its notices (posted by the
    // close, if any) have found nothing to act on.
    Application().ProcessMessages();
    FreeParked(kept);
    return;
  }
  FEngine.Parked.push_back(std::move(kept));
}

void Tw_Main::FreeParked(TParkedDevice& d) {
  IFixedMemory& memory = *FServices.Memory;
  IEngineHeap& heap = *FEngine.Heap;
  for (const auto& c : d.Capture) {
    if (c.BufferMemory) {
      memory.GlobalUnlock(c.BufferMemory);
      memory.GlobalFree(c.BufferMemory);
    }
    if (c.HeaderMemory) {
      memory.GlobalUnlock(c.HeaderMemory);
      memory.GlobalFree(c.HeaderMemory);
    }
  }
  d.Capture.clear();
  while (TOutBlock* b = d.Blocks) {
    d.Blocks = b->Next;
    heap.Free(b->Header.lpData);
    heap.Free(b);
  }
  heap.Free(d.Cell);
  d.Cell = nullptr;
}

void Tw_Main::RetryParked(std::vector<TParkedDevice>& parked, bool dispatch) {
  if (parked.empty() || !FServices.Wave) return;
  IWaveAudio& wave = *FServices.Wave;
  for (TParkedDevice& d : parked) {
    const uintptr_t handle = *d.Cell;
    if (d.Input) {
      wave.waveInReset(handle);
    } else {
      wave.waveOutReset(handle);
    }
    // What the reset gives back is only noticed: these headers are no longer the engine's.
    if (dispatch) Application().ProcessMessages();
    for (const auto& c : d.Capture) wave.waveInUnprepareHeader(handle, c.Header, kHeaderSize);
    for (TOutBlock* b = d.Blocks; b; b = b->Next)
      wave.waveOutUnprepareHeader(handle, &b->Header, kHeaderSize);
    const MMRESULT closed = d.Input ? wave.waveInClose(handle) : wave.waveOutClose(handle);
    if (closed == MMSYSERR_NOERROR) {
      if (dispatch) Application().ProcessMessages();
      FreeParked(d);
    } else {
      FEngine.Parked.push_back(std::move(d));
    }
  }
  parked.clear();
}

void Tw_Main::MMWimData(TMessage& Message) {
  auto* H = reinterpret_cast<WAVEHDR*>(Message.LParam);
  if (!FEngine.Open || !HwaveIn || !H) return;
  const auto owned = std::find(pWaveHeader.begin(), pWaveHeader.end(), H);
  if (owned == pWaveHeader.end()) return;
  TEngineStep step(*this);
  IWaveAudio& wave = *FServices.Wave;
  const size_t index = size_t(owned - pWaveHeader.begin());
  FEngine.InHeld[index] = false;

  if (FStopInvoked) {
    const size_t i = H->dwUser;
    if (i < pWaveHeader.size()) {
      if (wave.waveInUnprepareHeader(*HwaveIn, pWaveHeader[i], kHeaderSize) != MMSYSERR_NOERROR)
        ShowOnce(FEngine.ShownInUnprepare, texts::kInUnprepare);
      FEngine.InPrepared[i] = false;
    }
    --FInCount;
    return;
  }

  // The buffer goes back to the device as soon as its samples have been read. One the
  // device does not take back has left the circulation, so it is counted out.
  const auto handBack = [&] {
    if (wave.waveInAddBuffer(*HwaveIn, H, kHeaderSize) == MMSYSERR_NOERROR)
      FEngine.InHeld[index] = true;
    else
      --FInCount;
  };
  const auto* captured = reinterpret_cast<const int16_t*>(H->lpData);

  if (!FEngine.OutOpened) {
    // No play handle: nothing to play this block on; the trace goes on.
    FillTrace(captured);
    handBack();
    if (PA) {
      FStoped = false;
      ScreenChanged();
    }
    return;
  }

  IEngineHeap& heap = *FEngine.Heap;
  const uint32_t bytes = uint32_t(FWaveFormat.nBlockAlign) * uint32_t(FBufSize);
  char* data = AllocZeroed<char>(heap, size_t(2) * size_t(FBufSize));
  TOutBlock* block = AllocZeroed<TOutBlock>(heap);

  if (!data || !block) {
    // No playback this time: hand the buffer back so the circulation stays whole, and stop
    // the engine once this handler has returned.
    heap.Free(data);
    heap.Free(block);
    handBack();
    FEngine.StopPending = true;
    ShowOnce(FEngine.ShownNoMemory, texts::kNoMemory);
    return;
  }

  WAVEHDR* out = &block->Header;
  out->lpData = data;
  out->dwBufferLength = bytes;
  out->dwFlags = 0;
  auto* playback = reinterpret_cast<int16_t*>(data);
  if (Filt_1 && Filt_2 && Filt_3 && Filt_4)
    ProcessBlock(captured, playback, FBufSize, FEqualizer, *Filt_1, *Filt_2, *Filt_3, *Filt_4);
  else
    std::memcpy(playback, captured, size_t(2) * size_t(FBufSize));
  FillTrace(captured);
  handBack();

  const bool prepared = wave.waveOutPrepareHeader(*HWaveOut, out, kHeaderSize) == MMSYSERR_NOERROR;
  if (!prepared) ShowOnce(FEngine.ShownOutPrepare, texts::kOutPrepare);
  if (wave.waveOutWrite(*HWaveOut, out, kHeaderSize) == MMSYSERR_NOERROR) {
    FEngine.LinkOut(block);
    ++FOutCount;
  } else {
    // The device never hands this block back, so it is released here.
    if (prepared) wave.waveOutUnprepareHeader(*HWaveOut, out, kHeaderSize);
    heap.Free(data);
    heap.Free(block);
    ShowOnce(FEngine.ShownWaveOut, texts::kWaveOut);
  }

  // Before the trace array exists (a notice inside the start's own message box) there is
  // no trace to show yet.
  if (PA) {
    FStoped = false;
    ScreenChanged();
  }
}

void Tw_Main::MMWomDone(TMessage& Message) {
  auto* H = reinterpret_cast<WAVEHDR*>(Message.LParam);
  if (!FEngine.Open || !HWaveOut || !H) return;
  // A block a device kept after a failed reset is released with that device, not here.
  for (const TParkedDevice& d : FEngine.Parked)
    for (const TOutBlock* b = d.Blocks; b; b = b->Next)
      if (&b->Header == H) return;
  TEngineStep step(*this);
  if (FServices.Wave->waveOutUnprepareHeader(*HWaveOut, H, kHeaderSize) != MMSYSERR_NOERROR)
    ShowOnce(FEngine.ShownOutUnprepare, texts::kOutUnprepare);
  // Only a block of the engine's own is freed: a stray header is left alone.
  if (TOutBlock* block = FEngine.FindOut(H)) {
    FEngine.UnlinkOut(block);
    FEngine.Heap->Free(H->lpData);
    FEngine.Heap->Free(block);
    --FOutCount;
  }
}

void Tw_Main::ShowOnce(bool& shown, std::string_view text) {
  if (shown) return;
  shown = true;
  Application().ShowMessage(text);
}

void Tw_Main::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case MM_WIM_DATA:
      MMWimData(Message);
      return;
    case MM_WOM_DONE:
      MMWomDone(Message);
      return;
    case MM_SOUND_LOST:
      SoundLost();
      return;
    case MM_SOUND_BACK:
      if (FEngine.ServerLost) ReprobeDevices();
      return;
    default:
      TForm::Dispatch(Message);
  }
}

bool Tw_Main::CloseEngine() {
  if (FEngine.Depth > 0) {
    FEngine.CloseDeferred = true;
    return false;
  }
  FEngine.Closing = true;
  FEngine.CloseDeferred = FEngine.RestartPending = FEngine.StopPending = false;
  if (TrackTimer) TrackTimer->SetEnabled(false);
  EndServerWatch();
  StopWave();
  return true;
}

void Tw_Main::BeginServerWatch() {
  if (!FServices.Wave || Handle() == 0) return;
  FEngine.Watching = FServices.Wave->WatchServer(Handle()) == MMSYSERR_NOERROR;
  // A server that was not there at the start is waited for like one that went away.
  if (FEngine.Watching && FDeviceErrStr == texts::kNoSoundSystem) EnterServerLost();
}

void Tw_Main::EndServerWatch() {
  SetReprobe(false);
  if (FEngine.Watching && FServices.Wave) FServices.Wave->WatchServer(0);
  FEngine.Watching = false;
}

void Tw_Main::SetReprobe(bool on) {
  IMessageLoop& loop = Application().Loop();
  if (FEngine.Reprobe != 0) loop.StopTimer(FEngine.Reprobe);
  FEngine.Reprobe = on ? loop.StartTimer(TEngineState::kReprobeMs, [this] { ReprobeDevices(); }) : 0;
}

void Tw_Main::EnterServerLost() {
  FlushScreen();
  FEngine.ServerLost = true;
  FDeviceErrStr = std::string(texts::kNoSoundSystem);
  SetReprobe(true);
}

void Tw_Main::SoundLost() {
  if (FEngine.Closing || !FEngine.Watching) return;
  if (!FEngine.ServerLost) EnterServerLost();
  // A restart falling due now would find the error and not start.
  if (TrackTimer) TrackTimer->SetEnabled(false);
  if (EngineBusy())
    FEngine.StopPending = true;
  else
    StopWave();
  DrawScreen();
}

void Tw_Main::ReprobeDevices() {
  if (!FEngine.ServerLost || FEngine.Closing) return;
  FlushScreen();
  FDeviceErrStr.clear();
  ProbeDevices();
  if (!FDeviceErrStr.empty()) {
    // Still not there; the server may be up with its devices still coming. The text shown
    // is what the probe says now.
    DrawScreen();
    return;
  }
  FEngine.ServerLost = false;
  SetReprobe(false);
  // As a delay restart: the block size of the controls, a start deferred while an
  // engine step is under way.
  TrackTimerTimer(TrackTimer);
  DrawScreen();
}

void Tw_Main::ReleaseEngineAtExit() {
  EndServerWatch();
  // Devices that kept buffers get a last chance to close; their notices, if any, are
  // dropped with the window. What a device still holds then stays its own.
  std::vector<TParkedDevice> parked = std::move(FEngine.Parked);
  FEngine.Parked.clear();
  RetryParked(parked, false);
}

void Tw_Main::RunDeferredEngineRequests() {
  if (FEngine.Closing) {
    FEngine.CloseDeferred = FEngine.RestartPending = FEngine.StopPending = false;
    return;
  }
  if (FEngine.CloseDeferred) {
    FEngine.CloseDeferred = FEngine.RestartPending = FEngine.StopPending = false;
    Close();
    return;
  }
  if (FEngine.RestartPending) {
    FEngine.StopPending = false;
    TrackTimerTimer(TrackTimer);
    return;
  }
  if (FEngine.StopPending) {
    FEngine.StopPending = false;
    StopWave();
  }
}

}  // namespace tv
