// winmm's waveIn*/waveOut* functions. The engine's records are reinterpreted as winmm's
// after the compile-time checks below show the layouts agree. The capture calls are
// forwarded one to one (the backend only notes which buffer went back when); the playback
// side places each block on the timeline (see WinWaveAudio.h and WaveTimeline.h).
#include "backends/win32/WinWaveAudio.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "backends/win32/WaveTimeline.h"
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

// The heard delay is the block length plus this floor (and the sound system's own output
// latency). Under wine the capture device delivers packets of about 33 ms, so a buffer is
// handed back up to that long after its last frame was captured; the floor covers that,
// the UI thread's own delay and enough queued sound that wine's output does not run dry
// (with 40 ms it did in the first seconds, and its latency stepped up).
constexpr int64_t kFloorMs = 60;
// Silence written before one block is bounded.
constexpr int64_t kMaxPadMs = 200;
// An output this far behind its timeline had a gap: it is flushed and written afresh.
// Readings of a device that plays on lie well inside it (under wine the output holds some
// 90 ms that no position counts).
constexpr int64_t kGapMs = 20;
// Capture buffers handed back whose blocks were not written yet (the engine writes one
// block per buffer at once; more means blocks were not written at all).
constexpr size_t kMaxPendingHeads = 64;

int64_t MsToFrames(int64_t ms, int64_t rate) { return ms * rate / 1000; }

int64_t Ticks() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return int64_t(t.QuadPart);
}

// The steady clock's `ticks` in frames of `rate`.
int64_t TicksToFrames(int64_t ticks, int64_t rate) {
  static const int64_t freq = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  return ticks / freq * rate + ticks % freq * rate / freq;
}

// winmm counts positions in 32 bits; this extends a counter that only grows to 64.
struct TUnwrap {
  uint32_t Last = 0;
  int64_t Total = 0;
  int64_t operator()(uint32_t v) {
    Total += int64_t(uint32_t(v - Last));
    Last = v;
    return Total;
  }
  void Reset() { *this = {}; }
};

bool Samples(MMRESULT r, const MMTIME& t) { return r == MMSYSERR_NOERROR && t.wType == TIME_SAMPLES; }

}  // namespace

// A header of the backend's own handed to winmm: a block of the engine's from its first
// frame on time, or silence.
struct TOwnHeader {
  ::WAVEHDR Hdr{};
  tv::WAVEHDR* Engine = nullptr;   // nullptr: silence
  std::vector<char> Silence;
  bool Timed = false;   // Due is known
  int64_t Due = 0;      // the moment of its first frame
};

struct TOutput {
  ::HWAVEOUT Handle = nullptr;
  HWND Window = nullptr;
  int64_t Rate = 22050;
  int64_t Align = 2;
  CRITICAL_SECTION Lock;
  // Under Lock: own headers winmm has finished with, engine headers still with winmm, and
  // whether winmm is handing everything back to be written again (nothing is posted then).
  std::vector<TOwnHeader*> Finished;
  std::set<tv::WAVEHDR*> InFlight;
  bool Flushing = false;
  std::deque<TOwnHeader*> Queue;   // own headers with winmm, in the order written
  int64_t Written = 0;   // frames given to winmm, silence included
  TUnwrap Position;
  TPlayTimeline Timeline;
  TOutput() { ::InitializeCriticalSection(&Lock); }
  ~TOutput() { ::DeleteCriticalSection(&Lock); }
};

// winmm's callback thread: only posts to the window and notes under the lock.
void CALLBACK OutputCallback(HWAVEOUT hwo, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR) {
  auto* out = reinterpret_cast<TOutput*>(instance);
  if (msg == WOM_DONE) {
    auto* own = reinterpret_cast<TOwnHeader*>(reinterpret_cast<::WAVEHDR*>(param1)->dwUser);
    tv::WAVEHDR* engine = own->Engine;
    ::EnterCriticalSection(&out->Lock);
    out->Finished.push_back(own);
    if (out->Flushing) engine = nullptr;
    if (engine) {
      out->InFlight.erase(engine);
      engine->dwFlags = (engine->dwFlags & ~uint32_t(WHDR_INQUEUE)) | WHDR_DONE;
    }
    ::LeaveCriticalSection(&out->Lock);
    if (engine)
      ::PostMessageW(out->Window, MM_WOM_DONE, reinterpret_cast<WPARAM>(hwo),
                     reinterpret_cast<LPARAM>(engine));
  } else if (msg == WOM_OPEN || msg == WOM_CLOSE) {
    ::PostMessageW(out->Window, msg == WOM_OPEN ? MM_WOM_OPEN : MM_WOM_CLOSE,
                   reinterpret_cast<WPARAM>(hwo), 0);
  }
}

struct TWinWaveAudio::TImpl {
  // The capture device whose buffers the blocks come from (the last one opened).
  ::HWAVEIN Input = nullptr;
  int64_t InRate = 22050;
  int64_t InAlign = 2;
  struct TQueued {
    tv::WAVEHDR* Hdr;
    int64_t Start;   // capture index of its first frame
  };
  std::deque<TQueued> Queued;
  int64_t NextIndex = 0;
  std::deque<int64_t> Heads;   // buffers handed back, their blocks not written yet
  TUnwrap InPosition;
  TCaptureLine Line;

  std::map<::HWAVEOUT, std::unique_ptr<TOutput>> Outputs;
  FILE* Log = nullptr;

  TImpl() {
    // A line per block for measuring: when, the head's moment, where it went.
    if (const char* path = std::getenv("TONVALE_WAVE_LOG"); path && *path)
      Log = std::fopen(path, "w");
  }
  ~TImpl() {
    if (Log) std::fclose(Log);
  }

  void ResetInput() {
    Queued.clear();
    NextIndex = 0;
    Heads.clear();
    InPosition.Reset();
    Line.Reset();
  }

  void ReadCapture() {
    if (!Input) return;
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    const int64_t clock = TicksToFrames(Ticks(), InRate);
    if (!Samples(::waveInGetPosition(Input, &t, sizeof t), t)) return;
    const int64_t captured = InPosition(t.u.sample);
    if (captured <= 0) return;
    if (const int64_t moved = Line.Add(clock, captured, InRate); moved != 0)
      for (auto& [handle, out] : Outputs) out->Timeline.LineMoved(moved);
  }

  TOutput* Output(::HWAVEOUT h) {
    auto it = Outputs.find(h);
    return it == Outputs.end() ? nullptr : it->second.get();
  }

  // Gives winmm's finished headers back (on the UI thread, where unpreparing is allowed).
  static void Sweep(TOutput& out) {
    std::vector<TOwnHeader*> done;
    ::EnterCriticalSection(&out.Lock);
    done.swap(out.Finished);
    ::LeaveCriticalSection(&out.Lock);
    for (TOwnHeader* own : done) {
      Release(out, own);
      delete own;
    }
  }

  static void Release(TOutput& out, TOwnHeader* own) {
    ::waveOutUnprepareHeader(out.Handle, &own->Hdr, sizeof own->Hdr);
    auto it = std::find(out.Queue.begin(), out.Queue.end(), own);
    if (it != out.Queue.end()) out.Queue.erase(it);
  }

  // The engine's block is played as if at once.
  static void GiveBack(TOutput& out, tv::WAVEHDR* hdr) {
    ::EnterCriticalSection(&out.Lock);
    out.InFlight.erase(hdr);
    ::LeaveCriticalSection(&out.Lock);
    hdr->dwFlags = (hdr->dwFlags & ~uint32_t(WHDR_INQUEUE)) | WHDR_DONE;
    ::PostMessageW(out.Window, MM_WOM_DONE, reinterpret_cast<WPARAM>(out.Handle),
                   reinterpret_cast<LPARAM>(hdr));
  }

  // Writes `frames` of the engine's block from `data` on, placed against `due` when timed.
  // `late`: none of it was on time, nothing was written.
  MMRESULT WritePart(TOutput& out, tv::WAVEHDR* hdr, char* data, int64_t frames, bool timed,
                     int64_t due, int64_t now, int64_t unplayed, bool& late) {
    late = false;
    TPlacement place;
    if (timed)
      place = out.Timeline.Place(now, unplayed, due, frames, MsToFrames(kMaxPadMs, out.Rate),
                                 MsToFrames(kFloorMs, out.Rate));
    else if (Line.Known())
      out.Timeline.Append(now, unplayed, frames);
    if (Log)
      std::fprintf(Log, "%lld %lld %lld %lld %lld %lld %lld\n",
                   static_cast<long long>(TicksToFrames(Ticks(), out.Rate)),
                   static_cast<long long>(out.Written - unplayed), static_cast<long long>(now),
                   static_cast<long long>(unplayed), static_cast<long long>(out.Timeline.End()),
                   static_cast<long long>(place.Pad), static_cast<long long>(place.Cut));
    if (place.Pad > 0) {
      auto* silence = new TOwnHeader;
      silence->Silence.assign(size_t(place.Pad * out.Align), 0);
      silence->Hdr.lpData = silence->Silence.data();
      silence->Hdr.dwBufferLength = DWORD(silence->Silence.size());
      if (WriteOwn(out, silence) == MMSYSERR_NOERROR) out.Written += place.Pad;
    }
    if (place.Cut >= frames && frames > 0) {
      late = true;
      return MMSYSERR_NOERROR;
    }
    auto* own = new TOwnHeader;
    own->Engine = hdr;
    own->Hdr.lpData = data + place.Cut * out.Align;
    own->Hdr.dwBufferLength = DWORD((frames - place.Cut) * out.Align);
    own->Timed = timed;
    own->Due = due + place.Cut;
    const MMRESULT r = WriteOwn(out, own);
    if (r == MMSYSERR_NOERROR) out.Written += frames - place.Cut;
    return r;
  }

  // The output had a gap: whatever it still holds, shown or not, is dropped, and the blocks
  // it held are placed again from now on (the late parts cut as ever).
  void Restart(TOutput& out, int64_t now) {
    ::EnterCriticalSection(&out.Lock);
    out.Flushing = true;
    ::LeaveCriticalSection(&out.Lock);
    ::waveOutReset(out.Handle);
    std::vector<TOwnHeader*> back;
    ::EnterCriticalSection(&out.Lock);
    back.swap(out.Finished);
    out.Flushing = false;
    ::LeaveCriticalSection(&out.Lock);
    // winmm hands everything back before waveOutReset returns; a header it has not handed
    // back yet comes back the usual way and is not written again. What came back is
    // written again in the order it was first written.
    auto order = [&out](TOwnHeader* own) {
      return std::find(out.Queue.begin(), out.Queue.end(), own) - out.Queue.begin();
    };
    std::stable_sort(back.begin(), back.end(),
                     [&order](TOwnHeader* a, TOwnHeader* b) { return order(a) < order(b); });
    for (TOwnHeader* own : back) Release(out, own);
    out.Written = 0;
    out.Position.Reset();
    out.Timeline.Reset();
    if (Log) std::fprintf(Log, "R %zu %lu\n", back.size(), static_cast<unsigned long>(::GetTickCount()));
    for (TOwnHeader* own : back) {
      if (own->Engine) {
        const int64_t frames = int64_t(own->Hdr.dwBufferLength) / out.Align;
        bool late = false;
        if (WritePart(out, own->Engine, own->Hdr.lpData, frames, own->Timed, own->Due, now,
                      out.Written, late) != MMSYSERR_NOERROR ||
            late)
          GiveBack(out, own->Engine);
      }
      delete own;
    }
  }

  static MMRESULT WriteOwn(TOutput& out, TOwnHeader* own) {
    own->Hdr.dwUser = reinterpret_cast<DWORD_PTR>(own);
    MMRESULT r = ::waveOutPrepareHeader(out.Handle, &own->Hdr, sizeof own->Hdr);
    if (r == MMSYSERR_NOERROR) {
      if (own->Engine) {
        ::EnterCriticalSection(&out.Lock);
        out.InFlight.insert(own->Engine);
        ::LeaveCriticalSection(&out.Lock);
      }
      out.Queue.push_back(own);
      r = ::waveOutWrite(out.Handle, &own->Hdr, sizeof own->Hdr);
      if (r != MMSYSERR_NOERROR) {
        if (own->Engine) {
          ::EnterCriticalSection(&out.Lock);
          out.InFlight.erase(own->Engine);
          ::LeaveCriticalSection(&out.Lock);
        }
        Release(out, own);
      }
    }
    if (r != MMSYSERR_NOERROR) delete own;
    return r;
  }

  MMRESULT Write(TOutput& out, tv::WAVEHDR* hdr) {
    if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    ::EnterCriticalSection(&out.Lock);
    const bool busy = out.InFlight.count(hdr) != 0;
    ::LeaveCriticalSection(&out.Lock);
    if (busy) return WAVERR_STILLPLAYING;
    Sweep(out);

    const int64_t frames = int64_t(hdr->dwBufferLength) / out.Align;
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    const int64_t played = Samples(::waveOutGetPosition(out.Handle, &t, sizeof t), t)
                               ? out.Position(t.u.sample)
                               : out.Written;
    int64_t unplayed = out.Written - played;
    ReadCapture();
    const int64_t now = Line.Now(TicksToFrames(Ticks(), InRate));
    if (Line.Known() && out.Timeline.Behind(now, unplayed) > MsToFrames(kGapMs, out.Rate)) {
      Restart(out, now);
      unplayed = out.Written;
    }

    const bool timed = !Heads.empty() && Line.Known() && InRate == out.Rate;
    const int64_t due = timed ? Heads.front() + frames + MsToFrames(kFloorMs, out.Rate) : 0;
    if (!Heads.empty()) Heads.pop_front();
    hdr->dwFlags = (hdr->dwFlags & ~uint32_t(WHDR_DONE)) | WHDR_INQUEUE;
    bool late = false;
    const MMRESULT r = WritePart(out, hdr, hdr->lpData, frames, timed, due, now, unplayed, late);
    if (late) GiveBack(out, hdr);
    if (r != MMSYSERR_NOERROR) hdr->dwFlags &= ~uint32_t(WHDR_INQUEUE);
    return r;
  }
};

TWinWaveAudio::TWinWaveAudio() : F(std::make_unique<TImpl>()) {}

TWinWaveAudio::~TWinWaveAudio() = default;

MMRESULT TWinWaveAudio::waveInOpen(tv::HWAVEIN* phwi, uint32_t uDeviceID,
                                   const tv::WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                   uintptr_t dwInstance, uint32_t fdwOpen) {
  const MMRESULT r = ::waveInOpen(reinterpret_cast<::LPHWAVEIN>(phwi), uDeviceID, Fmt(pwfx),
                                  dwCallback, dwInstance, fdwOpen);
  if (r == MMSYSERR_NOERROR && phwi && pwfx && !(fdwOpen & WAVE_FORMAT_QUERY)) {
    F->Input = In(*phwi);
    F->InRate = pwfx->nSamplesPerSec;
    F->InAlign = std::max<int64_t>(pwfx->nBlockAlign, 1);
    F->ResetInput();
  }
  return r;
}
MMRESULT TWinWaveAudio::waveInPrepareHeader(tv::HWAVEIN hwi, tv::WAVEHDR* pwh, uint32_t cbwh) {
  return ::waveInPrepareHeader(In(hwi), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveInAddBuffer(tv::HWAVEIN hwi, tv::WAVEHDR* pwh, uint32_t cbwh) {
  TImpl& f = *F;
  const bool ours = In(hwi) == f.Input && pwh;
  if (ours) {
    // A buffer handed back: the block the engine writes next holds its frames. Buffers
    // are filled in the order they were added.
    auto it = std::find_if(f.Queued.begin(), f.Queued.end(),
                           [pwh](const TImpl::TQueued& q) { return q.Hdr == pwh; });
    if (it != f.Queued.end()) {
      const int64_t start = it->Start;
      f.Queued.erase(f.Queued.begin(), it + 1);
      if (pwh->dwBytesRecorded == pwh->dwBufferLength) {
        if (f.Heads.size() >= kMaxPendingHeads) f.Heads.pop_front();
        f.Heads.push_back(start);
      }
      f.ReadCapture();
    }
  }
  const MMRESULT r = ::waveInAddBuffer(In(hwi), Hdr(pwh), cbwh);
  if (ours && r == MMSYSERR_NOERROR) {
    f.Queued.push_back({pwh, f.NextIndex});
    f.NextIndex += int64_t(pwh->dwBufferLength) / f.InAlign;
  }
  return r;
}
MMRESULT TWinWaveAudio::waveInStart(tv::HWAVEIN hwi) { return ::waveInStart(In(hwi)); }
MMRESULT TWinWaveAudio::waveInReset(tv::HWAVEIN hwi) {
  const MMRESULT r = ::waveInReset(In(hwi));
  // winmm starts counting again from the next start.
  if (In(hwi) == F->Input) F->ResetInput();
  return r;
}
MMRESULT TWinWaveAudio::waveInUnprepareHeader(tv::HWAVEIN hwi, tv::WAVEHDR* pwh,
                                              uint32_t cbwh) {
  return ::waveInUnprepareHeader(In(hwi), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveInClose(tv::HWAVEIN hwi) {
  const MMRESULT r = ::waveInClose(In(hwi));
  if (r == MMSYSERR_NOERROR && In(hwi) == F->Input) {
    F->Input = nullptr;
    F->ResetInput();
  }
  return r;
}

MMRESULT TWinWaveAudio::waveOutOpen(tv::HWAVEOUT* phwo, uint32_t uDeviceID,
                                    const tv::WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                    uintptr_t dwInstance, uint32_t fdwOpen) {
  const bool timed = phwo && pwfx && !(fdwOpen & WAVE_FORMAT_QUERY) &&
                     (fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW && pwfx->nBlockAlign > 0;
  if (!timed)
    return ::waveOutOpen(reinterpret_cast<::LPHWAVEOUT>(phwo), uDeviceID, Fmt(pwfx),
                         dwCallback, dwInstance, fdwOpen);
  auto out = std::make_unique<TOutput>();
  out->Window = reinterpret_cast<HWND>(dwCallback);
  out->Rate = pwfx->nSamplesPerSec;
  out->Align = pwfx->nBlockAlign;
  ::HWAVEOUT h = nullptr;
  const MMRESULT r = ::waveOutOpen(&h, uDeviceID, Fmt(pwfx),
                                   reinterpret_cast<DWORD_PTR>(&OutputCallback),
                                   reinterpret_cast<DWORD_PTR>(out.get()),
                                   (fdwOpen & ~DWORD(CALLBACK_TYPEMASK)) | CALLBACK_FUNCTION);
  if (r != MMSYSERR_NOERROR) return r;
  out->Handle = h;
  *phwo = reinterpret_cast<tv::HWAVEOUT>(h);
  F->Outputs[h] = std::move(out);
  return r;
}
MMRESULT TWinWaveAudio::waveOutPrepareHeader(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh,
                                             uint32_t cbwh) {
  return ::waveOutPrepareHeader(Out(hwo), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveOutWrite(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh, uint32_t cbwh) {
  TOutput* out = F->Output(Out(hwo));
  if (!out) return ::waveOutWrite(Out(hwo), Hdr(pwh), cbwh);
  if (!pwh || cbwh < sizeof(tv::WAVEHDR)) return MMSYSERR_INVALPARAM;
  return F->Write(*out, pwh);
}
MMRESULT TWinWaveAudio::waveOutReset(tv::HWAVEOUT hwo) {
  const MMRESULT r = ::waveOutReset(Out(hwo));
  if (TOutput* out = F->Output(Out(hwo))) {
    TImpl::Sweep(*out);
    // winmm counts from zero again.
    out->Written = 0;
    out->Position.Reset();
    out->Timeline.Reset();
  }
  return r;
}
MMRESULT TWinWaveAudio::waveOutUnprepareHeader(tv::HWAVEOUT hwo, tv::WAVEHDR* pwh,
                                               uint32_t cbwh) {
  if (TOutput* out = F->Output(Out(hwo))) {
    TImpl::Sweep(*out);
    ::EnterCriticalSection(&out->Lock);
    const bool busy = out->InFlight.count(pwh) != 0;
    ::LeaveCriticalSection(&out->Lock);
    if (busy) return WAVERR_STILLPLAYING;
  }
  return ::waveOutUnprepareHeader(Out(hwo), Hdr(pwh), cbwh);
}
MMRESULT TWinWaveAudio::waveOutClose(tv::HWAVEOUT hwo) {
  TOutput* out = F->Output(Out(hwo));
  if (out) TImpl::Sweep(*out);
  const MMRESULT r = ::waveOutClose(Out(hwo));
  if (out && r == MMSYSERR_NOERROR) {
    // No callback comes after the close: what winmm finished last is given back now.
    TImpl::Sweep(*out);
    F->Outputs.erase(Out(hwo));
  }
  return r;
}
MMRESULT TWinWaveAudio::waveOutSetVolume(tv::HWAVEOUT hwo, uint32_t dwVolume) {
  return ::waveOutSetVolume(Out(hwo), dwVolume);
}

}  // namespace tv::win
