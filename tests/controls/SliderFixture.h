#pragma once
// A form on the headless backend with sliders configured like the main window's, and a
// recorder of the slider's events in the order they arrive.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/headless/HeadlessDriver.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "controls/PTrackBar.h"
#include "toolkit/Forms.h"

namespace tv::test {

// Distinct colours, so that every pixel tells which step painted it.
constexpr TColor kBack = RGB(55, 62, 66);
constexpr TColor kShadow = RGB(72, 87, 81);
constexpr TColor kLight = RGB(200, 200, 200);
constexpr TColor kTrack = RGB(128, 128, 128);
constexpr TColor kSel = RGB(20, 180, 20);
constexpr TColor kPosHi = RGB(255, 128, 64);

class SliderTest : public ::testing::Test {
 protected:
  SliderTest() : app(loop, font), form(app), driver(form, loop) {
    form.SetClientSize(428, 186);
  }

  // Settings shared by the six sliders of the main window, with the test colours.
  TPTrackBar* NewSlider(int left, int top, int width, int height, TPTrackBarOrientation o) {
    auto* s = new TPTrackBar(&form);
    s->IncludeState(csLoading);
    s->SetBounds(left, top, width, height);
    s->SetOrientation(o);
    s->SetColor(kBack);
    s->SetShadowColor(kShadow);
    s->SetHighlightColor(kLight);
    s->SetTrackColor(kTrack);
    s->SetSelectionColor(kSel);
    s->SetPosHighlightColor(kPosHi);
    s->ExcludeState(csLoading);
    return s;
  }
  // 315 x 20, range 1 to 880, at 100.
  TPTrackBar* DelaySlider() {
    TPTrackBar* s = NewSlider(37, 44, 315, 20, toHorizontal);
    s->SetMin(1);
    s->SetMax(880);
    s->SetPosition(100);
    s->SetPageSize(44);
    s->SetThickness(6);
    s->SetPadding(6);
    s->SetSelEnd(1);
    s->SetSelStart(1);
    return s;
  }
  // 16 x 88, range 0 to 65535, at 16000.
  TPTrackBar* VolumeSlider() {
    TPTrackBar* s = NewSlider(12, 73, 16, 88, toVertical);
    s->SetMax(65535);
    s->SetPosition(16000);
    s->SetPageSize(6553);
    s->SetLineSize(655);
    s->SetThickness(5);
    s->SetPadding(4);
    return s;
  }
  // 16 x 88, range 0 to 80 (one pixel per unit), at 40.
  TPTrackBar* EqualizerSlider() {
    TPTrackBar* s = NewSlider(356, 73, 16, 88, toVertical);
    s->SetMax(80);
    s->SetPosition(40);
    s->SetThickness(5);
    s->SetPadding(4);
    return s;
  }

  THeadlessLoop loop;
  THeadlessFont font;
  TApplication app;
  TForm form;
  THeadlessDriver driver;
};

// Every event of one slider as a word, in the order raised.
struct EventLog {
  std::vector<std::string> Events;
  void Attach(TPTrackBar& s) {
    s.OnChange = [this](TObject*) { Events.push_back("Change"); };
    s.OnBeginChange = [this](TObject*) { Events.push_back("Begin"); };
    s.OnEndChange = [this](TObject*) { Events.push_back("End"); };
    s.OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { Events.push_back("MouseDown"); };
    s.OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { Events.push_back("MouseUp"); };
    s.OnKeyDown = [this](TObject*, uint16_t&, TShiftState) { Events.push_back("KeyDown"); };
    s.OnKeyUp = [this](TObject*, uint16_t&, TShiftState) { Events.push_back("KeyUp"); };
  }
  std::vector<std::string> Take() {
    std::vector<std::string> e;
    e.swap(Events);
    return e;
  }
};

using Ev = std::vector<std::string>;

}  // namespace tv::test
