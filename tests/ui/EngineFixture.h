#pragma once
// The real main window on the headless backend, wired to the scriptable test wave device,
// for the engine's tests: fixed memory and heap that a test can make run dry, and helpers
// that read the device's call log.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "audio/HeapFixedMemory.h"
#include "backends/headless/HeadlessDriver.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "backends/headless/MemorySettings.h"
#include "backends/headless/TestShell.h"
#include "backends/headless/TestWaveDevice.h"
#include "controls/PTrackBar.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"
#include "ui/EmbeddedResources.h"
#include "ui/EngineTexts.h"
#include "ui/Settings.h"
#include "ui/u_Main.h"

namespace tv::testing {

// Heap fixed memory that refuses every allocation once `FailFrom` allocations have been made.
class TDryFixedMemory final : public IFixedMemory {
 public:
  long FailFrom = -1;   // < 0: never
  long Allocations = 0;
  THeapFixedMemory Heap;
  HGLOBAL GlobalAlloc(size_t bytes) override {
    if (FailFrom >= 0 && Allocations >= FailFrom) return 0;
    ++Allocations;
    return Heap.GlobalAlloc(bytes);
  }
  void* GlobalLock(HGLOBAL h) override { return Heap.GlobalLock(h); }
  bool GlobalUnlock(HGLOBAL h) override { return Heap.GlobalUnlock(h); }
  HGLOBAL GlobalFree(HGLOBAL h) override { return Heap.GlobalFree(h); }
};

// The engine's heap, refusing every allocation once `FailFrom` allocations have been made.
class TDryHeap final : public IEngineHeap {
 public:
  long FailFrom = -1;
  long Allocations = 0;
  long Live = 0;
  void* Alloc(size_t bytes) noexcept override {
    if (FailFrom >= 0 && Allocations >= FailFrom) return nullptr;
    ++Allocations;
    ++Live;
    return ::operator new(bytes, std::nothrow);
  }
  void Free(void* p) noexcept override {
    if (p) --Live;
    ::operator delete(p);
  }
};

class EngineFixture : public ::testing::Test {
 protected:
  THeadlessLoop loop;
  THeadlessFont font;
  TTestWaveDevice wave{loop};
  TDryFixedMemory memory;
  TDryHeap heap;   // put in place of the engine's heap by the tests that need it
  TMemorySettings settings;
  TTestShell shell;
  std::unique_ptr<TApplication> app;
  Tw_Main* form = nullptr;
  std::unique_ptr<THeadlessDriver> driver;
  const std::string key{kSettingsKey};
  // False where a test made an unprepare fail: the engine frees such a header anyway.
  bool expectAllUnprepared = true;

  void StoreValue(const char* name, int32_t value) { settings.Keys[key][name] = {true, value}; }

  // Builds the window as the program entry does; FormCreate ends by starting the engine.
  void Create() {
    RegisterEmbeddedResources();
    app = std::make_unique<TApplication>(loop, font);
    app->SetHostFactory([](TForm& f) { return std::make_unique<THeadlessHost>(f); });
    TMainServices s;
    s.Wave = &wave;
    s.Memory = &memory;
    s.OpenSettings = [this]() -> std::unique_ptr<ISettingsStore> {
      return std::make_unique<TMemorySettingsStore>(settings);
    };
    s.Shell = &shell;
    form = app->CreateForm<Tw_Main>(std::move(s));
    driver = std::make_unique<THeadlessDriver>(*form, loop);
  }
  void CreateAndShow() {
    Create();
    form->Show();
  }

  // One captured block comes back and is handled.
  void DeliverBlock(int16_t value = 0) {
    ASSERT_TRUE(wave.CaptureConstant(value));
    loop.ProcessMessages();
  }

  // Opens with a window callback (the probes left out).
  size_t Opens(std::string_view name) const {
    size_t n = 0;
    for (const auto& c : wave.Calls())
      if (c.Name == name && !(c.Flags & WAVE_FORMAT_QUERY)) ++n;
    return n;
  }
  std::vector<std::string> Shown() const { return loop.Messages(); }
  size_t ShownCount(std::string_view text) const {
    size_t n = 0;
    for (const auto& m : loop.Messages()) n += (m == text);
    return n;
  }

  // Nothing of the engine is left: devices closed, every block freed, handles and trace nil.
  void ExpectEngineReleased() {
    EXPECT_FALSE(form->EngineOpen());
    EXPECT_TRUE(form->Stoped());
    EXPECT_EQ(form->HwaveIn, nullptr);
    EXPECT_EQ(form->HWaveOut, nullptr);
    EXPECT_EQ(form->PA, nullptr);
    EXPECT_EQ(form->FInCount, 0);
    EXPECT_EQ(form->FOutCount, 0);
    EXPECT_FALSE(wave.CaptureOpen());
    EXPECT_FALSE(wave.PlaybackOpen());
    if (expectAllUnprepared) {
      EXPECT_EQ(wave.PreparedHeaders(), 0u);
    }
    EXPECT_EQ(memory.Heap.LiveBlocks(), 0u);
  }

  void TearDown() override {
    loop.OnShowMessage = nullptr;
    if (app && form && !app->Terminated()) form->Close();
    if (form) ExpectEngineReleased();
    driver.reset();
    app.reset();
    form = nullptr;
  }
};

}  // namespace tv::testing
