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
  const uintptr_t window = Handle();
  bool enough = true;

  HWaveOut = AllocZeroed<HWAVEOUT>(heap);
  if (!HWaveOut) {
    enough = false;
  } else if (wave.waveOutOpen(HWaveOut, 0, &FWaveFormat, window, 0, CALLBACK_WINDOW) !=
             MMSYSERR_NOERROR) {
    Application().ShowMessage(texts::kPlayHandle);
  }

  if (enough) {
    HwaveIn = AllocZeroed<HWAVEIN>(heap);
    if (!HwaveIn) {
      enough = false;
    } else if (wave.waveInOpen(HwaveIn, 0, &FWaveFormat, window, 0, CALLBACK_WINDOW) !=
               MMSYSERR_NOERROR) {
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
    if (wave.waveInPrepareHeader(*HwaveIn, &h, kHeaderSize) == MMSYSERR_NOERROR)
      FEngine.InPrepared[i] = true;
    else
      Application().ShowMessage(texts::kInPrepare);
    if (wave.waveInAddBuffer(*HwaveIn, &h, kHeaderSize) == MMSYSERR_NOERROR)
      ++FInCount;
    else
      Application().ShowMessage(texts::kAddBuffer);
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
  TEngineStep step(*this);
  FEngine.Stopping = true;
  IWaveAudio& wave = *FServices.Wave;
  IFixedMemory& memory = *FServices.Memory;
  IEngineHeap& heap = *FEngine.Heap;

  if (HwaveIn) wave.waveInReset(*HwaveIn);
  FStopInvoked = true;
  while (FInCount != 0) Application().ProcessMessages();

  for (int i = 0; i < kBufferCount; ++i) {
    if (FEngine.InPrepared[i] && HwaveIn && pWaveHeader[i])
      wave.waveInUnprepareHeader(*HwaveIn, pWaveHeader[i], kHeaderSize);
    FEngine.InPrepared[i] = false;
    if (hWaveBuffer[i]) {
      memory.GlobalUnlock(hWaveBuffer[i]);
      memory.GlobalFree(hWaveBuffer[i]);
    }
    hWaveBuffer[i] = 0;
    pWaveBuffer[i] = nullptr;
    if (hWaveHeader[i]) {
      memory.GlobalUnlock(hWaveHeader[i]);
      memory.GlobalFree(hWaveHeader[i]);
    }
    hWaveHeader[i] = 0;
    pWaveHeader[i] = nullptr;
  }

  if (HwaveIn) {
    wave.waveInClose(*HwaveIn);
    heap.Free(HwaveIn);
    HwaveIn = nullptr;
  }

  if (HWaveOut) wave.waveOutReset(*HWaveOut);
  while (FOutCount != 0) Application().ProcessMessages();
  if (HWaveOut) {
    wave.waveOutClose(*HWaveOut);
    heap.Free(HWaveOut);
    HWaveOut = nullptr;
  }

  heap.Free(PA);
  PA = nullptr;
  FStoped = true;
  FEngine.Open = false;
  FEngine.Stopping = false;
  FEngine.StopPending = false;
}

void Tw_Main::MMWimData(TMessage& Message) {
  auto* H = reinterpret_cast<WAVEHDR*>(Message.LParam);
  if (!FEngine.Open || !HwaveIn || !H) return;
  const auto owned = std::find(pWaveHeader.begin(), pWaveHeader.end(), H);
  if (owned == pWaveHeader.end()) return;
  TEngineStep step(*this);
  IWaveAudio& wave = *FServices.Wave;

  if (FStopInvoked) {
    const size_t i = H->dwUser;
    if (i < pWaveHeader.size()) {
      if (wave.waveInUnprepareHeader(*HwaveIn, pWaveHeader[i], kHeaderSize) != MMSYSERR_NOERROR &&
          !FEngine.ShownInUnprepare) {
        FEngine.ShownInUnprepare = true;
        Application().ShowMessage(texts::kInUnprepare);
      }
      FEngine.InPrepared[i] = false;
    }
    --FInCount;
    return;
  }

  IEngineHeap& heap = *FEngine.Heap;
  const uint32_t bytes = uint32_t(FWaveFormat.nBlockAlign) * uint32_t(FBufSize);
  char* data = AllocZeroed<char>(heap, size_t(2) * size_t(FBufSize));
  WAVEHDR* out = AllocZeroed<WAVEHDR>(heap);
  const auto* captured = reinterpret_cast<const int16_t*>(H->lpData);

  if (!data || !out) {
    // No playback this time: hand the buffer back so the circulation stays whole, and stop
    // the engine once this handler has returned.
    heap.Free(data);
    heap.Free(out);
    if (wave.waveInAddBuffer(*HwaveIn, H, kHeaderSize) != MMSYSERR_NOERROR) --FInCount;
    FEngine.StopPending = true;
    if (!FEngine.ShownNoMemory) {
      FEngine.ShownNoMemory = true;
      Application().ShowMessage(texts::kNoMemory);
    }
    return;
  }

  out->lpData = data;
  out->dwBufferLength = bytes;
  out->dwFlags = 0;
  auto* playback = reinterpret_cast<int16_t*>(data);
  if (Filt_1 && Filt_2 && Filt_3 && Filt_4)
    ProcessBlock(captured, playback, FBufSize, FEqualizer, *Filt_1, *Filt_2, *Filt_3, *Filt_4);
  else
    std::memcpy(playback, captured, size_t(2) * size_t(FBufSize));
  FillTrace(captured);

  // The buffer goes back to the device as soon as its samples have been read. One the
  // device does not take back has left the circulation, so it is counted out.
  if (wave.waveInAddBuffer(*HwaveIn, H, kHeaderSize) != MMSYSERR_NOERROR) --FInCount;

  const bool prepared =
      HWaveOut && wave.waveOutPrepareHeader(*HWaveOut, out, kHeaderSize) == MMSYSERR_NOERROR;
  if (!prepared && !FEngine.ShownOutPrepare) {
    FEngine.ShownOutPrepare = true;
    Application().ShowMessage(texts::kOutPrepare);
  }
  const bool written = HWaveOut && wave.waveOutWrite(*HWaveOut, out, kHeaderSize) == MMSYSERR_NOERROR;
  if (written) {
    ++FOutCount;
  } else {
    // The device never hands this block back, so it is released here.
    if (prepared) wave.waveOutUnprepareHeader(*HWaveOut, out, kHeaderSize);
    heap.Free(data);
    heap.Free(out);
    if (!FEngine.ShownWaveOut) {
      FEngine.ShownWaveOut = true;
      Application().ShowMessage(texts::kWaveOut);
    }
  }

  // Before the trace array exists (a notice inside the start's own message box) there is
  // no trace to show yet.
  if (PA) {
    FStoped = false;
    DrawScreen();
  }
}

void Tw_Main::MMWomDone(TMessage& Message) {
  auto* H = reinterpret_cast<WAVEHDR*>(Message.LParam);
  if (!FEngine.Open || !HWaveOut || !H) return;
  TEngineStep step(*this);
  if (FServices.Wave->waveOutUnprepareHeader(*HWaveOut, H, kHeaderSize) != MMSYSERR_NOERROR &&
      !FEngine.ShownOutUnprepare) {
    FEngine.ShownOutUnprepare = true;
    Application().ShowMessage(texts::kOutUnprepare);
  }
  if (FOutCount > 0) {
    FEngine.Heap->Free(H->lpData);
    FEngine.Heap->Free(H);
    --FOutCount;
  }
}

void Tw_Main::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case MM_WIM_DATA:
      MMWimData(Message);
      return;
    case MM_WOM_DONE:
      MMWomDone(Message);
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
  StopWave();
  return true;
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
