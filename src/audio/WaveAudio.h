#pragma once
// The waveform-audio calls the engine makes, with winmm's records, constants and result
// codes. The engine is written once against IWaveAudio; implementations: winmm itself on
// Windows (a pass-through: the records here have winmm's layout), PulseAudio on Linux,
// and the scriptable test device. All calls on the UI thread.
//
// Notices: a device opened with CALLBACK_WINDOW posts MM_WIM_DATA (capture buffer back,
// full or returned by a reset) and MM_WOM_DONE (playback block played or returned by a
// reset) to the window whose handle was given, one per buffer or block, in order, with
// WParam = the device handle and LParam = the address of the WAVEHDR. Never as a direct
// call from inside an IWaveAudio method.
#include <cstddef>
#include <cstdint>

namespace tv {

using MMRESULT = uint32_t;
using HWAVEIN = uintptr_t;   // opaque device handles
using HWAVEOUT = uintptr_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;
constexpr uint32_t CALLBACK_WINDOW = 0x00010000;

constexpr uint32_t WHDR_DONE = 0x00000001;
constexpr uint32_t WHDR_PREPARED = 0x00000002;
constexpr uint32_t WHDR_INQUEUE = 0x00000010;

// Beyond winmm: a sound system reached through a server (PulseAudio, PipeWire) can lose
// the server while the program runs. A backend that is watching for the window
// (IWaveAudio::WatchServer) posts MM_SOUND_LOST to it, like the other notices, once the
// connection has died; from then on its open devices are dead (no more notices, but the
// resets still return every header they hold and the closes succeed), and query opens
// fail until the server answers again, when they reconnect (quickly: a connection that
// is refused fails at once). MM_SOUND_BACK may be posted once the backend sees the server
// again; the window does not depend on it, it probes every 500 ms while the server is
// lost. WParam and LParam are 0. The numbers are in the range winmm leaves to programs.
constexpr uint32_t MM_SOUND_LOST = 0x8010;
constexpr uint32_t MM_SOUND_BACK = 0x8011;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

struct WAVEHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

class IWaveAudio {
 public:
  virtual ~IWaveAudio() = default;

  // With WAVE_FORMAT_QUERY and a null `phwi`/`phwo`: may the device take the format?
  // Nothing is opened. With CALLBACK_WINDOW: open and post notices to `dwCallback`.
  virtual MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                              uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) = 0;
  virtual MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveInStart(HWAVEIN hwi) = 0;
  virtual MMRESULT waveInReset(HWAVEIN hwi) = 0;
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveInClose(HWAVEIN hwi) = 0;

  virtual MMRESULT waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                               uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) = 0;
  virtual MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveOutReset(HWAVEOUT hwo) = 0;
  virtual MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) = 0;
  virtual MMRESULT waveOutClose(HWAVEOUT hwo) = 0;
  // Low 16 bits: left level, high 16 bits: right level, 0 to 0xFFFF, linear.
  virtual MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) = 0;

  // Not winmm's: from now on post MM_SOUND_LOST (and MM_SOUND_BACK, where known) to the
  // window `dwCallback` as above; 0 ends the watch before the window goes. A system
  // without a server to lose (winmm) keeps the default.
  virtual MMRESULT WatchServer(uintptr_t dwCallback) {
    (void)dwCallback;
    return MMSYSERR_NOTSUPPORTED;
  }
};

// Fixed memory for capture buffers: GlobalAlloc(GMEM_FIXED) on Windows, the heap elsewhere.
// A handle of 0 means the memory could not be had. A locked address stays valid until Free.
using HGLOBAL = uintptr_t;

class IFixedMemory {
 public:
  virtual ~IFixedMemory() = default;
  virtual HGLOBAL GlobalAlloc(size_t bytes) = 0;
  virtual void* GlobalLock(HGLOBAL h) = 0;
  virtual bool GlobalUnlock(HGLOBAL h) = 0;
  virtual HGLOBAL GlobalFree(HGLOBAL h) = 0;   // 0 on success, as on Windows
};

}  // namespace tv
