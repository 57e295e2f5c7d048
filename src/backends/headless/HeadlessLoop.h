#pragma once
// The test backend's message queue: IMessageLoop on a virtual clock. Nothing happens
// by itself: posted messages are dispatched by ProcessMessages (and AdvanceTime), and
// timers fire only when a test advances the clock. ShowMessage records its text and
// runs an optional hook as the body of the "modal loop".
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/MessageLoop.h"

namespace tv {

class THeadlessLoop : public IMessageLoop {
 public:
  THeadlessLoop() = default;

  // Thread-safe.
  void Post(IMessageTarget* target, const TMessage& msg) override;
  // Dispatches posted messages until the queue is empty (messages posted meanwhile
  // included). Does not move the clock.
  void ProcessMessages() override;
  // Dispatches posted messages until Terminate has been called or nothing is pending;
  // timers do not count as pending, since the clock stands still.
  void Run() override;
  void Terminate() override { FTerminated = true; }
  bool Terminated() const override { return FTerminated; }
  // Records the text, then runs the hook, if any, while the box counts as open.
  void ShowMessage(std::string_view text) override;
  TTimerId StartTimer(uint32_t intervalMs, std::function<void()> onTimer) override;
  void StopTimer(TTimerId id) override;
  void Discard(IMessageTarget* target) override;
  // Moves the clock by `maxMs` (AdvanceTime), so a polling wait reaches its timers.
  void Idle(uint32_t maxMs) override { AdvanceTime(maxMs); }

  // --- for tests ---
  uint64_t Now() const { return FNow; }
  // Moves the clock by `ms`: dispatches what is posted, then fires every timer that
  // falls due on the way in the order of its due time (ties: the older timer first),
  // dispatching posted messages after each, and ends at Now() + ms.
  void AdvanceTime(uint64_t ms);
  size_t PendingMessages() const;
  size_t ActiveTimers() const { return FTimers.size(); }
  bool TimerActive(TTimerId id) const { return FTimers.count(id) != 0; }
  const std::vector<std::string>& Messages() const { return FMessages; }
  bool InMessageBox() const { return FMessageBoxDepth > 0; }
  // Runs inside ShowMessage with the box's text; a test dispatches messages or
  // advances the clock from here.
  std::function<void(std::string_view)> OnShowMessage;
  void ResetTerminated() { FTerminated = false; }

 private:
  struct TPosted {
    IMessageTarget* Target;
    TMessage Msg;
  };
  struct TTimer {
    uint32_t Interval;
    uint64_t Due;
    std::function<void()> OnTimer;
  };
  bool DispatchOne();

  mutable std::mutex FMutex;
  std::deque<TPosted> FQueue;
  std::map<TTimerId, TTimer> FTimers;
  TTimerId FNextId = 1;
  uint64_t FNow = 0;
  bool FTerminated = false;
  int FMessageBoxDepth = 0;
  std::vector<std::string> FMessages;
};

}  // namespace tv
