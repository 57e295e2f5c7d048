#pragma once
// A waveform-audio system made on a thread of its own while the program goes on: finding
// and connecting to a sound server takes from a few to tens of milliseconds, in which the
// window can build itself. Every call waits until the system is made and then goes to it;
// when none could be made (the maker gave nothing), calls fail with MMSYSERR_NODRIVER, as
// without a sound system. The system made is called and destroyed on the caller's thread,
// as if it had been made there; the destructor waits for a making still under way. An
// exception from the maker comes out of the first call.
#include <functional>
#include <future>
#include <memory>

#include "audio/WaveAudio.h"

namespace tv {

class TDeferredWaveAudio final : public IWaveAudio {
 public:
  using TMaker = std::function<std::unique_ptr<IWaveAudio>()>;
  explicit TDeferredWaveAudio(TMaker make);
  ~TDeferredWaveAudio() override;
  TDeferredWaveAudio(const TDeferredWaveAudio&) = delete;
  TDeferredWaveAudio& operator=(const TDeferredWaveAudio&) = delete;

  // The system made, once it is; nullptr when none could be made.
  IWaveAudio* Get();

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
  template <class F>
  MMRESULT Call(F f) {
    IWaveAudio* wave = Get();
    return wave ? f(*wave) : MMSYSERR_NODRIVER;
  }

  TMaker FMake;
  std::future<std::unique_ptr<IWaveAudio>> FMaking;   // valid until its result is taken
  std::unique_ptr<IWaveAudio> FWave;
};

}  // namespace tv
