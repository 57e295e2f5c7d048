#include "toolkit/Timer.h"

#include "toolkit/Forms.h"

namespace tv {

TTimer::TTimer(TComponent* AOwner, IMessageLoop* loop) : TComponent(AOwner), FLoop(loop) {}

TTimer::~TTimer() {
  if (FId != 0) {
    if (IMessageLoop* loop = Loop()) loop->StopTimer(FId);
    FId = 0;
  }
}

IMessageLoop* TTimer::Loop() const {
  if (FLoop) return FLoop;
  return Application ? &Application->Loop() : nullptr;
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

// Stops the running countdown and starts a new one when the timer should run.
void TTimer::UpdateTimer() {
  IMessageLoop* loop = Loop();
  if (!loop) return;
  if (FId != 0) {
    loop->StopTimer(FId);
    FId = 0;
  }
  if (FEnabled && FInterval > 0 && FOnTimer) {
    FId = loop->StartTimer(FInterval, [this] {
      // Copied: the handler may replace OnTimer or disable the timer.
      TNotifyEvent handler = FOnTimer;
      if (handler) handler(this);
    });
  }
}

}  // namespace tv
