// The PipeWire backend against a private PipeWire daemon that the test starts itself, with
// null sinks for a speaker and a microphone that the test makes and takes away as a
// desktop's devices come and go. Skipped when the pipewire program is not installed.
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../LiveLoop.h"
#include "backends/pipewire/PipeWireWaveAudio.h"

extern char** environ;

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace live;
using std::chrono::milliseconds;

// What the daemon needs to run null sinks and a client's node linked to them, nothing else.
constexpr const char* kServerConf = R"(
context.properties = { core.daemon = true core.name = tonvale-test default.clock.min-quantum = 16 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-access }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
]
context.objects = [
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }
  { factory = metadata args = { metadata.name = default } }
]
)";

// One device of the room: a mono null sink made by a connection of its own, so closing
// that connection takes the device away as pulling out its card would.
class TDevice {
 public:
  TDevice(const char* name, bool source) {
    FLoop = pw_thread_loop_new("tonvale-test-device", nullptr);
    FContext = pw_context_new(pw_thread_loop_get_loop(FLoop), nullptr, 0);
    pw_thread_loop_start(FLoop);
    pw_thread_loop_lock(FLoop);
    FCore = pw_context_connect(FContext, nullptr, 0);
    if (FCore) {
      pw_properties* props = pw_properties_new(
          "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, name, PW_KEY_MEDIA_CLASS,
          source ? "Audio/Source/Virtual" : "Audio/Sink", "audio.position", "MONO",
          // Its ports made at once, as a session manager would configure them.
          "adapter.auto-port-config", "{ mode = dsp monitor = true position = preserve }", nullptr);
      FNode = static_cast<pw_proxy*>(pw_core_create_object(FCore, "adapter", PW_TYPE_INTERFACE_Node,
                                                           PW_VERSION_NODE, &props->dict, 0));
      pw_properties_free(props);
    }
    pw_thread_loop_unlock(FLoop);
  }
  ~TDevice() {
    pw_thread_loop_lock(FLoop);
    if (FNode) pw_proxy_destroy(FNode);
    if (FCore) pw_core_disconnect(FCore);
    pw_thread_loop_unlock(FLoop);
    pw_thread_loop_stop(FLoop);
    pw_context_destroy(FContext);
    pw_thread_loop_destroy(FLoop);
  }
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;
  bool Made() const { return FNode != nullptr; }

 private:
  pw_thread_loop* FLoop = nullptr;
  pw_context* FContext = nullptr;
  pw_core* FCore = nullptr;
  pw_proxy* FNode = nullptr;
};

// The window's side of WatchServer.
class TWatcher final : public IMessageTarget {
 public:
  void Dispatch(TMessage& m) override {
    if (m.Msg == MM_SOUND_LOST) ++lost;
    if (m.Msg == MM_SOUND_BACK) ++back;
  }
  int lost = 0, back = 0;
};

const WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};

class LivePipeWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("pipewire")) return;
    pw_init(nullptr, nullptr);   // for the test's own connections, which make the devices
    char tmpl[] = "/tmp/tonvale-pipewire-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    FDir = tmpl;
    std::ofstream(FDir / "server.conf") << kServerConf;
    setenv("PIPEWIRE_RUNTIME_DIR", FDir.c_str(), 1);
    setenv("PIPEWIRE_REMOTE", "tonvale-test", 1);
    // The devices chosen by name: no session manager runs to name defaults.
    setenv("PULSE_SINK", "speaker", 1);
    setenv("PULSE_SOURCE", "microphone", 1);
    unsetenv("PIPEWIRE_NODE");
    const std::string conf = (FDir / "server.conf").string();
    const char* argv[] = {"pipewire", "-c", conf.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, (FDir / "pipewire.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&FPid, "pipewire", &quiet, nullptr, const_cast<char**>(argv), environ) != 0)
      FPid = 0;
    posix_spawn_file_actions_destroy(&quiet);
    for (int i = 0; i < 100 && FPid > 0 && !fs::exists(FDir / "tonvale-test"); ++i)
      std::this_thread::sleep_for(milliseconds(50));
  }
  static void TearDownTestSuite() {
    EndServer(FPid, FDir);
    for (const char* v : {"PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PULSE_SINK", "PULSE_SOURCE"})
      unsetenv(v);
    pw_deinit();
  }
  void SetUp() override {
    if (!HaveProgram("pipewire")) GTEST_SKIP() << "pipewire is not installed";
    ASSERT_GT(FPid, 0) << "the private PipeWire did not start";
    ASSERT_TRUE(fs::exists(FDir / "tonvale-test")) << "the private PipeWire did not come up";
  }

  // Whether the backend's probe of the side answers within `limit`.
  static bool Answers(TPipeWireWaveAudio& audio, bool input, milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const MMRESULT r = input ? audio.waveInOpen(nullptr, 0, &kFormat, 0, 0, WAVE_FORMAT_QUERY)
                               : audio.waveOutOpen(nullptr, 0, &kFormat, 0, 0, WAVE_FORMAT_QUERY);
      if (r == MMSYSERR_NOERROR) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  static inline fs::path FDir;
  static inline pid_t FPid = 0;
};

// The only speaker (or the only microphone) pulled out: once it has stayed away past the
// backend's grace the window is told once, as for a lost server; that side's probe fails
// while nothing is there, every header still comes back and the devices close; when a
// device of that side comes, the window is told and the engine opens and plays again.
// One made again within the grace is followed without a loss told.
TEST_F(LivePipeWire, EverySpeakerOrMicrophoneGoneIsToldAsALossAndSoundComesBackWithTheDevice) {
  struct Case { const char* name; bool source; };
  for (const Case c : {Case{"speaker", false}, Case{"microphone", true}}) {
    SCOPED_TRACE(c.name);
    auto speaker = std::make_unique<TDevice>("speaker", false);
    auto microphone = std::make_unique<TDevice>("microphone", true);
    ASSERT_TRUE(speaker->Made() && microphone->Made());
    std::unique_ptr<TDevice>& device = c.source ? microphone : speaker;
    TQueue queue;
    TPipeWireWaveAudio audio(queue);
    TWatcher watcher;
    ASSERT_EQ(audio.WatchServer(TargetOf(&watcher)), MMSYSERR_NOERROR);
    ASSERT_TRUE(Answers(audio, true, milliseconds(3000)) && Answers(audio, false, milliseconds(3000)));
    auto engine = std::make_unique<TLoopEngine>(audio, queue);
    engine->Start(1000);
    ASSERT_TRUE(queue.PumpUntil([&] { return engine->Written() >= 2; }, std::chrono::seconds(5)));

    // Made again a moment later (a new node of the same name): no loss, the sound goes on.
    device.reset();
    queue.PumpFor(milliseconds(300));
    device = std::make_unique<TDevice>(c.name, c.source);
    const uintptr_t before = engine->Written();
    queue.PumpFor(milliseconds(1500));
    EXPECT_EQ(watcher.lost, 0) << "a device made again within the grace was told as a loss";
    EXPECT_TRUE(queue.PumpUntil([&] { return engine->Written() >= before + 4; }, std::chrono::seconds(3)))
        << "nothing was played on the device made again";

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      device.reset();
      EXPECT_TRUE(queue.PumpUntil([&] { return watcher.lost >= round; }, std::chrono::seconds(3)))
          << "the device gone was not told";
      queue.PumpFor(milliseconds(200));
      EXPECT_EQ(watcher.lost, round) << "each loss is told once";
      int logged = 0;
      for (const TPathEvent& e : audio.Stats().events) logged += e.kind == TPathEvent::DeviceLost;
      EXPECT_EQ(logged, 1);
      EXPECT_FALSE(Answers(audio, c.source, milliseconds(0)));
      EXPECT_TRUE(Answers(audio, !c.source, milliseconds(0)));
      engine->Stop();
      device = std::make_unique<TDevice>(c.name, c.source);
      EXPECT_TRUE(queue.PumpUntil([&] { return watcher.back >= round; }, std::chrono::seconds(3)))
          << "the device back was not told";
      ASSERT_TRUE(Answers(audio, c.source, milliseconds(3000)));
      engine = std::make_unique<TLoopEngine>(audio, queue);
      engine->Start(1000);
      ASSERT_TRUE(queue.PumpUntil([&] { return engine->Written() >= 2; }, std::chrono::seconds(5)))
          << "nothing was played on the device made again";
    }
    engine->Stop();
    audio.WatchServer(0);
  }
}

// A daemon without a source or a sink (one serving only video) says so, and says otherwise
// once a device is there: the program then prefers PulseAudio to it.
TEST_F(LivePipeWire, ADaemonWithoutSoundDevicesSaysSo) {
  TQueue queue;
  TPipeWireWaveAudio audio(queue);
  ASSERT_TRUE(audio.Connected());
  EXPECT_FALSE(audio.HasSoundDevice());
  TDevice speaker("speaker", false);
  ASSERT_TRUE(speaker.Made());
  EXPECT_TRUE(queue.PumpUntil([&] { return audio.HasSoundDevice(); }, std::chrono::seconds(3)));
}

// Sets (or with no value, deletes) a key of the server's default metadata, as a desktop's
// settings would.
bool SetDefault(const char* key, const char* name) {
  const std::string value = name ? std::string("{ \"name\": \"") + name + "\" }" : "";
  std::vector<const char*> argv = {"pw-metadata", "0", key};
  if (name) argv.insert(argv.end(), {value.c_str(), "Spa:String:JSON"});
  else argv.insert(argv.begin() + 1, "-d");
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool ran = posix_spawnp(&pid, "pw-metadata", &quiet, nullptr, const_cast<char**>(argv.data()),
                                environ) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  return ran && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A sink's monitor as the microphone, chosen by the user by its PulseAudio name or as the
// desktop's default source (which then names the sink): the node captures what the sink
// plays. A sink the session manager fell back on while the chosen microphone is away is
// not taken, or the program would hear itself.
TEST_F(LivePipeWire, ASinksMonitorChosenAsTheMicrophoneIsCaptured) {
  if (!HaveProgram("pw-metadata")) GTEST_SKIP() << "pw-metadata is not installed";
  struct Case {
    const char* what;
    const char* env;         // PULSE_SOURCE
    const char* chosen;      // default.configured.audio.source
    const char* effective;   // default.audio.source
    bool captured;
  };
  const Case cases[] = {
      {"named by its PulseAudio name", "speaker.monitor", nullptr, nullptr, true},
      {"chosen as the default source", nullptr, "speaker", "speaker", true},
      {"fallen back on, the microphone chosen", nullptr, "microphone", "speaker", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.env) setenv("PULSE_SOURCE", c.env, 1);
    else unsetenv("PULSE_SOURCE");
    ASSERT_TRUE(SetDefault("default.configured.audio.source", c.chosen));
    ASSERT_TRUE(SetDefault("default.audio.source", c.effective));
    TDevice speaker("speaker", false);
    ASSERT_TRUE(speaker.Made());
    TQueue queue;
    TPipeWireWaveAudio audio(queue);
    ASSERT_TRUE(Answers(audio, false, milliseconds(3000)));
    EXPECT_EQ(Answers(audio, true, milliseconds(c.captured ? 3000 : 300)), c.captured);
    if (c.captured) {
      TLoopEngine engine(audio, queue);
      engine.Seed(8000);
      engine.Start(1000);
      // The seeded block goes round: played to the speaker, captured from its monitor.
      EXPECT_TRUE(queue.PumpUntil([&] { return engine.Heard() >= 3; }, std::chrono::seconds(5)))
          << "nothing played reached the node's input";
      engine.Stop();
    }
  }
  setenv("PULSE_SOURCE", "microphone", 1);
  SetDefault("default.configured.audio.source", nullptr);
  SetDefault("default.audio.source", nullptr);
}

}  // namespace
}  // namespace tv
