#pragma once
// TTimer: a periodic timer on the application's message loop. It runs while Enabled,
// Interval is above 0 and OnTimer is assigned; every change of those three restarts
// the countdown, so disabling and enabling again re-arms it for a full interval.
#include <cstdint>

#include "toolkit/Controls.h"
#include "toolkit/MessageLoop.h"

namespace tv {

class TTimer : public TComponent {
 public:
  // Runs on `loop`, or on the application's loop when none is given.
  explicit TTimer(TComponent* AOwner, IMessageLoop* loop = nullptr);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent handler);
  bool Running() const { return FId != 0; }

 private:
  void UpdateTimer();
  IMessageLoop* Loop() const;
  IMessageLoop* FLoop = nullptr;
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
  TTimerId FId = 0;
};

}  // namespace tv
