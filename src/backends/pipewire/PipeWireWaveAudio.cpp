// Maps IWaveAudio onto libpipewire-0.3: one pw_filter node (a microphone input port and a
// speaker output port, processed on the real-time thread) on a pw_thread_loop, linked to
// the chosen source and sink by the backend itself. See PipeWireWaveAudio.h for the
// design and DuplexPath.h for the timing.
#include "backends/pipewire/PipeWireWaveAudio.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/WaveHeaders.h"

namespace tv {

namespace {

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
constexpr auto kConnectTimeout = std::chrono::milliseconds(2000);
// The cycle the node asks the graph for: the shortest power of two frames at the graph's
// rate that lasts this long (128 at 48 kHz, 64 at 22050 Hz): short, for a floor of a few
// ms, and long enough that the server's and our wake-ups stay a small share of a core.
constexpr double kCycleMs = 2.6;
// What the UI thread gets beyond one cycle to write a block back: the time from a full
// buffer's notice to its block reaching the node is one to two cycles plus this.
constexpr double kGuardMs = 0.5;
// speexdsp's quality 2: 0.75 ms of delay each way at 48 kHz (quality 3: 1.1 ms, for a
// floor past 8 ms), pass band to 9.7 kHz of the program's 11 kHz, well beyond the voice's.
constexpr int kConversionQuality = 2;
// How long a side of the node may stay without a device before the window is told: the
// session manager's choice of a new default after its device went, and a device made
// again under its name, come well within it; a device pulled out for good is shown a
// second later.
constexpr int64_t kDeviceGraceMs = 1000;

double SteadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < 8000 || f.nSamplesPerSec > 192000) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// The value of "name" in the default metadata's JSON ({"name":"alsa_output..."}).
std::string JsonName(const char* value) {
  if (!value) return {};
  const char* p = std::strstr(value, "\"name\"");
  if (!p) return {};
  p = std::strchr(p + 6, '"');
  if (!p) return {};
  const char* e = std::strchr(p + 1, '"');
  return e ? std::string(p + 1, e) : std::string();
}

const char* Get(const spa_dict* props, const char* key) {
  return props ? spa_dict_lookup(props, key) : nullptr;
}

// TONVALE_PULSE_STATS=<file>, the file the end-to-end test reads for either backend: what
// the path did, appended when the backend ends, with the moments it was held up.
void WriteStats(const TPathStats& s) {
  const char* file = std::getenv("TONVALE_PULSE_STATS");
  if (!file || !*file) return;
  FILE* f = std::fopen(file, "a");
  if (!f) return;
  std::fprintf(f,
               "pipewire: graph %u Hz, cycle %u, floor %lld frames, conversion %.1f frames; "
               "cycles %lld, late blocks %lld, cut %lld, lost %lld, dry %lld, re-placed %lld, "
               "most waiting %lld; node thread %s; "
               "longest handover %.2f ms, longest cycle gap %.2f ms, cycles missed %.1f ms, "
               "longest wait for the path's lock %.2f ms, cycles of repeated input %lld\n",
               s.graphRate, s.quantum, static_cast<long long>(s.floorFrames), s.latencyFrames,
               static_cast<long long>(s.cycles), static_cast<long long>(s.lateBlocks),
               static_cast<long long>(s.droppedFrames), static_cast<long long>(s.lostFrames),
               static_cast<long long>(s.dryFrames), static_cast<long long>(s.replacements),
               static_cast<long long>(s.mostWaiting), s.realtime ? "real-time" : "not real-time",
               s.handoverMaxMs, s.cycleGapMaxMs,
               s.graphRate ? 1000.0 * static_cast<double>(s.missedFrames) / s.graphRate : 0.0,
               s.lockWaitMaxMs, static_cast<long long>(s.repeatedCycles));
  // The same event lines as the PulseAudio backend's, for the same reader.
  static constexpr const char* kKinds[] = {"capture-gap-ms", "missed-cycles-ms", "late-handover-ms",
                                            "cut-samples", "repeated-input", "device-lost"};
  for (const TPathEvent& e : s.events)
    std::fprintf(f, "event %.4f %s %.2f\n", e.at, kKinds[e.kind], e.value);
  std::fclose(f);
}


}  // namespace

struct TPipeWireWaveAudio::TImpl {
  struct TSide {
    bool input = false;
    bool open = false;
    IMessageTarget* target = nullptr;
  };
  struct TNode {
    std::string name, mediaClass;
  };
  struct TPort {
    uint32_t node = 0;
    bool output = false;
    bool monitor = false;
  };
  // The source or sink one side of the node is linked to.
  struct TLinked {
    uint32_t node = SPA_ID_INVALID;
    std::vector<pw_proxy*> links;
    bool hadDevice = false;   // since the node was made
  };

  IMessageLoop& loop;
  pw_thread_loop* tloop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  // The default devices ("default") and the graph's rate ("settings").
  struct TMetadata {
    TImpl* owner = nullptr;
    const char* name = "";
    pw_metadata* proxy = nullptr;
    uint32_t id = SPA_ID_INVALID;
    spa_hook listener{};
  };
  TMetadata defaults{this, "default"}, settings{this, "settings"};
  uint32_t graphRate = 48000;
  spa_source* notify = nullptr;
  int syncSeq = -1;
  bool synced = false;
  bool dead = false;
  // The window told when the server goes (MM_SOUND_LOST) and comes back (MM_SOUND_BACK);
  // `lostTold` keeps it to one notice per loss.
  IMessageTarget* watcher = nullptr;
  bool lostTold = false;
  // A side that had a device and has none left to link to is told as a loss once it has
  // stayed so for kDeviceGraceMs (`grace` running meanwhile); `deviceLost` until both
  // sides have a device again.
  spa_source* grace = nullptr;
  bool graceRunning = false;
  bool deviceLost = false;
  std::map<uint32_t, TNode> nodes;
  std::map<uint32_t, TPort> ports;
  std::string defaultSource, defaultSink;
  std::string chosenSource;   // the user's own choice, which the default follows while it is there

  TSide in{true}, out{false};
  pw_filter* filter = nullptr;
  spa_hook filterListener{};
  void* inPort = nullptr;
  void* outPort = nullptr;
  uint32_t nodeId = SPA_ID_INVALID;
  TLinked captureLink, playbackLink;

  // Held by the real-time thread for one cycle and by the others for a few copies.
  std::mutex pathLock;
  std::unique_ptr<TDuplexPath> path;
  std::vector<TPathNotice> delivering;
  // Where the UI loop offers it, the real-time thread wakes the UI thread itself, which
  // posts the notices (one hop fewer before the window answers a full buffer); otherwise
  // it wakes the backend's thread, which posts them.
  std::unique_ptr<IWakeSource> uiWake;
  uint32_t volume = 0xFFFFFFFFu;
  uint32_t cyclesSinceLook = 0;   // the real-time thread's, for NoteRealtime

  explicit TImpl(IMessageLoop& l) : loop(l) {}

  struct TLock {
    pw_thread_loop* l;
    explicit TLock(pw_thread_loop* ll) : l(ll) { pw_thread_loop_lock(l); }
    ~TLock() { pw_thread_loop_unlock(l); }
  };

  // Waits with the loop's lock held for `done`, letting the loop run.
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      pw_thread_loop_unlock(tloop);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      pw_thread_loop_lock(tloop);
    }
    return true;
  }

  // ---- connection and registry

  static void OnCoreDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<TImpl*>(data);
    if (id == PW_ID_CORE && seq == self->syncSeq) self->synced = true;
  }
  static void OnCoreError(void* data, uint32_t id, int, int res, const char*) {
    auto* self = static_cast<TImpl*>(data);
    if (id != PW_ID_CORE || res != -EPIPE) return;
    self->dead = true;
    self->Tell(MM_SOUND_LOST);
  }

  // The server went or came back: one notice to the watching window per change.
  void Tell(uint32_t msg) {
    const bool lost = msg == MM_SOUND_LOST;
    if (!watcher || lostTold == lost) return;
    lostTold = lost;
    TMessage m;
    m.Msg = msg;
    loop.Post(watcher, m);
  }

  bool Roundtrip() {
    synced = false;
    syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    return WaitFor([&] { return synced || dead; }, kConnectTimeout) && !dead;
  }

  static int OnMetadataProperty(void* data, uint32_t subject, const char* key, const char*,
                                const char* value) {
    auto* meta = static_cast<TMetadata*>(data);
    TImpl* self = meta->owner;
    if (subject != PW_ID_CORE) return 0;
    if (meta == &self->settings) {
      if (key && value && std::strcmp(key, "clock.rate") == 0) {
        const unsigned long rate = std::strtoul(value, nullptr, 10);
        if (rate >= 8000 && rate <= 768000) self->graphRate = static_cast<uint32_t>(rate);
      }
      return 0;
    }
    if (!key) {
      self->defaultSource.clear();
      self->defaultSink.clear();
      self->chosenSource.clear();
    } else if (std::strcmp(key, "default.configured.audio.source") == 0) {
      self->chosenSource = JsonName(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
      self->defaultSource = JsonName(value);
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
      self->defaultSink = JsonName(value);
    } else {
      return 0;
    }
    self->Relink();
    return 0;
  }

  static void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                       const spa_dict* props) {
    auto* self = static_cast<TImpl*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
      const char* name = Get(props, PW_KEY_NODE_NAME);
      const char* cls = Get(props, PW_KEY_MEDIA_CLASS);
      self->nodes[id] = {name ? name : "", cls ? cls : ""};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
      const char* node = Get(props, PW_KEY_NODE_ID);
      const char* dir = Get(props, PW_KEY_PORT_DIRECTION);
      const char* monitor = Get(props, PW_KEY_PORT_MONITOR);
      if (!node || !dir) return;
      self->ports[id] = {static_cast<uint32_t>(std::strtoul(node, nullptr, 10)),
                         std::strcmp(dir, "out") == 0, monitor && std::strcmp(monitor, "true") == 0};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
      const char* name = Get(props, PW_KEY_METADATA_NAME);
      for (TMetadata* m : {&self->defaults, &self->settings}) {
        if (!name || std::strcmp(name, m->name) != 0 || m->proxy) continue;
        m->proxy = static_cast<pw_metadata*>(pw_registry_bind(
            self->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (!m->proxy) continue;
        m->id = id;
        static const pw_metadata_events events = {PW_VERSION_METADATA_EVENTS, &OnMetadataProperty};
        pw_metadata_add_listener(m->proxy, &m->listener, &events, m);
      }
      return;
    } else {
      return;
    }
    self->Relink();
  }

  static void OnGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<TImpl*>(data);
    self->nodes.erase(id);
    self->ports.erase(id);
    for (TMetadata* m : {&self->defaults, &self->settings})
      if (id == m->id) DropMetadata(*m);
    self->Relink();
  }

  static void DropMetadata(TMetadata& m) {
    if (!m.proxy) return;
    spa_hook_remove(&m.listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m.proxy));
    m.proxy = nullptr;
    m.id = SPA_ID_INVALID;
  }

  bool Connect() {
    if (core && !dead) return true;
    // Devices that went dead with the server stay so until the engine has closed them.
    if (!tloop || in.open || out.open) return false;
    Disconnect();
    dead = false;
    core = pw_context_connect(context, nullptr, 0);
    if (!core) return false;
    static const pw_core_events coreEvents = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = &OnCoreDone;
      e.error = &OnCoreError;
      return e;
    }();
    pw_core_add_listener(core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = {PW_VERSION_REGISTRY_EVENTS, &OnGlobal,
                                                      &OnGlobalRemove};
    pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
    // Two round trips: the globals, then the metadata's properties.
    if (!Roundtrip() || !Roundtrip()) {
      Disconnect();
      return false;
    }
    Tell(MM_SOUND_BACK);
    return true;
  }

  void Disconnect() {
    DestroyFilter();
    DropMetadata(defaults);
    DropMetadata(settings);
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    nodes.clear();
    ports.clear();
    // A server lost and found again is told by the connection's own notices.
    deviceLost = false;
  }

  // ---- choosing and linking the devices

  bool IsSource(const TNode& n) const {
    return n.mediaClass.rfind("Audio/Source", 0) == 0 || n.mediaClass == "Audio/Duplex";
  }
  bool IsSink(const TNode& n) const {
    return n.mediaClass == "Audio/Sink" || n.mediaClass == "Audio/Duplex";
  }

  uint32_t NodeNamed(const std::string& name, bool source) const {
    if (name.empty()) return SPA_ID_INVALID;
    for (const auto& [id, n] : nodes) {
      if (n.name == name && (source ? IsSource(n) : IsSink(n))) return id;
    }
    return SPA_ID_INVALID;
  }

  // PIPEWIRE_NODE names the device of the side whose kind it is; PULSE_SOURCE and
  // PULSE_SINK, which users of the desktop may have set, come next; then the default. For
  // the microphone "<sink>.monitor" names that sink's monitor.
  uint32_t Target(bool source) const {
    for (const char* var : {"PIPEWIRE_NODE", source ? "PULSE_SOURCE" : "PULSE_SINK"}) {
      const char* v = std::getenv(var);
      if (!v || !*v) continue;
      uint32_t id = NodeNamed(v, source);
      if (id == SPA_ID_INVALID) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(v, &end, 10);
        const auto it = end && *end == 0 ? nodes.find(static_cast<uint32_t>(n)) : nodes.end();
        if (it != nodes.end() && (source ? IsSource(it->second) : IsSink(it->second))) id = it->first;
      }
      if (id == SPA_ID_INVALID && source) id = MonitorNamed(v);
      if (id != SPA_ID_INVALID) return id;
    }
    if (!source) return NodeNamed(defaultSink, false);
    const uint32_t id = NodeNamed(defaultSource, true);
    if (id != SPA_ID_INVALID) return id;
    // A sink as the default source is its monitor, picked by the user (the desktop's PulseAudio
    // server names the sink itself). One the session manager fell back on, with the chosen
    // microphone unplugged, is not taken: it would feed the program its own sound.
    if (!defaultSource.empty() && defaultSource == chosenSource) return NodeNamed(defaultSource, false);
    return SPA_ID_INVALID;
  }

  // "<sink>.monitor", as PulseAudio names a sink's monitor: that sink, whose capture ports
  // are its monitors.
  uint32_t MonitorNamed(std::string_view name) const {
    constexpr std::string_view suffix = ".monitor";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return SPA_ID_INVALID;
    name.remove_suffix(suffix.size());
    return NodeNamed(std::string(name), false);
  }

  // A node's ports of one direction, those that monitor a sink only where it has no others
  // (a virtual source's capture ports are marked as monitors).
  std::vector<uint32_t> PortsOf(uint32_t node, bool output) const {
    std::vector<uint32_t> own, monitors;
    for (const auto& [id, p] : ports)
      if (p.node == node && p.output == output) (p.monitor ? monitors : own).push_back(id);
    return own.empty() ? monitors : own;
  }

  pw_proxy* MakeLink(uint32_t outNode, uint32_t outPort, uint32_t inNode, uint32_t inPort) {
    pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", outNode);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outPort);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", inNode);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inPort);
    auto* link = static_cast<pw_proxy*>(pw_core_create_object(
        core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    return link;
  }

  static void Unlink(TLinked& l) {
    for (pw_proxy* p : l.links) pw_proxy_destroy(p);
    l.links.clear();
    l.node = SPA_ID_INVALID;
  }

  // Links the microphone's first channel into the node's input and the node's output to
  // every channel of the speaker; again whenever the chosen devices or their ports change.
  void Relink() {
    Link();
    WatchDevices();
  }

  void Link() {
    if (!filter || nodeId == SPA_ID_INVALID || dead) return;
    const auto ours = [&](bool output) {
      const auto p = PortsOf(nodeId, output);
      return p.empty() ? SPA_ID_INVALID : p.front();
    };
    const uint32_t myIn = ours(false), myOut = ours(true);
    const uint32_t source = Target(true), sink = Target(false);
    const auto srcPorts = PortsOf(source, true);
    const auto sinkPorts = PortsOf(sink, false);
    const size_t wantCapture = source != SPA_ID_INVALID && myIn != SPA_ID_INVALID && !srcPorts.empty();
    const size_t wantPlayback = sink != SPA_ID_INVALID && myOut != SPA_ID_INVALID ? sinkPorts.size() : 0;
    if (captureLink.node != source || captureLink.links.size() != wantCapture) {
      Unlink(captureLink);
      if (wantCapture) {
        captureLink.node = source;
        if (pw_proxy* l = MakeLink(source, srcPorts.front(), nodeId, myIn)) captureLink.links.push_back(l);
        captureLink.hadDevice = true;
      }
    }
    if (playbackLink.node != sink || playbackLink.links.size() != wantPlayback) {
      Unlink(playbackLink);
      if (wantPlayback) {
        playbackLink.node = sink;
        for (uint32_t p : sinkPorts)
          if (pw_proxy* l = MakeLink(nodeId, myOut, sink, p)) playbackLink.links.push_back(l);
        playbackLink.hadDevice = true;
      }
    }
  }

  // The node's side left without a device after having had one (the only headset pulled
  // out) stays silent or deaf: told to the window as a loss, which closes the devices and
  // probes until one answers, so the engine starts again on the device that comes.
  bool SideGone() const {
    const auto gone = [](const TLinked& l) { return l.hadDevice && l.links.empty(); };
    return filter && (gone(captureLink) || gone(playbackLink));
  }

  void WatchDevices() {
    if (!core || dead) {
      RunGrace(false);
      return;
    }
    if (deviceLost) {
      if (Target(true) != SPA_ID_INVALID && Target(false) != SPA_ID_INVALID) {
        deviceLost = false;
        Tell(MM_SOUND_BACK);
      }
      return;
    }
    RunGrace(SideGone());
  }

  void RunGrace(bool on) {
    if (on == graceRunning || !grace) return;
    graceRunning = on;
    const int64_t ms = on ? kDeviceGraceMs : 0;   // 0 stops it
    timespec value{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1000000)};
    pw_loop_update_timer(pw_thread_loop_get_loop(tloop), grace, &value, nullptr, false);
  }

  static void OnGrace(void* data, uint64_t) {
    auto* self = static_cast<TImpl*>(data);
    self->graceRunning = false;
    if (self->dead || !self->SideGone()) return;
    self->deviceLost = true;
    {
      std::lock_guard<std::mutex> lock(self->pathLock);
      self->path->NoteDeviceLost(SteadyNow());
    }
    self->Tell(MM_SOUND_LOST);
  }

  // ---- the node

  static void OnProcess(void* data, spa_io_position* position) {
    auto* self = static_cast<TImpl*>(data);
    if (!position) return;
    const auto n = static_cast<uint32_t>(position->clock.duration);
    const uint32_t rate = position->clock.rate.denom;
    auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(self->outPort, n));
    auto* in = static_cast<const float*>(pw_filter_get_dsp_buffer(self->inPort, n));
    if (!out || n == 0 || rate == 0) return;
    bool wake;
    bool wakeUi = false;
    {
      // The clock is read once when the lock is free, as it nearly always is; only a wait
      // for it is timed.
      std::unique_lock<std::mutex> lock(self->pathLock, std::try_to_lock);
      double now;
      if (lock.owns_lock()) {
        now = SteadyNow();
      } else {
        const double before = SteadyNow();
        lock.lock();
        now = SteadyNow();
        self->path->NoteLockWait(1000.0 * (now - before));
      }
      // Looked at now and then: the thread gets its scheduling a moment after it starts.
      if (self->cyclesSinceLook++ % 1024 == 0) {
        const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        self->path->NoteRealtime(policy == SCHED_FIFO || policy == SCHED_RR);
        // Its own name, for telling its share of the processor from the window's thread's.
        if (self->cyclesSinceLook == 1) pthread_setname_np(pthread_self(), "tonvale-node");
      }
      wake = !self->path->Process(in, out, n, rate, position->clock.position,
                                   position->clock.id, now);
      if (self->path->WakeDue(now)) {
        if (self->uiWake)
          wakeUi = true;
        else
          wake = true;
      }
    }
    // After the lock: the woken window thread takes it at once to collect the notices.
    if (wakeUi) self->uiWake->Signal();
    if (wake) pw_loop_signal_event(pw_thread_loop_get_loop(self->tloop), self->notify);
  }

  static void OnFilterState(void* data, pw_filter_state, pw_filter_state state, const char*) {
    auto* self = static_cast<TImpl*>(data);
    if (state == PW_FILTER_STATE_ERROR || state == PW_FILTER_STATE_UNCONNECTED) {
      self->dead = true;
      return;
    }
    const uint32_t id = pw_filter_get_node_id(self->filter);
    if (id != SPA_ID_INVALID && id != self->nodeId) {
      self->nodeId = id;
      self->Relink();
    }
  }

  // On the backend's thread, woken by the real-time thread: posts the finished headers
  // and makes the conversion for a graph rate that changed.
  static void OnNotify(void* data, uint64_t) {
    auto* self = static_cast<TImpl*>(data);
    if (!self->path) return;
    if (!self->uiWake) self->Deliver();
    uint32_t want = 0;
    {
      std::lock_guard<std::mutex> lock(self->pathLock);
      if (self->path->WantedRate() != 0) want = self->path->WantedRate();
    }
    if (want == 0) return;
    auto conv = self->path->MakeConversion(want);
    {
      std::lock_guard<std::mutex> lock(self->pathLock);
      conv = self->path->Install(std::move(conv));
    }
  }

  // Called on one thread at a time, so notices leave in the order they were made: the UI
  // thread where it is woken directly (the resets too), else with the loop's lock held.
  void Deliver() {
    if (!path) return;
    size_t n;
    {
      std::lock_guard<std::mutex> lock(pathLock);
      n = path->TakeNotices(delivering.data(), delivering.size());
    }
    for (size_t i = 0; i < n; ++i) {
      const TSide& side = delivering[i].input ? in : out;
      if (!side.target) continue;
      TMessage m;
      m.Msg = delivering[i].input ? MM_WIM_DATA : MM_WOM_DONE;
      m.WParam = reinterpret_cast<uintptr_t>(&side);
      m.LParam = reinterpret_cast<intptr_t>(delivering[i].hdr);
      loop.Post(side.target, m);
    }
  }

  int64_t GuardFrames(uint32_t rate) const {
    return static_cast<int64_t>(std::lround(kGuardMs * rate / 1000.0));
  }

  std::string Latency() const {
    const char* env = std::getenv("PIPEWIRE_LATENCY");
    if (env && *env) return env;
    uint32_t frames = 16;
    while (frames < kCycleMs * graphRate / 1000.0) frames *= 2;
    return std::to_string(frames) + "/" + std::to_string(graphRate);
  }

  bool MakeFilter(const TPathFormat& format) {
    path = std::make_unique<TDuplexPath>(format, GuardFrames(format.rate), kConversionQuality);
    path->SetVolume(volume);
    delivering.resize(2 * TDuplexPath::kMaxQueued);
    uiWake = loop.AddWakeSource([this] { Deliver(); });
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE,
        "Communication", PW_KEY_APP_NAME, "Brenix Murello", PW_KEY_APP_ICON_NAME, "tonvale",
        PW_KEY_NODE_NAME, "tonvale", PW_KEY_NODE_DESCRIPTION, "Brenix Murello",
        PW_KEY_MEDIA_NAME, "Delayed voice", PW_KEY_NODE_LATENCY, Latency().c_str(),
        PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
    filter = pw_filter_new(core, "tonvale", props);
    if (!filter) return false;
    static const pw_filter_events events = [] {
      pw_filter_events e{};
      e.version = PW_VERSION_FILTER_EVENTS;
      e.state_changed = &OnFilterState;
      e.process = &OnProcess;
      return e;
    }();
    pw_filter_add_listener(filter, &filterListener, &events, this);
    inPort = pw_filter_add_port(filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                  PW_KEY_PORT_NAME, "input_MONO", nullptr),
                                nullptr, 0);
    outPort = pw_filter_add_port(filter, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                 pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                   PW_KEY_PORT_NAME, "output_MONO", nullptr),
                                 nullptr, 0);
    if (!inPort || !outPort ||
        pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
      DestroyFilter();
      return false;
    }
    WaitFor([&] { return nodeId != SPA_ID_INVALID || dead; }, kConnectTimeout);
    if (nodeId == SPA_ID_INVALID) {
      DestroyFilter();
      return false;
    }
    // The node's ports become known with the next round trip; then it is linked.
    Roundtrip();
    Relink();
    return true;
  }

  void DestroyFilter() {
    Unlink(captureLink);
    Unlink(playbackLink);
    captureLink.hadDevice = playbackLink.hadDevice = false;
    WatchDevices();
    if (filter) {
      spa_hook_remove(&filterListener);
      pw_filter_destroy(filter);
      filter = nullptr;
    }
    inPort = outPort = nullptr;
    nodeId = SPA_ID_INVALID;
    // The real-time thread no longer runs the node: what it finished still goes out.
    Deliver();
    uiWake.reset();
    if (path) WriteStats(path->Stats());
    path.reset();
    cyclesSinceLook = 0;
  }

  // ---- devices

  TSide* Find(uintptr_t handle, bool input) {
    TSide* s = input ? &in : &out;
    return handle == reinterpret_cast<uintptr_t>(s) && s->open ? s : nullptr;
  }

  MMRESULT Probe(bool input) {
    if (!Connect()) return MMSYSERR_NODRIVER;
    return Target(input) == SPA_ID_INVALID ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
  }

  MMRESULT Open(uintptr_t* phandle, bool input, uint32_t id, const WAVEFORMATEX* pwfx,
                uintptr_t callback, uint32_t flags) {
    if (!pwfx) return MMSYSERR_INVALPARAM;
    if (id != 0 && id != kWaveMapper) return MMSYSERR_BADDEVICEID;
    if (!ValidFormat(*pwfx)) return WAVERR_BADFORMAT;
    if (!tloop) return MMSYSERR_NODRIVER;
    TLock lock(tloop);
    if (flags & WAVE_FORMAT_QUERY) return Probe(input);
    if (!phandle) return MMSYSERR_INVALPARAM;
    TSide& side = input ? in : out;
    if (side.open) return MMSYSERR_ALLOCATED;
    if (!Connect()) return MMSYSERR_NODRIVER;
    TPathFormat format;
    format.rate = pwfx->nSamplesPerSec;
    format.channels = pwfx->nChannels;
    format.bits = pwfx->wBitsPerSample;
    if (path && (path->Format().rate != format.rate || path->Format().channels != format.channels ||
                 path->Format().bits != format.bits)) {
      return WAVERR_BADFORMAT;   // both sides share the node and its conversion
    }
    if (!filter && !MakeFilter(format)) return MMSYSERR_ALLOCATED;
    side.open = true;
    side.target = (flags & CALLBACK_WINDOW) == CALLBACK_WINDOW
                      ? reinterpret_cast<IMessageTarget*>(callback) : nullptr;
    {
      std::lock_guard<std::mutex> l(pathLock);
      if (input) path->SetCaptureOpen(true); else path->SetPlaybackOpen(true);
    }
    *phandle = reinterpret_cast<uintptr_t>(&side);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(uintptr_t handle, bool input) {
    if (!tloop) return MMSYSERR_INVALHANDLE;
    TLock lock(tloop);
    TSide* side = Find(handle, input);
    if (!side) return MMSYSERR_INVALHANDLE;
    {
      std::lock_guard<std::mutex> l(pathLock);
      if (input ? path->QueuedBuffers() : path->QueuedBlocks()) return WAVERR_STILLPLAYING;
      if (input) path->SetCaptureOpen(false); else path->SetPlaybackOpen(false);
    }
    side->open = false;
    Deliver();
    side->target = nullptr;
    if (!in.open && !out.open) DestroyFilter();
    return MMSYSERR_NOERROR;
  }
};

TPipeWireWaveAudio::TPipeWireWaveAudio(IMessageLoop& loop) : FImpl(std::make_unique<TImpl>(loop)) {
  pw_init(nullptr, nullptr);
  TImpl& m = *FImpl;
  m.tloop = pw_thread_loop_new("tonvale-sound", nullptr);
  if (!m.tloop) return;
  // client-rt.conf: the node's thread asks for real-time scheduling (through RTKit, or
  // directly where the user may), as sound clients of PipeWire do; without it a loaded
  // machine holds the node up past its cycle.
  m.context = pw_context_new(pw_thread_loop_get_loop(m.tloop),
                             pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (!m.context) {
    pw_thread_loop_destroy(m.tloop);
    m.tloop = nullptr;
    return;
  }
  m.notify = pw_loop_add_event(pw_thread_loop_get_loop(m.tloop), &TImpl::OnNotify, &m);
  m.grace = pw_loop_add_timer(pw_thread_loop_get_loop(m.tloop), &TImpl::OnGrace, &m);
  pw_thread_loop_start(m.tloop);
}


TPipeWireWaveAudio::~TPipeWireWaveAudio() {
  TImpl& m = *FImpl;
  if (m.tloop) {
    {
      TImpl::TLock lock(m.tloop);
      m.Disconnect();
    }
    pw_thread_loop_stop(m.tloop);
  }
  if (m.notify) pw_loop_destroy_source(pw_thread_loop_get_loop(m.tloop), m.notify);
  if (m.grace) pw_loop_destroy_source(pw_thread_loop_get_loop(m.tloop), m.grace);
  if (m.context) pw_context_destroy(m.context);
  if (m.tloop) pw_thread_loop_destroy(m.tloop);
  pw_deinit();
}

bool TPipeWireWaveAudio::Connected() {
  if (!FImpl->tloop) return false;
  TImpl::TLock lock(FImpl->tloop);
  return FImpl->Connect();
}

bool TPipeWireWaveAudio::HasSoundDevice() {
  if (!FImpl->tloop) return false;
  TImpl::TLock lock(FImpl->tloop);
  if (!FImpl->Connect()) return false;
  return std::any_of(FImpl->nodes.begin(), FImpl->nodes.end(), [&](const auto& n) {
    return FImpl->IsSource(n.second) || FImpl->IsSink(n.second);
  });
}

std::string TPipeWireWaveAudio::RequestedLatency() const {
  if (!FImpl->tloop) return FImpl->Latency();
  TImpl::TLock lock(FImpl->tloop);   // the graph's rate is learnt on the loop's thread
  return FImpl->Latency();
}

// The cycle and rate of node.latency as asked ("128/48000"); false when it is not of that form.
bool TPipeWireWaveAudio::LatencyAsked(unsigned& q, unsigned& rate) const {
  return std::sscanf(RequestedLatency().c_str(), "%u/%u", &q, &rate) == 2 && rate != 0;
}

bool TPipeWireWaveAudio::Converts() const {
  unsigned q = 0, rate = 0;
  return !LatencyAsked(q, rate) || rate != TPathFormat{}.rate;
}

double TPipeWireWaveAudio::ExpectedFloorMs() const {
  // The graph's own cycle (what its own loopback gives), the path's floor and the
  // conversion at the rate of the requested latency.
  unsigned q = 0, rate = 0;
  if (!LatencyAsked(q, rate)) return 0;
  const uint32_t own = TPathFormat{}.rate;
  const double floorFrames =
      static_cast<double>(TDuplexPath::FloorFrames(q, rate, own, FImpl->GuardFrames(own)));
  return 1000.0 * q / rate + 1000.0 * floorFrames / own +
         TDuplexPath::ConversionDelayMs(rate, own, kConversionQuality);
}

MMRESULT TPipeWireWaveAudio::WatchServer(uintptr_t dwCallback) {
  if (!FImpl->tloop) return MMSYSERR_NODRIVER;
  TImpl::TLock lock(FImpl->tloop);
  FImpl->watcher = reinterpret_cast<IMessageTarget*>(dwCallback);
  FImpl->lostTold = false;
  return MMSYSERR_NOERROR;
}

TPathStats TPipeWireWaveAudio::Stats() const {
  if (!FImpl->tloop) return {};
  TImpl::TLock lock(FImpl->tloop);
  if (!FImpl->path) return {};
  std::lock_guard<std::mutex> l(FImpl->pathLock);
  return FImpl->path->Stats();
}


MMRESULT TPipeWireWaveAudio::waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID,
                                        const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                        uintptr_t, uint32_t fdwOpen) {
  return FImpl->Open(phwi, true, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT TPipeWireWaveAudio::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  return PrepareWaveHeader(pwh, cbwh);
}

// The calls of the engine's steady run (add a buffer, write a block) take only the path's
// lock, never the loop's, which the backend's thread may hold while it links devices.
MMRESULT TPipeWireWaveAudio::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  const size_t fb = FImpl->path->Format().FrameBytes();
  if (MMRESULT r = CheckWaveHandOver(pwh, cbwh, fb)) return r;
  pwh->dwBufferLength -= pwh->dwBufferLength % static_cast<uint32_t>(fb);
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  std::lock_guard<std::mutex> lock(FImpl->pathLock);
  if (!FImpl->path->AddBuffer(pwh)) {
    pwh->dwFlags &= ~WHDR_INQUEUE;
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT TPipeWireWaveAudio::waveInStart(HWAVEIN hwi) {
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  if (FImpl->dead) return MMSYSERR_NODRIVER;
  std::lock_guard<std::mutex> lock(FImpl->pathLock);
  FImpl->path->SetCapturing(true);
  return MMSYSERR_NOERROR;
}

MMRESULT TPipeWireWaveAudio::waveInReset(HWAVEIN hwi) {
  TImpl::TLock lock(FImpl->tloop);
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> l(FImpl->pathLock);
    FImpl->path->SetCapturing(false);
    FImpl->path->ReturnBuffers();
  }
  FImpl->Deliver();
  return MMSYSERR_NOERROR;
}

MMRESULT TPipeWireWaveAudio::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwi, true)) return MMSYSERR_INVALHANDLE;
  return UnprepareWaveHeader(pwh, cbwh);
}

MMRESULT TPipeWireWaveAudio::waveInClose(HWAVEIN hwi) { return FImpl->Close(hwi, true); }

MMRESULT TPipeWireWaveAudio::waveOutOpen(HWAVEOUT* phwo, uint32_t uDeviceID,
                                         const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                                         uintptr_t, uint32_t fdwOpen) {
  return FImpl->Open(phwo, false, uDeviceID, pwfx, dwCallback, fdwOpen);
}

MMRESULT TPipeWireWaveAudio::waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  return PrepareWaveHeader(pwh, cbwh);
}

MMRESULT TPipeWireWaveAudio::waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckWaveHandOver(pwh, cbwh, FImpl->path->Format().FrameBytes())) return r;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  const double now = SteadyNow();
  std::lock_guard<std::mutex> lock(FImpl->pathLock);
  if (!FImpl->path->Write(pwh, now)) {
    pwh->dwFlags &= ~WHDR_INQUEUE;
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT TPipeWireWaveAudio::waveOutReset(HWAVEOUT hwo) {
  TImpl::TLock lock(FImpl->tloop);
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> l(FImpl->pathLock);
    FImpl->path->ReturnBlocks();
  }
  FImpl->Deliver();
  return MMSYSERR_NOERROR;
}

MMRESULT TPipeWireWaveAudio::waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, uint32_t cbwh) {
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  return UnprepareWaveHeader(pwh, cbwh);
}

MMRESULT TPipeWireWaveAudio::waveOutClose(HWAVEOUT hwo) { return FImpl->Close(hwo, false); }

MMRESULT TPipeWireWaveAudio::waveOutSetVolume(HWAVEOUT hwo, uint32_t dwVolume) {
  if (!FImpl->Find(hwo, false)) return MMSYSERR_INVALHANDLE;
  FImpl->volume = dwVolume;
  {
    std::lock_guard<std::mutex> lock(FImpl->pathLock);
    FImpl->path->SetVolume(dwVolume);
  }
  return FImpl->dead ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

}  // namespace tv
