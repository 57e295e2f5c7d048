/*
 * Simulates one capture and one playback device as two small state machines whose buffers move
 * only when a test or a reset moves them. Each wave call passes through Enter, which logs it and
 * may answer with a scripted failure before any state changes; otherwise the call validates its
 * arguments, acts and records its result in the log. Headers go from prepared to queued to done,
 * and their return is posted to the callback given at the open. A device has to be reset to empty
 * its queue, and its headers unprepared, before it is closed, because unpreparing needs an open
 * handle.
 */
#include "backends/headless/TestWaveDevice.h"

#include <algorithm>
#include <cstring>

namespace tv {

std::vector<std::string> TTestWaveDevice::CallNames() const {
  std::vector<std::string> names;
  names.reserve(FCalls.size());
  for (const TCall& c : FCalls) names.push_back(c.Name);
  return names;
}

size_t TTestWaveDevice::Count(std::string_view name) const {
  return size_t(std::count_if(FCalls.begin(), FCalls.end(),
                              [&](const TCall& c) { return c.Name == name; }));
}

// A new script for the same name replaces the old one, its remaining count included.
void TTestWaveDevice::Fail(std::string_view name, MMRESULT result, int times) {
  FFailures[std::string(name)] = TFailure{result, times};
}

void TTestWaveDevice::Heal(std::string_view name) {
  // Looked up first because the map's transparent find takes a string_view, while erasing by key
  // would need a std::string.
  if (auto it = FFailures.find(name); it != FFailures.end()) FFailures.erase(it);
}

// `key` is separate from the logged name so that a format probe can be made to fail while the real
// open works, though both are logged under the same function name.
MMRESULT TTestWaveDevice::Enter(std::string_view key, TCall call) {
  // Copied at the call, because the owner may change the header afterwards while the log keeps
  // only its pointer.
  if (call.Header) {
    call.BufferLength = call.Header->dwBufferLength;
    call.User = call.Header->dwUser;
  }
  FCalls.push_back(std::move(call));
  auto it = FFailures.find(key);
  if (it == FFailures.end()) return MMSYSERR_NOERROR;
  // Read before the erase below destroys the entry.
  const MMRESULT r = it->second.Result;
  // With Times at 2, the first call leaves 1, the second reaches 0 and removes the script, and the
  // third goes through. A negative count is left alone and lasts until Heal.
  if (it->second.Times > 0 && --it->second.Times == 0) FFailures.erase(it);
  SetResult(r);
  return r;
}

// `callback` must be the address of an IMessageTarget, as Handle() of the test window gives it,
// since it is cast straight back. Callers update the header's flags first, so the receiver finds
// it already done.
void TTestWaveDevice::Notify(uint32_t msg, uintptr_t callback, uintptr_t handle, WAVEHDR* h) {
  TMessage m;
  m.Msg = msg;
  m.WParam = handle;
  m.LParam = reinterpret_cast<intptr_t>(h);
  FLoop.Post(reinterpret_cast<IMessageTarget*>(callback), m);
}

// Shared by both devices. The order of the tests decides which error wins: a lost server hides a
// bad id, and a bad id hides a bad format. A query is answered before the checks for an open
// device, the cell and the callback, so it succeeds while the device is in use and needs neither
// pointer nor window.
MMRESULT TTestWaveDevice::Open(bool capture, uintptr_t* cell, uint32_t id,
                               const WAVEFORMATEX* fmt, uintptr_t callback,
                               uintptr_t instance, uint32_t flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  TCall call;
  call.Name = capture ? "waveInOpen" : "waveOutOpen";
  call.DeviceId = id;
  if (fmt) call.Format = *fmt;
  call.Callback = callback;
  call.Instance = instance;
  call.Flags = flags;
  call.NullHandleCell = cell == nullptr;
  // Built before `call` is moved away, as it needs the name.
  std::string key = call.Name + (query ? ":query" : "");
  if (MMRESULT r = Enter(key, std::move(call))) return r;

  MMRESULT r = MMSYSERR_NOERROR;
  bool& open = capture ? FInOpen : FOutOpen;
  if (FServerLost) {
    r = MMSYSERR_NODRIVER;
  } else if (id != 0) {
    r = MMSYSERR_BADDEVICEID;
  } else if (!fmt || fmt->wFormatTag != WAVE_FORMAT_PCM || fmt->nChannels != 1 ||
             fmt->nSamplesPerSec != 22050 || fmt->wBitsPerSample != 16 ||
             fmt->nBlockAlign != 2 || fmt->nAvgBytesPerSec != 44100) {
    // The one format accepted is mono 16-bit PCM at 22050 Hz: 2 bytes per frame, hence 22050 * 2 =
    // 44100 bytes per second.
    r = WAVERR_BADFORMAT;
  } else if (query) {
    r = MMSYSERR_NOERROR;
  } else if (open) {
    r = MMSYSERR_ALLOCATED;
  } else if (!cell || (flags & CALLBACK_WINDOW) == 0 || callback == 0) {
    r = MMSYSERR_INVALPARAM;
  } else {
    // Handles are counted up for both devices together and not reused, so one kept from an earlier
    // open, or from the other device, fails the handle checks.
    open = true;
    *cell = FNextHandle++;
    if (capture) {
      FIn = *cell;
      FInCallback = callback;
      // A reopened device has to be started again before it captures.
      FInStarted = false;
    } else {
      FOut = *cell;
      FOutCallback = callback;
    }
  }
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::Prepare(WAVEHDR* h, uint32_t cbwh) {
  if (!h || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // Preparing a header twice leaves one entry, so PreparedHeaders counts headers, not calls.
  if (std::find(FPrepared.begin(), FPrepared.end(), h) == FPrepared.end()) FPrepared.push_back(h);
  h->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TTestWaveDevice::Unprepare(WAVEHDR* h, uint32_t cbwh) {
  if (!h || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // A queued header will still be handed back, so it has to stay prepared until a reset or a
  // finished block takes it off the queue.
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  FPrepared.erase(std::remove(FPrepared.begin(), FPrepared.end(), h), FPrepared.end());
  h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// --- capture ---

MMRESULT TTestWaveDevice::waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                                     uintptr_t dwCallback, uintptr_t dwInstance,
                                     uint32_t fdwOpen) {
  return Open(true, phwi, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT TTestWaveDevice::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveInPrepareHeader", {"waveInPrepareHeader", hwi, pwh, cbwh})) return r;
  MMRESULT r = (FInOpen && hwi == FIn) ? Prepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
  SetResult(r);
  return r;
}

// Does not ask whether capture has started, so buffers can be queued before waveInStart. A header
// already queued is refused, which keeps it from appearing in the queue twice.
MMRESULT TTestWaveDevice::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveInAddBuffer", {"waveInAddBuffer", hwi, pwh, cbwh})) return r;
  MMRESULT r = MMSYSERR_NOERROR;
  if (!FInOpen || hwi != FIn) r = MMSYSERR_INVALHANDLE;
  else if (!pwh || cbwh != sizeof(WAVEHDR)) r = MMSYSERR_INVALPARAM;
  else if (!(pwh->dwFlags & WHDR_PREPARED)) r = WAVERR_UNPREPARED;
  else if (pwh->dwFlags & WHDR_INQUEUE) r = WAVERR_STILLPLAYING;
  else {
    // DONE is cleared as INQUEUE is set, so a reused header does not look finished while it waits.
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    pwh->dwBytesRecorded = 0;
    FInQueue.push_back(pwh);
  }
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::waveInStart(HWAVEIN hwi) {
  if (MMRESULT r = Enter("waveInStart", {"waveInStart", hwi})) return r;
  MMRESULT r = (FInOpen && hwi == FIn) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  if (r == MMSYSERR_NOERROR) FInStarted = true;
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::waveInReset(HWAVEIN hwi) {
  if (MMRESULT r = Enter("waveInReset", {"waveInReset", hwi})) return r;
  if (!FInOpen || hwi != FIn) {
    SetResult(MMSYSERR_INVALHANDLE);
    return MMSYSERR_INVALHANDLE;
  }
  // Capture stays stopped after a reset: CaptureBlock returns false until the next waveInStart.
  FInStarted = false;
  while (!FInQueue.empty()) {
    WAVEHDR* h = FInQueue.front();
    FInQueue.pop_front();
    // The bytes recorded stay at the 0 set by waveInAddBuffer, which tells a buffer returned empty
    // from one filled by CaptureBlock.
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notify(MM_WIM_DATA, FInCallback, FIn, h);
  }
  // The logged result needs no update, as a new TCall starts at 0, the value of MMSYSERR_NOERROR.
  return MMSYSERR_NOERROR;
}

MMRESULT TTestWaveDevice::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveInUnprepareHeader", {"waveInUnprepareHeader", hwi, pwh, cbwh}))
    return r;
  MMRESULT r = (FInOpen && hwi == FIn) ? Unprepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
  SetResult(r);
  return r;
}

// Refuses while buffers are queued, so an open always begins with an empty queue. Headers still
// prepared do not stop the close.
MMRESULT TTestWaveDevice::waveInClose(HWAVEIN hwi) {
  if (MMRESULT r = Enter("waveInClose", {"waveInClose", hwi})) return r;
  MMRESULT r = MMSYSERR_NOERROR;
  if (!FInOpen || hwi != FIn) r = MMSYSERR_INVALHANDLE;
  else if (!FInQueue.empty()) r = WAVERR_STILLPLAYING;
  else FInOpen = FInStarted = false;
  SetResult(r);
  return r;
}

bool TTestWaveDevice::CaptureBlock(std::span<const int16_t> samples) {
  if (!CaptureRunning() || FInQueue.empty() || FServerLost) return false;
  WAVEHDR* h = FInQueue.front();
  FInQueue.pop_front();
  // Lengths are in bytes, samples take 2: a buffer of 8 bytes holds 4, so 3 samples copy 6 bytes
  // and the last 2 are zeroed.
  const size_t capacity = h->dwBufferLength / sizeof(int16_t);
  const size_t n = std::min(capacity, samples.size());
  std::memcpy(h->lpData, samples.data(), n * sizeof(int16_t));
  std::memset(h->lpData + n * sizeof(int16_t), 0, (capacity - n) * sizeof(int16_t));
  // Reports the whole buffer as recorded, padding included, however few samples were given.
  h->dwBytesRecorded = h->dwBufferLength;
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Notify(MM_WIM_DATA, FInCallback, FIn, h);
  return true;
}

bool TTestWaveDevice::CaptureConstant(int16_t value) {
  // Checked here as well as in CaptureBlock, because front() of an empty queue is undefined. The
  // block is then sized to the very buffer CaptureBlock will fill.
  if (!CaptureRunning() || FInQueue.empty() || FServerLost) return false;
  std::vector<int16_t> block(FInQueue.front()->dwBufferLength / sizeof(int16_t), value);
  return CaptureBlock(block);
}

// --- playback ---

MMRESULT TTestWaveDevice::waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID,
                                      const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                      uintptr_t dwInstance, uint32_t fdwOpen) {
  return Open(false, phwo, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT TTestWaveDevice::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveOutPrepareHeader", {"waveOutPrepareHeader", hwo, pwh, cbwh}))
    return r;
  MMRESULT r = (FOutOpen && hwo == FOut) ? Prepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveOutWrite", {"waveOutWrite", hwo, pwh, cbwh})) return r;
  MMRESULT r = MMSYSERR_NOERROR;
  if (!FOutOpen || hwo != FOut) r = MMSYSERR_INVALHANDLE;
  else if (!pwh || cbwh != sizeof(WAVEHDR)) r = MMSYSERR_INVALPARAM;
  else if (!(pwh->dwFlags & WHDR_PREPARED)) r = WAVERR_UNPREPARED;
  else if (pwh->dwFlags & WHDR_INQUEUE) r = WAVERR_STILLPLAYING;
  else {
    // The block stays queued until FinishBlock or waveOutReset returns it; nothing plays by
    // itself.
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    const auto* s = reinterpret_cast<const int16_t*>(pwh->lpData);
    // The samples are copied at the write, so Written() still holds them after the caller refills
    // the buffer.
    FWritten.emplace_back(s, s + pwh->dwBufferLength / sizeof(int16_t));
    FOutQueue.push_back(pwh);
  }
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::waveOutReset(HWAVEOUT hwo) {
  if (MMRESULT r = Enter("waveOutReset", {"waveOutReset", hwo})) return r;
  if (!FOutOpen || hwo != FOut) {
    SetResult(MMSYSERR_INVALHANDLE);
    return MMSYSERR_INVALHANDLE;
  }
  // Each pending block gets the same MM_WOM_DONE as one that was played, oldest first.
  while (FinishBlock()) {
  }
  return MMSYSERR_NOERROR;
}

// Does not look at the server's state, so blocks held when the server was lost can still be
// returned.
bool TTestWaveDevice::FinishBlock() {
  if (FOutQueue.empty()) return false;
  WAVEHDR* h = FOutQueue.front();
  FOutQueue.pop_front();
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Notify(MM_WOM_DONE, FOutCallback, FOut, h);
  return true;
}

MMRESULT TTestWaveDevice::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (MMRESULT r = Enter("waveOutUnprepareHeader", {"waveOutUnprepareHeader", hwo, pwh, cbwh}))
    return r;
  MMRESULT r = (FOutOpen && hwo == FOut) ? Unprepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
  SetResult(r);
  return r;
}

// As with capture, pending blocks must come back first, through FinishBlock or waveOutReset.
MMRESULT TTestWaveDevice::waveOutClose(HWAVEOUT hwo) {
  if (MMRESULT r = Enter("waveOutClose", {"waveOutClose", hwo})) return r;
  MMRESULT r = MMSYSERR_NOERROR;
  if (!FOutOpen || hwo != FOut) r = MMSYSERR_INVALHANDLE;
  else if (!FOutQueue.empty()) r = WAVERR_STILLPLAYING;
  else FOutOpen = false;
  SetResult(r);
  return r;
}

MMRESULT TTestWaveDevice::waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) {
  TCall call{"waveOutSetVolume", hwo};
  // Set before Enter, so the log shows the requested volume even when the call fails; LastVolume()
  // changes only on success.
  call.Volume = dwVolume;
  if (MMRESULT r = Enter("waveOutSetVolume", std::move(call))) return r;
  MMRESULT r = (FOutOpen && hwo == FOut) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  if (r == MMSYSERR_NOERROR) FVolume = dwVolume;
  SetResult(r);
  return r;
}

// --- the server ---

// Not logged with the calls: it is not one of winmm's.
MMRESULT TTestWaveDevice::WatchServer(uintptr_t dwCallback) {
  // A refusal leaves any earlier watcher registered.
  if (!FWatchSupported) return MMSYSERR_NOTSUPPORTED;
  FWatcher = dwCallback;
  return MMSYSERR_NOERROR;
}

// Leaves the queues and open flags alone, so the owner can still reset, unprepare and close as
// usual.
void TTestWaveDevice::LoseServer() {
  FServerLost = true;
  // The notice goes to the watcher rather than to a device's callback, and carries neither handle
  // nor header.
  if (FWatcher) Notify(MM_SOUND_LOST, FWatcher, 0, nullptr);
}

void TTestWaveDevice::RestoreServer(bool announce) {
  FServerLost = false;
  // Without the announcement the watcher hears nothing, and only a new attempt to open shows that
  // the server is back.
  if (announce && FWatcher) Notify(MM_SOUND_BACK, FWatcher, 0, nullptr);
}

}  // namespace tv
