#pragma once
// The engine's waveform-audio calls carried by winmm. The records of audio/WaveAudio.h
// have winmm's layout (checked at compile time in the .cpp), so the capture side is
// forwarded call for call: device numbers, flags, CALLBACK_WINDOW with the main window's
// HWND, the result codes; winmm posts MM_WIM_DATA to that window.
//
// The playback side keeps a timeline (WaveTimeline.h). An output opened with
// CALLBACK_WINDOW is opened with a callback function of the backend instead, which posts
// MM_WOM_OPEN, MM_WOM_DONE and MM_WOM_CLOSE to the window as winmm would have, with the
// engine's header. Each block the engine writes is paired with the capture buffer it came
// from (the buffer the engine has just handed back to the capture device), and is given to
// winmm through a header of the backend's own: from its first frame that is still on
// time, after silence when it is early. A block that is late as a whole is not played; its
// MM_WOM_DONE comes at once. The capture buffers' indices, winmm's positions and the
// steady clock say when a head was captured and when it would be heard. An output that
// fell behind its timeline (it stood still, or ran dry) is reset and the blocks it held
// are written again from their moments, which clears whatever the sound path below
// winmm kept queued from the gap; the engine sees none of it.
#include <memory>

#include "audio/WaveAudio.h"

namespace tv::win {

class TWinWaveAudio final : public IWaveAudio {
 public:
  TWinWaveAudio();
  ~TWinWaveAudio() override;
  TWinWaveAudio(const TWinWaveAudio&) = delete;
  TWinWaveAudio& operator=(const TWinWaveAudio&) = delete;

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

  struct TImpl;

 private:
  std::unique_ptr<TImpl> F;
};

}  // namespace tv::win
