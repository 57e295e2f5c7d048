#pragma once
// What every wave device does with the headers it is handed, as winmm does: preparing
// marks them, unpreparing refuses a header still queued, and a header handed over must be
// prepared, not queued already, and hold at least one whole frame.
#include "audio/WaveAudio.h"

namespace tv {

inline MMRESULT PrepareWaveHeader(WAVEHDR* pwh, uint32_t cbwh) {
  if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

inline MMRESULT UnprepareWaveHeader(WAVEHDR* pwh, uint32_t cbwh) {
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

inline MMRESULT CheckWaveHandOver(const WAVEHDR* pwh, uint32_t cbwh, size_t frameBytes) {
  if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (pwh->dwBufferLength < frameBytes) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace tv
