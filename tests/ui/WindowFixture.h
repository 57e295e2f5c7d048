#pragma once
// The whole main window on the headless backend: the real Tw_Main with its controls,
// painting into an off-screen framebuffer, the test wave device, the in-memory settings
// store, the test shell, and a driver for the pointer, keys and the clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/HeapFixedMemory.h"
#include "backends/headless/HeadlessDriver.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "backends/headless/MemorySettings.h"
#include "backends/headless/TestShell.h"
#include "backends/headless/TestWaveDevice.h"
#include "toolkit/Forms.h"
#include "ui/EmbeddedResources.h"
#include "ui/Settings.h"
#include "ui/u_Main.h"

namespace tv::testing {

class WindowFixture : public ::testing::Test {
 public:
  THeadlessLoop loop;
  THeadlessFont font;
  TTestWaveDevice wave{loop};
  THeapFixedMemory memory;
  TMemorySettings settings;
  TTestShell shell;
  std::unique_ptr<TApplication> app;
  Tw_Main* form = nullptr;
  THeadlessHost* host = nullptr;
  std::unique_ptr<THeadlessDriver> driver;
  // How many wave-device calls had been made when each settings store was opened.
  std::vector<size_t> storeOpenedAtCall;

  const std::string key{kSettingsKey};

  void StoreValue(const char* name, int32_t value) { settings.Keys[key][name] = {true, value}; }

  // Builds the window as the program entry does (construct, attach a host, FormCreate).
  void Create() {
    RegisterEmbeddedResources();
    app = std::make_unique<TApplication>(loop, font);
    app->SetHostFactory([this](TForm& f) {
      auto h = std::make_unique<THeadlessHost>(f);
      host = h.get();
      return h;
    });
    TMainServices s;
    s.Wave = &wave;
    s.Memory = &memory;
    s.OpenSettings = [this]() -> std::unique_ptr<ISettingsStore> {
      storeOpenedAtCall.push_back(wave.Calls().size());
      return std::make_unique<TMemorySettingsStore>(settings);
    };
    s.Shell = &shell;
    form = app->CreateForm<Tw_Main>(std::move(s));
    driver = std::make_unique<THeadlessDriver>(*form, loop);
  }

  // Created and shown, as at the start of the message loop.
  void CreateAndShow() {
    Create();
    form->Show();
    driver->Compose();
  }

  // The first captured block comes back: the engine now delivers blocks.
  void DeliverBlock(int16_t value = 0) {
    ASSERT_TRUE(wave.CaptureConstant(value));
    loop.ProcessMessages();
  }

  void TearDown() override {
    // A window a test left open is closed the way the program ends, shown or not, so
    // the engine gives back its devices and memory.
    if (app && form && !loop.Terminated()) form->Close();
    driver.reset();
    app.reset();
  }
};

}  // namespace tv::testing
