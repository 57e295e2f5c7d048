// winmm's waveIn*/waveOut* functions, forwarded one to one. The engine's records are
// reinterpreted as winmm's after the compile-time checks below show the layouts agree.
#include "backends/win32/WinWaveAudio.h"

#include <cstddef>

#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

#define TV_SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field) && \
                sizeof(ours::field) == sizeof(theirs::field), #field " differs")

static_assert(sizeof(tv::WAVEHDR) == sizeof(::WAVEHDR));
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, lpData);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, dwBufferLength);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, dwBytesRecorded);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, dwUser);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, dwFlags);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, dwLoops);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, lpNext);
TV_SAME_FIELD(tv::WAVEHDR, ::WAVEHDR, reserved);

static_assert(sizeof(tv::WAVEFORMATEX) == sizeof(::WAVEFORMATEX));
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, wFormatTag);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, nChannels);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, nSamplesPerSec);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, nAvgBytesPerSec);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, nBlockAlign);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, wBitsPerSample);
TV_SAME_FIELD(tv::WAVEFORMATEX, ::WAVEFORMATEX, cbSize);
#undef TV_SAME_FIELD

static_assert(sizeof(tv::HWAVEIN) == sizeof(::HWAVEIN));
static_assert(sizeof(tv::HWAVEOUT) == sizeof(::HWAVEOUT));
static_assert(sizeof(tv::MMRESULT) == sizeof(::MMRESULT));

::HWAVEIN In(tv::HWAVEIN h) { return reinterpret_cast<::HWAVEIN>(h); }
::HWAVEOUT Out(tv::HWAVEOUT h) { return reinterpret_cast<::HWAVEOUT>(h); }
::LPWAVEHDR Hdr(tv::WAVEHDR* h) { return reinterpret_cast<::LPWAVEHDR>(h); }
::LPCWAVEFORMATEX Fmt(const tv::WAVEFORMATEX* f) {
  return reinterpret_cast<::LPCWAVEFORMATEX>(f);
}

}  // namespace

MMRESULT TWinWaveAudio::waveInOpen(tv::HWAVEIN* phwi, uint32_t uDeviceID,
                                   const tv::WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                   uintptr_t dwInstance, uint32_t fdwOpen) {
  return ::waveInOpen(reinterpret_cast<::LPHWAVEIN>(phwi), uDeviceID, Fmt(pwfx), dwCallback,
                      dwInstance, fdwOpen);
}
MMRESULT TWinWaveAudio::waveInPrepareHeader(tv::HWAVEIN hwi, tv::WAVEHDR* pwh, uint32_t cbwh) {
  return ::waveInPrepareHeader(In(hwi), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveInAddBuffer(tv::HWAVEIN hwi, tv::WAVEHDR* pwh, uint32_t cbwh) {
  return ::waveInAddBuffer(In(hwi), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveInStart(tv::HWAVEIN hwi) { return ::waveInStart(In(hwi)); }
MMRESULT TWinWaveAudio::waveInReset(tv::HWAVEIN hwi) { return ::waveInReset(In(hwi)); }
MMRESULT TWinWaveAudio::waveInUnprepareHeader(tv::HWAVEIN hwi, tv::WAVEHDR* pwh,
                                              uint32_t cbwh) {
  return ::waveInUnprepareHeader(In(hwi), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveInClose(tv::HWAVEIN hwi) { return ::waveInClose(In(hwi)); }

MMRESULT TWinWaveAudio::waveOutOpen(tv::HWAVEOUT* phwo, uint32_t uDeviceID,
                                    const tv::WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                    uintptr_t dwInstance, uint32_t fdwOpen) {
  return ::waveOutOpen(reinterpret_cast<::LPHWAVEOUT>(phwo), uDeviceID, Fmt(pwfx), dwCallback,
                       dwInstance, fdwOpen);
}
MMRESULT TWinWaveAudio::waveOutPrepareHeader(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh,
                                             uint32_t cbwh) {
  return ::waveOutPrepareHeader(Out(hwo), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveOutWrite(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh, uint32_t cbwh) {
  return ::waveOutWrite(Out(hwo), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveOutReset(tv::HWAVEOUT hwo) { return ::waveOutReset(Out(hwo)); }
MMRESULT TWinWaveAudio::waveOutUnprepareHeader(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh,
                                               uint32_t cbwh) {
  return ::waveOutUnprepareHeader(Out(hwo), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveOutClose(tv::HWAVEOUT hwo) { return ::waveOutClose(Out(hwo)); }
MMRESULT TWinWaveAudio::waveOutSetVolume(tv::HWAVEOUT hwo, uint32_t dwVolume) {
  return ::waveOutSetVolume(Out(hwo), dwVolume);
}

}  // namespace tv::win
