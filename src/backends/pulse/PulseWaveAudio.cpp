// Maps IWaveAudio onto libpulse: one context on a pa_threaded_mainloop per backend
// object, one record or playback stream per open handle. See PulseWaveAudio.h for the
// timing design and the choices made where winmm's model and the sound server differ.
#include "backends/pulse/PulseWaveAudio.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/WaveHeaders.h"
#include "backends/pulse/PlaybackClock.h"

namespace tv {

namespace {

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
constexpr auto kConnectTimeout = std::chrono::milliseconds(3000);
constexpr auto kOperationTimeout = std::chrono::milliseconds(2000);
// A wait for the server (connection, stream, query) is a round trip or a few; polled at
// 0.1 ms, each adds little to it (at 0.5 ms the start's probe and opens took about 2 ms
// longer).
constexpr auto kWaitPoll = std::chrono::microseconds(100);

// The capture fragment bounds how long a full buffer can wait in the server before we
// see it. The playback queue is what the server keeps ahead of the sink: at once the
// guard against underruns and the room in which a block that reaches us late is still
// written over the silence that stood in for it, so the floor beyond it is zero. It is
// requested without latency adjustment, so the sink keeps the short latency the capture
// side asks for (small chunks) while our queue is long enough to ride out the server's
// own stalls: with the 6.9 ms the server granted with adjustment, its main thread held up
// for a few ms made it run dry about once a second on a quiet 2-core machine; with these
// values (it grants 12.1 ms at 22050 Hz) underruns became rare, for a heard delay of the
// block length plus 14.0 ms at every block length. Without adjustment the server gives the
// sink the queue less two minimum requests as its latency, and the sink's chunk sets how
// often the whole path wakes: the minimum request is chosen to leave it 1 ms. At 0.5 ms
// (128-frame requests) the sound thread woke about 3000 times a second; at 2 to 3 ms the
// floor rose past 15 ms. The guard keeps a rewrite off the chunk the sink may be taking at
// that moment.
constexpr uint32_t kCaptureFragmentFrames = 64;
constexpr uint32_t kPlaybackQueueUs = 12000;
constexpr uint32_t kSinkLatencyUs = 1000;
constexpr uint32_t kFloorUs = 0;
constexpr uint32_t kRewriteGuardUs = 1000;
// The offset readings swing by the server's chunk: a few samples on PulseAudio, about one
// graph quantum (5.3 ms) on PipeWire's PulseAudio server, where a 2 ms tolerance moved the
// timeline over a thousand times a minute and damaged nearly every block at 70 samples.
// 8 ms lies above both; drift takes minutes to get that far.
constexpr uint32_t kToleranceUs = 8000;
// A move of the offset this large is no drift, which is followed from the tolerance on and
// never gets this far: a device was suspended and resumed, a stream was moved to another
// device or stalled. The timeline is placed again at once; followed one frame per block it
// would take seconds at long blocks.
constexpr uint32_t kJumpUs = 2 * kToleranceUs;
// A stream silent this long was held up (the program stopped, the machine or the server
// stalled): the backlog that arrives now is stale and the counts may have slipped, so the
// timeline is placed afresh. Ordinary hiccups of a loaded machine stay well below.
constexpr double kStallMs = 250;
// Blocks waiting in our queue beyond two block lengths and this much more cannot be heard
// in time any more (the playback device stopped asking for data): the oldest are dropped,
// so memory stays bounded whatever the device does.
constexpr uint32_t kBacklogUs = 500000;
// Clock drift is followed by at most one frame per this many frames of block.
constexpr int64_t kDriftStepPer = 1000;
// Readings of the offset taken before the first block is placed: with fewer, the median
// falls on either side of a server chunk and the delay differs from run to run.
constexpr size_t kPlacingReadings = 32;
// Once placed, the server's count of capture it holds back is asked for with every this
// many readings (about 0.2 s apart), so the saw-tooth of PipeWire's PulseAudio server is
// followed cheaply: each question is a round trip through its main thread.
constexpr int64_t kHeldEvery = 16;
// Moments worth logging (TPulseEvent): capture data that came this much later than the
// fragment promises, and a block the UI thread wrote back this long after its buffer was
// full. Either eats into the playback queue's slack.
constexpr double kCaptureGapMs = 8;
constexpr double kLateHandoverMs = 4;
// Silence inserted at one block head is bounded, so a wild clock reading cannot stall
// the sound for long.
constexpr int64_t kMaxInsertMs = 200;

// The sound thread answers the server's write requests and hands full capture buffers on;
// when other work on a small machine keeps it waiting for longer than the server's queue
// lasts, the sink runs dry. Real-time scheduling at a low priority (below the server's own
// threads) is common practice for sound clients; without the right to it the thread stays
// as it is.
constexpr int kRealtimePriority = 5;

void RaisePriority(pa_mainloop_api*, void* user) {
  int priority = kRealtimePriority;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0 && static_cast<int>(limit.rlim_cur) < priority) {
    priority = static_cast<int>(limit.rlim_cur);   // what the user may have, if less
  }
  sched_param param{};
  param.sched_priority = priority;
  *static_cast<bool*>(user) =
      pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > PA_RATE_MAX) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

pa_sample_spec SpecOf(const WAVEFORMATEX& f) {
  pa_sample_spec s{};
  s.format = f.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  s.rate = f.nSamplesPerSec;
  s.channels = static_cast<uint8_t>(f.nChannels);
  return s;
}

}  // namespace

struct TDevice {
  TPulseWaveAudio::TImpl* owner = nullptr;
  bool input = false;
  bool dead = false;
  bool closing = false;
  pa_stream* stream = nullptr;
  IMessageTarget* target = nullptr;
  pa_sample_spec spec{};
  size_t frameBytes = 2;

  // Capture: the queued buffers, the head being filled.
  std::deque<WAVEHDR*> buffers;
  int64_t readBytes = 0;            // bytes taken from the record stream since open
  int64_t fillStart = 0;            // capture index of the head buffer's first frame
  struct TFull {
    int64_t start = 0;                       // capture index of the buffer's first frame
    std::chrono::steady_clock::time_point at;  // when it was handed back full
  };
  std::deque<TFull> fullStarts;     // each full buffer not yet written back, for playback
  std::chrono::steady_clock::time_point lastCallback{};  // of this stream's read or write
  bool started = false;
  pa_operation* heldQuery = nullptr;  // asking the server how much capture it holds back
  int64_t heldFrames = 0;             // its last answer
  // The capture fragment of a server that sends it in whole graph cycles (else 0), and
  // when the last capture came.
  int64_t cycleFrames = 0;
  std::chrono::steady_clock::time_point lastCapture{};

  // Playback: blocks written and not yet handed over in full.
  struct TBlock {
    WAVEHDR* hdr = nullptr;
    int64_t start = 0;      // capture index of the block's first frame
    int64_t frames = 0;
    int64_t offset = 0;     // frames handed over (or dropped)
    bool checked = false;   // head measured against its moment
  };
  std::deque<TBlock> blocks;
  int64_t nextStart = 0;
  int64_t handed = 0;       // frames handed to the server since open
  TTimeline timeline;
  TOffsetReadings offsets;
  int64_t queueFrames = 0;  // the server's target length of the playback queue
  int64_t minreqFrames = 0; // the least the server asks for at once
  int64_t readings = 0;     // offset readings taken since open
  pa_operation* uncork = nullptr;
  std::vector<uint8_t> scratch;
};

struct TPulseWaveAudio::TImpl {
  IMessageLoop& loop;
  pa_threaded_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  std::set<TDevice*> devices;
  TDevice* capture = nullptr;   // the capture device playback blocks come from
  uint32_t volume = 0xFFFFFFFFu;
  TPulseStats stats;
  // The window told when the server connection dies or ends a stream (WatchServer), and
  // whether it has been told of the loss; a connection that comes up again, or a device
  // opened again, clears it.
  IMessageTarget* watcher = nullptr;
  bool lostTold = false;

  explicit TImpl(IMessageLoop& l) : loop(l) {}

  struct TLock {
    pa_threaded_mainloop* m;
    explicit TLock(pa_threaded_mainloop* mm) : m(mm) { pa_threaded_mainloop_lock(m); }
    ~TLock() { pa_threaded_mainloop_unlock(m); }
  };

  // Waits with the lock held for `done` to become true, letting the main loop run.
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      pa_threaded_mainloop_unlock(mainloop);
      std::this_thread::sleep_for(kWaitPoll);
      pa_threaded_mainloop_lock(mainloop);
    }
    return true;
  }

  void WaitOperation(pa_operation* op) {
    if (!op) return;
    WaitFor([&] {
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !ContextReady();
    }, kOperationTimeout);
    pa_operation_unref(op);
  }

  bool ContextReady() const {
    return context && pa_context_get_state(context) == PA_CONTEXT_READY;
  }

  void DropContext() {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // Begins connecting to the sound server without waiting for it; the main loop's
  // thread goes on with it.
  void StartConnecting() {
    DropContext();
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "tonvale");
    if (!context) return;
    pa_context_set_state_callback(context, &TImpl::OnContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) DropContext();
  }

  // Connects to the sound server when not connected, or waits for the connection under
  // way; false when it cannot be reached.
  bool EnsureContext() {
    if (ContextReady()) return true;
    if (!context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) StartConnecting();
    if (!context) return false;
    WaitFor([&] {
      const auto s = pa_context_get_state(context);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }, kConnectTimeout);
    if (!ContextReady()) {
      DropContext();
      return false;
    }
    return true;
  }

  static void OnContextState(pa_context* c, void* user) {
    auto* self = static_cast<TImpl*>(user);
    const auto state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) self->lostTold = false;
    if (PA_CONTEXT_IS_GOOD(state)) return;
    for (TDevice* d : self->devices) d->dead = true;
    self->TellLost(TPulseEvent::ServerLost);
  }

  // One MM_SOUND_LOST to the watching window per loss: it closes the devices and probes
  // until they answer again.
  void TellLost(TPulseEvent::TKind why) {
    if (!watcher || lostTold) return;
    lostTold = true;
    Log(why, 0);
    TMessage m;
    m.Msg = MM_SOUND_LOST;
    loop.Post(watcher, m);
  }

  // A stream ended by a server still connected lost its device with none left to move it
  // to (every sink or every source gone, as when the only sound card is pulled out). It
  // never plays again, so the window is told as for a lost server: it closes the devices
  // and opens them once a probe finds one, instead of feeding a dead stream.
  static void OnStreamState(pa_stream* s, void* user) {
    auto* d = static_cast<TDevice*>(user);
    const auto st = pa_stream_get_state(s);
    if ((st != PA_STREAM_FAILED && st != PA_STREAM_TERMINATED) || d->closing) return;
    d->dead = true;
    TImpl* self = d->owner;
    if (self->devices.count(d) && self->ContextReady()) self->TellLost(TPulseEvent::DeviceLost);
  }

  // ---- probe

  struct TProbe {
    bool done = false;
    std::string sink, source;
    bool found = false;
    bool monitor = false;
  };

  static void OnServerInfo(pa_context*, const pa_server_info* i, void* user) {
    auto* p = static_cast<TProbe*>(user);
    if (i) {
      if (i->default_sink_name) p->sink = i->default_sink_name;
      if (i->default_source_name) p->source = i->default_source_name;
    }
    p->done = true;
  }
  static void OnSinkInfo(pa_context*, const pa_sink_info* i, int eol, void* user) {
    auto* p = static_cast<TProbe*>(user);
    if (i) p->found = true;
    if (eol) p->done = true;
  }
  static void OnSourceInfo(pa_context*, const pa_source_info* i, int eol, void* user) {
    auto* p = static_cast<TProbe*>(user);
    if (i) {
      p->found = true;
      p->monitor = i->monitor_of_sink != PA_INVALID_INDEX;
    }
    if (eol) p->done = true;
  }

  MMRESULT Probe(bool input) {
    if (!EnsureContext()) return MMSYSERR_NODRIVER;
    TProbe p;
    // A device named in the environment is the one streams will use.
    const char* named = std::getenv(input ? "PULSE_SOURCE" : "PULSE_SINK");
    std::string name = named && *named ? named : "";
    if (name.empty()) {
      WaitOperation(pa_context_get_server_info(context, &TImpl::OnServerInfo, &p));
      if (!p.done) return MMSYSERR_NODRIVER;
      name = input ? p.source : p.sink;
    }
    if (name.empty()) return MMSYSERR_NODRIVER;
    p.done = false;
    if (input) {
      WaitOperation(pa_context_get_source_info_by_name(context, name.c_str(),
                                                       &TImpl::OnSourceInfo, &p));
    } else {
      WaitOperation(pa_context_get_sink_info_by_name(context, name.c_str(),
                                                     &TImpl::OnSinkInfo, &p));
    }
    if (!p.found || p.monitor) return MMSYSERR_NODRIVER;
    return MMSYSERR_NOERROR;
  }

  void Log(TPulseEvent::TKind kind, double value) {
    const double at = std::chrono::duration<double>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    // The cuts of one late burst (dozens of short blocks at once) are one moment, so a few
    // restarts cannot fill the log.
    if (kind == TPulseEvent::Cut && !stats.events.empty() &&
        stats.events.back().kind == TPulseEvent::Cut && at - stats.events.back().at < 0.005) {
      stats.events.back().value += value;
      return;
    }
    if (stats.events.size() >= TPulseStats::kMaxEvents) return;
    stats.events.push_back({kind, at, value});
  }

  // ---- notices

  void Notify(TDevice* d, WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (!d->target) return;
    TMessage m;
    m.Msg = d->input ? MM_WIM_DATA : MM_WOM_DONE;
    m.WParam = reinterpret_cast<uintptr_t>(d);
    m.LParam = reinterpret_cast<intptr_t>(h);
    loop.Post(d->target, m);
  }

  // ---- capture

  int64_t CaptureIndex(const TDevice* d) const {
    return d->readBytes / static_cast<int64_t>(d->frameBytes);
  }

  // Puts `n` bytes of the record stream (silence when `data` is null) into the queued
  // buffers in order; a buffer that is full goes back to the window.
  void Consume(TDevice* d, const uint8_t* data, size_t n) {
    const uint8_t silence = d->spec.format == PA_SAMPLE_U8 ? 0x80 : 0;
    while (n > 0) {
      if (d->buffers.empty()) {
        d->readBytes += static_cast<int64_t>(n);   // nobody to take it: lost, as with winmm
        return;
      }
      WAVEHDR* h = d->buffers.front();
      if (h->dwBytesRecorded == 0) d->fillStart = CaptureIndex(d);
      const size_t room = h->dwBufferLength - h->dwBytesRecorded;
      const size_t take = std::min(room, n);
      if (data) {
        std::memcpy(h->lpData + h->dwBytesRecorded, data, take);
        data += take;
      } else {
        std::memset(h->lpData + h->dwBytesRecorded, silence, take);
      }
      h->dwBytesRecorded += static_cast<uint32_t>(take);
      d->readBytes += static_cast<int64_t>(take);
      n -= take;
      if (h->dwBytesRecorded >= h->dwBufferLength) {
        d->buffers.pop_front();
        d->fullStarts.push_back({d->fillStart, std::chrono::steady_clock::now()});
        // An engine that does not write every buffer must not make the list grow.
        while (d->fullStarts.size() > 64) d->fullStarts.pop_front();
        Notify(d, h);
      }
    }
  }

  static void OnRead(pa_stream* s, size_t, void* user) {
    auto* d = static_cast<TDevice*>(user);
    TImpl* self = d->owner;
    if (d->started) {
      const double gap = self->NoteGap(d, self->stats.readGapMaxMs);
      if (gap > kCaptureGapMs) self->Log(TPulseEvent::CaptureGap, gap);
      if (gap > kStallMs) self->ReplaceAll();
    }
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
      d->lastCapture = std::chrono::steady_clock::now();
      if (!d->dead && d->started) {
        self->Consume(d, static_cast<const uint8_t*>(data), n);
      } else {
        d->readBytes += static_cast<int64_t>(n);   // keeps our count on the server's
      }
      pa_stream_drop(s);
    }
  }

  // The server's answer: frames it has taken from the source for this record stream and not
  // sent (libpulse counts what it has and we have not read as not sent, too). Every
  // playback stream takes it for the reading waiting on it.
  static void OnHeld(pa_stream* s, int ok, void* user) {
    auto* in = static_cast<TDevice*>(user);
    if (in->heldQuery) pa_operation_unref(in->heldQuery);
    in->heldQuery = nullptr;
    const pa_timing_info* t = ok ? pa_stream_get_timing_info(s) : nullptr;
    const bool known = t && !t->read_index_corrupt && !t->write_index_corrupt &&
                       t->write_index >= t->read_index;
    if (known) in->heldFrames = (t->write_index - t->read_index) / static_cast<int64_t>(in->frameBytes);
    for (TDevice* d : in->owner->devices)
      if (!d->input) d->offsets.Held(in->heldFrames);
  }

  // ---- playback

  int64_t FramesOfUs(const TDevice* d, uint32_t us) const {
    return static_cast<int64_t>(us) * d->spec.rate / 1000000;
  }

  // One reading of the offset: frames handed to the playback stream minus frames taken
  // from the record stream, now. Both counts run at their device's clock and the buffers
  // between them and the devices stay within bounds, so on one clock the offset stays
  // put and only the way the server hands out chunks moves single readings; a difference
  // between two clocks makes it move steadily. Of the server's timing information only
  // its two counts of the record stream are asked for (the latencies it reports can be far
  // off for a while after a start): what it holds back is taken from the reading.
  void ReadOffset(TDevice* out) {
    TDevice* in = capture;
    if (!in || in->dead || out->dead || !in->started) return;
    // Until the timeline is placed every reading asks, once placed every 16th; while one
    // question is under way, readings take the last answer.
    if (in->heldQuery && pa_operation_get_state(in->heldQuery) != PA_OPERATION_RUNNING) {
      pa_operation_unref(in->heldQuery);   // cancelled without an answer
      in->heldQuery = nullptr;
    }
    const bool ask = !in->heldQuery && (!out->timeline.Placed() || out->readings % kHeldEvery == 0);
    ++out->readings;
    if (ask) {
      in->heldQuery = pa_stream_update_timing_info(in->stream, &TImpl::OnHeld, in);
    }
    // The request and the cycle's capture come within a fraction of a millisecond of each
    // other, in either order; the capture of the cycle before came a whole cycle earlier.
    const auto halfCycle = std::chrono::microseconds(in->cycleFrames * 500000 / in->spec.rate);
    const bool cycleCame = in->cycleFrames > 0 &&
                           std::chrono::steady_clock::now() - in->lastCapture < halfCycle;
    out->offsets.Cycle(in->cycleFrames);
    out->offsets.Take(out->handed - CaptureIndex(in), in->heldQuery && ask, cycleCame);
  }

  // Measures the head block against the moment it should be heard. Returns the frames it
  // is late (> 0) or early (< 0). `hold` is set while the offset is not known yet: the
  // block waits, silence is played meanwhile.
  int64_t PlaceHead(TDevice* d, TDevice::TBlock& b, int64_t handed, bool& hold) {
    hold = false;
    TDevice* in = capture;
    if (!in || in->dead || !in->started) {
      b.checked = true;   // no capture to follow: play the blocks as they come
      return 0;
    }
    if (d->offsets.Count() < kPlacingReadings) {
      hold = true;
      return 0;
    }
    if (d->timeline.Jumps(d->offsets.Median(), FramesOfUs(d, kFloorUs), FramesOfUs(d, kJumpUs))) {
      // Placed afresh from readings of after the event; silence plays meanwhile.
      Replace(d);
      hold = true;
      return 0;
    }
    b.checked = true;
    const bool wasPlaced = d->timeline.Placed();
    // Long blocks may be moved further at once: the step is heard once per block.
    const int64_t maxStep = std::max<int64_t>(1, (b.frames - b.offset) / kDriftStepPer);
    const int64_t c = d->timeline.Correction(
        handed, b.start + b.offset, b.frames - b.offset, d->offsets.Median(),
        FramesOfUs(d, kFloorUs), FramesOfUs(d, kToleranceUs), maxStep);
    if (wasPlaced && d->timeline.Moved()) ++stats.driftSteps;
    stats.lastLateness = c;
    stats.floorSamples = FramesOfUs(d, kFloorUs);
    if (c != 0) ++stats.corrections;
    return c;
  }

  void Scale(TDevice* d, uint8_t* dst, const uint8_t* src, size_t bytes) {
    const uint32_t levels[2] = {volume & 0xFFFF, volume >> 16};
    if (levels[0] == 0xFFFF && levels[1] == 0xFFFF) {
      std::memcpy(dst, src, bytes);
      return;
    }
    const size_t channels = d->spec.channels;
    if (d->spec.format == PA_SAMPLE_U8) {
      for (size_t i = 0; i < bytes; ++i) {
        const int64_t v = static_cast<int64_t>(src[i]) - 128;
        dst[i] = static_cast<uint8_t>(v * levels[i % channels] / 0xFFFF + 128);
      }
      return;
    }
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      int16_t v;
      std::memcpy(&v, src + i, 2);
      const auto out = static_cast<int16_t>(static_cast<int64_t>(v) * levels[(i / 2) % channels] / 0xFFFF);
      std::memcpy(dst + i, &out, 2);
    }
  }

  // Frames already in the server's queue that the sink has not taken yet, less a guard
  // for a chunk it may be taking right now: the part a late block may still be written
  // over. The server asks for whatever it took, so what it holds is its target length
  // less what it asked for and we have not written.
  int64_t RewritableFrames(const TDevice* d, int64_t requestedFrames) const {
    return std::max<int64_t>(0, d->queueFrames - requestedFrames - FramesOfUs(d, kRewriteGuardUs));
  }

  // Hands `bytes` to the playback stream: queued blocks first, silence when there are
  // none. A block head that comes later than its moment is written over the silence that
  // stood in for it, as far as that silence is still in our hands or in the server's
  // queue; only what has gone to the sink already is cut from the head.
  //
  // Called with nothing to write (a block came between two requests), it writes a late
  // head over its silence at once rather than at the next request, which may be most of
  // a minimum request away: the lateness, and what must be cut, would grow meanwhile.
  void Feed(TDevice* d, size_t bytes) {
    const size_t fb = d->frameBytes;
    bytes -= bytes % fb;
    if (d->dead) return;
    bool catchUp = false;
    if (bytes == 0) {
      if (d->blocks.empty() || d->blocks.front().checked || !d->timeline.Placed()) return;
      const TDevice::TBlock& b = d->blocks.front();
      if (d->timeline.Lateness(d->handed, b.start + b.offset, b.frames - b.offset) <= 0) return;
      catchUp = true;
    }
    std::vector<uint8_t>& out = d->scratch;
    out.resize(bytes);
    const uint8_t silence = d->spec.format == PA_SAMPLE_U8 ? 0x80 : 0;
    // Between requests the sink may have taken up to a minimum request unannounced.
    const int64_t requested = catchUp ? d->minreqFrames : static_cast<int64_t>(bytes / fb);
    size_t filled = 0;
    int64_t back = 0;            // frames the write goes back over in the server's queue
    int64_t pendingSilence = 0;
    for (bool first = true; filled < bytes || (catchUp && first); first = false) {
      if (pendingSilence > 0) {
        const size_t n = std::min(bytes - filled, static_cast<size_t>(pendingSilence) * fb);
        std::memset(out.data() + filled, silence, n);
        filled += n;
        pendingSilence -= static_cast<int64_t>(n / fb);
        continue;
      }
      if (d->blocks.empty()) {
        stats.drySamples += static_cast<int64_t>((bytes - filled) / fb);
        std::memset(out.data() + filled, silence, bytes - filled);
        filled = bytes;
        break;
      }
      TDevice::TBlock& b = d->blocks.front();
      if (!b.checked) {
        bool hold = false;
        const int64_t pos = d->handed - back + static_cast<int64_t>(filled / fb);
        int64_t c = PlaceHead(d, b, pos, hold);
        if (hold) {
          std::memset(out.data() + filled, silence, bytes - filled);
          filled = bytes;
          break;
        }
        if (c < 0 && catchUp) {
          c = 0;   // only a drift step can make it early here: the next head pads that
        }
        if (c < 0) {
          pendingSilence = std::min<int64_t>(-c, kMaxInsertMs * d->spec.rate / 1000);
          stats.insertedSamples += pendingSilence;
          continue;
        }
        int64_t late = c;
        // Silence not handed over yet is simply taken back.
        const int64_t local = std::min<int64_t>(late, static_cast<int64_t>(filled / fb));
        filled -= static_cast<size_t>(local) * fb;
        late -= local;
        // Silence already in the server's queue is written over once per write.
        if (late > 0 && filled == 0 && back == 0) {
          back = std::min(late, RewritableFrames(d, requested));
          late -= back;
          bytes += static_cast<size_t>(back) * fb;
          out.resize(bytes);
        }
        stats.rewrittenSamples += c - late;
        if (late > 0) {
          const int64_t drop = std::min(late, b.frames - b.offset);
          b.offset += drop;
          stats.droppedSamples += drop;
          Log(TPulseEvent::Cut, static_cast<double>(drop));
          if (b.offset >= b.frames) {
            WAVEHDR* h = b.hdr;
            d->blocks.pop_front();
            Notify(d, h);
            continue;
          }
        }
      }
      const int64_t left = b.frames - b.offset;
      const size_t n = std::min(bytes - filled, static_cast<size_t>(left) * fb);
      Scale(d, out.data() + filled,
            reinterpret_cast<const uint8_t*>(b.hdr->lpData) + b.offset * static_cast<int64_t>(fb), n);
      filled += n;
      b.offset += static_cast<int64_t>(n / fb);
      if (b.offset >= b.frames) {
        WAVEHDR* h = b.hdr;
        d->blocks.pop_front();
        Notify(d, h);
      }
    }
    if (filled == 0) return;
    pa_stream_write(d->stream, out.data(), filled, nullptr, -back * static_cast<int64_t>(fb),
                    PA_SEEK_RELATIVE);
    d->handed += static_cast<int64_t>(filled / fb) - back;
    // Readings are taken right after a request is answered, when the queue is full: one
    // taken between requests would read low.
    if (!catchUp) ReadOffset(d);
  }

  // The stream's buffer as the server granted it, at the open and whenever it changes it
  // (PipeWire's PulseAudio server raises the playback queue once the graph runs): the
  // rewrite room and the catch-up follow the queue. A server that sends capture in whole
  // graph cycles grants a fragment of a cycle, larger than the one asked for.
  static void OnBufferAttr(pa_stream* s, void* user) {
    auto* d = static_cast<TDevice*>(user);
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(s);
    if (!got) return;
    if (d->input) {
      const int64_t fragment = static_cast<int64_t>(got->fragsize / d->frameBytes);
      d->cycleFrames = fragment > kCaptureFragmentFrames ? fragment : 0;
      return;
    }
    d->queueFrames = static_cast<int64_t>(got->tlength / d->frameBytes);
    d->minreqFrames = static_cast<int64_t>(got->minreq / d->frameBytes);
    d->owner->stats.queueSamples = d->queueFrames;
  }

  // A device suspended or resumed, a stream moved to another device, a stall: what was
  // counted on either stream no longer lines up with the other, so the playback timeline
  // is placed afresh from new readings; the stale part of the backlog is then cut.
  void Replace(TDevice* d) {
    d->timeline.Reset();
    d->offsets.Clear();
    for (TDevice::TBlock& b : d->blocks) b.checked = b.offset > 0;
    ++stats.replacements;
    Log(TPulseEvent::Replaced, 0);
  }
  void ReplaceAll() {
    for (TDevice* d : devices)
      if (!d->input) Replace(d);
  }
  static void OnSuspended(pa_stream*, void* user) { static_cast<TDevice*>(user)->owner->ReplaceAll(); }
  static void OnMoved(pa_stream*, void* user) { static_cast<TDevice*>(user)->owner->ReplaceAll(); }

  // Blocks the playback device has not asked for for a long time are dropped from the
  // front of the queue, oldest first, and given back as done.
  static int64_t Waiting(const TDevice* d) {
    int64_t waiting = 0;
    for (const TDevice::TBlock& b : d->blocks) waiting += b.frames - b.offset;
    return waiting;
  }
  void DropStale(TDevice* d, int64_t blockFrames, int64_t waiting) {
    const int64_t limit = 2 * blockFrames + FramesOfUs(d, kBacklogUs);
    while (waiting > limit && d->blocks.size() > 1) {
      TDevice::TBlock& b = d->blocks.front();
      const int64_t left = b.frames - b.offset;
      waiting -= left;
      stats.staleSamples += left;
      Log(TPulseEvent::Stale, static_cast<double>(left));
      WAVEHDR* h = b.hdr;
      d->blocks.pop_front();
      Notify(d, h);
    }
  }

  static void OnUnderflow(pa_stream*, void* user) {
    TImpl* self = static_cast<TDevice*>(user)->owner;
    ++self->stats.underruns;
    self->Log(TPulseEvent::Underrun, 0);
  }

  // Keeps the longest time between two callbacks of one stream; returns this one (ms).
  double NoteGap(TDevice* d, double& maxMs) {
    const auto now = std::chrono::steady_clock::now();
    double gap = 0;
    if (d->lastCallback != std::chrono::steady_clock::time_point{}) {
      gap = std::chrono::duration<double, std::milli>(now - d->lastCallback).count();
      maxMs = std::max(maxMs, gap);
    }
    d->lastCallback = now;
    return gap;
  }

  void NoteHandover(std::chrono::steady_clock::time_point full) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - full).count();
    int i = 0;
    while (i < TPulseStats::kTimingBuckets - 1 && ms > TPulseStats::kTimingBounds[i]) ++i;
    ++stats.handoverMs[i];
    stats.handoverMaxMs = std::max(stats.handoverMaxMs, ms);
    if (ms > kLateHandoverMs) Log(TPulseEvent::LateHandover, ms);
  }

  static void OnWrite(pa_stream*, size_t nbytes, void* user) {
    auto* d = static_cast<TDevice*>(user);
    if (d->owner->NoteGap(d, d->owner->stats.writeGapMaxMs) > kStallMs) d->owner->Replace(d);
    d->owner->Feed(d, nbytes);
  }

  // ---- devices

  TDevice* Find(uintptr_t handle, bool input) {
    auto* d = reinterpret_cast<TDevice*>(handle);
    auto it = devices.find(d);
    if (it == devices.end() || (*it)->input != input) return nullptr;
    return d;
  }

  MMRESULT Open(uintptr_t* phandle, bool input, uint32_t id, const WAVEFORMATEX* pwfx,
                uintptr_t callback, uint32_t flags) {
    if (!pwfx) return MMSYSERR_INVALPARAM;
    if (id != 0 && id != kWaveMapper) return MMSYSERR_BADDEVICEID;
    if (!ValidFormat(*pwfx)) return WAVERR_BADFORMAT;
    TLock lock(mainloop);
    if (flags & WAVE_FORMAT_QUERY) return Probe(input);
    if (!phandle) return MMSYSERR_INVALPARAM;
    if (!EnsureContext()) return MMSYSERR_NODRIVER;

    auto d = std::make_unique<TDevice>();
    d->input = input;
    d->spec = SpecOf(*pwfx);
    d->frameBytes = pa_frame_size(&d->spec);
    if ((flags & CALLBACK_WINDOW) == CALLBACK_WINDOW) {
      d->target = reinterpret_cast<IMessageTarget*>(callback);
    }
    d->stream = pa_stream_new(context, input ? "tonvale capture" : "tonvale playback",
                              &d->spec, nullptr);
    if (!d->stream) return MMSYSERR_NOMEM;
    TDevice* raw = d.get();
    raw->owner = this;
    pa_stream_set_state_callback(d->stream, &TImpl::OnStreamState, raw);
    pa_stream_set_suspended_callback(d->stream, &TImpl::OnSuspended, raw);
    pa_stream_set_moved_callback(d->stream, &TImpl::OnMoved, raw);
    pa_stream_set_buffer_attr_callback(d->stream, &TImpl::OnBufferAttr, raw);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // No automatic timing updates: the backend counts frames and never asks the server
    // where its streams are, and the updates cost a round trip through the server's main
    // thread after every write, which held up its requests and capture data until the
    // sink ran dry (several underruns a minute at short blocks; none without them).
    const auto timing = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    int rc;
    if (input) {
      attr.fragsize = static_cast<uint32_t>(kCaptureFragmentFrames * d->frameBytes);
      pa_stream_set_read_callback(d->stream, &TImpl::OnRead, raw);
      rc = pa_stream_connect_record(d->stream, nullptr, &attr,
                                    static_cast<pa_stream_flags_t>(timing | PA_STREAM_START_CORKED));
    } else {
      attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackQueueUs, &d->spec));
      attr.prebuf = 0;
      const uint64_t queueFrames = uint64_t{kPlaybackQueueUs} * d->spec.rate / 1000000;
      const uint64_t sinkFrames = uint64_t{kSinkLatencyUs} * d->spec.rate / 1000000;
      const uint64_t minreqFrames = std::max<uint64_t>(1, (queueFrames - sinkFrames) / 2);
      attr.minreq = static_cast<uint32_t>(minreqFrames * d->frameBytes);
      pa_stream_set_write_callback(d->stream, &TImpl::OnWrite, raw);
      pa_stream_set_underflow_callback(d->stream, &TImpl::OnUnderflow, raw);
      // Without latency adjustment the queue is ours alone: the sink keeps the short
      // latency the capture side asks for and takes small chunks from a queue that can
      // ride out a stall of the server.
      const auto playFlags = static_cast<pa_stream_flags_t>(timing & ~PA_STREAM_ADJUST_LATENCY);
      rc = pa_stream_connect_playback(d->stream, nullptr, &attr, playFlags, nullptr, nullptr);
    }
    if (rc >= 0) {
      WaitFor([&] {
        const auto s = pa_stream_get_state(raw->stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || !ContextReady();
      }, kConnectTimeout);
    }
    if (rc < 0 || pa_stream_get_state(raw->stream) != PA_STREAM_READY) {
      raw->closing = true;
      pa_stream_set_state_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_read_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_write_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_latency_update_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_suspended_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_moved_callback(raw->stream, nullptr, nullptr);
      pa_stream_set_buffer_attr_callback(raw->stream, nullptr, nullptr);
      pa_stream_disconnect(raw->stream);
      pa_stream_unref(raw->stream);
      return MMSYSERR_ALLOCATED;
    }
    OnBufferAttr(raw->stream, raw);
    devices.insert(d.release());
    // A device open again ends the loss told for a stream the server ended.
    lostTold = false;
    if (input) capture = raw;
    *phandle = reinterpret_cast<uintptr_t>(raw);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(uintptr_t handle, bool input) {
    TLock lock(mainloop);
    TDevice* d = Find(handle, input);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!d->buffers.empty() || !d->blocks.empty()) return WAVERR_STILLPLAYING;
    Destroy(d);
    return MMSYSERR_NOERROR;
  }

  void Destroy(TDevice* d) {
    d->closing = true;
    for (pa_operation** op : {&d->uncork, &d->heldQuery}) {
      if (!*op) continue;
      pa_operation_cancel(*op);
      pa_operation_unref(*op);
      *op = nullptr;
    }
    if (d->stream) {
      pa_stream_set_state_callback(d->stream, nullptr, nullptr);
      pa_stream_set_read_callback(d->stream, nullptr, nullptr);
      pa_stream_set_write_callback(d->stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(d->stream, nullptr, nullptr);
      pa_stream_set_latency_update_callback(d->stream, nullptr, nullptr);
      pa_stream_set_suspended_callback(d->stream, nullptr, nullptr);
      pa_stream_set_moved_callback(d->stream, nullptr, nullptr);
      pa_stream_set_buffer_attr_callback(d->stream, nullptr, nullptr);
      if (ContextReady()) pa_stream_disconnect(d->stream);
      pa_stream_unref(d->stream);
    }
    if (capture == d) capture = nullptr;
    devices.erase(d);
    delete d;
  }
};

TPulseWaveAudio::TPulseWaveAudio(IMessageLoop& loop) : FImpl(std::make_unique<TImpl>(loop)) {
  FImpl->mainloop = pa_threaded_mainloop_new();
  if (!FImpl->mainloop) return;
  pa_threaded_mainloop_start(FImpl->mainloop);
  TImpl::TLock lock(FImpl->mainloop);
  pa_mainloop_api_once(pa_threaded_mainloop_get_api(FImpl->mainloop), &RaisePriority,
                       &FImpl->stats.realtime);
  // The connection takes a few round trips to the server: they run while the program
  // builds its window, so the first probe or open finds it made.
  FImpl->StartConnecting();
}

bool TPulseWaveAudio::Connected() {
  if (!FImpl->mainloop) return false;
  TImpl::TLock lock(FImpl->mainloop);
  return FImpl->EnsureContext();
}

bool TPulseWaveAudio::ThroughPipeWire() {
  if (!FImpl->mainloop) return false;
  TImpl::TLock lock(FImpl->mainloop);
  if (!FImpl->EnsureContext()) return false;
  // It names itself "PulseAudio (on PipeWire x.y.z)".
  struct TName {
    bool done = false;
    std::string name;
  } n;
  FImpl->WaitOperation(pa_context_get_server_info(
      FImpl->context,
      [](pa_context*, const pa_server_info* i, void* user) {
        auto* n = static_cast<TName*>(user);
        if (i && i->server_name) n->name = i->server_name;
        n->done = true;
      },
      &n));
  return n.done && n.name.find("PipeWire") != std::string::npos;
}

namespace {

// TONVALE_PULSE_STATS=<file>: what the backend did to hold the delay is appended there
// when it ends, to tell dropouts of the program apart from those of the sound server.
void WriteStats(const TPulseStats& s) {
  const char* path = std::getenv("TONVALE_PULSE_STATS");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  std::fprintf(f,
               "dropped %lld inserted %lld rewritten %lld dry %lld corrections %lld "
               "drift steps %lld queue %lld underruns %lld re-placed %lld stale %lld most waiting %lld; "
               "sound thread %s\n",
               static_cast<long long>(s.droppedSamples), static_cast<long long>(s.insertedSamples),
               static_cast<long long>(s.rewrittenSamples), static_cast<long long>(s.drySamples),
               static_cast<long long>(s.corrections), static_cast<long long>(s.driftSteps),
               static_cast<long long>(s.queueSamples), static_cast<long long>(s.underruns),
               static_cast<long long>(s.replacements), static_cast<long long>(s.staleSamples),
               static_cast<long long>(s.mostWaiting),
               s.realtime ? "real-time" : "not real-time");
  std::fprintf(f, "capture full to waveOutWrite (ms, up to 1 2 4 6 8 12 more):");
  for (int64_t c : s.handoverMs) std::fprintf(f, " %lld", static_cast<long long>(c));
  std::fprintf(f, "; longest %.2f ms; longest gap between write requests %.2f ms, reads %.2f ms\n",
               s.handoverMaxMs, s.writeGapMaxMs, s.readGapMaxMs);
  // One line per moment the path was held up: "event <steady clock s> <kind> <value>".
  static constexpr const char* kKinds[] = {"underrun",    "capture-gap-ms", "late-handover-ms",
                                           "cut-samples", "re-placed",      "stale-samples",
                                           "server-lost", "device-lost"};
  for (const TPulseEvent& e : s.events)
    std::fprintf(f, "event %.4f %s %.2f\n", e.at, kKinds[e.kind], e.value);
  std::fclose(f);
}

}  // namespace

TPulseWaveAudio::~TPulseWaveAudio() {
  if (!FImpl->mainloop) return;
  {
    TImpl::TLock lock(FImpl->mainloop);
    WriteStats(FImpl->stats);
    while (!FImpl->devices.empty()) FImpl->Destroy(*FImpl->devices.begin());
    FImpl->DropContext();
  }
  pa_threaded_mainloop_stop(FImpl->mainloop);
  pa_threaded_mainloop_free(FImpl->mainloop);
}

MMRESULT TPulseWaveAudio::WatchServer(uintptr_t dwCallback) {
  if (!FImpl->mainloop) return MMSYSERR_NODRIVER;
  TImpl::TLock lock(FImpl->mainloop);
  FImpl->watcher = reinterpret_cast<IMessageTarget*>(dwCallback);
  FImpl->lostTold = false;
  return MMSYSERR_NOERROR;
}

TPulseStats TPulseWaveAudio::Stats() const {
  if (!FImpl->mainloop) return {};
  TImpl::TLock lock(FImpl->mainloop);
  return FImpl->stats;
}

MMRESULT TPulseWaveAudio::waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                                     uintptr_t dwCallback, uintptr_t, uint32_t fdwOpen) {
  if (!FImpl->mainloop) return MMSYSERR_NODRIVER;
  return FImpl->Open(phwi, true, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT TPulseWaveAudio::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  return PrepareWaveHeader(pwh, cbwh);
}

MMRESULT TPulseWaveAudio::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwi, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckWaveHandOver(pwh, cbwh, d->frameBytes)) return r;
  pwh->dwBufferLength -= pwh->dwBufferLength % static_cast<uint32_t>(d->frameBytes);
  pwh->dwBytesRecorded = 0;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  d->buffers.push_back(pwh);
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveAudio::waveInStart(HWAVEIN hwi) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwi, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->dead) return MMSYSERR_NODRIVER;
  if (d->started) return MMSYSERR_NOERROR;
  d->started = true;
  if (d->uncork) {
    pa_operation_cancel(d->uncork);
    pa_operation_unref(d->uncork);
  }
  d->uncork = pa_stream_cork(d->stream, 0, nullptr, nullptr);
  return d->uncork ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT TPulseWaveAudio::waveInReset(HWAVEIN hwi) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwi, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->started && !d->dead && FImpl->ContextReady()) {
    if (pa_operation* op = pa_stream_cork(d->stream, 1, nullptr, nullptr)) pa_operation_unref(op);
  }
  d->started = false;
  d->fullStarts.clear();
  d->lastCallback = {};
  // Everything queued comes back now, the partly filled head with what it holds.
  while (!d->buffers.empty()) {
    WAVEHDR* h = d->buffers.front();
    d->buffers.pop_front();
    FImpl->Notify(d, h);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveAudio::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  return UnprepareWaveHeader(pwh, cbwh);
}

MMRESULT TPulseWaveAudio::waveInClose(HWAVEIN hwi) { return FImpl->Close(hwi, true); }

MMRESULT TPulseWaveAudio::waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                                      uintptr_t dwCallback, uintptr_t, uint32_t fdwOpen) {
  if (!FImpl->mainloop) return MMSYSERR_NODRIVER;
  return FImpl->Open(phwo, false, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT TPulseWaveAudio::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  return PrepareWaveHeader(pwh, cbwh);
}

MMRESULT TPulseWaveAudio::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwo, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckWaveHandOver(pwh, cbwh, d->frameBytes)) return r;
  TDevice::TBlock b;
  b.hdr = pwh;
  b.frames = pwh->dwBufferLength / static_cast<int64_t>(d->frameBytes);
  // The block carries the capture buffer that was filled first and not yet played.
  TDevice* in = FImpl->capture;
  if (in && !in->fullStarts.empty()) {
    b.start = in->fullStarts.front().start;
    FImpl->NoteHandover(in->fullStarts.front().at);
    in->fullStarts.pop_front();
  } else {
    b.start = d->nextStart;
  }
  d->nextStart = b.start + b.frames;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  d->blocks.push_back(b);
  const int64_t waiting = TImpl::Waiting(d);
  FImpl->stats.mostWaiting = std::max(FImpl->stats.mostWaiting, waiting);
  FImpl->DropStale(d, b.frames, waiting);
  if (!d->dead) FImpl->Feed(d, pa_stream_writable_size(d->stream));
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveAudio::waveOutReset(HWAVEOUT hwo) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwo, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!d->dead && FImpl->ContextReady()) {
    if (pa_operation* op = pa_stream_flush(d->stream, nullptr, nullptr)) pa_operation_unref(op);
  }
  while (!d->blocks.empty()) {
    WAVEHDR* h = d->blocks.front().hdr;
    d->blocks.pop_front();
    FImpl->Notify(d, h);
  }
  d->timeline.Reset();
  d->offsets.Clear();
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveAudio::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  TImpl::TLock lock(FImpl->mainloop);
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  return UnprepareWaveHeader(pwh, cbwh);
}

MMRESULT TPulseWaveAudio::waveOutClose(HWAVEOUT hwo) { return FImpl->Close(hwo, false); }

MMRESULT TPulseWaveAudio::waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) {
  TImpl::TLock lock(FImpl->mainloop);
  TDevice* d = FImpl->Find(hwo, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  FImpl->volume = dwVolume;
  return d->dead ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

}  // namespace tv
