/*
 * Exercises the headless loop and the headless font without a screen or real waiting. Each test
 * builds its own loop, so no clock, queue or timer carries over from one to the next. Time moves
 * when a test calls AdvanceTime, which fires the timers that fall due on the way, while posted
 * messages wait in a queue until the loop processes them. The font test checks measured sizes and
 * single coverage values of rendered glyphs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessLoop.h"

namespace tv {
namespace {

struct TRecorder : IMessageTarget {
  std::vector<uint32_t> Got;
  std::function<void(TMessage&)> OnMessage;
  void Dispatch(TMessage& m) override {
    // Recorded before the hook runs, so a message stands ahead of whatever its own hook causes to
    // be dispatched.
    Got.push_back(m.Msg);
    if (OnMessage) OnMessage(m);
  }
};

TEST(HeadlessLoopTest, TimersFireInTimeOrderOnTheVirtualClock) {
  THeadlessLoop loop;
  std::vector<std::string> fired;
  // Started first on purpose: at 600 both timers are due, and the start order decides which fires
  // first.
  const TTimerId slow = loop.StartTimer(300, [&] { fired.push_back("300@" + std::to_string(loop.Now())); });
  loop.StartTimer(200, [&] { fired.push_back("200@" + std::to_string(loop.Now())); });
  loop.AdvanceTime(599);
  EXPECT_EQ(fired, (std::vector<std::string>{"200@200", "300@300", "200@400"}));
  fired.clear();
  loop.AdvanceTime(1);   // both due at 600: the older timer first
  EXPECT_EQ(fired, (std::vector<std::string>{"300@600", "200@600"}));
  EXPECT_EQ(loop.Now(), 600u);
  loop.StopTimer(slow);
  fired.clear();
  // Runs from 600 to 1000 with the end included, so the 200 ms timer fires at 800 and 1000. The
  // stopped timer would have been due at 900.
  loop.AdvanceTime(400);
  EXPECT_EQ(fired, (std::vector<std::string>{"200@800", "200@1000"}));
}

TEST(HeadlessLoopTest, TimerStoppedOrStartedInsideACallback) {
  THeadlessLoop loop;
  int a = 0, b = 0;
  TTimerId ida = 0;
  // The callback reads `ida` by reference. It is assigned by the time the callback runs, since
  // timers fire only once the clock is advanced.
  ida = loop.StartTimer(100, [&] {
    ++a;
    loop.StopTimer(ida);
    // The new timer counts from the virtual time of this callback, 100, and not from the 300 that
    // AdvanceTime is heading for; otherwise `b` would stay 0.
    loop.StartTimer(50, [&] { ++b; });
  });
  loop.AdvanceTime(300);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);   // at 150, 200, 250, 300
  EXPECT_FALSE(loop.TimerActive(ida));
}

TEST(HeadlessLoopTest, PostedMessagesInOrderAlsoFromOtherThreadsAndWhilePosting) {
  THeadlessLoop loop;
  TRecorder r;
  r.OnMessage = [&](TMessage& m) {
    if (m.Msg == 1) loop.Post(&r, TMessage{99, 0, 0, 0});   // posted while dispatching
  };
  std::thread t([&] {
    for (uint32_t i = 1; i <= 50; ++i) loop.Post(&r, TMessage{i, 0, 0, 0});
  });
  t.join();
  EXPECT_EQ(loop.PendingMessages(), 50u);
  loop.ProcessMessages();
  // Fifty from the thread plus the 99 posted by the hook. One ProcessMessages call also drains
  // what is posted while it runs, behind what was already queued.
  ASSERT_EQ(r.Got.size(), 51u);
  for (uint32_t i = 1; i <= 50; ++i) EXPECT_EQ(r.Got[i - 1], i);
  EXPECT_EQ(r.Got.back(), 99u);
  EXPECT_EQ(loop.PendingMessages(), 0u);
}

TEST(HeadlessLoopTest, DiscardDropsOnlyTheMessagesOfOneTarget) {
  THeadlessLoop loop;
  TRecorder gone, stays;
  loop.Post(&gone, TMessage{1, 0, 0, 0});
  loop.Post(&stays, TMessage{2, 0, 0, 0});
  loop.Post(&gone, TMessage{3, 0, 0, 0});
  loop.Discard(&gone);
  loop.ProcessMessages();
  EXPECT_TRUE(gone.Got.empty());
  EXPECT_EQ(stays.Got, (std::vector<uint32_t>{2}));
}

TEST(HeadlessLoopTest, RunEndsWhenTerminatedOrIdle) {
  THeadlessLoop loop;
  TRecorder r;
  r.OnMessage = [&](TMessage& m) {
    // Ends Run after the current message; 3 and 4 stay queued and are delivered by the second Run,
    // once the flag is reset.
    if (m.Msg == 2) loop.Terminate();
  };
  for (uint32_t i = 1; i <= 4; ++i) loop.Post(&r, TMessage{i, 0, 0, 0});
  loop.Run();
  EXPECT_EQ(r.Got, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(loop.Terminated());
  loop.ResetTerminated();
  loop.StartTimer(10, [] {});
  loop.Run();   // idle: returns although a timer is running
  EXPECT_EQ(r.Got.size(), 4u);
}

TEST(HeadlessLoopTest, ShowMessageRecordsAndRunsTheHookInsideTheBox) {
  THeadlessLoop loop;
  TRecorder r;
  int ticks = 0;
  loop.StartTimer(100, [&] { ++ticks; });
  loop.OnShowMessage = [&](std::string_view text) {
    EXPECT_TRUE(loop.InMessageBox());
    // The text check stops the recursion, because the inner box runs this same hook.
    if (text == "outer") loop.ShowMessage("inner");   // boxes can nest
    loop.Post(&r, TMessage{7, 0, 0, 0});
    loop.AdvanceTime(100);
  };
  loop.ShowMessage("outer");
  EXPECT_FALSE(loop.InMessageBox());
  EXPECT_EQ(loop.Messages(), (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(r.Got, (std::vector<uint32_t>{7, 7}));
  // The inner hook advances the clock to 100 and the outer one then to 200, so the 100 ms timer
  // fires once in each.
  EXPECT_EQ(ticks, 2);
}

TEST(HeadlessFontTest, FixedAdvanceLineHeightAndUnderline) {
  THeadlessFont font;
  const TFontSpec plain;
  EXPECT_EQ(font.TextWidth(plain, "Sound delay : 45 ms"), 19 * 6);
  EXPECT_EQ(font.TextWidth(plain, "\xC3\xA9t\xC3\xA9"), 18);   // three characters in UTF-8
  EXPECT_EQ(font.TextHeight(plain), 13);
  const TGlyphRun run = font.Render(plain, "I");
  ASSERT_EQ(run.Width, 6);
  ASSERT_EQ(run.Height, 13);
  // "I": a vertical bar in the third column from row 2 to row 8, serifs at both ends.
  for (int y = 2; y <= 8; ++y) EXPECT_EQ(run.Coverage[size_t(y) * 6 + 2], 255) << y;
  // Coverage is stored row by row, six values to a row, so the index is row x 6 + column.
  EXPECT_EQ(run.Coverage[size_t(0) * 6 + 2], 0);
  EXPECT_EQ(run.Coverage[size_t(5) * 6 + 0], 0);
  EXPECT_EQ(run.Coverage[size_t(2) * 6 + 1], 255);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(run.Coverage[size_t(THeadlessFont::kUnderlineRow) * 6 + size_t(x)], 0);
  TFontSpec underlined;
  underlined.Underline = true;
  const TGlyphRun u = font.Render(underlined, "I");
  // The underline fills all six columns, leaving no gap between neighbouring characters.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(u.Coverage[size_t(THeadlessFont::kUnderlineRow) * 6 + size_t(x)], 255);
  // Deterministic.
  EXPECT_EQ(font.Render(plain, "Abc").Coverage, font.Render(plain, "Abc").Coverage);
}

}  // namespace
}  // namespace tv
