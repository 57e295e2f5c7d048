/*
 * Raises each termination signal in the test process and waits for its close request to be
 * counted, then checks that removal restores SIGTERM's default action.
 */
#include "backends/sdl/SdlSignals.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tv {
namespace {

TEST(SdlSignals, TerminationSignalsBecomeCloseRequests) {
  std::atomic<int> requests{0};
  InstallCloseSignals([&] { ++requests; });
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int before = requests;
    ASSERT_EQ(raise(sig), 0);   // would end the test process without the handler
    // The request may arrive after raise() returns, so this polls for about a second.
    for (int i = 0; i < 200 && requests == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requests, before + 1) << "signal " << sig;
  }
  RemoveCloseSignals();
  struct sigaction now{};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EQ(requests, 3);
}

}  // namespace
}  // namespace tv
