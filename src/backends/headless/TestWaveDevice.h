#pragma once
// A scriptable pair of wave devices for tests, standing in for the waveform-audio service.
// It keeps winmm's rules where the engine relies on them (a header must be prepared before it
// is added or written and may not be unprepared while queued; a device with queued buffers
// refuses to close; calls on a handle that is not open fail with MMSYSERR_INVALHANDLE), and
// posts its notices through the message loop, one per buffer or block, in order, to the
// target whose address was given as the callback; never as a direct call.
//
// A test drives it: CaptureBlock fills the oldest queued capture buffer and posts
// MM_WIM_DATA; FinishBlock posts MM_WOM_DONE for the oldest written block; Fail makes a call
// return an error; Calls() reads back every call with its arguments.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

namespace tv {

class TTestWaveDevice final : public IWaveAudio {
 public:
  explicit TTestWaveDevice(IMessageLoop& loop) : FLoop(loop) {}

  struct TCall {
    std::string Name;        // the function's name, e.g. "waveInAddBuffer"
    uintptr_t Handle = 0;    // the device handle passed (0 for an open)
    WAVEHDR* Header = nullptr;
    uint32_t Size = 0;       // cbwh
    uint32_t DeviceId = 0;   // opens
    WAVEFORMATEX Format{};   // opens
    uintptr_t Callback = 0;  // opens
    uintptr_t Instance = 0;  // opens
    uint32_t Flags = 0;      // opens
    bool NullHandleCell = false;   // opens: phwi/phwo was null
    uint32_t Volume = 0;     // waveOutSetVolume
    uint32_t BufferLength = 0;   // the header's dwBufferLength at the call
    uintptr_t User = 0;          // the header's dwUser at the call
    MMRESULT Result = 0;
  };

  const std::vector<TCall>& Calls() const { return FCalls; }
  std::vector<std::string> CallNames() const;
  size_t Count(std::string_view name) const;
  void ClearCalls() { FCalls.clear(); }

  // Make `name` return `result` from now on (`times` < 0) or for its next `times` calls.
  // The probes are named "waveInOpen:query" and "waveOutOpen:query", apart from the opens.
  void Fail(std::string_view name, MMRESULT result = MMSYSERR_ERROR, int times = -1);
  void Heal(std::string_view name);

  // Fills the oldest queued capture buffer with `samples` (the rest with zeros; extra
  // samples are ignored) and posts its MM_WIM_DATA. False when capture is not running or
  // no buffer is queued.
  bool CaptureBlock(std::span<const int16_t> samples);
  bool CaptureConstant(int16_t value);
  // Posts MM_WOM_DONE for the oldest block not yet played. False when none is pending.
  bool FinishBlock();

  // The sound server behind the devices. LoseServer posts MM_SOUND_LOST to the watching
  // window (WatchServer), fails every open, query included, with MMSYSERR_NODRIVER and
  // captures nothing more; the open devices stay dead (their resets still return what
  // they hold). RestoreServer lets opens succeed again and, when `announce`, posts
  // MM_SOUND_BACK. SupportWatch(false) makes WatchServer unsupported, as on winmm.
  void LoseServer();
  void RestoreServer(bool announce);
  void SupportWatch(bool on) { FWatchSupported = on; }
  uintptr_t Watcher() const { return FWatcher; }

  size_t QueuedCaptureBuffers() const { return FInQueue.size(); }
  size_t PendingPlayback() const { return FOutQueue.size(); }
  bool CaptureOpen() const { return FInOpen; }
  bool PlaybackOpen() const { return FOutOpen; }
  bool CaptureRunning() const { return FInOpen && FInStarted; }
  uint32_t LastVolume() const { return FVolume; }
  // Headers prepared on either device and not unprepared since.
  size_t PreparedHeaders() const { return FPrepared.size(); }
  // The samples of every block written, in the order written.
  const std::vector<std::vector<int16_t>>& Written() const { return FWritten; }

  MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                      uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) override;
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInStart(HWAVEIN hwi) override;
  MMRESULT waveInReset(HWAVEIN hwi) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInClose(HWAVEIN hwi) override;

  MMRESULT waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                       uintptr_t dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) override;
  MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutReset(HWAVEOUT hwo) override;
  MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveOutClose(HWAVEOUT hwo) override;
  MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) override;
  MMRESULT WatchServer(uintptr_t dwCallback) override;

 private:
  // Logs the call and returns the scripted failure for `key`, or 0.
  MMRESULT Enter(std::string_view key, TCall call);
  void SetResult(MMRESULT r) { FCalls.back().Result = r; }
  MMRESULT Open(bool capture, uintptr_t* cell, uint32_t id, const WAVEFORMATEX* fmt,
                uintptr_t callback, uintptr_t instance, uint32_t flags);
  MMRESULT Prepare(WAVEHDR* h, uint32_t cbwh);
  MMRESULT Unprepare(WAVEHDR* h, uint32_t cbwh);
  void Notify(uint32_t msg, uintptr_t callback, uintptr_t handle, WAVEHDR* h);

  struct TFailure {
    MMRESULT Result;
    int Times;
  };

  IMessageLoop& FLoop;
  std::vector<TCall> FCalls;
  std::map<std::string, TFailure, std::less<>> FFailures;

  uintptr_t FNextHandle = 0x1000;
  bool FInOpen = false, FOutOpen = false, FInStarted = false;
  HWAVEIN FIn = 0;
  HWAVEOUT FOut = 0;
  uintptr_t FInCallback = 0, FOutCallback = 0;
  std::deque<WAVEHDR*> FInQueue, FOutQueue;
  std::vector<WAVEHDR*> FPrepared;
  std::vector<std::vector<int16_t>> FWritten;
  uint32_t FVolume = 0;
  bool FServerLost = false;
  bool FWatchSupported = true;
  uintptr_t FWatcher = 0;
};

}  // namespace tv
