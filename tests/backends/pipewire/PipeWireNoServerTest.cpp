// The PipeWire backend where no PipeWire daemon answers: the program then chooses the
// PulseAudio backend, and whatever is asked of this one must fail cleanly, not hang.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/pipewire/PipeWireWaveAudio.h"

namespace tv {
namespace {

class TNoQueue final : public IMessageLoop {
 public:
  void Post(IMessageTarget*, const TMessage&) override { ++posted; }
  void ProcessMessages() override {}
  void Run() override {}
  void Terminate() override {}
  bool Terminated() const override { return true; }
  void ShowMessage(std::string_view) override {}
  TTimerId StartTimer(uint32_t, std::function<void()>) override { return 0; }
  void StopTimer(TTimerId) override {}
  int posted = 0;
};

TEST(PipeWireWithoutServer, NothingConnectsAndEveryOpenFailsWithoutADriver) {
  setenv("PIPEWIRE_REMOTE", "tonvale-test-no-such-daemon", 1);
  TNoQueue loop;
  {
    TPipeWireWaveAudio wave(loop);
    EXPECT_FALSE(wave.Connected());
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    EXPECT_EQ(wave.waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
    EXPECT_EQ(wave.waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    EXPECT_EQ(wave.waveInOpen(&in, 0, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_NODRIVER);
    EXPECT_EQ(wave.waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_WINDOW), MMSYSERR_NODRIVER);
    // Handles never given out are refused, not followed.
    WAVEHDR h{};
    EXPECT_EQ(wave.waveInAddBuffer(in, &h, sizeof h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave.waveOutWrite(out, &h, sizeof h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave.waveInReset(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave.waveOutClose(out), MMSYSERR_INVALHANDLE);
    // A format the node cannot carry is refused before any connection is tried.
    WAVEFORMATEX bad = f;
    bad.wBitsPerSample = 24;
    EXPECT_EQ(wave.waveOutOpen(nullptr, 0, &bad, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  }
  EXPECT_EQ(loop.posted, 0);
  unsetenv("PIPEWIRE_REMOTE");
}

}  // namespace
}  // namespace tv
