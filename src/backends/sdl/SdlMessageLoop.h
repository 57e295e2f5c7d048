#pragma once
// The application's message queue on SDL's event queue. Posted messages wait in a queue
// of our own (so that none is lost when SDL's queue is full) and an SDL user event wakes
// the UI thread for them; timers run on SDL's timer thread and only push a user event,
// at most one pending per timer, so that a busy UI thread is not flooded (as with
// WM_TIMER). Every push also wakes the UI thread's sleep (SdlWaiter.h). Window events go
// to the registered window they name. The close request of the window manager, of the
// session's end and of SIGTERM/SIGINT runs the main window's close request, never while a
// message box is open: the box is dismissed first.
//
// Requires SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) before construction.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/sdl/PostedRing.h"
#include "backends/sdl/SdlWaiter.h"
#include "backends/sdl/SdlWindow.h"
#include "toolkit/FontEngine.h"
#include "toolkit/MessageLoop.h"

namespace tv {

class TSdlMessageBox;

class TSdlMessageLoop final : public IMessageLoop {
 public:
  explicit TSdlMessageLoop(IFontEngine& fonts);
  ~TSdlMessageLoop() override;
  TSdlMessageLoop(const TSdlMessageLoop&) = delete;
  TSdlMessageLoop& operator=(const TSdlMessageLoop&) = delete;

  void Post(IMessageTarget* target, const TMessage& msg) override;
  // Offered while other threads wake the loop directly (X11), where a signal is one
  // write to an eventfd.
  std::unique_ptr<IWakeSource> AddWakeSource(std::function<void()> drain) override;
  void ProcessMessages() override;
  void Run() override;
  void Terminate() override;
  bool Terminated() const override { return FTerminated; }
  void ShowMessage(std::string_view text) override;
  TTimerId StartTimer(uint32_t intervalMs, std::function<void()> onTimer) override;
  void StopTimer(TTimerId id) override;

  // Windows receive their events while registered. The main window is the one whose
  // close request ends the program and over which message boxes are modal.
  void AddWindow(ISdlWindow* window, bool isMain = false);
  void RemoveWindow(ISdlWindow* window);

  // Thread-safe: ask for the main window's close request on the UI thread.
  void PostCloseRequest();

  // Whether other threads wake the loop directly (X11), not through SDL's own wait.
  bool WakesDirectly() const { return FWaiter.Direct(); }

  // The UI thread's sleep; presents tell it which requests were theirs.
  TSdlWaiter& Waiter() { return FWaiter; }

  // True while a message box is open.
  bool Modal() const { return !FModalStack.empty(); }

 private:
  struct TPosted {
    IMessageTarget* Target;
    TMessage Msg;
  };

  class TWakeSource;
  // `wake`: the waiter is woken too (not needed from the UI thread, which finds the
  // event before it next sleeps).
  void PushUserEvent(uint32_t type, int32_t code, bool wake = true);
  // Runs the drains of the signalled wake sources and dispatches what they posted, behind
  // everything posted before them. True when any had something to drain.
  bool DrainWakeSources();
  void WaitAndHandle();
  // `pump`: read what the display sent first (not needed when nothing came from it).
  void HandlePendingEvents(bool pump = true);
  void HandleEvent(const SDL_Event& e);
  void RouteWindowEvent(const SDL_Event& e, uint32_t windowId, bool isInput, bool isKey);
  void DrainPosted();
  void FireTimer(TTimerId id);
  void CloseRequest();
  int PresentAll();
  ISdlWindow* FindWindow(uint32_t windowId) const;

  IFontEngine& FFonts;
  TSdlWaiter FWaiter;
  uint32_t FEventBase = 0;   // wake-up, timer, close request
  bool FTerminated = false;
  const std::thread::id FUiThread = std::this_thread::get_id();

  std::mutex FPostedLock;
  TPostedRing<TPosted> FPosted;   // guarded by FPostedLock
  bool FWakePending = false;      // guarded by FPostedLock
  // The UI thread's: taken from FPosted in one go, not dispatched yet. A drain nested in a
  // handler dispatches these before anything it takes itself, so the order holds.
  TPostedRing<TPosted> FTaken;
  // The UI thread's: a drain of the posted messages follows what runs now (a wake
  // source's drain), so the UI thread's own posts need no SDL event to be found.
  bool FDrainFollows = false;

  std::vector<TWakeSource*> FWakeSources;
  std::vector<ISdlWindow*> FWindows;
  ISdlWindow* FMain = nullptr;
  std::vector<TSdlMessageBox*> FModalStack;
  bool FCloseAfterModal = false;
};

}  // namespace tv
