// Delay and volume of the real main window: the block size rule, the one-shot restart,
// the range toggle, the playback volume, and when changes are acted upon.
#include "EngineFixture.h"

namespace tv::testing {
namespace {

using namespace tv::texts;

class DelayVolume : public EngineFixture {};

// At creation the block holds 10 samples per slider step with no lower bound; a restart raises it
// to at least 64. Position 6 starts with 60 samples and restarts with 64, while position 7 keeps
// its 70. The header length is in bytes, two per sample.
TEST_F(DelayVolume, SmallDelaysStartUnboundedAndRestartAtLeast64) {
  for (int32_t position = 1; position <= 7; ++position) {
    SCOPED_TRACE(position);
    StoreValue("Delay", position);
    Create();
    EXPECT_EQ(form->FBufSize, 10 * position);
    EXPECT_EQ(form->pWaveHeader[0]->dwBufferLength, uint32_t(20 * position));
    form->TrackTimerTimer(form->TrackTimer);   // a restart while armed
    EXPECT_EQ(form->FBufSize, std::max(64, 10 * position));
    EXPECT_EQ(form->pWaveHeader[0]->dwBufferLength, uint32_t(2 * form->FBufSize));
    // Tearing down by hand checks the engine's release for each position and clears app and form,
    // so the framework's own TearDown after the body finds nothing to close. The loop outlives the
    // window, so its terminated state is reset before the next round.
    TearDown();
    loop.ResetTerminated();
  }
}

// With X10 stored, a step is worth 100 samples. Both ends, 100 and 88000, lie above the 64
// minimum, so the restart leaves them unchanged.
TEST_F(DelayVolume, TenfoldRangeRunsFrom100To88000) {
  for (int32_t position : {1, 880}) {
    StoreValue("X10", 1);
    StoreValue("Delay", position);
    Create();
    EXPECT_EQ(form->FBufSize, 100 * position);
    form->TrackTimerTimer(form->TrackTimer);
    EXPECT_EQ(form->FBufSize, 100 * position);
    EXPECT_EQ(form->lb_0ms->Caption(), "0 sec");
    EXPECT_EQ(form->lb_1ms->Caption(), "2 sec");
    EXPECT_EQ(form->lb_2ms->Caption(), "4 sec");
    TearDown();
    loop.ResetTerminated();
  }
}

// Each move starts the 500 ms count afresh: with moves at 0, 200 and 400 ms the restart is due at
// 900 ms, and it uses only the last position, 103 * 10 = 1030.
TEST_F(DelayVolume, RunOfMovesRestartsOnce500msAfterTheLast) {
  CreateAndShow();
  DeliverBlock();
  const size_t resets = wave.Count("waveInReset");
  form->DelayTrackBar->SetPosition(101);
  loop.AdvanceTime(200);
  form->DelayTrackBar->SetPosition(102);
  loop.AdvanceTime(200);
  form->DelayTrackBar->SetPosition(103);
  loop.AdvanceTime(499);
  EXPECT_EQ(wave.Count("waveInReset"), resets);
  EXPECT_EQ(form->FBufSize, 1000);
  loop.AdvanceTime(1);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
  EXPECT_EQ(form->FBufSize, 1030);
  EXPECT_FALSE(form->TrackTimer->Enabled());   // one shot
  loop.AdvanceTime(2000);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
}

// The key cannot move the slider past 880, yet the timer is still armed, so the restart happens
// with an unchanged block of 8800 samples.
TEST_F(DelayVolume, KeyStepAgainstTheEndStillSchedulesARestart) {
  StoreValue("Delay", 880);
  CreateAndShow();
  DeliverBlock();
  form->SetFocusedControl(form->DelayTrackBar);
  driver->Key(0x27);   // Right, at the maximum
  EXPECT_EQ(form->DelayTrackBar->Position(), 880);
  EXPECT_TRUE(form->TrackTimer->Enabled());
  const size_t resets = wave.Count("waveInReset");
  loop.AdvanceTime(500);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
  EXPECT_EQ(form->FBufSize, 8800);
}

TEST_F(DelayVolume, RangeClickRestartsAtOnceAndRelabels) {
  CreateAndShow();
  DeliverBlock();
  form->DelayTrackBar->SetPosition(120);   // a pending countdown is taken over by the click
  const size_t resets = wave.Count("waveInReset");
  form->im_DelayClick(form->im_Delay);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
  EXPECT_TRUE(form->FX10Delay);
  // The click already uses the position whose countdown was pending: 120 * 100 = 12000.
  EXPECT_EQ(form->FBufSize, 12000);
  EXPECT_EQ(form->lb_1ms->Caption(), "2 sec");
  EXPECT_FALSE(form->TrackTimer->Enabled());
  // Longer than the 500 ms countdown, so a timer left running would show up here as a second
  // reset.
  loop.AdvanceTime(1000);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);

  // The restart left the engine armed; a handled block sets it running before the range is
  // switched back.
  DeliverBlock();
  form->im_DelayClick(form->im_Delay);
  EXPECT_FALSE(form->FX10Delay);
  EXPECT_EQ(form->FBufSize, 1200);
  EXPECT_EQ(form->lb_0ms->Caption(), "0 ms");
  EXPECT_EQ(form->lb_1ms->Caption(), "200 ms");
  EXPECT_EQ(form->lb_2ms->Caption(), "400 ms");
}

TEST_F(DelayVolume, VolumeGoesToBothChannelsOfThePlaybackHandle) {
  CreateAndShow();
  DeliverBlock();
  struct Case {
    int32_t position;
    uint32_t word;
  };
  // The volume word carries the same 16-bit level in both halves, which multiplying by 65537
  // produces: 16000 is 0x3E80 and gives 0x3E803E80.
  for (const Case& c : {Case{65535, 0xFFFFFFFFu}, Case{0, 0u}, Case{16000, 16000u * 65537u}}) {
    wave.ClearCalls();
    form->VolumeTrackBar->SetPosition(c.position);
    ASSERT_EQ(wave.Calls().size(), 1u);
    EXPECT_EQ(wave.Calls()[0].Name, "waveOutSetVolume");
    EXPECT_EQ(wave.Calls()[0].Volume, c.word);
    EXPECT_EQ(wave.Calls()[0].Handle, *form->HWaveOut);
  }
  wave.Fail("waveOutSetVolume");
  form->VolumeTrackBar->SetPosition(100);
  form->VolumeTrackBar->SetPosition(200);
  EXPECT_EQ(ShownCount(kVolume), 2u);   // every failure is shown
  EXPECT_EQ(form->VolumeTrackBar->Position(), 200);
}

TEST_F(DelayVolume, CreationAppliesStoredValuesWithoutActing) {
  StoreValue("Volume", 5000);
  StoreValue("Delay", 300);
  StoreValue("X10", 1);
  CreateAndShow();
  EXPECT_EQ(wave.Count("waveOutSetVolume"), 0u);
  EXPECT_FALSE(form->TrackTimer->Enabled());
  // A single real open with the block already at 300 * 100 samples shows that the stored values
  // were in place before the engine started, not applied by a restart.
  EXPECT_EQ(Opens("waveInOpen"), 1u);
  EXPECT_EQ(form->FBufSize, 30000);
  EXPECT_TRUE(form->FX10Delay);
}

TEST_F(DelayVolume, AfterADeviceErrorChangesDoNothing) {
  // The capture probe fails, so no device is opened. Position 500 would otherwise give 5000
  // samples, or 50000 after the range click, but the block stays at 1000.
  wave.Fail("waveInOpen:query");
  CreateAndShow();
  form->VolumeTrackBar->SetPosition(30000);
  form->DelayTrackBar->SetPosition(500);
  form->im_DelayClick(form->im_Delay);
  loop.AdvanceTime(1000);
  EXPECT_EQ(wave.Count("waveOutSetVolume"), 0u);
  EXPECT_FALSE(form->TrackTimer->Enabled());
  EXPECT_EQ(form->FBufSize, 1000);
  EXPECT_FALSE(form->FX10Delay);
  EXPECT_EQ(form->lb_0ms->Caption(), "0 ms");
  EXPECT_EQ(Opens("waveOutOpen"), 0u);
  form->Close();
  EXPECT_EQ(wave.Count("waveInReset"), 0u);
}

TEST_F(DelayVolume, ChangesWhileArmedAreActedUpon) {
  CreateAndShow();   // started; no block handled yet
  ASSERT_TRUE(form->Stoped());
  // Stoped is also true once the engine is released, so only together with EngineOpen does it mean
  // armed.
  ASSERT_TRUE(form->EngineOpen());

  form->VolumeTrackBar->SetPosition(40000);
  EXPECT_EQ(wave.LastVolume(), 40000u * 65537u);

  form->DelayTrackBar->SetPosition(200);
  EXPECT_TRUE(form->TrackTimer->Enabled());
  loop.AdvanceTime(500);
  EXPECT_EQ(form->FBufSize, 2000);
  EXPECT_TRUE(form->Stoped());   // armed again by the restart

  const size_t resets = wave.Count("waveInReset");
  form->im_DelayClick(form->im_Delay);
  EXPECT_TRUE(form->FX10Delay);
  EXPECT_EQ(wave.Count("waveInReset"), resets + 1);
  EXPECT_EQ(form->FBufSize, 20000);
}

TEST_F(DelayVolume, CloseWhileArmedStopsTheEngine) {
  CreateAndShow();
  ASSERT_TRUE(form->Stoped());
  EXPECT_TRUE(form->Close());
  EXPECT_EQ(wave.Count("waveInReset"), 1u);
  EXPECT_EQ(wave.Count("waveOutClose"), 1u);
  // The application keeps the closed window alive until TearDown, so its fields can still be read
  // here.
  ExpectEngineReleased();
}

}  // namespace
}  // namespace tv::testing
