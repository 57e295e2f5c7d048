#pragma once
// The application's message queue as a platform service. One instance per program,
// implemented by each backend (Windows message queue, SDL event queue, the headless
// queue of the tests). Every call is for the UI thread unless it says otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tv {

// A window message. Notices of the wave devices travel as these.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_DATA = 0x3C0;

// Whatever receives posted messages: in this program, the main window.
class IMessageTarget {
 public:
  virtual void Dispatch(TMessage& msg) = 0;

 protected:
  ~IMessageTarget() = default;
};

using TTimerId = uint32_t;

// A wake-up of the UI thread that a real-time thread may give: Signal takes no lock,
// allocates nothing and never waits. Destroyed on the UI thread, once nothing signals it.
class IWakeSource {
 public:
  virtual ~IWakeSource() = default;
  virtual void Signal() = 0;
};

class IMessageLoop {
 public:
  virtual ~IMessageLoop() = default;

  // Thread-safe, callable from any thread: queue `msg` for `target`. Messages are
  // dispatched on the UI thread one at a time, in the order they were posted.
  virtual void Post(IMessageTarget* target, const TMessage& msg) = 0;

  // Dispatch everything pending (platform input, timers, posted messages), then return.
  virtual void ProcessMessages() = 0;

  // Inside a wait that polls (the engine's stop): let up to `maxMs` pass, dispatching
  // what falls due meanwhile. The default returns at once, and the wait polls.
  virtual void Idle(uint32_t maxMs) { (void)maxMs; }

  // Wait for and dispatch messages until Terminate has been called.
  virtual void Run() = 0;
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;

  // A modal box with one text and an OK button. Keeps dispatching posted messages and
  // timers while open; the main window takes no mouse or key input meanwhile.
  virtual void ShowMessage(std::string_view text) = 0;

  // A periodic timer firing `onTimer` on the UI thread every `intervalMs` until stopped.
  virtual TTimerId StartTimer(uint32_t intervalMs, std::function<void()> onTimer) = 0;
  virtual void StopTimer(TTimerId id) = 0;

  // UI thread: a wake source whose `drain` the loop calls on the UI thread after it has
  // been signalled (signals meanwhile fold into one call), before it dispatches what is
  // pending; `drain` typically posts what a real-time thread left. Null where the loop
  // cannot be woken that way: the caller then posts from a thread of its own.
  virtual std::unique_ptr<IWakeSource> AddWakeSource(std::function<void()> drain) {
    (void)drain;
    return nullptr;
  }

  // UI thread: drop the messages still queued for `target`, which is going away (a form
  // calls it from its destructor). A queue that cannot hold a dead target keeps the default.
  virtual void Discard(IMessageTarget* target) { (void)target; }
};

}  // namespace tv
