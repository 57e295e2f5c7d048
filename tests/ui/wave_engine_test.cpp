// The wave engine of the real main window against the scriptable test device: the probe,
// the start, the road of a block, the stop, failing calls, nested requests and memory that
// cannot be had.
#include <algorithm>
#include <cstring>

#include "EngineFixture.h"
#include "dsp/Equalizer.h"
#include "dsp/Filter.h"
#include "ui/Oscilloscope.h"

namespace tv::testing {
namespace {

using namespace tv::texts;

class WaveEngine : public EngineFixture {};

TEST_F(WaveEngine, ProbeFailureStoresTextAndNothingStarts) {
  struct Case {
    const char* failing;
    std::string_view text;
    size_t inputProbes;
  };
  for (const Case& c : {Case{"waveOutOpen:query", kNoSoundSystem, 0},
                        Case{"waveInOpen:query", kNoMicrophone, 1}}) {
    SCOPED_TRACE(c.failing);
    wave.ClearCalls();
    wave.Fail(c.failing);
    CreateAndShow();
    EXPECT_EQ(form->FDeviceErrStr, c.text);
    EXPECT_TRUE(Shown().empty());   // no message box: the oscilloscope shows the text
    EXPECT_EQ(wave.Count("waveOutOpen"), 1u);
    EXPECT_EQ(wave.Count("waveInOpen"), c.inputProbes);
    EXPECT_EQ(memory.Allocations, 0);
    EXPECT_EQ(form->PA, nullptr);
    EXPECT_TRUE(form->Stoped());
    EXPECT_FALSE(form->EngineOpen());
    form->StartWave();   // refused for the whole run
    EXPECT_EQ(Opens("waveOutOpen"), 0u);
    TearDown();
    wave.Heal(c.failing);
  }
}

TEST_F(WaveEngine, ProbeAsksDeviceZeroForTheFormatWithoutOpening) {
  Create();
  const auto& calls = wave.Calls();
  ASSERT_GE(calls.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const auto& c = calls[size_t(k)];
    EXPECT_EQ(c.Name, k == 0 ? "waveOutOpen" : "waveInOpen");
    EXPECT_TRUE(c.NullHandleCell);
    EXPECT_EQ(c.DeviceId, 0u);
    EXPECT_EQ(c.Flags, WAVE_FORMAT_QUERY);
    EXPECT_EQ(c.Callback, 0u);
    EXPECT_EQ(c.Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(c.Format.nChannels, 1);
    EXPECT_EQ(c.Format.nSamplesPerSec, 22050u);
    EXPECT_EQ(c.Format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(c.Format.nBlockAlign, 2);
    EXPECT_EQ(c.Format.wBitsPerSample, 16);
    EXPECT_EQ(c.Format.cbSize, 0);
  }
  EXPECT_TRUE(form->FDeviceErrStr.empty());
}

TEST_F(WaveEngine, StartQueuesSixteenBuffersBeforeCapture) {
  Create();   // the stored delay of 100 gives blocks of 1000 samples
  const auto& calls = wave.Calls();
  ASSERT_EQ(calls.size(), 2u + 2u + 32u + 1u);
  EXPECT_EQ(calls[2].Name, "waveOutOpen");
  EXPECT_EQ(calls[3].Name, "waveInOpen");
  for (size_t k : {size_t(2), size_t(3)}) {
    EXPECT_EQ(calls[k].Flags, CALLBACK_WINDOW);
    EXPECT_EQ(calls[k].Callback, form->Handle());
    EXPECT_NE(calls[k].Callback, 0u);
    EXPECT_EQ(calls[k].DeviceId, 0u);
    EXPECT_FALSE(calls[k].NullHandleCell);
  }
  for (size_t i = 0; i < 16; ++i) {
    const auto& prep = calls[4 + 2 * i];
    const auto& add = calls[5 + 2 * i];
    EXPECT_EQ(prep.Name, "waveInPrepareHeader");
    EXPECT_EQ(add.Name, "waveInAddBuffer");
    EXPECT_EQ(prep.Header, add.Header);
    EXPECT_EQ(prep.Header, form->pWaveHeader[i]);
    EXPECT_EQ(add.User, i);
    EXPECT_EQ(add.BufferLength, 2000u);
    EXPECT_EQ(add.Size, sizeof(WAVEHDR));
    EXPECT_EQ(form->pWaveHeader[i]->lpData, form->pWaveBuffer[i]);
  }
  EXPECT_EQ(calls.back().Name, "waveInStart");
  EXPECT_EQ(memory.Heap.LiveBlocks(), 32u);
  EXPECT_NE(form->PA, nullptr);
  EXPECT_EQ(form->FInCount, 16);
  EXPECT_EQ(form->FOutCount, 0);
  EXPECT_FALSE(form->FStopInvoked);
  EXPECT_TRUE(form->Stoped());      // armed: no block handled yet
  EXPECT_TRUE(form->EngineOpen());
  EXPECT_EQ(wave.QueuedCaptureBuffers(), 16u);
}

TEST_F(WaveEngine, EachCapturedBlockBecomesOnePlaybackWriteAndItsTrace) {
  CreateAndShow();
  std::vector<int16_t> block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(int(i) * 37 - 18000);
  wave.ClearCalls();
  ASSERT_TRUE(wave.CaptureBlock(block));
  loop.ProcessMessages();

  EXPECT_EQ(wave.CallNames(),
            (std::vector<std::string>{"waveInAddBuffer", "waveOutPrepareHeader", "waveOutWrite"}));
  EXPECT_EQ(wave.Calls()[2].BufferLength, 2000u);
  ASSERT_EQ(wave.Written().size(), 1u);
  EXPECT_EQ(wave.Written()[0], block);   // the equalizer is off: a plain copy
  EXPECT_EQ(form->FOutCount, 1);
  EXPECT_EQ(form->FInCount, 16);
  EXPECT_EQ(wave.QueuedCaptureBuffers(), 16u);
  EXPECT_FALSE(form->Stoped());

  std::vector<TPoint> expected(block.size());
  FillTracePoints(expected.data(), block.data(), 1000, kScreenWidth, kScreenHeight);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), form->PA));
  // The next paint shows the trace (yellow) through the first point.
  form->PaintInvalidated();
  EXPECT_EQ(form->im_Screen->Picture().Pixel(expected[0].X, expected[0].Y), 0xFFFF00u);

  // Two more blocks, then the device plays all three.
  DeliverBlock(100);
  DeliverBlock(-100);
  EXPECT_EQ(form->FOutCount, 3);
  while (wave.FinishBlock()) {
  }
  loop.ProcessMessages();
  EXPECT_EQ(form->FOutCount, 0);
  EXPECT_EQ(wave.Count("waveOutUnprepareHeader"), 3u);
}

void ExpectScreen(const Tw_Main& form, std::string_view error);

// Whether the oscilloscope shows what drawing `block` as the last block gives.
bool ShowsTrace(const Tw_Main& form, const std::vector<int16_t>& block) {
  std::vector<TPoint> trace(block.size());
  FillTracePoints(trace.data(), block.data(), int32_t(block.size()), kScreenWidth, kScreenHeight);
  TBitmap expected(kScreenWidth, kScreenHeight);
  TScreenInputs in;
  in.BufSize = int32_t(block.size());
  in.Stoped = false;
  in.StopSign = form.FBMStopSign.get();
  in.Trace = trace.data();
  DrawScreenPicture(expected.Canvas(), kScreenWidth, kScreenHeight, in);
  const TBitmap& shown = form.im_Screen->Picture();
  return std::equal(expected.Pixels().begin(), expected.Pixels().end(), shown.Pixels().begin());
}

std::vector<int16_t> Ramp(size_t n, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(int(i) * step - 16000);
  return v;
}

TEST_F(WaveEngine, OscilloscopeIsDrawnOncePerPaintWithTheLatestBlock) {
  CreateAndShow();
  const std::vector<int16_t> first = Ramp(1000, 31), second = Ramp(1000, -7), third = Ramp(1000, 17);
  ASSERT_TRUE(wave.CaptureBlock(first));
  loop.ProcessMessages();
  form->PaintInvalidated();
  EXPECT_TRUE(ShowsTrace(*form, first));

  // Blocks that come between two paints are not drawn one by one ...
  for (const auto* block : {&second, &third}) {
    ASSERT_TRUE(wave.CaptureBlock(*block));
    loop.ProcessMessages();
  }
  EXPECT_TRUE(ShowsTrace(*form, first));
  EXPECT_TRUE(form->HasInvalid());
  // ... the paint draws the latest, within the area it paints, asking for no other.
  auto* host = static_cast<THeadlessHost*>(form->Host());
  const size_t asked = host->Invalidated.size();
  form->PaintInvalidated();
  EXPECT_TRUE(ShowsTrace(*form, third));
  EXPECT_EQ(host->Invalidated.size(), asked);
  EXPECT_FALSE(form->HasInvalid());
  const TBitmap& fb = form->Framebuffer();
  const TBitmap& pic = form->im_Screen->Picture();
  for (int y = 0; y < pic.Height(); y += 7)
    for (int x = 0; x < pic.Width(); x += 5)
      ASSERT_EQ(fb.Pixel(form->im_Screen->Left() + x, form->im_Screen->Top() + y), pic.Pixel(x, y));
  // The block's paint composes the oscilloscope alone, not the skin beneath it.
  EXPECT_TRUE(form->im_Screen->PaintsOpaque());
}

TEST_F(WaveEngine, PicturesBetweenBlocksAreThoseOfDrawingEachBlock) {
  // What changes the oscilloscope outside a block (a stop, a lost server) finds the last
  // block's trace drawn, as it would have been when the block came.
  CreateAndShow();
  const std::vector<int16_t> block = Ramp(1000, 23);
  ASSERT_TRUE(wave.CaptureBlock(block));
  loop.ProcessMessages();
  // A delay change restarts the engine: the stop frees the trace, the start keeps the
  // picture until the first new block.
  form->DelayTrackBar->SetPosition(250);
  loop.AdvanceTime(500);
  ASSERT_EQ(form->FBufSize, 2500);
  form->PaintInvalidated();
  EXPECT_TRUE(ShowsTrace(*form, block));

  // The server goes while a block waits for its paint: the error panel follows the trace.
  DeliverBlock(100);
  TMessage lost{MM_SOUND_LOST, 0, 0, 0};
  form->Dispatch(lost);
  form->PaintInvalidated();
  ExpectScreen(*form, kNoSoundSystem);
}

// A block whose trace is the one drawn asks for no paint: with digital silence the trace
// is the same flat line block after block, and nothing changes on the screen. A
// different trace or the first block of a restart still repaints, and the picture is
// always the last block's, also when a block like the drawn one follows one waiting.
TEST_F(WaveEngine, ABlockThatWouldDrawThePictureShownAsksForNoPaint) {
  CreateAndShow();
  const std::vector<int16_t> quiet(1000, 40), ramp = Ramp(1000, 31);
  auto deliver = [&](const std::vector<int16_t>& block) {
    EXPECT_TRUE(wave.CaptureBlock(block));
    loop.ProcessMessages();
  };
  auto* host = static_cast<THeadlessHost*>(form->Host());
  deliver(quiet);
  EXPECT_TRUE(form->HasInvalid());
  form->PaintInvalidated();
  ASSERT_TRUE(ShowsTrace(*form, quiet));
  const size_t asked = host->Invalidated.size();
  deliver(std::vector<int16_t>(1000, 200));   // other samples, the same flat line
  EXPECT_FALSE(form->HasInvalid());
  EXPECT_EQ(host->Invalidated.size(), asked);

  deliver(ramp);
  deliver(quiet);   // while the ramp waits: the latest block is what is drawn
  EXPECT_TRUE(form->HasInvalid());
  form->PaintInvalidated();
  EXPECT_TRUE(ShowsTrace(*form, quiet));

  // The stop leaves the trace; the restart's first block draws it again over the new
  // block size's picture, however quiet.
  form->DelayTrackBar->SetPosition(250);
  loop.AdvanceTime(500);
  ASSERT_EQ(form->FBufSize, 2500);
  form->PaintInvalidated();
  deliver(std::vector<int16_t>(2500, 40));
  EXPECT_TRUE(form->HasInvalid());
  form->PaintInvalidated();
  EXPECT_TRUE(ShowsTrace(*form, std::vector<int16_t>(2500, 40)));
}

// A paint after a block redraws and presents only where the drawn or the new trace lies
// when nothing else changed; the picture and the composed window are still exactly those
// of drawing and composing everything, for quiet and loud blocks, clipped and flat ones,
// at the shortest and a middle block size, and when the error panel comes.
TEST_F(WaveEngine, APaintAfterABlockRedrawsOnlyWhereATraceLiesWithTheSamePixels) {
  CreateAndShow();
  uint32_t noise = 7;
  auto block = [&](size_t n, int amplitude, int offset) {
    std::vector<int16_t> v(n);
    for (int16_t& s : v) {
      noise = noise * 1664525u + 1013904223u;
      const int r = int(noise >> 16) % (2 * amplitude + 1) - amplitude + offset;
      s = int16_t(std::clamp(r, -32768, 32767));
    }
    return v;
  };
  struct Step {
    int amplitude, offset;
    bool partial;   // the paint covers fewer rows than the picture
  };
  const Step steps[] = {{300, 0, false},   {300, 0, true},    {3000, 0, true},
                        {0, 9000, true},   {0, -9000, true},  {70000, 0, false},
                        {300, 0, false},   {40000, 30000, false}, {1500, -31000, false},
                        {32768, 0, false}, {200, 100, false}, {200, 100, true}};
  for (int position : {7, 100}) {
    form->DelayTrackBar->SetPosition(position);
    loop.AdvanceTime(500);
    const size_t n = size_t(form->FBufSize);
    ASSERT_EQ(n, size_t(position) * 10);
    form->PaintInvalidated();
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << n << " samples, amplitude " << step.amplitude << " at "
                                        << step.offset);
      const std::vector<int16_t> samples = block(n, step.amplitude, step.offset);
      ASSERT_TRUE(wave.CaptureBlock(samples));
      loop.ProcessMessages();
      const TRect painted = form->PaintInvalidated();
      EXPECT_TRUE(ShowsTrace(*form, samples));
      if (step.partial) {
        EXPECT_LT(painted.Height(), kScreenHeight);
      }
      const std::vector<TPixel> composed(form->Framebuffer().Pixels().begin(),
                                         form->Framebuffer().Pixels().end());
      form->Invalidate();
      form->PaintInvalidated();
      EXPECT_TRUE(std::equal(composed.begin(), composed.end(), form->Framebuffer().Pixels().begin()));
    }
  }
  DeliverBlock(100);
  TMessage lost{MM_SOUND_LOST, 0, 0, 0};
  form->Dispatch(lost);
  EXPECT_EQ(form->PaintInvalidated(), form->im_Screen->BoundsRect());
  ExpectScreen(*form, kNoSoundSystem);
}

TEST_F(WaveEngine, EqualizedBlockGoesThroughTheFourFilters) {
  StoreValue("Equalizer", 1);
  CreateAndShow();
  std::vector<int16_t> block(1000, 0);
  block[0] = 10000;
  ASSERT_TRUE(wave.CaptureBlock(block));
  loop.ProcessMessages();

  TFilter f[4];
  for (int b = 0; b < 4; ++b) InitEqualizerBand(f[b], b, 40);
  std::vector<int16_t> expected(block.size());
  ProcessBlock(block.data(), expected.data(), 1000, true, f[0], f[1], f[2], f[3]);
  ASSERT_EQ(wave.Written().size(), 1u);
  EXPECT_EQ(wave.Written()[0], expected);
  EXPECT_NE(wave.Written()[0], block);
}

TEST_F(WaveEngine, StopDrainsEverythingIncludingAWaitingFullBuffer) {
  CreateAndShow();
  DeliverBlock(1);
  DeliverBlock(2);
  DeliverBlock(3);   // three blocks written, none played yet
  ASSERT_TRUE(wave.CaptureConstant(4));   // full, its notice waiting in the queue
  const size_t writes = wave.Count("waveOutWrite");
  wave.ClearCalls();

  form->StopWave();

  EXPECT_EQ(wave.Count("waveOutWrite"), 0u);   // the waiting block was released, not played
  EXPECT_EQ(wave.Count("waveInUnprepareHeader"), 16u);
  EXPECT_EQ(wave.Count("waveOutUnprepareHeader"), 3u);
  EXPECT_EQ(wave.Written().size(), writes);
  EXPECT_TRUE(form->FStopInvoked);
  ExpectEngineReleased();
  // Capture is drained and closed before playback is reset.
  const auto names = wave.CallNames();
  const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_EQ(at("waveInReset"), 0);
  EXPECT_LT(at("waveInClose"), at("waveOutReset"));
  EXPECT_LT(at("waveOutReset"), at("waveOutClose"));
  EXPECT_TRUE(Shown().empty());

  // A second stop finds nothing to do; a stale notice is not followed into freed memory.
  wave.ClearCalls();
  form->StopWave();
  TMessage stale{MM_WIM_DATA, 0, intptr_t(0x1234), 0};
  form->Dispatch(stale);
  EXPECT_TRUE(wave.Calls().empty());
}

TEST_F(WaveEngine, PlayedNoticeWithNothingCountedFreesNothing) {
  CreateAndShow();
  DeliverBlock();
  ASSERT_TRUE(wave.FinishBlock());
  loop.ProcessMessages();
  ASSERT_EQ(form->FOutCount, 0);
  WAVEHDR stray{};   // not the engine's: freeing it would be a fault the sanitizer sees
  TMessage m{MM_WOM_DONE, form->HWaveOut ? *form->HWaveOut : 0, reinterpret_cast<intptr_t>(&stray), 0};
  wave.ClearCalls();
  form->Dispatch(m);
  ASSERT_EQ(wave.Calls().size(), 1u);
  EXPECT_EQ(wave.Calls()[0].Name, "waveOutUnprepareHeader");
  EXPECT_EQ(wave.Calls()[0].Header, &stray);
  EXPECT_EQ(form->FOutCount, 0);
}

TEST_F(WaveEngine, RestartReallocatesAtTheNewSize) {
  CreateAndShow();
  DeliverBlock();
  form->DelayTrackBar->SetPosition(250);
  loop.AdvanceTime(500);
  EXPECT_EQ(form->FBufSize, 2500);
  EXPECT_EQ(memory.Heap.LiveBlocks(), 32u);
  for (WAVEHDR* h : form->pWaveHeader) EXPECT_EQ(h->dwBufferLength, 5000u);
  std::vector<int16_t> block(2500, 7);
  ASSERT_TRUE(wave.CaptureBlock(block));
  loop.ProcessMessages();
  ASSERT_FALSE(wave.Written().empty());
  EXPECT_EQ(wave.Written().back(), block);
  EXPECT_EQ(form->PA[2499].X, 302);
}

// --- failing device calls ---

struct StartFailure {
  std::vector<const char*> calls;
  std::vector<std::pair<std::string_view, size_t>> shown;   // text, times
  int inCount;
  size_t prepares;   // capture headers prepared against the record handle
};

class WaveEngineStartFailure : public EngineFixture,
                               public ::testing::WithParamInterface<StartFailure> {};

TEST_P(WaveEngineStartFailure, ShowsItsTextsOnceGoesOnAndStopsCleanly) {
  const StartFailure& f = GetParam();
  for (const char* call : f.calls) wave.Fail(call);
  CreateAndShow();
  size_t total = 0;
  for (const auto& [text, times] : f.shown) {
    EXPECT_EQ(ShownCount(text), times) << text;
    total += times;
  }
  EXPECT_EQ(Shown().size(), total);
  EXPECT_EQ(form->FInCount, f.inCount);
  EXPECT_EQ(wave.Count("waveInPrepareHeader"), f.prepares);
  EXPECT_EQ(wave.Count("waveInAddBuffer"), f.prepares);
  EXPECT_EQ(wave.Count("waveInStart"), 1u);   // every step of the start ran
  for (const char* call : f.calls) wave.Heal(call);
  form->Close();   // the stop's waits end although buffers never came back
  EXPECT_TRUE(app->Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WaveEngineStartFailure,
    ::testing::Values(
        StartFailure{{"waveOutOpen"}, {{kPlayHandle, 1}}, 16, 16},
        StartFailure{{"waveInOpen"}, {{kRecordHandle, 1}, {kStart, 1}}, 0, 0},
        // A sound server that is gone: the start's own three texts, nothing per buffer.
        StartFailure{{"waveOutOpen", "waveInOpen"}, {{kPlayHandle, 1}, {kRecordHandle, 1}, {kStart, 1}}, 0, 0},
        StartFailure{{"waveInPrepareHeader"}, {{kInPrepare, 1}, {kAddBuffer, 1}}, 0, 16},
        StartFailure{{"waveInAddBuffer"}, {{kAddBuffer, 1}}, 0, 16},
        StartFailure{{"waveInStart"}, {{kStart, 1}}, 16, 16}),
    [](const auto& info) {
      std::string name;
      for (const char* call : info.param.calls) name += call;
      return name;
    });

TEST_F(WaveEngine, WithoutAPlayHandleBlocksAreTracedButNotMade) {
  wave.Fail("waveOutOpen");
  CreateAndShow();
  form->FEngine.Heap = &heap;   // counts the playback blocks made from here on
  heap.Live = 3;                // the cells and the trace, made before
  for (int k = 0; k < 5; ++k) DeliverBlock(int16_t(1000 * k));
  EXPECT_EQ(heap.Allocations, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{std::string(kPlayHandle)});
  EXPECT_EQ(wave.Count("waveOutPrepareHeader"), 0u);
  EXPECT_EQ(wave.Count("waveOutWrite"), 0u);
  EXPECT_EQ(form->FOutCount, 0);
  EXPECT_FALSE(form->Stoped());                 // the run goes on: capture and trace
  EXPECT_EQ(form->PA[0].Y, form->PA[999].Y);    // the last block's flat trace
  EXPECT_EQ(wave.QueuedCaptureBuffers(), 16u);
}

TEST_F(WaveEngine, FailingPlaybackShowsEachBlockMessageOncePerStart) {
  CreateAndShow();
  wave.Fail("waveOutPrepareHeader");
  wave.Fail("waveOutWrite");
  for (int k = 0; k < 5; ++k) DeliverBlock(int16_t(k));
  EXPECT_EQ(Shown(), (std::vector<std::string>{std::string(kOutPrepare), std::string(kWaveOut)}));
  EXPECT_EQ(form->FOutCount, 0);
  EXPECT_EQ(wave.QueuedCaptureBuffers(), 16u);
  // A new start may show them again.
  form->TrackTimerTimer(nullptr);
  DeliverBlock();
  EXPECT_EQ(ShownCount(kOutPrepare), 2u);
  EXPECT_EQ(ShownCount(kWaveOut), 2u);
  wave.Heal("waveOutPrepareHeader");
  wave.Heal("waveOutWrite");
}

TEST_F(WaveEngine, FailedWriteFreesItsBlockAtOnce) {
  CreateAndShow();
  wave.Fail("waveOutWrite");
  DeliverBlock();
  DeliverBlock();
  EXPECT_EQ(Shown(), std::vector<std::string>{std::string(kWaveOut)});
  EXPECT_EQ(form->FOutCount, 0);
  // The prepared block was unprepared before it was freed; only the capture headers remain.
  EXPECT_EQ(wave.PreparedHeaders(), 16u);
  wave.Heal("waveOutWrite");
}

TEST_F(WaveEngine, FailedUnpreparesAreShownOnceAndBlocksStillFreed) {
  CreateAndShow();
  DeliverBlock();
  DeliverBlock();
  wave.Fail("waveOutUnprepareHeader");
  while (wave.FinishBlock()) {
  }
  loop.ProcessMessages();
  EXPECT_EQ(form->FOutCount, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{std::string(kOutUnprepare)});
  wave.Heal("waveOutUnprepareHeader");

  wave.Fail("waveInUnprepareHeader");
  expectAllUnprepared = false;   // freed although the device kept them prepared
  form->StopWave();
  EXPECT_EQ(ShownCount(kInUnprepare), 1u);
  EXPECT_EQ(form->FInCount, 0);
  wave.Heal("waveInUnprepareHeader");
}

TEST_F(WaveEngine, BufferNotTakenBackLeavesTheCirculation) {
  CreateAndShow();
  wave.Fail("waveInAddBuffer", MMSYSERR_ERROR, 1);
  DeliverBlock();
  EXPECT_TRUE(Shown().empty());   // the hand-back is examined silently
  EXPECT_EQ(form->FInCount, 15);
  EXPECT_EQ(wave.QueuedCaptureBuffers(), 15u);
  EXPECT_EQ(wave.Written().size(), 1u);   // the block itself was played
  form->StopWave();                       // the wait ends at 0, the buffer is unprepared
  ExpectEngineReleased();
}

// --- a reset that fails ---

struct FailedReset {
  const char* reset;
  bool onClose;   // else on a restart
};

class WaveEngineFailedReset : public EngineFixture,
                              public ::testing::WithParamInterface<FailedReset> {};

// The device keeps what it holds: the stop ends after the grace period instead of waiting
// for ever, frees nothing the device may still write, and releases it once the device can
// be closed (at the next stop, or when the window goes).
TEST_P(WaveEngineFailedReset, StopEndsAfterTheGraceAndKeepsWhatTheDeviceHolds) {
  const FailedReset& f = GetParam();
  const bool capture = std::string_view(f.reset) == "waveInReset";
  CreateAndShow();
  form->FEngine.Heap = &heap;
  heap.Live = 3;
  form->TrackTimerTimer(nullptr);   // from here on every block comes from `heap`
  DeliverBlock(1);
  DeliverBlock(2);                  // two blocks written, not played
  ASSERT_EQ(form->FOutCount, 2);
  wave.Fail(f.reset);
  expectAllUnprepared = false;
  const uint64_t before = loop.Now();

  if (f.onClose) {
    EXPECT_TRUE(form->Close());
    EXPECT_TRUE(app->Terminated());
  } else {
    form->TrackTimerTimer(nullptr);
  }
  const uint64_t waited = loop.Now() - before;
  EXPECT_GE(waited, TEngineState::kResetGraceMs);
  EXPECT_LT(waited, 2 * TEngineState::kResetGraceMs);
  // The device refused to close while it held them (a restart then opened a new capture
  // device when the playback side was kept).
  EXPECT_EQ(wave.QueuedCaptureBuffers(), capture || !f.onClose ? 16u : 0u);
  EXPECT_EQ(wave.CaptureOpen(), capture || !f.onClose);
  EXPECT_EQ(wave.PendingPlayback(), capture ? 0u : 2u);
  // Kept: the capture buffers (fixed memory) or the two blocks (heap), with the cell; a
  // restart has also allocated its own buffers, two cells and the trace.
  const size_t restarted = f.onClose ? 0 : 1;
  EXPECT_EQ(memory.Heap.LiveBlocks(), (capture ? 32u : 0u) + 32u * restarted);
  EXPECT_EQ(heap.Live, (capture ? 1 : 1 + 2 * 2) + 3 * long(restarted));
  if (!f.onClose) {
    // The kept device still has the device, so the start could not open it again.
    const std::vector<std::string> texts =
        capture ? std::vector<std::string>{std::string(kRecordHandle), std::string(kStart)}
                : std::vector<std::string>{std::string(kPlayHandle)};
    EXPECT_EQ(Shown(), texts);
  }

  wave.Heal(f.reset);
  if (f.onClose) {
    app.reset();   // the window goes: a last try to close the kept device
    form = nullptr;
  } else {
    form->Close();
    ASSERT_TRUE(app->Terminated());
  }
  EXPECT_FALSE(wave.CaptureOpen());
  EXPECT_FALSE(wave.PlaybackOpen());
  EXPECT_EQ(wave.PreparedHeaders(), 0u);
  EXPECT_EQ(memory.Heap.LiveBlocks(), 0u);
  EXPECT_EQ(heap.Live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Resets, WaveEngineFailedReset,
    ::testing::Values(FailedReset{"waveInReset", false}, FailedReset{"waveInReset", true},
                      FailedReset{"waveOutReset", false}, FailedReset{"waveOutReset", true}),
    [](const auto& info) {
      return std::string(info.param.reset) + (info.param.onClose ? "OnClose" : "OnRestart");
    });

TEST_F(WaveEngine, BlockKeptByADeviceIsNotFreedByItsLateNotice) {
  CreateAndShow();
  DeliverBlock(1);
  wave.Fail("waveOutReset", MMSYSERR_ERROR, 1);
  form->TrackTimerTimer(nullptr);   // the block is kept with its device
  ASSERT_EQ(form->FEngine.Parked.size(), 1u);
  WAVEHDR* kept = &form->FEngine.Parked[0].Blocks->Header;
  TMessage late{MM_WOM_DONE, 0, reinterpret_cast<intptr_t>(kept), 0};
  wave.ClearCalls();
  form->Dispatch(late);             // a running engine leaves it alone
  EXPECT_TRUE(wave.Calls().empty());
  EXPECT_EQ(form->FEngine.Parked[0].Blocks->Header.lpData, kept->lpData);
}

// --- a lost sound server ---

// The oscilloscope as it is drawn with `error` and no trace.
void ExpectScreen(const Tw_Main& form, std::string_view error) {
  TBitmap expected{kScreenWidth, kScreenHeight};
  TScreenInputs in;
  in.BufSize = form.FBufSize;
  in.Stoped = true;
  in.DeviceError = error;
  in.StopSign = form.FBMStopSign.get();
  DrawScreenPicture(expected.Canvas(), kScreenWidth, kScreenHeight, in);
  const TBitmap& shown = form.im_Screen->Picture();
  EXPECT_TRUE(std::equal(expected.Pixels().begin(), expected.Pixels().end(), shown.Pixels().begin()))
      << "the oscilloscope does not show " << (error.empty() ? "no error" : error);
}

size_t Probes(const TTestWaveDevice& wave) {
  size_t n = 0;
  for (const auto& c : wave.Calls()) n += c.Name == "waveOutOpen" && c.Flags == WAVE_FORMAT_QUERY;
  return n;
}

TEST_F(WaveEngine, LostServerIsShownWithoutBoxesAndHealedWhenItAnswers) {
  CreateAndShow();
  ASSERT_EQ(wave.Watcher(), form->Handle());
  DeliverBlock(5);
  const int32_t size = form->FBufSize;
  wave.LoseServer();
  loop.ProcessMessages();
  EXPECT_FALSE(form->EngineOpen());
  EXPECT_FALSE(wave.CaptureOpen());
  EXPECT_EQ(form->FDeviceErrStr, kNoSoundSystem);
  ExpectScreen(*form, kNoSoundSystem);

  // While it is gone: a range click, a delay move and its restart open nothing and show
  // nothing; the devices are probed every half second.
  wave.ClearCalls();
  form->im_DelayClick(form->im_Delay);
  form->DelayTrackBar->SetPosition(form->DelayTrackBar->Position() + 1);
  loop.AdvanceTime(2000);
  EXPECT_EQ(Probes(wave), 4u);
  EXPECT_EQ(Opens("waveOutOpen") + Opens("waveInOpen"), 0u);
  EXPECT_TRUE(Shown().empty());
  ExpectScreen(*form, kNoSoundSystem);

  // Back: within one probe period the engine runs again at the block size of the controls.
  wave.RestoreServer(false);
  form->DelayTrackBar->SetPosition(form->DelayTrackBar->Position() - 1);
  loop.AdvanceTime(TEngineState::kReprobeMs);
  EXPECT_TRUE(form->EngineOpen());
  EXPECT_TRUE(form->FDeviceErrStr.empty());
  EXPECT_EQ(form->FBufSize, size);
  ExpectScreen(*form, "");
  DeliverBlock(7);
  ASSERT_FALSE(wave.Written().empty());
  EXPECT_EQ(wave.Written().back(), std::vector<int16_t>(size_t(size), 7));
  EXPECT_TRUE(Shown().empty());
  loop.AdvanceTime(2000);
  EXPECT_EQ(Probes(wave), 5u);   // no more probing once it is back
}

TEST_F(WaveEngine, ServerBackNoticeStartsAtOnce) {
  CreateAndShow();
  DeliverBlock();
  wave.LoseServer();
  loop.ProcessMessages();
  wave.RestoreServer(true);
  loop.ProcessMessages();   // no time passes
  EXPECT_TRUE(form->EngineOpen());
  EXPECT_TRUE(form->FDeviceErrStr.empty());
}

TEST_F(WaveEngine, ServerLostInsideAMessageBoxStopsWhenTheBoxCloses) {
  CreateAndShow();
  DeliverBlock();
  wave.Fail("waveOutSetVolume", MMSYSERR_ERROR, 1);
  bool openInBox = false;
  loop.OnShowMessage = [&](std::string_view) {
    wave.LoseServer();
    loop.ProcessMessages();
    openInBox = form->EngineOpen();
  };
  form->VolumeTrackBar->SetPosition(1234);
  EXPECT_TRUE(openInBox);   // no stop inside the volume change
  EXPECT_FALSE(form->EngineOpen());
  EXPECT_EQ(form->FDeviceErrStr, kNoSoundSystem);
  EXPECT_EQ(Shown(), std::vector<std::string>{std::string(kVolume)});
}

TEST_F(WaveEngine, ServerMissingAtTheStartIsWaitedForWhereTheBackendWatches) {
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch);
    wave.SupportWatch(watch);
    wave.LoseServer();
    CreateAndShow();
    EXPECT_EQ(form->FDeviceErrStr, kNoSoundSystem);
    wave.RestoreServer(false);
    loop.AdvanceTime(TEngineState::kReprobeMs);
    EXPECT_EQ(form->EngineOpen(), watch);   // winmm's error holds for the run, as ever
    EXPECT_EQ(form->FDeviceErrStr.empty(), watch);
    EXPECT_TRUE(Shown().empty());
    TearDown();
    loop.ResetTerminated();
  }
}

// --- nested requests ---

TEST_F(WaveEngine, CloseCancelsAPendingRestart) {
  CreateAndShow();
  DeliverBlock();
  form->DelayTrackBar->SetPosition(200);
  ASSERT_TRUE(form->TrackTimer->Enabled());
  const size_t opens = Opens("waveInOpen");
  EXPECT_TRUE(form->Close());
  loop.AdvanceTime(1000);
  EXPECT_EQ(Opens("waveInOpen"), opens);
  EXPECT_TRUE(app->Terminated());
  ASSERT_NE(settings.Find(key, "Delay"), nullptr);
  EXPECT_EQ(*settings.Find(key, "Delay"), 200);
}

// The restarts' milestones in the call log, to see that they ran one after the other.
std::vector<std::string> Milestones(const TTestWaveDevice& wave) {
  std::vector<std::string> m;
  for (const auto& c : wave.Calls())
    if (c.Name == "waveInReset" || c.Name == "waveOutClose" || c.Name == "waveInStart" ||
        (c.Name == "waveOutOpen" && c.Flags == CALLBACK_WINDOW))
      m.push_back(c.Name);
  return m;
}
const std::vector<std::string> kTwoRestarts{"waveInReset", "waveOutClose", "waveOutOpen", "waveInStart",
                                            "waveInReset", "waveOutClose", "waveOutOpen", "waveInStart"};

TEST_F(WaveEngine, TimerFallingDueInsideARestartStopRestartsAfterIt) {
  CreateAndShow();
  DeliverBlock();
  wave.Fail("waveInUnprepareHeader", MMSYSERR_ERROR, 1);
  expectAllUnprepared = false;
  loop.OnShowMessage = [&](std::string_view) {
    form->DelayTrackBar->SetPosition(400);   // still acted upon: the engine is open
    loop.AdvanceTime(600);                   // and its restart falls due inside this stop
  };
  wave.ClearCalls();
  form->DelayTrackBar->SetPosition(300);
  loop.AdvanceTime(500);
  EXPECT_EQ(Milestones(wave), kTwoRestarts);
  EXPECT_EQ(form->FBufSize, 4000);
  EXPECT_FALSE(form->TrackTimer->Enabled());
}

TEST_F(WaveEngine, CloseInsideARestartStopWaitsAndWins) {
  CreateAndShow();
  DeliverBlock();
  wave.Fail("waveInUnprepareHeader", MMSYSERR_ERROR, 1);
  expectAllUnprepared = false;
  bool closedInside = true;
  loop.OnShowMessage = [&](std::string_view) { closedInside = form->Close(); };
  const size_t opens = Opens("waveInOpen");
  form->DelayTrackBar->SetPosition(300);
  loop.AdvanceTime(500);
  EXPECT_FALSE(closedInside);                 // put off while the stop was under way
  EXPECT_EQ(Opens("waveInOpen"), opens);      // no start only to be closed again
  EXPECT_TRUE(app->Terminated());
  EXPECT_FALSE(form->Visible());
  ASSERT_NE(settings.Find(key, "Delay"), nullptr);
  EXPECT_EQ(*settings.Find(key, "Delay"), 300);
}

TEST_F(WaveEngine, RangeClickDuringARestartStopRestartsAfterIt) {
  CreateAndShow();
  DeliverBlock();
  wave.Fail("waveInUnprepareHeader", MMSYSERR_ERROR, 1);
  loop.OnShowMessage = [&](std::string_view) { form->im_DelayClick(form->im_Delay); };
  expectAllUnprepared = false;
  wave.ClearCalls();
  form->DelayTrackBar->SetPosition(50);
  loop.AdvanceTime(500);
  EXPECT_EQ(Milestones(wave), kTwoRestarts);
  EXPECT_TRUE(form->FX10Delay);
  EXPECT_EQ(form->FBufSize, 5000);
  EXPECT_EQ(form->lb_0ms->Caption(), "0 sec");
  EXPECT_EQ(form->pWaveHeader[0]->dwBufferLength, 10000u);
}

TEST_F(WaveEngine, CloseInsideAMessageBoxRunsWhenTheBoxHasClosed) {
  struct Case {
    const char* failing;
    std::string_view box;
  };
  for (const Case& c : {Case{"waveOutPrepareHeader", kOutPrepare}, Case{"waveOutOpen", kPlayHandle},
                        Case{"waveOutSetVolume", kVolume}}) {
    SCOPED_TRACE(c.failing);
    CreateAndShow();
    DeliverBlock();
    wave.Fail(c.failing, MMSYSERR_ERROR, 1);
    bool closedInside = true;
    bool engineOpenInBox = false;
    loop.OnShowMessage = [&](std::string_view text) {
      if (text != c.box) return;
      closedInside = form->Close();
      engineOpenInBox = form->EngineOpen();
    };
    if (c.box == kOutPrepare) DeliverBlock();
    if (c.box == kPlayHandle) form->TrackTimerTimer(nullptr);   // the restart's start
    if (c.box == kVolume) form->VolumeTrackBar->SetPosition(1234);
    EXPECT_EQ(ShownCount(c.box), 1u);
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(engineOpenInBox);
    EXPECT_TRUE(app->Terminated());
    ExpectEngineReleased();
    TearDown();
    loop.ResetTerminated();
    wave.Heal(c.failing);
  }
}

TEST_F(WaveEngine, RestartFallingDueInsideAVolumeBoxRunsAfterIt) {
  CreateAndShow();
  DeliverBlock();
  form->DelayTrackBar->SetPosition(120);
  wave.Fail("waveOutSetVolume", MMSYSERR_ERROR, 1);
  const size_t resets = wave.Count("waveInReset");
  size_t resetsInBox = 99;
  loop.OnShowMessage = [&](std::string_view) {
    loop.AdvanceTime(600);
    resetsInBox = wave.Count("waveInReset");
  };
  form->VolumeTrackBar->SetPosition(20000);
  EXPECT_EQ(resetsInBox, resets);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
  EXPECT_EQ(form->FBufSize, 1200);
  EXPECT_TRUE(form->EngineOpen());
}

// --- memory that cannot be had ---

TEST_F(WaveEngine, FixedMemoryRunningDryAtStartStopsCleanly) {
  // Nothing, one header, three buffers and a half, all but the last buffer.
  for (long available : {0L, 1L, 7L, 31L}) {
    SCOPED_TRACE(available);
    CreateAndShow();
    DeliverBlock();
    const size_t shown = Shown().size();
    memory.Allocations = 0;
    memory.FailFrom = available;
    form->TrackTimerTimer(nullptr);
    EXPECT_EQ(Shown().size(), shown + 1);
    EXPECT_EQ(Shown().back(), kNoMemory);
    ExpectEngineReleased();
    memory.FailFrom = -1;
    TearDown();
    loop.ResetTerminated();
  }
}

TEST_F(WaveEngine, HeapRunningDryStopsCleanly) {
  // At the start: the playback cell, the capture cell, the trace.
  for (long available : {0L, 1L, 2L}) {
    SCOPED_TRACE(available);
    CreateAndShow();
    form->FEngine.Heap = &heap;
    heap.Live = 3;                    // the cells and the trace it is about to free
    form->TrackTimerTimer(nullptr);   // from here on every block comes from `heap`
    ASSERT_EQ(heap.Live, 3);
    heap.Allocations = 0;
    heap.FailFrom = available;
    const size_t shown = ShownCount(kNoMemory);
    form->TrackTimerTimer(nullptr);
    EXPECT_EQ(ShownCount(kNoMemory), shown + 1);
    ExpectEngineReleased();
    EXPECT_EQ(heap.Live, 0);
    heap.FailFrom = -1;
    TearDown();
    loop.ResetTerminated();
  }
  // During the run: a playback block or its header.
  for (long available : {0L, 1L}) {
    SCOPED_TRACE(available);
    CreateAndShow();
    form->FEngine.Heap = &heap;
    heap.Live = 3;
    form->TrackTimerTimer(nullptr);
    DeliverBlock();
    heap.FailFrom = heap.Allocations + available;
    const size_t shown = ShownCount(kNoMemory);
    DeliverBlock();
    EXPECT_EQ(ShownCount(kNoMemory), shown + 1);
    ExpectEngineReleased();   // stopped once the notice handler had returned
    EXPECT_EQ(heap.Live, 0);
    heap.FailFrom = -1;
    TearDown();
    loop.ResetTerminated();
  }
}

}  // namespace
}  // namespace tv::testing
