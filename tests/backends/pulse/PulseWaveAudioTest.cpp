// The PulseAudio backend without a sound server: what the engine relies on when the
// server is missing, and the header rules that hold before any sound flows.
#include "backends/pulse/PulseWaveAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tv {
namespace {

// Stands in for the program's message loop. Only Post does anything: it keeps the message, so a
// test can see whether the backend sent a notice. Nothing is dispatched and no timer fires.
class TNullLoop final : public IMessageLoop {
 public:
  void Post(IMessageTarget*, const TMessage& m) override { posted.push_back(m); }
  void ProcessMessages() override {}
  void Run() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void ShowMessage(std::string_view) override {}
  TTimerId StartTimer(uint32_t, std::function<void()>) override { return 0; }
  void StopTimer(TTimerId) override {}
  std::vector<TMessage> posted;
};

// Points libpulse at a socket nobody listens on, for the life of one test.
class NoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PULSE_SERVER");
    // The value is copied because setenv below may invalidate the pointer getenv returned. FHad
    // tells a variable that was unset from one set to an empty string, so TearDown can restore
    // either.
    FOld = old ? old : "";
    FHad = old != nullptr;
    setenv("PULSE_SERVER", "unix:/nonexistent/tonvale-test/native", 1);
  }
  void TearDown() override {
    if (FHad) setenv("PULSE_SERVER", FOld.c_str(), 1); else unsetenv("PULSE_SERVER");
  }
  // A consistent mono 16-bit format: a block is 1 * 16 / 8 = 2 bytes, and 22050 blocks a second
  // make 44100 bytes.
  const WAVEFORMATEX FFormat{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  TNullLoop FLoop;

 private:
  std::string FOld;
  bool FHad = false;
};

TEST_F(NoServer, ProbesAndOpensFailWithoutPostingAnything) {
  TPulseWaveAudio audio(FLoop);
  // A query only asks whether the format could be opened, so it passes no place for a handle.
  EXPECT_NE(audio.waveOutOpen(nullptr, 0, &FFormat, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_NE(audio.waveInOpen(nullptr, 0, &FFormat, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  HWAVEOUT out = 0;
  HWAVEIN in = 0;
  EXPECT_NE(audio.waveOutOpen(&out, 0, &FFormat, 1, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_NE(audio.waveInOpen(&in, 0, &FFormat, 1, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  // A failed open must leave the caller's handle at zero, since callers may take a nonzero one for
  // an open device.
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(in, 0u);
  EXPECT_TRUE(FLoop.posted.empty());
}

TEST_F(NoServer, ArgumentsAreCheckedBeforeTheServerIsAsked) {
  TPulseWaveAudio audio(FLoop);
  struct Case { WAVEFORMATEX f; uint32_t device; MMRESULT want; };
  // Exact codes are expected here, so a general "no server" failure would not pass. The 3-channel
  // row is consistent in itself (3 * 2 = 6 bytes a block, 22050 * 6 = 132300 a second), which
  // leaves the channel count as the reason to refuse it. The last row has a good format and fails
  // on device 1 alone.
  const Case cases[] = {
      {{3, 1, 22050, 44100, 2, 16, 0}, 0, WAVERR_BADFORMAT},        // not PCM
      {{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 24, 0}, 0, WAVERR_BADFORMAT},
      {{WAVE_FORMAT_PCM, 1, 22050, 40000, 2, 16, 0}, 0, WAVERR_BADFORMAT},   // wrong bytes/s
      {{WAVE_FORMAT_PCM, 3, 22050, 132300, 6, 16, 0}, 0, WAVERR_BADFORMAT},  // 3 channels
      {{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0}, 1, MMSYSERR_BADDEVICEID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio.waveOutOpen(nullptr, c.device, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.want);
    EXPECT_EQ(audio.waveInOpen(nullptr, c.device, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.want);
  }
  EXPECT_EQ(audio.waveOutOpen(nullptr, 0, nullptr, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
}

TEST_F(NoServer, CallsOnHandlesThatWereNeverOpenedAreRefused) {
  TPulseWaveAudio audio(FLoop);
  char data[8] = {};
  WAVEHDR h{data, sizeof data, 0, 0, 0, 0, nullptr, 0};
  // A nonzero value that no open returned, so a check for zero alone would not refuse it.
  const uintptr_t bogus = reinterpret_cast<uintptr_t>(&h);
  EXPECT_EQ(audio.waveInPrepareHeader(bogus, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveInAddBuffer(bogus, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveInStart(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveInReset(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveInClose(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveOutWrite(bogus, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveOutReset(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveOutSetVolume(bogus, 0xFFFFFFFF), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(audio.waveOutClose(0), MMSYSERR_INVALHANDLE);
  // A refused call must not mark the header as prepared or queued.
  EXPECT_EQ(h.dwFlags, 0u);
}

}  // namespace
}  // namespace tv
