// A sound system made on a thread of its own while the caller goes on: every call reaches
// the very method of the system made, with its arguments and its result, once it is made.
#include "audio/DeferredWaveAudio.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tv {
namespace {

// Records each call by name with the handle it was given, and answers with a code of its
// own per method, so a call sent to the wrong method or without its arguments shows.
class TRecordingWave final : public IWaveAudio {
 public:
  // The recorder only borrows this pointer, so the variable must outlive it. The default null
  // suits a recorder whose end nobody checks.
  explicit TRecordingWave(std::thread::id* destroyedOn = nullptr) : FDestroyedOn(destroyedOn) {}
  ~TRecordingWave() override {
    // A destructor runs on whichever thread drops the last owner, so this id tells a test whether
    // the caller or the making thread destroyed the object.
    if (FDestroyedOn) *FDestroyedOn = std::this_thread::get_id();
  }
  MMRESULT waveInOpen(HWAVEIN* p, uint32_t id, const WAVEFORMATEX* f, uintptr_t cb, uintptr_t,
                      uint32_t flags) override {
    // The handle is written only through a real pointer, because the waveOutOpen row in EveryCall
    // passes null along with WAVE_FORMAT_QUERY.
    if (p) *p = 0x10;
    // Adding the arguments up lets one number stand for all of them: the row in EveryCall gives 1
    // + 7 + CALLBACK_WINDOW + 22050. The format adds its sample rate, so a null format changes the
    // sum.
    return Note("waveInOpen", id + cb + flags + (f ? f->nSamplesPerSec : 0), 101);
  }
  // The handle, the size and the buffer length are summed, so handle 3, size 32 and a 640-byte
  // header record 675.
  MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* w, uint32_t n) override { return Note("waveInPrepareHeader", h + n + Len(w), 102); }
  MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* w, uint32_t n) override { return Note("waveInAddBuffer", h + n + Len(w), 103); }
  MMRESULT waveInStart(HWAVEIN h) override { return Note("waveInStart", h, 104); }
  MMRESULT waveInReset(HWAVEIN h) override { return Note("waveInReset", h, 105); }
  MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* w, uint32_t n) override { return Note("waveInUnprepareHeader", h + n + Len(w), 106); }
  MMRESULT waveInClose(HWAVEIN h) override { return Note("waveInClose", h, 107); }
  MMRESULT waveOutOpen(HWAVEOUT* p, uint32_t id, const WAVEFORMATEX* f, uintptr_t cb, uintptr_t,
                       uint32_t flags) override {
    if (p) *p = 0x20;
    return Note("waveOutOpen", id + cb + flags + (f ? f->nSamplesPerSec : 0), 108);
  }
  MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* w, uint32_t n) override { return Note("waveOutPrepareHeader", h + n + Len(w), 109); }
  MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* w, uint32_t n) override { return Note("waveOutWrite", h + n + Len(w), 110); }
  MMRESULT waveOutReset(HWAVEOUT h) override { return Note("waveOutReset", h, 111); }
  MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* w, uint32_t n) override { return Note("waveOutUnprepareHeader", h + n + Len(w), 112); }
  MMRESULT waveOutClose(HWAVEOUT h) override { return Note("waveOutClose", h, 113); }
  MMRESULT waveOutSetVolume(HWAVEOUT h, uint32_t v) override { return Note("waveOutSetVolume", h + v, 114); }
  MMRESULT WatchServer(uintptr_t cb) override { return Note("WatchServer", cb, 115); }

  // One entry per call, in call order: the method's name and the sum of its arguments. The
  // forwarding test empties it before each row, so its size is the number of calls that row
  // caused.
  std::vector<std::pair<std::string, uintptr_t>> calls;

 private:
  // Reads the length through the pointer, so a header replaced by null on the way lowers the sum
  // by 640 in the rows of EveryCall.
  static uintptr_t Len(const WAVEHDR* w) { return w ? w->dwBufferLength : 0; }
  MMRESULT Note(const char* name, uintptr_t args, MMRESULT code) {
    calls.emplace_back(name, args);
    return code;
  }
  std::thread::id* FDestroyedOn;
};

// One row of the forwarding table. The expected name, sum and code are written out by hand and
// must agree with TRecordingWave; a changed formula or code there needs the same change in the
// rows.
struct TCallCase {
  const char* name;
  uintptr_t args;     // what the recorder sums from the arguments below
  MMRESULT code;      // the recorder's answer for this method
  std::function<MMRESULT(IWaveAudio&)> call;
};

// Shared by the test with a system and the one without, so both cover the same methods. A method
// added to IWaveAudio needs a row here and an override in the recorder.
std::vector<TCallCase> EveryCall() {
  // Static, since the lambdas use the format and the header after this function has returned;
  // static variables are used without being captured.
  static WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  static WAVEHDR header{nullptr, 640, 0, 0, 0, 0, nullptr, 0};
  return {
      {"waveInOpen", 1 + 7 + CALLBACK_WINDOW + 22050, 101, [](IWaveAudio& w) { HWAVEIN h = 0; return w.waveInOpen(&h, 1, &format, 7, 0, CALLBACK_WINDOW); }},
      {"waveInPrepareHeader", 3 + 32 + 640, 102, [](IWaveAudio& w) { return w.waveInPrepareHeader(3, &header, 32); }},
      {"waveInAddBuffer", 4 + 32 + 640, 103, [](IWaveAudio& w) { return w.waveInAddBuffer(4, &header, 32); }},
      {"waveInStart", 5, 104, [](IWaveAudio& w) { return w.waveInStart(5); }},
      {"waveInReset", 6, 105, [](IWaveAudio& w) { return w.waveInReset(6); }},
      {"waveInUnprepareHeader", 7 + 32 + 640, 106, [](IWaveAudio& w) { return w.waveInUnprepareHeader(7, &header, 32); }},
      {"waveInClose", 8, 107, [](IWaveAudio& w) { return w.waveInClose(8); }},
      {"waveOutOpen", 0 + 9 + WAVE_FORMAT_QUERY + 22050, 108, [](IWaveAudio& w) { return w.waveOutOpen(nullptr, 0, &format, 9, 0, WAVE_FORMAT_QUERY); }},
      {"waveOutPrepareHeader", 10 + 32 + 640, 109, [](IWaveAudio& w) { return w.waveOutPrepareHeader(10, &header, 32); }},
      {"waveOutWrite", 11 + 32 + 640, 110, [](IWaveAudio& w) { return w.waveOutWrite(11, &header, 32); }},
      {"waveOutReset", 12, 111, [](IWaveAudio& w) { return w.waveOutReset(12); }},
      {"waveOutUnprepareHeader", 13 + 32 + 640, 112, [](IWaveAudio& w) { return w.waveOutUnprepareHeader(13, &header, 32); }},
      {"waveOutClose", 14, 113, [](IWaveAudio& w) { return w.waveOutClose(14); }},
      {"waveOutSetVolume", 15 + 0xFFFF, 114, [](IWaveAudio& w) { return w.waveOutSetVolume(15, 0xFFFF); }},
      {"WatchServer", 16, 115, [](IWaveAudio& w) { return w.WatchServer(16); }},
  };
}

TEST(DeferredWaveAudio, MadeBesideTheCallerAndUsedOnceMade) {
  // The gate that holds the factory back. If the constructor waited for the factory, this test
  // would hang, because the gate opens only after the constructor has returned.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread::id madeOn, destroyedOn;
  // A borrowed pointer, valid while `wave` lives. It is written on the making thread, so the
  // caller may read it only after Get() has returned.
  TRecordingWave* made = nullptr;
  {
    TDeferredWaveAudio wave([&] {
      madeOn = std::this_thread::get_id();
      released.wait();   // still being made when the constructor has returned
      auto w = std::make_unique<TRecordingWave>(&destroyedOn);
      // Taken before the move, which leaves `w` empty.
      made = w.get();
      return std::unique_ptr<IWaveAudio>(std::move(w));
    });
    // Must come before the first Get(): that call waits for the factory, and the factory waits for
    // this.
    release.set_value();
    ASSERT_NE(wave.Get(), nullptr);
    EXPECT_EQ(wave.Get(), made);
    EXPECT_NE(madeOn, std::this_thread::get_id());

    for (const TCallCase& c : EveryCall()) {
      SCOPED_TRACE(c.name);
      made->calls.clear();
      EXPECT_EQ(c.call(wave), c.code);
      // An assertion rather than an expectation, since the next lines read element 0 and an empty
      // list must end the test first.
      ASSERT_EQ(made->calls.size(), 1u);
      EXPECT_EQ(made->calls[0].first, c.name);
      EXPECT_EQ(made->calls[0].second, c.args);
    }
  }
  // Checked after the inner block, whose end destroys the wrapper and with it the recorder. The id
  // must be the caller's, although the object was made on another thread.
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST(DeferredWaveAudio, NothingMadeIsNoSoundSystem) {
  TDeferredWaveAudio wave([] { return std::unique_ptr<IWaveAudio>(); });
  EXPECT_EQ(wave.Get(), nullptr);
  // With nothing to forward to, each row must still return, and with the one code
  // MMSYSERR_NODRIVER in place of its own 101 to 115.
  for (const TCallCase& c : EveryCall()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(wave), MMSYSERR_NODRIVER);
  }
}

TEST(DeferredWaveAudio, NeverCalledStillWaitsForAndDestroysWhatWasMade) {
  std::thread::id destroyedOn;
  bool made = false;
  {
    TDeferredWaveAudio wave([&] {
      // The pause makes it likely that the wrapper's destructor starts while the factory is still
      // at work, which is the case under test.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // A plain bool is enough here: the test reads it after the destructor, which has to wait for
      // the making thread.
      made = true;
      return std::unique_ptr<IWaveAudio>(new TRecordingWave(&destroyedOn));
    });
  }
  EXPECT_TRUE(made);
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace tv
