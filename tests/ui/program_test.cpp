// The program entry: the single-instance guard, the title, the loop, the guard's release
// before the window goes, and exit code 0 on both paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/HeapFixedMemory.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "backends/headless/MemorySettings.h"
#include "backends/headless/TestGuard.h"
#include "backends/headless/TestShell.h"
#include "backends/headless/TestWaveDevice.h"
#include "ui/EmbeddedResources.h"
#include "ui/Program.h"

namespace tv {
namespace {

using ::testing::ElementsAre;

// Closes the main window from inside the message loop, as a user would, after noting
// what the running program looked like.
struct TCloser : IMessageTarget {
  THeadlessHost** host = nullptr;
  std::string title;
  bool visible = false;
  bool guardHeldWhileRunning = false;
  TTestGuardTable* table = nullptr;
  void Dispatch(TMessage&) override {
    title = (*host)->Title;
    visible = (*host)->Visible();
    guardHeldWhileRunning = table->Held;
    ASSERT_NE(w_Main, nullptr);
    w_Main->Close();
  }
};

class Program : public ::testing::Test {
 protected:
  THeadlessLoop loop;
  THeadlessFont font;
  TTestWaveDevice wave{loop};
  THeapFixedMemory memory;
  TMemorySettings settings;
  TTestShell shell;
  TTestGuardTable table;
  TTestGuard guard{table};
  THeadlessHost* host = nullptr;
  int hostsMade = 0;
  TCloser closer;

  TProgramServices Services() {
    RegisterEmbeddedResources();
    TProgramServices s;
    s.Guard = &guard;
    s.Loop = &loop;
    s.Fonts = &font;
    s.CreateHost = [this](TForm& f) {
      ++hostsMade;
      auto h = std::make_unique<THeadlessHost>(f);
      host = h.get();
      loop.Post(&closer, TMessage{});
      return h;
    };
    s.Main.Wave = &wave;
    s.Main.Memory = &memory;
    s.Main.OpenSettings = [this] { return std::make_unique<TMemorySettingsStore>(settings); };
    s.Main.Shell = &shell;
    closer.host = &host;
    closer.table = &table;
    return s;
  }
};

TEST_F(Program, RunsTheWindowUntilClosedThenReleasesTheGuard) {
  TProgramServices s = Services();
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(hostsMade, 1);
  EXPECT_EQ(closer.title, kApplicationTitle);
  EXPECT_TRUE(closer.visible);
  EXPECT_TRUE(closer.guardHeldWhileRunning);
  EXPECT_THAT(table.Log, ElementsAre("check", "release"));
  EXPECT_FALSE(table.Held);
  EXPECT_EQ(settings.LogOf("write").size(), 16u);   // the defaults at start, all eight at close
  EXPECT_FALSE(wave.CaptureOpen());
  EXPECT_EQ(wave.PreparedHeaders(), 0u);
  EXPECT_EQ(w_Main, nullptr);
}

TEST_F(Program, WindowThePlatformCannotMakeEndsTheProgramWithoutOpeningTheDevices) {
  TProgramServices s = Services();
  s.CreateHost = [this](TForm&) -> std::unique_ptr<IWindowHost> {
    ++hostsMade;
    return nullptr;
  };
  EXPECT_EQ(RunProgram(s), 1);
  EXPECT_EQ(hostsMade, 1);
  for (const auto& c : wave.Calls()) EXPECT_TRUE(c.Flags & WAVE_FORMAT_QUERY) << c.Name;   // probes only
  EXPECT_EQ(settings.LogOf("write").size(), 16u);   // still read and written
  EXPECT_THAT(table.Log, ElementsAre("check", "release"));
  EXPECT_EQ(w_Main, nullptr);
}

TEST_F(Program, SecondStartEndsAtOnceTouchingNothing) {
  table.Held = true;   // a copy is running
  TProgramServices s = Services();
  EXPECT_EQ(RunProgram(s), 0);
  EXPECT_EQ(hostsMade, 0);
  EXPECT_TRUE(settings.Log.empty());
  EXPECT_TRUE(wave.Calls().empty());
  EXPECT_TRUE(loop.Messages().empty());
  EXPECT_THAT(table.Log, ElementsAre("check"));
  EXPECT_TRUE(table.Held);   // the running copy keeps its guard
}

}  // namespace
}  // namespace tv
