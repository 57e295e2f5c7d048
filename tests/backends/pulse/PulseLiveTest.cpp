// The PulseAudio backend against a private sound server that the test starts itself: a
// null sink whose left channel feeds a virtual microphone and whose right channel takes
// the virtual speaker, so one recording of its monitor holds what was said and what was
// heard on one clock. Skipped when the pulseaudio program is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../LiveLoop.h"
#include "backends/pulse/PulseWaveAudio.h"

extern char** environ;

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace live;

// Records a stereo source into one long array, buffer after buffer.
class TRecorder final : public IMessageTarget {
 public:
  explicit TRecorder(IWaveAudio& audio) : FAudio(audio) {}
  void Start() {
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, kRate, 4 * kRate, 4, 16, 0};
    ASSERT_EQ(FAudio.waveInOpen(&FIn, 0, &f, TargetOf(this), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    FBuffers.assign(8, std::vector<int16_t>(2 * 1024));
    FHeaders.assign(8, WAVEHDR{});
    for (size_t i = 0; i < 8; ++i) {
      FHeaders[i].lpData = reinterpret_cast<char*>(FBuffers[i].data());
      FHeaders[i].dwBufferLength = 4 * 1024;
      FAudio.waveInPrepareHeader(FIn, &FHeaders[i], sizeof(WAVEHDR));
      FAudio.waveInAddBuffer(FIn, &FHeaders[i], sizeof(WAVEHDR));
    }
    ASSERT_EQ(FAudio.waveInStart(FIn), MMSYSERR_NOERROR);
  }
  void Stop(TQueue& queue) {
    FAudio.waveInReset(FIn);
    FStopping = true;
    queue.PumpUntil([&] { return FBack == 8; }, std::chrono::seconds(5));
    FAudio.waveInClose(FIn);
  }
  void Dispatch(TMessage& m) override {
    auto* h = reinterpret_cast<WAVEHDR*>(m.LParam);
    const auto* s = reinterpret_cast<const int16_t*>(h->lpData);
    samples.insert(samples.end(), s, s + h->dwBytesRecorded / 2);
    if (FStopping) {
      ++FBack;
      return;
    }
    FAudio.waveInAddBuffer(FIn, h, sizeof(WAVEHDR));
  }
  std::vector<int16_t> samples;   // interleaved: left, right

 private:
  IWaveAudio& FAudio;
  HWAVEIN FIn = 0;
  bool FStopping = false;
  int FBack = 0;
  std::vector<std::vector<int16_t>> FBuffers;
  std::vector<WAVEHDR> FHeaders;
};


// The room's devices as server commands (module and arguments), for the server's script
// and for making them again after a test took them away.
const std::vector<std::vector<std::string>> kRoom = {
    {"load-module", "module-null-sink", "sink_name=room", "format=s16le", "rate=22050",
     "channels=2", "channel_map=front-left,front-right"},
    {"load-module", "module-remap-sink", "sink_name=speaker", "master=room", "format=s16le",
     "rate=22050", "channels=1", "channel_map=mono", "master_channel_map=front-right", "remix=no"},
    {"load-module", "module-remap-sink", "sink_name=voice", "master=room", "format=s16le",
     "rate=22050", "channels=1", "channel_map=mono", "master_channel_map=front-left", "remix=no"},
    {"load-module", "module-remap-source", "source_name=microphone", "master=room.monitor",
     "format=s16le", "rate=22050", "channels=1", "channel_map=mono",
     "master_channel_map=front-left", "remix=no"},
    {"set-default-sink", "speaker"},
    {"set-default-source", "microphone"}};

class LiveServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("pulseaudio")) return;
    char tmpl[] = "/tmp/tonvale-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    FDir = tmpl;
    std::ofstream pa(FDir / "server.pa");
    pa << "load-module module-native-protocol-unix socket=" << (FDir / "native").string()
       << " auth-anonymous=1\n";
    for (const auto& command : kRoom) {
      for (size_t i = 0; i < command.size(); ++i) pa << (i ? " " : "") << command[i];
      pa << '\n';
    }
    pa.close();
    std::ofstream(FDir / "daemon.conf") << "default-sample-rate = 22050\n"
                                           "default-sample-channels = 1\nflat-volumes = no\n";
    std::ofstream(FDir / "client.conf") << "autospawn = no\n";
    setenv("PULSE_SERVER", ("unix:" + (FDir / "native").string()).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (FDir / "client.conf").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", FDir.c_str(), 1);
    setenv("PULSE_STATE_PATH", FDir.c_str(), 1);
    setenv("PULSE_CONFIG", (FDir / "daemon.conf").c_str(), 1);
    const std::string script = (FDir / "server.pa").string();
    const std::string log = "--log-target=file:" + (FDir / "pulse.log").string();
    const char* argv[] = {"pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no",
                          "--exit-idle-time=-1", "--use-pid-file=no", log.c_str(), nullptr};
    if (posix_spawnp(&FPid, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      FPid = 0;
      return;
    }
    // Ready once the probe reaches the microphone.
    TQueue q;
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
    for (int i = 0; i < 100 && !FReady; ++i) {
      TPulseWaveAudio probe(q);
      FReady = probe.waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
      if (!FReady) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  static void TearDownTestSuite() {
    EndServer(FPid, FDir);
    for (const char* v : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH",
                          "PULSE_STATE_PATH", "PULSE_CONFIG"}) {
      unsetenv(v);
    }
  }
  void SetUp() override {
    if (!HaveProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(FReady) << "the private sound server did not come up";
  }

  using TInterlude = std::function<void(TQueue&, TPulseWaveAudio&, TLoopEngine&)>;

  // Runs the loop with blocks of `n` samples while clicks are said into the microphone,
  // and returns the heard delay of each click in samples (-1 where none was heard).
  // `interlude` runs once the loop plays, before the clicks.
  std::vector<int64_t> ClickDelays(int n, int clicks, const TInterlude& interlude = nullptr) {
    TQueue queue;
    TPulseWaveAudio audio(queue);
    TLoopEngine engine(audio, queue);
    // Objects take their device from the environment when they first connect.
    setenv("PULSE_SOURCE", "room.monitor", 1);
    TPulseWaveAudio recAudio(queue);
    TRecorder rec(recAudio);
    rec.Start();
    unsetenv("PULSE_SOURCE");
    setenv("PULSE_SINK", "voice", 1);
    TPulseWaveAudio voiceAudio(queue);
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
    HWAVEOUT voice = 0;
    EXPECT_EQ(voiceAudio.waveOutOpen(&voice, 0, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    unsetenv("PULSE_SINK");
    engine.Start(n);
    // An idle null sink may sleep through its old long block before it runs again.
    EXPECT_TRUE(queue.PumpUntil([&] { return engine.Written() >= 2; }, std::chrono::seconds(5)));
    queue.PumpFor(std::chrono::milliseconds(500));
    if (interlude) interlude(queue, audio, engine);
    // Single-sample clicks at uneven spacing, far apart compared with the delay.
    const int spacing = n + 4000;
    std::vector<int16_t> said(static_cast<size_t>(spacing) * clicks + kRate / 2, 0);
    for (int k = 0; k < clicks; ++k) said[static_cast<size_t>(k * spacing + (k * 397) % 1000)] = 20000;
    WAVEHDR h{reinterpret_cast<char*>(said.data()), static_cast<uint32_t>(2 * said.size()), 0, 0, 0, 0, nullptr, 0};
    voiceAudio.waveOutPrepareHeader(voice, &h, sizeof h);
    voiceAudio.waveOutWrite(voice, &h, sizeof h);
    queue.PumpFor(std::chrono::milliseconds(1000 * static_cast<int64_t>(said.size()) / kRate + 300));
    engine.Stop();
    voiceAudio.waveOutReset(voice);
    queue.PumpFor(std::chrono::milliseconds(50));
    voiceAudio.waveOutClose(voice);
    rec.Stop(queue);

    std::vector<int64_t> delays;
    const std::vector<int16_t>& s = rec.samples;
    const size_t frames = s.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
      if (s[2 * i] < 10000) continue;
      int64_t found = -1;
      for (size_t j = i; j < std::min(frames, i + static_cast<size_t>(spacing)); ++j) {
        if (s[2 * j + 1] >= 10000) {
          found = static_cast<int64_t>(j - i);
          break;
        }
      }
      delays.push_back(found);
    }
    return delays;
  }

  static inline fs::path FDir;
  static inline pid_t FPid = 0;
  static inline bool FReady = false;
};

// An object starts connecting as it is made (the program builds its window meanwhile): a
// probe made at once waits for that connection instead of failing on it, streams open on
// it, and a connection that failed is made again by the next call, so a server that
// answers later is still found.
TEST_F(LiveServer, ConnectsAsItIsMadeAndAgainWhenThatFailed) {
  TQueue queue;
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
  for (int i = 0; i < 5; ++i) {
    TPulseWaveAudio audio(queue);
    EXPECT_EQ(audio.waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR) << i;
    EXPECT_EQ(audio.waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR) << i;
  }
  {
    TPulseWaveAudio audio(queue);
    HWAVEIN in = 0;
    ASSERT_EQ(audio.waveInOpen(&in, 0, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_EQ(audio.waveInClose(in), MMSYSERR_NOERROR);
  }

  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + (FDir / "nobody-listens").string()).c_str(), 1);
  TPulseWaveAudio early(queue);
  EXPECT_EQ(early.waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
  setenv("PULSE_SERVER", server.c_str(), 1);
  EXPECT_EQ(early.waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  HWAVEOUT out = 0;
  ASSERT_EQ(early.waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_EQ(early.waveOutClose(out), MMSYSERR_NOERROR);
}

// The floor of a run of clicks at blocks of `n` (the least heard delay beyond the block),
// checked to be small and the same for every click, with at most one click lost (it may
// fall into a stall of the machine).
int64_t SteadyFloor(const std::vector<int64_t>& delays, int n) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  int lost = 0;
  for (const int64_t v : delays) {
    if (v < 0) {
      ++lost;
      continue;
    }
    lo = std::min(lo, v - n);
    hi = std::max(hi, v - n);
  }
  EXPECT_LE(lost, 1);
  if (lo > hi) {
    ADD_FAILURE() << "no click was heard";
    return 0;
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, static_cast<int64_t>(kRate) * 15 / 1000);
  EXPECT_LE(hi - lo, 2) << "the delay moved during the run";
  return lo;
}

// The heard delay is the block length plus a small floor that is the same for every
// click and at both block lengths; no click is lost on the way.
TEST_F(LiveServer, HeardDelayIsTheBlockLengthPlusOneSteadyFloor) {
  std::vector<int64_t> floors;
  for (const int n : {64, 1000}) {
    const std::vector<int64_t> d = ClickDelays(n, 12);
    ASSERT_GE(d.size(), 10u) << "clicks did not reach the microphone";
    SCOPED_TRACE(n);
    floors.push_back(SteadyFloor(d, n));
  }
  // The floor does not depend on the block length (a server chunk of give).
  EXPECT_LE(std::abs(floors[0] - floors[1]), 44);
}

// pactl with the private server's environment; false when it could not be run.
bool Pactl(std::vector<std::string> args) {
  args.insert(args.begin(), "pactl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What it prints (a loaded module's index) is not the test's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "pactl", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A device suspended for seconds and resumed: while the speaker is, the blocks the engine
// goes on writing are dropped beyond a bound instead of piling up; afterwards the clicks
// are heard at the delay of before, not a backlog later, and not cut (the microphone).
TEST_F(LiveServer, AfterASuspendTheDelayIsAsBeforeAndTheBacklogStaysBounded) {
  struct Case { const char* kind; const char* device; };
  std::vector<int64_t> floors;
  for (const Case c : {Case{"sink", "speaker"}, Case{"source", "microphone"}}) {
    SCOPED_TRACE(c.device);
    const int n = 1000;
    int64_t stale = 0;
    int most = 0;
    bool ran = true;
    const std::vector<int64_t> d = ClickDelays(n, 8, [&](TQueue& q, TPulseWaveAudio& audio, TLoopEngine& engine) {
      ran = Pactl({std::string("suspend-") + c.kind, c.device, "1"});
      for (int k = 0; k < 30; ++k) {   // 3 s
        q.PumpFor(std::chrono::milliseconds(100));
        most = std::max(most, engine.Outstanding());
      }
      ran = ran && Pactl({std::string("suspend-") + c.kind, c.device, "0"});
      stale = audio.Stats().staleSamples;
      q.PumpFor(std::chrono::milliseconds(300));
    });
    if (!ran) GTEST_SKIP() << "pactl could not suspend the device";
    if (std::string_view(c.kind) == "sink") {
      EXPECT_GT(stale, 0) << "the backlog was not dropped";
      // Two block lengths and half a second of waiting audio, and the one being written.
      EXPECT_LE(most, 2 + (2 * n + static_cast<int>(kRate) / 2) / n + 1);
    }
    ASSERT_GE(d.size(), 6u) << "clicks did not reach the microphone";
    floors.push_back(SteadyFloor(d, n));
  }
  if (floors.size() == 2) {
    EXPECT_LE(std::abs(floors[0] - floors[1]), 44);
  }
}

// Stopping and starting again, as a delay change does, gives back every header and the
// new run is placed afresh: the engine never waits for a header that does not come.
TEST_F(LiveServer, RestartsReturnEveryHeaderAndKeepPlaying) {
  TQueue queue;
  TPulseWaveAudio audio(queue);
  int64_t written = 0;
  for (const int n : {64, 2205, 300}) {
    TLoopEngine engine(audio, queue);
    engine.Start(n);
    // An idle null sink may sleep through its old long block before it runs again.
    EXPECT_TRUE(queue.PumpUntil([&] { return engine.Written() >= 4; }, std::chrono::seconds(5)))
        << "no block was played with blocks of " << n;
    engine.Stop();
    written += static_cast<int64_t>(engine.Written());
  }
  const TPulseStats s = audio.Stats();
  EXPECT_GT(s.queueSamples, 0);
  // Every block written carried a capture buffer of this run, none of an earlier one, so
  // the time from capture to write was taken once per block.
  int64_t timed = 0;
  for (const int64_t c : s.handoverMs) timed += c;
  EXPECT_EQ(timed, written);
}

// The window's side of WatchServer: counts the losses it is told of.
class TLossWatcher final : public IMessageTarget {
 public:
  void Dispatch(TMessage& m) override {
    if (m.Msg == MM_SOUND_LOST) ++lost;
  }
  int lost = 0;
};

// Every device of the server goes (its only card pulled out), so the server ends the
// streams it has nowhere to move: the window is told once, as for a lost server, the
// probe fails while nothing is there, the dead devices give back every header and close,
// and once the devices are back the engine opens and plays again; a second loss after
// that is told too.
TEST_F(LiveServer, AStreamEndedWithItsDeviceIsToldAsALossAndOpensAgainWhenItIsBack) {
  TQueue queue;
  TPulseWaveAudio audio(queue);
  TLossWatcher watcher;
  ASSERT_EQ(audio.WatchServer(TargetOf(&watcher)), MMSYSERR_NOERROR);
  const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
  auto engine = std::make_unique<TLoopEngine>(audio, queue);
  engine->Start(1000);
  ASSERT_TRUE(queue.PumpUntil([&] { return engine->Written() >= 2; }, std::chrono::seconds(5)));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The remapped devices go with the room they are made of.
    ASSERT_TRUE(Pactl({"unload-module", "module-null-sink"}));
    EXPECT_TRUE(queue.PumpUntil([&] { return watcher.lost >= round; }, std::chrono::seconds(3)))
        << "the ended streams were not told";
    queue.PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(watcher.lost, round) << "each loss is told once";
    EXPECT_EQ(audio.waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
    engine->Stop();
    for (const auto& command : kRoom) ASSERT_TRUE(Pactl(command));
    EXPECT_EQ(audio.waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    engine = std::make_unique<TLoopEngine>(audio, queue);
    engine->Start(1000);
    ASSERT_TRUE(queue.PumpUntil([&] { return engine->Written() >= 2; }, std::chrono::seconds(5)))
        << "nothing was played on the devices made again";
  }
  engine->Stop();
  int logged = 0;
  for (const TPulseEvent& e : audio.Stats().events) logged += e.kind == TPulseEvent::DeviceLost;
  EXPECT_EQ(logged, 2);
  audio.WatchServer(0);
}

}  // namespace
}  // namespace tv
