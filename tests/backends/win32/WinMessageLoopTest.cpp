/*
 * Drives a real TWinMessageLoop with recording targets and checks that messages arrive in order on
 * the pumping thread, that a nested drain dispatches none twice, that timers tick until stopped,
 * and that Terminate ends Run. Post only queues; Dispatch runs inside ProcessMessages or Run. The
 * tests therefore post first, then pump, then read what was recorded.
 */
#include "backends/win32/WinMessageLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

// Stores the message and the dispatching thread's id before calling OnDispatch, so a handler that
// pumps the loop again finds its own message recorded first.
struct TRecorder : IMessageTarget {
  std::vector<TMessage> Got;
  std::vector<DWORD> Threads;
  std::function<void(TMessage&)> OnDispatch;
  void Dispatch(TMessage& msg) override {
    Got.push_back(msg);
    Threads.push_back(::GetCurrentThreadId());
    if (OnDispatch) OnDispatch(msg);
  }
};

TEST(WinMessageLoop, PostsFromAnyThreadArriveInOrderOnTheUiThread) {
  TWinMessageLoop loop;
  TRecorder target;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      loop.Post(&target, TMessage{0x3C0, uintptr_t(i), intptr_t(-i), 0});
  });
  // Joining first makes the main thread's message the 201st, so its place at the back is certain.
  worker.join();
  loop.Post(&target, TMessage{0x3BD, 7, 8, 0});
  EXPECT_TRUE(target.Got.empty()) << "nothing is dispatched inside Post";
  loop.ProcessMessages();
  ASSERT_EQ(target.Got.size(), 201u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(target.Got[size_t(i)].Msg, 0x3C0u);
    EXPECT_EQ(target.Got[size_t(i)].WParam, uintptr_t(i));
    EXPECT_EQ(target.Got[size_t(i)].LParam, intptr_t(-i));
  }
  EXPECT_EQ(target.Got.back().Msg, 0x3BDu);
  for (DWORD t : target.Threads) EXPECT_EQ(t, ::GetCurrentThreadId());
}

TEST(WinMessageLoop, NestedProcessMessagesDispatchesWhatIsPendingOnce) {
  TWinMessageLoop loop;
  TRecorder target;
  // The first message drains the rest from inside its handler, as the engine's stop does.
  target.OnDispatch = [&](TMessage& m) {
    // Message 0 is recorded, then its handler drains 1 to 4, and the outer call finds nothing
    // left.
    if (m.WParam == 0) loop.ProcessMessages();
  };
  for (uintptr_t i = 0; i < 5; ++i) loop.Post(&target, TMessage{1, i, 0, 0});
  loop.ProcessMessages();
  ASSERT_EQ(target.Got.size(), 5u);
  for (uintptr_t i = 0; i < 5; ++i) EXPECT_EQ(target.Got[i].WParam, i);
}

TEST(WinMessageLoop, RunEndsAfterTerminateAndTimersTickUntilStopped) {
  TWinMessageLoop loop;
  int ticks = 0;
  // Declared ahead of the call because the callback captures it by reference; it holds the real id
  // once Run delivers a tick.
  TTimerId id = 0;
  id = loop.StartTimer(10, [&] {
    if (++ticks == 3) {
      loop.StopTimer(id);   // a handler may stop its own timer
      loop.Terminate();
    }
  });
  ASSERT_NE(id, 0u);
  loop.Run();
  EXPECT_TRUE(loop.Terminated());
  EXPECT_EQ(ticks, 3);
  // Stopped: no further ticks however long we keep dispatching.
  ::Sleep(60);
  loop.ProcessMessages();
  EXPECT_EQ(ticks, 3);
}

TEST(WinMessageLoop, TerminatePostedFromAnotherThreadWakesRun) {
  TWinMessageLoop loop;
  struct TStopper : IMessageTarget {
    TWinMessageLoop* Loop;
    void Dispatch(TMessage&) override { Loop->Terminate(); }
  } stopper;
  stopper.Loop = &loop;
  std::thread worker([&] {
    ::Sleep(20);
    loop.Post(&stopper, TMessage{});
  });
  loop.Run();
  worker.join();
  EXPECT_TRUE(loop.Terminated());
}

}  // namespace
}  // namespace tv::win
