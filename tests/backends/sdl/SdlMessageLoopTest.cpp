// The SDL message loop on SDL's offscreen video driver: no display needed.
#include "backends/sdl/SdlMessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/sdl/SdlFontEngine.h"
#include "backends/sdl/SdlPixels.h"

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
#include <SDL_syswm.h>

namespace tv {
namespace {

// Records what it is sent and can run a hook on each message.
struct TRecorder : IMessageTarget {
  std::vector<TMessage> Got;
  std::function<void(const TMessage&)> OnMessage;
  void Dispatch(TMessage& msg) override {
    Got.push_back(msg);
    if (OnMessage) OnMessage(msg);
  }
};

// A registered window of the test: an offscreen SDL window that records what the loop
// tells it.
struct TTestWindow : ISdlWindow {
  SDL_Window* Window = SDL_CreateWindow("main", 0, 0, 100, 50, SDL_WINDOW_HIDDEN);
  std::vector<uint32_t> Events;   // SDL event types received
  std::vector<bool> Blocked;      // SetModalBlocked calls
  int CloseRequests = 0;
  std::function<void()> OnClose;
  std::function<void()> OnPresent;
  ~TTestWindow() { SDL_DestroyWindow(Window); }
  uint32_t SdlWindowId() const override { return SDL_GetWindowID(Window); }
  void HandleEvent(const SDL_Event& e) override { Events.push_back(e.type); }
  void RequestClose() override {
    ++CloseRequests;
    if (OnClose) OnClose();
  }
  void SetModalBlocked(bool blocked) override { Blocked.push_back(blocked); }
  int PresentDue(uint64_t) override {
    if (OnPresent) OnPresent();
    return -1;
  }
};

void PushKey(uint32_t windowId, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = windowId;
  e.key.keysym.sym = key;
  e.key.state = SDL_PRESSED;
  SDL_PushEvent(&e);
}

void PushClick(uint32_t windowId) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = windowId;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = 10;
  e.button.y = 10;
  SDL_PushEvent(&e);
}

// The window manager's close button, as it reaches the window.
// The X connection and window behind an SDL window; a null display when SDL cannot say.
struct TX11Ids {
  Display* display = nullptr;
  Window window = 0;
};
TX11Ids X11Ids(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(w, &info) != SDL_TRUE) return {};
  return {info.info.x11.display, info.info.x11.window};
}

void SendWindowManagerClose(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
}

class SdlMessageLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // TONVALE_TEST_VIDEODRIVER=x11 runs the same tests on a real X server.
    const char* driver = std::getenv("TONVALE_TEST_VIDEODRIVER");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver && *driver ? driver : "offscreen");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");   // as the program runs
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

  // Ends Run after `ms` should a test's own ending fail to come.
  TTimerId Watchdog(uint32_t ms) {
    return Loop.StartTimer(ms, [this] {
      TimedOut = true;
      Loop.Terminate();
    });
  }

  TSdlFontEngine Fonts;
  TSdlMessageLoop Loop{Fonts};
  bool TimedOut = false;
};

TEST_F(SdlMessageLoopTest, MessagesPostedFromOtherThreadsArriveInOrder) {
  constexpr int kPerThread = 2000;
  TRecorder target;
  std::atomic<int> seen{0};
  target.OnMessage = [&](const TMessage&) {
    if (++seen == 2 * kPerThread) Loop.Terminate();
  };
  auto producer = [&](uint32_t msg) {
    for (int i = 0; i < kPerThread; ++i)
      Loop.Post(&target, TMessage{msg, static_cast<uintptr_t>(i), -i, 0});
  };
  Watchdog(10000);
  std::thread a(producer, MM_WIM_DATA), b(producer, MM_WOM_DONE);
  Loop.Run();
  a.join();
  b.join();
  ASSERT_FALSE(TimedOut);
  ASSERT_EQ(target.Got.size(), 2u * kPerThread);
  // Each thread's messages in the order it posted them, with their parameters intact.
  uintptr_t next[2] = {0, 0};
  for (const TMessage& m : target.Got) {
    const int which = m.Msg == MM_WIM_DATA ? 0 : 1;
    EXPECT_EQ(m.WParam, next[which]);
    EXPECT_EQ(m.LParam, -static_cast<intptr_t>(next[which]));
    ++next[which];
  }
}

// With a window on X11 the loop sleeps on the display connection and an eventfd, so posts
// and timers from other threads must wake it without SDL's own wake-up.
TEST_F(SdlMessageLoopTest, OnX11PostsAndTimersWakeTheSleepingLoopDirectly) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  TTestWindow window;
  Loop.AddWindow(&window);
  EXPECT_TRUE(Loop.WakesDirectly());
  constexpr int kPosts = 200;
  TRecorder target;
  int ticks = 0;
  const TTimerId tick = Loop.StartTimer(5, [&] { ++ticks; });
  target.OnMessage = [&](const TMessage&) {
    if (static_cast<int>(target.Got.size()) == kPosts) Loop.Terminate();
  };
  Watchdog(10000);
  // Posts come one at a time with pauses, so the loop is asleep when most of them come.
  std::thread producer([&] {
    for (int i = 0; i < kPosts; ++i) {
      Loop.Post(&target, TMessage{MM_WIM_DATA, static_cast<uintptr_t>(i), 0, 0});
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  Loop.Run();
  producer.join();
  Loop.StopTimer(tick);
  Loop.RemoveWindow(&window);
  ASSERT_FALSE(TimedOut);
  ASSERT_EQ(target.Got.size(), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(target.Got[i].WParam, static_cast<uintptr_t>(i));
  EXPECT_GE(ticks, 5);   // the run takes over 100 ms: a 5 ms timer fires many times
}

// A real-time thread wakes the sleeping loop through a wake source: its drain runs on the
// UI thread, signals while one is pending fold into one drain, and what the drain posts is
// dispatched in order before the loop sleeps again.
TEST_F(SdlMessageLoopTest, OnX11WakeSourcesDrainOnTheUiThread) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  EXPECT_EQ(Loop.AddWakeSource([] {}), nullptr);   // not before a window: no direct wake-up
  TTestWindow window;
  Loop.AddWindow(&window);
  constexpr int kItems = 300;
  std::atomic<int> made{0};
  int taken = 0, drains = 0;
  bool onUiThread = true;
  const auto ui = std::this_thread::get_id();
  TRecorder target;
  target.OnMessage = [&](const TMessage&) {
    if (static_cast<int>(target.Got.size()) == kItems) Loop.Terminate();
  };
  auto source = Loop.AddWakeSource([&] {
    ++drains;
    onUiThread = onUiThread && std::this_thread::get_id() == ui;
    for (const int n = made.load(); taken < n; ++taken)
      Loop.Post(&target, TMessage{MM_WIM_DATA, static_cast<uintptr_t>(taken), 0, 0});
  });
  ASSERT_NE(source, nullptr);
  Watchdog(10000);
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      made.store(i + 1);
      source->Signal();
      if (i % 3 == 0) source->Signal();   // a second signal before the drain
      if (i % 50 < 40) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  Loop.Run();
  producer.join();
  source.reset();
  Loop.RemoveWindow(&window);
  ASSERT_FALSE(TimedOut);
  EXPECT_TRUE(onUiThread);
  ASSERT_EQ(target.Got.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(target.Got[i].WParam, static_cast<uintptr_t>(i));
  EXPECT_LT(drains, kItems + kItems / 3);   // folded: never one drain per signal
}

// A sound buffer that fills while the loop handles a round is answered before the next
// round draws and presents, which can take longer than the buffer's block may wait.
TEST_F(SdlMessageLoopTest, OnX11AWakeSourceDrainsBeforeTheNextPresent) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  TTestWindow window;
  Loop.AddWindow(&window);
  std::vector<std::string> order;
  window.OnPresent = [&] { order.push_back("present"); };
  auto source = Loop.AddWakeSource([&] {
    order.push_back("drain");
    Loop.Terminate();
  });
  ASSERT_NE(source, nullptr);
  TRecorder target;
  target.OnMessage = [&](const TMessage&) {
    order.push_back("message");
    source->Signal();
  };
  Loop.Post(&target, TMessage{MM_WIM_DATA, 0, 0, 0});
  Watchdog(5000);
  Loop.Run();
  source.reset();
  Loop.RemoveWindow(&window);
  ASSERT_FALSE(TimedOut);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"present", "message", "drain"}));
}

// What a wake source's drain posts is dispatched behind what other threads posted before
// it, also when a handler waits in a nested ProcessMessages (as the engine's stop does)
// while the rest of its round is still to come; a notice made during a handler comes in
// a later round. None is lost, none comes twice. (X0, X1: posted by another thread; Nk:
// the k-th notice the drain posts.)
TEST_F(SdlMessageLoopTest, OnX11WakeSourceNoticesKeepTheOrderOfPostingAcrossNestedDrains) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  TTestWindow window;
  Loop.AddWindow(&window);
  constexpr uint32_t kNotice = MM_WIM_DATA, kOther = 1;
  int made = 0, taken = 0;
  TRecorder target;
  auto source = Loop.AddWakeSource([&] {
    for (; taken < made; ++taken)
      Loop.Post(&target, TMessage{kNotice, static_cast<uintptr_t>(taken), 0, 0});
  });
  ASSERT_NE(source, nullptr);
  const auto postFromAnotherThread = [&](uintptr_t n) {
    std::thread([&, n] { Loop.Post(&target, TMessage{kOther, n, 0, 0}); }).join();
  };
  target.OnMessage = [&](const TMessage& m) {
    if (m.Msg != kNotice) return;
    if (m.WParam == 0) {
      postFromAnotherThread(1);
      ++made;
      source->Signal();
      Loop.ProcessMessages();
    } else if (m.WParam == 2) {
      ++made;
      source->Signal();
    } else if (m.WParam == 3) {
      Loop.Terminate();
    }
  };
  postFromAnotherThread(0);
  made = 2;
  source->Signal();
  Watchdog(5000);
  Loop.Run();
  source.reset();
  Loop.RemoveWindow(&window);
  ASSERT_FALSE(TimedOut);
  std::vector<std::string> got;
  for (const TMessage& m : target.Got) {
    got.emplace_back(1, m.Msg == kNotice ? 'N' : 'X');
    got.back() += std::to_string(m.WParam);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"X0", "N0", "N1", "X1", "N2", "N3"}));
}

// A round with nothing from the display may leave out the pump before the next sleep,
// but not after an X call: a round trip made while handling the round (here by a posted
// message's handler, just after a pump) reads what the server sent into Xlib, where the
// poll on the connection cannot see it. The window manager's close read that way must
// still be handled at once.
TEST_F(SdlMessageLoopTest, OnX11AnEventReadByAnXCallDuringARoundIsHandledBeforeTheSleep) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  TTestWindow window;
  Loop.AddWindow(&window, true);
  const TX11Ids ids = X11Ids(window.Window);
  ASSERT_NE(ids.display, nullptr);
  Display* display = ids.display;
  const Window xwindow = ids.window;
  window.OnClose = [&] { Loop.Terminate(); };
  TRecorder target;
  target.OnMessage = [&](const TMessage&) {
    SendWindowManagerClose(display, xwindow);
    XSync(display, False);   // the event comes back ahead of the reply and is read with it
  };
  Loop.Post(&target, TMessage{MM_WIM_DATA, 0, 0, 0});
  Watchdog(5000);
  Loop.Run();
  Loop.RemoveWindow(&window);
  ASSERT_FALSE(TimedOut);
  EXPECT_EQ(target.Got.size(), 1u);
  EXPECT_EQ(window.CloseRequests, 1);
}

// A present straight to X11 waits for no reply, so it alone is no reason to pump; but its
// flush may read what the server sent meanwhile. A close that came in just before the
// present must be handled at once, not when something else next wakes the thread.
TEST_F(SdlMessageLoopTest, OnX11AnEventReadWithADirectPresentIsHandledBeforeTheSleep) {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on X11";
  TTestWindow window;
  Loop.AddWindow(&window, true);
  const TX11Ids ids = X11Ids(window.Window);
  ASSERT_NE(ids.display, nullptr);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window xwindow = ids.window;
  window.OnClose = [&] { Loop.Terminate(); };
  TPixelPresenter presenter(&Loop.Waiter());
  const std::vector<TPixel> pixels(100 * 50, PixelRGB(1, 2, 3));
  int presents = 0;
  TRecorder target;
  window.OnPresent = [&] {
    if (++presents == 2) {
      SendWindowManagerClose(other, xwindow);
      XSync(other, False);   // the server has sent it to us: it waits on our connection
    }
    if (presents <= 2) presenter.Present(window.Window, pixels.data(), 100, 50, {Rect(0, 0, 100, 50)});
    // The first present makes its images with a round trip; a second round presents again.
    if (presents == 1) Loop.Post(&target, TMessage{MM_WIM_DATA, 0, 0, 0});
  };
  Watchdog(3000);
  Loop.Run();
  EXPECT_TRUE(presenter.Direct());
  presenter.Release();
  Loop.RemoveWindow(&window);
  XCloseDisplay(other);
  ASSERT_FALSE(TimedOut);
  EXPECT_EQ(window.CloseRequests, 1);
}

TEST_F(SdlMessageLoopTest, ProcessMessagesDispatchesWhatIsPendingAndReturns) {
  TRecorder target;
  int reposted = 0;
  // A handler that posts again must not keep ProcessMessages from returning.
  target.OnMessage = [&](const TMessage& m) {
    if (m.Msg == 2) {
      ++reposted;
      Loop.Post(&target, TMessage{2, 0, 0, 0});
    }
  };
  for (uint32_t i = 0; i < 5; ++i) Loop.Post(&target, TMessage{1, i, 0, 0});
  Loop.Post(&target, TMessage{2, 0, 0, 0});
  Loop.ProcessMessages();
  ASSERT_GE(target.Got.size(), 6u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(target.Got[i].WParam, i);
  EXPECT_LE(reposted, 2);
}

// A handler that waits in a nested ProcessMessages (the engine's stop does) while its own
// round still holds messages: the nested drain dispatches those first, then what was
// posted since, from this thread or another, so every message comes once, in the order of
// posting.
TEST_F(SdlMessageLoopTest, ANestedDrainKeepsTheOrderOfPosting) {
  TRecorder target;
  target.OnMessage = [&](const TMessage& m) {
    if (m.WParam != 1) return;
    Loop.Post(&target, TMessage{1, 5, 0, 0});
    std::thread([&] { Loop.Post(&target, TMessage{1, 6, 0, 0}); }).join();
    Loop.Post(&target, TMessage{1, 7, 0, 0});
    Loop.ProcessMessages();
  };
  for (uintptr_t i = 0; i < 5; ++i) Loop.Post(&target, TMessage{1, i, 0, 0});
  Loop.ProcessMessages();
  Loop.ProcessMessages();
  std::vector<uintptr_t> got;
  for (const TMessage& m : target.Got) got.push_back(m.WParam);
  EXPECT_EQ(got, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SdlMessageLoopTest, ProcessMessagesStillDispatchesAfterTerminate) {
  // A close that drains the sound devices waits for their notices this way, and the
  // close may come after the loop was told to end.
  TRecorder target;
  Loop.Terminate();
  std::thread late([&] { Loop.Post(&target, TMessage{MM_WOM_DONE, 7, 0, 0}); });
  late.join();
  Loop.ProcessMessages();
  ASSERT_EQ(target.Got.size(), 1u);
  EXPECT_EQ(target.Got[0].WParam, 7u);
}

TEST_F(SdlMessageLoopTest, TimersFireUntilStoppedAndMayStopThemselves) {
  int fast = 0, once = 0, stopped = 0;
  TTimerId fastId = 0, onceId = 0;
  const TTimerId neverId = Loop.StartTimer(5, [&] { ++stopped; });
  Loop.StopTimer(neverId);
  onceId = Loop.StartTimer(5, [&] {
    ++once;
    Loop.StopTimer(onceId);
  });
  fastId = Loop.StartTimer(10, [&] {
    if (++fast == 5) {
      Loop.StopTimer(fastId);
      Loop.Terminate();
    }
  });
  EXPECT_NE(fastId, onceId);
  Watchdog(5000);
  Loop.Run();
  ASSERT_FALSE(TimedOut);
  EXPECT_EQ(fast, 5);
  // Nothing fires after its stop, even what was already on its way.
  const uint64_t until = SDL_GetTicks64() + 60;
  while (SDL_GetTicks64() < until) {
    Loop.ProcessMessages();
    SDL_Delay(5);
  }
  EXPECT_EQ(fast, 5);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(stopped, 0);
}

TEST_F(SdlMessageLoopTest, ABusyThreadGetsOneTimerEventNotABacklog) {
  int fired = 0;
  const TTimerId id = Loop.StartTimer(1, [&] { ++fired; });
  SDL_Delay(100);   // about 100 periods while the UI thread is busy
  Loop.ProcessMessages();
  EXPECT_EQ(fired, 1);
  Loop.StopTimer(id);
}

TEST_F(SdlMessageLoopTest, ShowMessageKeepsDispatchingUntilDismissed) {
  TTestWindow main;
  Loop.AddWindow(&main, true);
  TRecorder target;
  int dispatchedWhileOpen = 0, timerTicks = 0;
  bool inBox = false;
  const TTimerId tick = Loop.StartTimer(5, [&] { timerTicks += inBox; });
  target.OnMessage = [&](const TMessage& m) {
    if (!inBox) return;
    ++dispatchedWhileOpen;
    if (m.WParam == 0) {
      // The main window's input is dropped while the box is open; its keys go to the box.
      PushClick(main.SdlWindowId());
    }
    if (m.WParam == 99) {
      if (timerTicks < 3)
        Loop.Post(&target, TMessage{1, 99, 0, 0});   // wait for a few timer ticks
      else
        PushKey(main.SdlWindowId(), SDLK_RETURN);
    }
  };
  std::thread producer([&] {
    for (uintptr_t i = 0; i < 100; ++i) {
      Loop.Post(&target, TMessage{1, i, 0, 0});
      if (i % 10 == 0) SDL_Delay(2);
    }
  });
  inBox = true;
  Watchdog(5000);
  Loop.ShowMessage("Microphone is not found.");
  inBox = false;
  producer.join();
  Loop.StopTimer(tick);
  ASSERT_FALSE(TimedOut);
  EXPECT_GE(dispatchedWhileOpen, 100);
  EXPECT_GE(timerTicks, 3);
  EXPECT_EQ(main.Blocked, (std::vector<bool>{true, false}));
  EXPECT_TRUE(main.Events.empty()) << "the click reached the blocked main window";
  // Input reaches the main window again once the box is gone.
  PushClick(main.SdlWindowId());
  Loop.ProcessMessages();
  EXPECT_EQ(main.Events, (std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN}));
  Loop.RemoveWindow(&main);
}

TEST_F(SdlMessageLoopTest, ACloseRequestDuringABoxRunsAfterIt) {
  TTestWindow main;
  Loop.AddWindow(&main, true);
  int closesInsideBox = 0;
  bool inBox = false;
  main.OnClose = [&] {
    closesInsideBox += inBox;
    Loop.Terminate();
  };
  const TTimerId quit = Loop.StartTimer(20, [&] {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  });
  Watchdog(5000);
  inBox = true;
  Loop.ShowMessage("Cannot open the output device.");
  inBox = false;
  Loop.StopTimer(quit);
  EXPECT_EQ(main.CloseRequests, 0);
  Loop.Run();
  ASSERT_FALSE(TimedOut);
  EXPECT_EQ(main.CloseRequests, 1);
  EXPECT_EQ(closesInsideBox, 0);
  Loop.RemoveWindow(&main);
}

TEST_F(SdlMessageLoopTest, WindowManagerCloseReachesTheMainWindow) {
  TTestWindow main, other;
  Loop.AddWindow(&main, true);
  Loop.AddWindow(&other);
  main.OnClose = [&] { Loop.Terminate(); };
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = other.SdlWindowId();
  SDL_PushEvent(&e);
  e.window.windowID = main.SdlWindowId();
  SDL_PushEvent(&e);
  Watchdog(5000);
  Loop.Run();
  ASSERT_FALSE(TimedOut);
  EXPECT_EQ(main.CloseRequests, 1);
  EXPECT_EQ(other.CloseRequests, 1);
  Loop.RemoveWindow(&main);
  Loop.RemoveWindow(&other);
}

}  // namespace
}  // namespace tv
