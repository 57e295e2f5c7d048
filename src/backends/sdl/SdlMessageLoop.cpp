// IMessageLoop on SDL's event queue: SDL_PushEvent for posted messages and timers,
// SDL_AddTimer for the timers, TSdlWaiter for the wait, paced by the windows' presents.
// ShowMessage runs a nested loop around our own modal box window.
#include "backends/sdl/SdlMessageLoop.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "backends/sdl/SdlMessageBox.h"

namespace tv {

namespace {

enum : uint32_t { kWake = 0, kTimer = 1, kClose = 2, kEventCount = 3 };

// Timers live in one table shared with SDL's timer thread. A callback that runs after its
// timer was stopped finds nothing and ends the SDL timer; ids are never reused, so a
// stale event cannot fire a newer timer.
struct TTimerState {
  std::shared_ptr<std::function<void()>> OnTimer;
  SDL_TimerID SdlId = 0;
  bool Pending = false;   // an event for it waits in the queue
};

struct TTimerTable {
  std::mutex Lock;
  std::map<TTimerId, TTimerState> Timers;
  TTimerId NextId = 1;
  uint32_t EventType = 0;
  TSdlWaiter* Waiter = nullptr;
};

TTimerTable& Timers() {
  static TTimerTable table;
  return table;
}

Uint32 TimerCallback(Uint32 interval, void* param) {
  const auto id = static_cast<TTimerId>(reinterpret_cast<uintptr_t>(param));
  TTimerTable& table = Timers();
  std::lock_guard lock(table.Lock);
  auto it = table.Timers.find(id);
  if (it == table.Timers.end()) return 0;
  if (!it->second.Pending) {
    SDL_Event e{};
    e.type = table.EventType;
    e.user.code = static_cast<Sint32>(id);
    it->second.Pending = SDL_PushEvent(&e) == 1;
    if (it->second.Pending && table.Waiter) table.Waiter->Wake();
  }
  return interval;
}

bool IsInputEvent(uint32_t type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

bool IsKeyEvent(uint32_t type) {
  return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT ||
         type == SDL_TEXTEDITING;
}

// The window an event is addressed to, 0 when it names none.
uint32_t EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

}  // namespace

TSdlMessageLoop::TSdlMessageLoop(IFontEngine& fonts) : FFonts(fonts) {
  FEventBase = SDL_RegisterEvents(kEventCount);
  std::lock_guard lock(Timers().Lock);
  Timers().EventType = FEventBase + kTimer;
  Timers().Waiter = &FWaiter;
}

TSdlMessageLoop::~TSdlMessageLoop() {
  std::lock_guard lock(Timers().Lock);
  for (auto& [id, timer] : Timers().Timers) SDL_RemoveTimer(timer.SdlId);
  Timers().Timers.clear();
  Timers().Waiter = nullptr;
}

void TSdlMessageLoop::PushUserEvent(uint32_t type, int32_t code, bool wake) {
  SDL_Event e{};
  e.type = FEventBase + type;
  e.user.code = code;
  SDL_PushEvent(&e);
  if (wake) FWaiter.Wake();
}

void TSdlMessageLoop::Post(IMessageTarget* target, const TMessage& msg) {
  bool wake = false;
  {
    std::lock_guard lock(FPostedLock);
    FPosted.PushBack({target, msg});
    wake = !FWakePending;
    FWakePending = true;
  }
  if (!wake) return;
  // Should SDL's queue be full, the message still waits in ours: a full SDL queue means the
  // UI thread is about to drain it and everything else. The UI thread itself (a handler)
  // finds the event before it next sleeps: no wake-up; in a wake source's drain it needs
  // no event at all, the posted messages are dispatched right after.
  const bool onUi = std::this_thread::get_id() == FUiThread;
  if (!(onUi && FDrainFollows)) PushUserEvent(kWake, 0, !onUi);
}

class TSdlMessageLoop::TWakeSource final : public IWakeSource {
 public:
  TWakeSource(TSdlMessageLoop& loop, std::function<void()> drain)
      : Loop(loop), Drain(std::move(drain)) {}
  ~TWakeSource() override { std::erase(Loop.FWakeSources, this); }
  void Signal() override {
    if (!Pending.exchange(true, std::memory_order_acq_rel)) Loop.FWaiter.Wake();
  }

  TSdlMessageLoop& Loop;
  std::function<void()> Drain;
  std::atomic<bool> Pending{false};
};

std::unique_ptr<IWakeSource> TSdlMessageLoop::AddWakeSource(std::function<void()> drain) {
  if (!FWaiter.Direct()) return nullptr;
  auto source = std::make_unique<TWakeSource>(*this, std::move(drain));
  FWakeSources.push_back(source.get());
  return source;
}

bool TSdlMessageLoop::DrainWakeSources() {
  bool any = false;
  const bool outer = FDrainFollows;
  FDrainFollows = true;
  // By index: a drain may remove its own source (or another).
  for (size_t i = 0; i < FWakeSources.size(); ++i) {
    TWakeSource* s = FWakeSources[i];
    if (s->Pending.exchange(false, std::memory_order_acq_rel) && s->Drain) {
      any = true;
      s->Drain();
    }
  }
  FDrainFollows = outer;
  // Ahead of the SDL events: a full sound buffer's block is due within a graph cycle.
  if (any) DrainPosted();
  return any;
}

void TSdlMessageLoop::PostCloseRequest() { PushUserEvent(kClose, 0); }

void TSdlMessageLoop::DrainPosted() {
  {
    std::lock_guard lock(FPostedLock);
    FWakePending = false;
    FTaken.TakeAll(FPosted);
  }
  // Only what was pending when we began: a handler that posts again cannot hold the
  // loop here, its messages wake the next round. Dispatching goes on after Terminate:
  // a close that drains the devices waits for their notices through ProcessMessages.
  // A handler's nested drain goes on from the front of FTaken.
  for (size_t count = FTaken.Size(); count > 0 && !FTaken.Empty(); --count) {
    TPosted posted = FTaken.PopFront();
    if (posted.Target) posted.Target->Dispatch(posted.Msg);
  }
  std::lock_guard lock(FPostedLock);
  if ((!FPosted.Empty() || !FTaken.Empty()) && !FWakePending) {
    FWakePending = true;
    PushUserEvent(kWake, 0);
  }
}

TTimerId TSdlMessageLoop::StartTimer(uint32_t intervalMs, std::function<void()> onTimer) {
  TTimerTable& table = Timers();
  std::lock_guard lock(table.Lock);
  const TTimerId id = table.NextId++;
  TTimerState& state = table.Timers[id];
  state.OnTimer = std::make_shared<std::function<void()>>(std::move(onTimer));
  state.SdlId = SDL_AddTimer(std::max<uint32_t>(intervalMs, 1), TimerCallback,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (state.SdlId == 0) {
    table.Timers.erase(id);
    return 0;
  }
  return id;
}

void TSdlMessageLoop::StopTimer(TTimerId id) {
  TTimerTable& table = Timers();
  std::lock_guard lock(table.Lock);
  auto it = table.Timers.find(id);
  if (it == table.Timers.end()) return;
  SDL_RemoveTimer(it->second.SdlId);
  table.Timers.erase(it);
}

void TSdlMessageLoop::FireTimer(TTimerId id) {
  std::shared_ptr<std::function<void()>> onTimer;
  {
    std::lock_guard lock(Timers().Lock);
    auto it = Timers().Timers.find(id);
    if (it == Timers().Timers.end()) return;
    it->second.Pending = false;
    onTimer = it->second.OnTimer;
  }
  // A copy of the handler: it may stop its own timer.
  if (*onTimer) (*onTimer)();
}

void TSdlMessageLoop::AddWindow(ISdlWindow* window, bool isMain) {
  FWindows.push_back(window);
  FWaiter.Bind(SDL_GetWindowFromID(window->SdlWindowId()));
  if (isMain) FMain = window;
  if (Modal()) window->SetModalBlocked(true);
}

void TSdlMessageLoop::RemoveWindow(ISdlWindow* window) {
  std::erase(FWindows, window);
  if (FMain == window) FMain = nullptr;
}

ISdlWindow* TSdlMessageLoop::FindWindow(uint32_t windowId) const {
  for (ISdlWindow* w : FWindows)
    if (w->SdlWindowId() == windowId) return w;
  return nullptr;
}

void TSdlMessageLoop::CloseRequest() {
  if (FTerminated) return;
  if (Modal()) {
    // The close request runs once the boxes are gone, never inside one.
    for (TSdlMessageBox* box : FModalStack) box->Dismiss();
    FCloseAfterModal = true;
    return;
  }
  if (FMain)
    FMain->RequestClose();
  else
    Terminate();
}

void TSdlMessageLoop::RouteWindowEvent(const SDL_Event& e, uint32_t windowId, bool isInput,
                                       bool isKey) {
  ISdlWindow* target = FindWindow(windowId);
  if (Modal() && isInput) {
    // Keys belong to the box on top wherever the focus was; other windows take no input.
    ISdlWindow* top = FModalStack.back();
    if (isKey) target = top;
    if (target != top) return;
  }
  if (!target) return;
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
    if (target == FMain)
      CloseRequest();
    else
      target->RequestClose();
    return;
  }
  target->HandleEvent(e);
}

void TSdlMessageLoop::HandleEvent(const SDL_Event& e) {
  if (e.type >= FEventBase && e.type < FEventBase + kEventCount) {
    switch (e.type - FEventBase) {
      case kWake: DrainPosted(); break;
      case kTimer: FireTimer(static_cast<TTimerId>(e.user.code)); break;
      case kClose: CloseRequest(); break;
    }
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      CloseRequest();
      return;
    default:
      break;
  }
  const uint32_t windowId = EventWindowId(e);
  const bool isInput = IsInputEvent(e.type);
  if (windowId != 0 || (isInput && IsKeyEvent(e.type) && Modal()))
    RouteWindowEvent(e, windowId, isInput, IsKeyEvent(e.type));
}

int TSdlMessageLoop::PresentAll() {
  const uint64_t now = SDL_GetTicks64();
  int wait = -1;
  // By index, not by a copy of the list (an allocation every round): a present adds or
  // removes no window, and should one ever, indices stay valid where iterators would not.
  for (size_t i = 0; i < FWindows.size(); ++i) {
    const int due = FWindows[i]->PresentDue(now);
    if (due >= 0 && (wait < 0 || due < wait)) wait = due;
  }
  return wait;
}

void TSdlMessageLoop::HandlePendingEvents(bool pump) {
  DrainWakeSources();
  if (pump) FWaiter.Pump();
  // Only what is pending now, so that a stream of new events cannot hold the caller.
  int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event e;
  while (count-- > 0 && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
    HandleEvent(e);
}

void TSdlMessageLoop::ProcessMessages() {
  HandlePendingEvents();
  DrainPosted();
  PresentAll();
}

void TSdlMessageLoop::WaitAndHandle() {
  // A sound buffer that filled while the last round was handled is answered before
  // anything is drawn: its block is due within one graph cycle, a paint can take longer.
  if (DrainWakeSources()) HandlePendingEvents(false);
  if (FTerminated) return;
  const int wait = PresentAll();
  SDL_Event e;
  if (FWaiter.Wait(wait < 0 ? -1 : std::max(wait, 1), e)) HandleEvent(e);
  if (!FTerminated) HandlePendingEvents(FWaiter.DisplayStirred());
}

void TSdlMessageLoop::Run() {
  while (!FTerminated) WaitAndHandle();
  PresentAll();
}

void TSdlMessageLoop::Terminate() {
  FTerminated = true;
  PushUserEvent(kWake, 0);   // wakes a waiting Run; drains nothing harmful
  for (TSdlMessageBox* box : FModalStack) box->Dismiss();
}

void TSdlMessageLoop::ShowMessage(std::string_view text) {
  if (FTerminated) return;
  SDL_Window* parent = nullptr;
  if (FMain) parent = SDL_GetWindowFromID(FMain->SdlWindowId());
  TSdlMessageBox box(FFonts, text, parent);
  if (!box.Created()) {
    // Without a window for it the text still reaches the user somewhere.
    std::fprintf(stderr, "tonvale: %.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  if (FModalStack.empty())
    for (ISdlWindow* w : FWindows) w->SetModalBlocked(true);
  FWindows.push_back(&box);
  FModalStack.push_back(&box);
  while (!box.Done() && !FTerminated) WaitAndHandle();
  FModalStack.pop_back();
  std::erase(FWindows, static_cast<ISdlWindow*>(&box));
  if (FModalStack.empty()) {
    for (ISdlWindow* w : FWindows) w->SetModalBlocked(false);
    if (FCloseAfterModal) {
      FCloseAfterModal = false;
      PostCloseRequest();
    }
  }
}

}  // namespace tv
