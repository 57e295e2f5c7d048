// Delay and volume of Tw_Main: the block size rule, the delay slider's 500 ms one-shot
// restart, the ten-fold range toggle with its scale labels, and the playback volume.
//
// The controls act whenever the engine is open (EngineOpen: started and not yet closed
// by a stop), also between a start and its first handled block, so a move made then is
// not lost while the control shows it. During window creation and after a device error
// the engine is not open and they do nothing. A restart asked for while another engine
// step is under way (the timer firing inside a stop or inside a message box, a range
// click during a stop) is deferred until that step has returned; once the close has
// begun none runs.
#include "controls/PTrackBar.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"
#include "ui/EngineStep.h"
#include "ui/EngineTexts.h"
#include "ui/u_Main.h"

namespace tv {

int32_t Tw_Main::ComputeBufSize(bool restart) const {
  const int32_t position = DelayTrackBar ? DelayTrackBar->Position() : 0;
  int32_t size = position * (FX10Delay ? 100 : 10);
  if (restart && size < 64) size = 64;
  return size;
}

void Tw_Main::DelayTrackBarChange(TObject* /*Sender*/) {
  if (!EngineOpen() || !TrackTimer) return;
  // A fresh countdown from this change: a run of moves restarts once, after the last.
  TrackTimer->SetEnabled(false);
  TrackTimer->SetEnabled(true);
}

void Tw_Main::TrackTimerTimer(TObject* /*Sender*/) {
  if (TrackTimer) TrackTimer->SetEnabled(false);
  if (FEngine.Closing) return;
  if (EngineBusy()) {
    FEngine.RestartPending = true;
    return;
  }
  FEngine.RestartPending = false;
  FEngine.StopPending = false;
  TEngineStep step(*this);
  StopWave();
  FBufSize = ComputeBufSize(true);
  // A close asked for during the stop wins: no devices are opened only to be closed.
  if (!FEngine.CloseDeferred) StartWave();
}

void Tw_Main::SetX10Delay(bool Value) {
  if (!EngineOpen() && Visible()) return;
  FX10Delay = Value;
  RefreshDelayToggle();
  if (lb_0ms) lb_0ms->SetCaption(Value ? "0 sec" : "0 ms");
  if (lb_1ms) lb_1ms->SetCaption(Value ? "2 sec" : "200 ms");
  if (lb_2ms) lb_2ms->SetCaption(Value ? "4 sec" : "400 ms");
  if (EngineOpen()) TrackTimerTimer(TrackTimer);
}

void Tw_Main::VolumeTrackBarChange(TObject* /*Sender*/) {
  if (!EngineOpen() || !HWaveOut || !VolumeTrackBar) return;
  TEngineStep step(*this);
  const uint32_t level = uint16_t(VolumeTrackBar->Position());
  if (FServices.Wave->waveOutSetVolume(*HWaveOut, level * 65537u) != MMSYSERR_NOERROR)
    Application().ShowMessage(texts::kVolume);
}

}  // namespace tv
