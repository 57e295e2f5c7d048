/*
 * Runs the maker through std::async and forwards each wave call to the system it yields. The calls
 * go through Call, which asks Get for the system; the first Get waits for the future and moves its
 * result into FWave, and later ones find it there. Whether FMaking is valid is the only record of
 * that step, and no lock guards it, so calls must come from one thread.
 */
#include "audio/DeferredWaveAudio.h"

#include <system_error>
#include <utility>

namespace tv {

TDeferredWaveAudio::TDeferredWaveAudio(TMaker make) : FMake(std::move(make)) {
  try {
    // The explicit async policy matters: the default one may put the maker off until the first
    // get(), and nothing would run in the meantime. What the maker throws on that thread is kept
    // in the future, so the catch below sees only a failure to start it.
    FMaking = std::async(std::launch::async, [this] { return FMake(); });
  } catch (const std::system_error&) {
    // FMaking stays invalid here, so Get goes straight to FWave.
    FWave = FMake();   // no thread to be had: made here
  }
}

// Uses wait() rather than get(), which would rethrow the maker's exception out of a destructor.
TDeferredWaveAudio::~TDeferredWaveAudio() {
  // The maker must not outlive FMake; what it made is destroyed here, on our thread.
  if (FMaking.valid()) FMaking.wait();
}

IWaveAudio* TDeferredWaveAudio::Get() {
  // get() leaves the future invalid even when it throws, so a maker's exception surfaces once;
  // after that FWave is null and calls return MMSYSERR_NODRIVER.
  if (FMaking.valid()) FWave = FMaking.get();
  return FWave.get();
}

// Handles and the callback window pass through unchanged, so notices go from the made system
// directly to the window.
MMRESULT TDeferredWaveAudio::waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                                        uintptr_t dwCallback, uintptr_t dwInstance,
                                        uint32_t fdwOpen) {
  return Call([&](IWaveAudio& w) {
    return w.waveInOpen(phwi, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
  });
}

MMRESULT TDeferredWaveAudio::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveInPrepareHeader(hwi, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveInAddBuffer(hwi, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveInStart(HWAVEIN hwi) {
  return Call([&](IWaveAudio& w) { return w.waveInStart(hwi); });
}

MMRESULT TDeferredWaveAudio::waveInReset(HWAVEIN hwi) {
  return Call([&](IWaveAudio& w) { return w.waveInReset(hwi); });
}

MMRESULT TDeferredWaveAudio::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveInUnprepareHeader(hwi, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveInClose(HWAVEIN hwi) {
  return Call([&](IWaveAudio& w) { return w.waveInClose(hwi); });
}

MMRESULT TDeferredWaveAudio::waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID,
                                         const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                         uintptr_t dwInstance, uint32_t fdwOpen) {
  return Call([&](IWaveAudio& w) {
    return w.waveOutOpen(phwo, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
  });
}

MMRESULT TDeferredWaveAudio::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveOutPrepareHeader(hwo, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveOutWrite(hwo, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveOutReset(HWAVEOUT hwo) {
  return Call([&](IWaveAudio& w) { return w.waveOutReset(hwo); });
}

MMRESULT TDeferredWaveAudio::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  return Call([&](IWaveAudio& w) { return w.waveOutUnprepareHeader(hwo, pwh, cbwh); });
}

MMRESULT TDeferredWaveAudio::waveOutClose(HWAVEOUT hwo) {
  return Call([&](IWaveAudio& w) { return w.waveOutClose(hwo); });
}

MMRESULT TDeferredWaveAudio::waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) {
  return Call([&](IWaveAudio& w) { return w.waveOutSetVolume(hwo, dwVolume); });
}

// Has to be forwarded too: the inherited default would answer MMSYSERR_NOTSUPPORTED even for a
// system that can watch its server.
MMRESULT TDeferredWaveAudio::WatchServer(uintptr_t dwCallback) {
  return Call([&](IWaveAudio& w) { return w.WatchServer(dwCallback); });
}

}  // namespace tv
