/*
 * Delivers posted messages one at a time and fires timers against a clock that only AdvanceTime
 * moves. Post may be called from other threads, so the mutex guards the queue; the timers and the
 * clock have no lock and belong to the thread that drives the loop. Handlers, timer callbacks and
 * the message-box hook run inside the call that reached them, so they can re-enter the loop.
 */
#include "backends/headless/HeadlessLoop.h"

namespace tv {

void THeadlessLoop::Post(IMessageTarget* target, const TMessage& msg) {
  std::lock_guard<std::mutex> lock(FMutex);
  FQueue.push_back(TPosted{target, msg});
}

size_t THeadlessLoop::PendingMessages() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FQueue.size();
}

bool THeadlessLoop::DispatchOne() {
  TPosted p;
  {
    // The lock ends with this block: a handler may Post or Discard, which would deadlock if the
    // mutex were still held during Dispatch.
    std::lock_guard<std::mutex> lock(FMutex);
    if (FQueue.empty()) return false;
    p = FQueue.front();
    FQueue.pop_front();
  }
  if (p.Target) p.Target->Dispatch(p.Msg);
  return true;
}

// Reaches only what is still queued; a message DispatchOne has already taken out is still
// delivered.
void THeadlessLoop::Discard(IMessageTarget* target) {
  std::lock_guard<std::mutex> lock(FMutex);
  std::erase_if(FQueue, [target](const TPosted& p) { return p.Target == target; });
}

void THeadlessLoop::ProcessMessages() {
  while (DispatchOne()) {
  }
}

void THeadlessLoop::Run() {
  // The flag is tested first, so messages left after Terminate stay queued.
  while (!FTerminated && DispatchOne()) {
  }
}

void THeadlessLoop::ShowMessage(std::string_view text) {
  FMessages.emplace_back(text);
  ++FMessageBoxDepth;
  // A destructor lowers the depth, so it is restored even if the hook throws.
  struct TLeave {
    int& Depth;
    ~TLeave() { --Depth; }
  } leave{FMessageBoxDepth};
  if (OnShowMessage) {
    // Copied, so that the hook may replace itself.
    auto hook = OnShowMessage;
    hook(text);
  }
}

TTimerId THeadlessLoop::StartTimer(uint32_t intervalMs, std::function<void()> onTimer) {
  // With an interval of 0 the due time would never move on and AdvanceTime would loop forever.
  if (intervalMs == 0) intervalMs = 1;
  const TTimerId id = FNextId++;
  FTimers.emplace(id, TTimer{intervalMs, FNow + intervalMs, std::move(onTimer)});
  return id;
}

void THeadlessLoop::StopTimer(TTimerId id) { FTimers.erase(id); }

// With the clock at 0 and a 10 ms timer, AdvanceTime(25) fires at 10 and 20, leaves the timer due
// at 30 and ends at 25.
void THeadlessLoop::AdvanceTime(uint64_t ms) {
  const uint64_t end = FNow + ms;
  ProcessMessages();
  for (;;) {
    // The earliest due timer; ids grow with age, so the map's order breaks ties.
    auto next = FTimers.end();
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
      if (it->second.Due <= end && (next == FTimers.end() || it->second.Due < next->second.Due)) next = it;
    if (next == FTimers.end()) break;
    const TTimerId id = next->first;
    FNow = next->second.Due;
    // Rescheduled before the callback runs, since the callback may erase this entry and leave
    // `next` dangling.
    next->second.Due += next->second.Interval;
    // Copied: the callback may stop or restart its own timer.
    std::function<void()> callback = next->second.OnTimer;
    if (callback) callback();
    (void)id;
    ProcessMessages();
  }
  FNow = end;
}

}  // namespace tv
