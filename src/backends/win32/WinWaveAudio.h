#pragma once
// The engine's waveform-audio calls carried by winmm itself. The records of
// audio/WaveAudio.h have winmm's layout (checked at compile time in the .cpp), so every
// call is forwarded unchanged: device numbers, flags, CALLBACK_WINDOW with the main
// window's HWND, and the result codes. winmm posts MM_WIM_DATA and MM_WOM_DONE to that
// window, whose procedure hands them to the form's Dispatch.
#include "audio/WaveAudio.h"

namespace tv::win {

class TWinWaveAudio final : public IWaveAudio {
 public:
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
};

}  // namespace tv::win
