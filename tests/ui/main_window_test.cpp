// The main window as a whole: start order, settings at start and close, the close paths,
// the toggles, the drag, the link, the buttons and the composed picture of a new window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "controls/PTrackBar.h"
#include "dsp/Filter.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"
#include "ui/Oscilloscope.h"

namespace tv::testing {
namespace {

using ::testing::ElementsAre;

// The colour expected behind the three scale labels and inside each slider thumb; the link is
// checked against black instead.
constexpr TColor kPanel = RGB(55, 62, 66);

// Compares w by h pixels exactly, with no tolerance, and stops at the first difference. The
// separate image offset allows part of an image to be checked when another control covers the
// rest. Nothing here clips, so callers must pass rectangles that lie inside both bitmaps.
bool SameRegion(const TBitmap& fb, int x0, int y0, const TBitmap& image, int ix0, int iy0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (fb.Pixel(x0 + x, y0 + y) != image.Pixel(ix0 + x, iy0 + y)) return false;
  return true;
}

// The sizes are compared first because the three-iterator std::equal reads as many pixels from b
// as a has. It also keeps a 2 by 8 image from matching a 4 by 4 one with the same pixel sequence.
bool SameImage(const TBitmap& a, const TBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin());
}

// Adds to the fixture the lookups that the tests below share: toggle images by index, the scale
// captions and the write entries of the settings log.
class MainWindow : public WindowFixture {
 public:
  // Loads a fresh copy on each call. EXPECT is used because ASSERT needs a function returning
  // void, so a failed load is reported and the comparison still goes on with the bitmap as it is.
  std::unique_ptr<TBitmap> CheckBox(int index) {
    auto b = std::make_unique<TBitmap>();
    EXPECT_TRUE(form->il_CheckBoxes->GetBitmap(index, *b));
    return b;
  }
  // The tests use indexes 0 to 3 for the delay toggle and 4 to 7 for the equalizer. Within each
  // four, 1 is added under the pointer and 2 when switched on, so an equalizer that is on and
  // hovered shows 4 + 1 + 2 = 7.
  bool ShowsCheckBox(TImage* toggle, int index) { return SameImage(toggle->Picture(), *CheckBox(index)); }

  std::vector<std::string> Labels() {
    return {form->lb_0ms->Caption(), form->lb_1ms->Caption(), form->lb_2ms->Caption()};
  }
  size_t CallsNamed(const char* name) { return wave.Count(name); }
  // Takes the log length noted earlier by the test, so the defaults written at start are not
  // counted among the writes of the close.
  std::vector<std::string> WritesSince(size_t logIndex) {
    std::vector<std::string> out;
    for (size_t i = logIndex; i < settings.Log.size(); ++i)
      if (settings.Log[i].starts_with("write")) out.push_back(settings.Log[i]);
    return out;
  }
};

TEST_F(MainWindow, FirstStartWritesReadsAndAppliesTheEightDefaults) {
  Create();
  // ElementsAre pins the order and the number of writes as well as their values.
  EXPECT_THAT(settings.LogOf("write"),
              ElementsAre("write Volume=3200", "write Delay=100", "write Equalizer=0", "write Equalizer1k=40",
                          "write Equalizer2k=40", "write Equalizer3k=40", "write Equalizer4k=40", "write X10=0"));
  EXPECT_EQ(settings.LogOf("read").size(), 8u);
  ASSERT_NE(settings.Find(key, "Volume"), nullptr);   // committed by the close of the key
  EXPECT_EQ(form->VolumeTrackBar->Position(), 3200);
  EXPECT_EQ(form->DelayTrackBar->Position(), 100);
  for (TPTrackBar* band : {form->Slider1F, form->Slider2F, form->Slider3F, form->Slider4F})
    EXPECT_EQ(band->Position(), 40);
  EXPECT_FALSE(form->FEqualizer);
  EXPECT_FALSE(form->FX10Delay);
  // With the long range off, a delay step is 10 samples, so position 100 gives 1000. With it on, a
  // step is 100 samples.
  EXPECT_EQ(form->FBufSize, 1000);
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 0));
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 4));
  EXPECT_THAT(Labels(), ElementsAre("0 ms", "200 ms", "400 ms"));
}

TEST_F(MainWindow, BuildingTheFormAppliesItsValuesWithoutRaisingAHandler) {
  RegisterEmbeddedResources();
  app = std::make_unique<TApplication>(loop, font);
  TMainServices s;
  s.Wave = &wave;
  s.Memory = &memory;
  // Opening through this function would leave entries in the fixture's own log, which is why an
  // empty log below shows that the constructor did not touch the settings.
  s.OpenSettings = [this] { return std::make_unique<TMemorySettingsStore>(settings); };
  // Constructed alone, without FormCreate: FStoped is still false, so a change handler run
  // by the form's values would reach the devices or arm the delay timer.
  auto bare = std::make_unique<Tw_Main>(*app, std::move(s));
  EXPECT_FALSE(bare->Stoped());
  EXPECT_TRUE(wave.Calls().empty());
  EXPECT_EQ(loop.ActiveTimers(), 0u);
  EXPECT_TRUE(settings.Log.empty());
  // The form's own volume, not the 3200 that the settings give on a first start, so this also
  // tells the two sources apart. The delay and the bands have the same value in both.
  EXPECT_EQ(bare->VolumeTrackBar->Position(), 16000);
  EXPECT_EQ(bare->DelayTrackBar->Position(), 100);
  EXPECT_EQ(bare->Slider4F->Position(), 40);
  // Sizes as given: the orientation write of a stored form does not swap them.
  EXPECT_EQ(bare->VolumeTrackBar->BoundsRect(), Bounds(12, 73, 16, 88));
  EXPECT_EQ(bare->DelayTrackBar->BoundsRect(), Bounds(37, 44, 315, 20));
  EXPECT_EQ(bare->Slider1F->BoundsRect(), Bounds(356, 73, 16, 88));
  EXPECT_FALSE(bare->TrackTimer->Enabled());
  EXPECT_EQ(bare->TrackTimer->Interval(), 500u);
  EXPECT_EQ(bare->ClientRect(), Bounds(0, 0, 428, 186));
  // After loading, the sliders answer to their handlers again (no state left behind).
  for (TComponent* c : bare->Components()) EXPECT_FALSE(c->ComponentState().Contains(csLoading)) << c->Name;
}

TEST_F(MainWindow, UnopenableSettingsKeyStillGivesDefaultsAndTheWindowStillCloses) {
  // Must be set before the form is created, because the settings are first opened during the
  // start. It stays set, so the opening at close fails too.
  settings.FailOpen = true;
  CreateAndShow();
  EXPECT_EQ(form->VolumeTrackBar->Position(), 3200);
  EXPECT_EQ(form->DelayTrackBar->Position(), 100);
  EXPECT_EQ(form->FBufSize, 1000);
  EXPECT_TRUE(wave.CaptureRunning());
  form->Close();
  EXPECT_TRUE(loop.Terminated());
  EXPECT_FALSE(wave.CaptureOpen());
  // Covers the whole log: neither the defaults at start nor the values at close were written.
  EXPECT_TRUE(settings.LogOf("write").empty());
}

TEST_F(MainWindow, StartProbesThenReadsSettingsThenDrawsThenStartsTheEngine) {
  StoreValue("Delay", 300);
  Create();
  // Each entry is the number of wave calls already made when the settings were opened, so it
  // serves as an index that splits the call list into before and after. The ASSERT guards the
  // element access below.
  ASSERT_EQ(storeOpenedAtCall.size(), 1u);
  const auto& calls = wave.Calls();
  size_t atSettings = storeOpenedAtCall[0];
  // Before the settings: only the two probes, nothing opened.
  ASSERT_GE(atSettings, 2u);
  for (size_t i = 0; i < atSettings; ++i) {
    SCOPED_TRACE(calls[i].Name);
    // With WAVE_FORMAT_QUERY an open call only asks whether the format is supported and leaves no
    // device open.
    EXPECT_TRUE(calls[i].Flags & WAVE_FORMAT_QUERY);
  }
  // After them: the engine's start, no probe.
  ASSERT_GT(calls.size(), atSettings);
  for (size_t i = atSettings; i < calls.size(); ++i) EXPECT_FALSE(calls[i].Flags & WAVE_FORMAT_QUERY);
  EXPECT_TRUE(wave.CaptureRunning());
  // The engine was started with the block size of the restored delay ...
  EXPECT_EQ(form->FBufSize, 3000);
  // ... and the first picture was drawn with it: the caption reads 136 ms, not the 45 ms
  // of the form's own delay position.
  TBitmap expected(kScreenWidth, kScreenHeight);
  TScreenInputs in;
  in.BufSize = 3000;
  // The engine has started but no block has come back, so the form still counts as stopped and the
  // picture has no trace.
  in.Stoped = true;
  // The expected picture comes from the same drawing function as the form's, so this checks the
  // inputs the form passes and the moment it draws; the drawing itself is not tested here.
  DrawScreenPicture(expected.Canvas(), kScreenWidth, kScreenHeight, in);
  EXPECT_TRUE(SameImage(form->im_Screen->Picture(), expected));
}

TEST_F(MainWindow, StoredValuesAreClampedOnStartAndWrittenBackClamped) {
  // The values lie above, below and inside the ranges: 70000 comes back as 65535, delay 0 as 1,
  // 200 as 80 and -5 as 0, while 61 stays. Equalizer2k is left out on purpose to get its default.
  StoreValue("Volume", 70000);
  StoreValue("Delay", 0);
  StoreValue("Equalizer", 1);
  StoreValue("Equalizer1k", 200);
  StoreValue("Equalizer3k", -5);
  StoreValue("Equalizer4k", 61);
  StoreValue("X10", 1);
  Create();
  // Only the missing value gets its default.
  EXPECT_THAT(settings.LogOf("write"), ElementsAre("write Equalizer2k=40"));
  EXPECT_EQ(form->VolumeTrackBar->Position(), 65535);
  EXPECT_EQ(form->DelayTrackBar->Position(), 1);
  EXPECT_EQ(form->Slider1F->Position(), 80);
  EXPECT_EQ(form->Slider3F->Position(), 0);
  EXPECT_TRUE(form->FEqualizer);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 6));
  EXPECT_TRUE(form->FX10Delay);
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 2));
  // The clamped delay 1 on the long range: 1 x 100 samples.
  EXPECT_EQ(form->FBufSize, 100);
  EXPECT_THAT(Labels(), ElementsAre("0 sec", "2 sec", "4 sec"));

  // Taken after the start, so the default written for Equalizer2k does not show up among the
  // writes of the close.
  size_t mark = settings.Log.size();
  form->Show();
  form->Close();
  EXPECT_THAT(WritesSince(mark),
              ElementsAre("write Volume=65535", "write Delay=1", "write Equalizer=1", "write Equalizer1k=80",
                          "write Equalizer2k=40", "write Equalizer3k=0", "write Equalizer4k=61", "write X10=1"));
  // The log shows what was written; the store itself is read here to see that the clamped values
  // replaced the stored ones.
  EXPECT_EQ(*settings.Find(key, "Delay"), 1);
  EXPECT_EQ(*settings.Find(key, "Equalizer1k"), 80);
}

TEST_F(MainWindow, ChangesMadeWhileRunningAreWhatTheCloseWrites) {
  CreateAndShow();
  DeliverBlock();
  driver->Click(389, 59);   // the equalizer toggle
  form->Slider2F->SetPosition(12);
  form->VolumeTrackBar->SetPosition(500);
  size_t mark = settings.Log.size();
  form->Close();
  // The three changed values appear with their new settings, and the five untouched ones are
  // written as well, with their defaults.
  EXPECT_THAT(WritesSince(mark),
              ElementsAre("write Volume=500", "write Delay=100", "write Equalizer=1", "write Equalizer1k=40",
                          "write Equalizer2k=12", "write Equalizer3k=40", "write Equalizer4k=40", "write X10=0"));
}

TEST_F(MainWindow, CloseStopsAnOpenEngineBeforeWritingTheSettings) {
  // Running (a block handled) and armed (started, no block back yet) alike.
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "armed");
    // Each pass expects exactly two openings, one at start and one at close, so the entries of the
    // previous pass have to go.
    storeOpenedAtCall.clear();
    CreateAndShow();
    if (running) DeliverBlock();
    EXPECT_EQ(form->Stoped(), !running);
    form->Close();
    ASSERT_EQ(storeOpenedAtCall.size(), 2u);
    size_t atWrite = storeOpenedAtCall[1];
    auto names = wave.CallNames();
    auto resetAt = std::find(names.begin(), names.end(), "waveInReset");
    ASSERT_NE(resetAt, names.end());
    // The reset has an index below the number of calls made when the settings were opened for
    // writing, so it came first.
    EXPECT_LT(size_t(resetAt - names.begin()), atWrite);
    EXPECT_EQ(names.size(), atWrite);   // nothing of the devices after the settings
    EXPECT_FALSE(wave.CaptureOpen());
    EXPECT_FALSE(wave.PlaybackOpen());
    EXPECT_EQ(settings.LogOf("close").size(), 2u);
    EXPECT_TRUE(loop.Terminated());
    // The window is taken down before the fakes it uses are reset. GoogleTest runs TearDown again
    // after the test body, so the fixture's version has to stand a second call.
    TearDown();
    // The call indexes and the opening counts start from zero in the next pass, so the calls and
    // the settings must both be emptied. The loop was ended by the close and has to be made usable
    // again.
    wave.ClearCalls();
    settings = TMemorySettings{};
    loop.ResetTerminated();
  }
}

TEST_F(MainWindow, CloseAfterADeviceErrorWritesWithoutStopping) {
  // Set before the form is created, since the probe runs during the start. The key names the query
  // form of the call, so it is the probe that fails.
  wave.Fail("waveInOpen:query", MMSYSERR_NODRIVER);
  CreateAndShow();
  EXPECT_FALSE(form->FDeviceErrStr.empty());
  size_t mark = settings.Log.size();
  form->Close();
  EXPECT_EQ(WritesSince(mark).size(), 8u);
  for (const char* call : {"waveInReset", "waveOutReset", "waveInClose", "waveOutClose"})
    EXPECT_EQ(CallsNamed(call), 0u) << call;
  // Checks the calls of the whole run, start and close, not just those after the mark.
  for (const auto& c : wave.Calls()) EXPECT_TRUE(c.Flags & WAVE_FORMAT_QUERY) << c.Name;   // never opened
}

TEST_F(MainWindow, EveryCloseRouteRunsTheCloseRequest) {
  // The lambdas capture nothing, so they convert to plain function pointers; that is why the
  // fixture is passed to them as an argument.
  struct Route {
    const char* name;
    void (*close)(MainWindow&);
  };
  const Route routes[] = {
      {"close button", [](MainWindow& t) { t.driver->Click(402, 12); }},
      {"window manager or session end", [](MainWindow& t) { t.form->HandleCloseRequest(); }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    CreateAndShow();
    DeliverBlock();
    // The settings are kept between the passes, so the mark is what limits the count to the eight
    // writes of this close.
    size_t mark = settings.Log.size();
    r.close(*this);
    EXPECT_EQ(WritesSince(mark).size(), 8u);
    EXPECT_FALSE(wave.CaptureOpen());
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(loop.Terminated());
    TearDown();
    loop.ResetTerminated();
  }
}

TEST_F(MainWindow, HideButtonMinimizesAndLeavesTheEngineRunning) {
  CreateAndShow();
  DeliverBlock();
  driver->Click(368, 12);
  loop.ProcessMessages();
  EXPECT_EQ(host->MinimizeCount, 1);
  EXPECT_TRUE(wave.CaptureRunning());
  // A close opens the settings a second time to write them, so a single opening means that only
  // the start has used them.
  EXPECT_EQ(settings.LogOf("open").size(), 1u);   // no close request
}

TEST_F(MainWindow, EqualizerToggleImagesFollowHoverAndClick) {
  CreateAndShow();
  DeliverBlock();
  // The middle of the toggle, whose image starts at (360, 54) and is 58 by 11 pixels.
  driver->MoveTo(389, 59);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 5));
  driver->Press();
  driver->Release();
  // The pointer has not moved since the press, so the image is the hovered one, 7, and changes to
  // 6 only when the pointer leaves.
  EXPECT_TRUE(form->FEqualizer);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 7));
  // The click path repaints the toggle at once: the framebuffer has it before any
  // composition is asked for.
  EXPECT_TRUE(SameRegion(form->Framebuffer(), 360, 54, *CheckBox(7), 0, 0, 58, 11));
  driver->MoveTo(200, 120);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 6));
  // The composed window shows the lit indicator.
  EXPECT_EQ(driver->PixelAt(360 + 5, 54 + 5), RGB(108, 182, 255));
  // The click brings the pointer back over the toggle, hence image 5 for off and hovered, not 4.
  driver->Click(389, 59);
  EXPECT_FALSE(form->FEqualizer);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 5));
}

// Unlike the delay toggle, which refuses after a device error, this one keeps switching.
TEST_F(MainWindow, EqualizerToggleSwitchesEvenAfterADeviceError) {
  wave.Fail("waveOutOpen:query", MMSYSERR_NODRIVER);
  CreateAndShow();
  driver->Click(389, 59);
  EXPECT_TRUE(form->FEqualizer);
  EXPECT_TRUE(ShowsCheckBox(form->im_Equalizer, 7));
}

TEST_F(MainWindow, DelayToggleRefusesAfterADeviceErrorButStillHovers) {
  wave.Fail("waveInOpen:query", MMSYSERR_NODRIVER);
  CreateAndShow();
  driver->MoveTo(389, 39);
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 1));
  driver->Press();
  driver->Release();
  EXPECT_FALSE(form->FX10Delay);
  // The hover image from before the press stays; a switch would have shown 3 and changed the
  // captions to seconds.
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 1));
  EXPECT_THAT(Labels(), ElementsAre("0 ms", "200 ms", "400 ms"));
  driver->MoveTo(200, 120);
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 0));
}

TEST_F(MainWindow, DelayToggleActsWhileTheEngineIsArmed) {
  CreateAndShow();   // started, no block back yet
  ASSERT_TRUE(form->Stoped());
  // Compared as a difference, so the opens made during the start do not matter.
  size_t opens = CallsNamed("waveInOpen");
  driver->Click(389, 39);
  EXPECT_TRUE(form->FX10Delay);
  EXPECT_TRUE(ShowsCheckBox(form->im_Delay, 3));
  EXPECT_THAT(Labels(), ElementsAre("0 sec", "2 sec", "4 sec"));
  EXPECT_EQ(CallsNamed("waveInOpen"), opens + 1);   // restarted at once
  // Delay position 100 on the long range: 100 x 100 samples.
  EXPECT_EQ(form->FBufSize, 10000);
}

TEST_F(MainWindow, BandSlidersRetuneTheirFilterOnlyWhileTheEngineIsOpen) {
  // Position 5 of a band gives gain 0, which leaves every coefficient in B exactly zero, so the
  // exact comparison serves as the sign that the filter was retuned.
  auto gainZero = [](const TFilter& f) { return std::all_of(std::begin(f.B), std::end(f.B), [](double b) { return b == 0; }); };
  // The failing pass comes last because nothing in the loop takes the failure back.
  for (bool deviceError : {false, true}) {
    SCOPED_TRACE(deviceError ? "device error" : "engine open");
    if (deviceError) wave.Fail("waveInOpen:query", MMSYSERR_NODRIVER);
    CreateAndShow();
    // Holds at the default position 40 in both passes, so zeros found after the move can only come
    // from the move.
    ASSERT_FALSE(gainZero(*form->Filt_3));
    form->Slider3F->SetPosition(5);   // gain 0
    EXPECT_EQ(gainZero(*form->Filt_3), !deviceError);
    EXPECT_FALSE(gainZero(*form->Filt_2));   // the other bands are left alone
    TearDown();
    settings = TMemorySettings{};
    loop.ResetTerminated();
  }
}

TEST_F(MainWindow, LeftPressOnTheBareSkinAloneStartsTheSystemMove) {
  CreateAndShow();
  // A case gives a point in window coordinates, the button pressed there and whether that press
  // must start a move.
  struct Case {
    const char* where;
    int x, y;
    TMouseButton button;
    bool moves;
  };
  const Case cases[] = {
      {"title bar", 200, 12, mbLeft, true},
      {"panel left of the volume slider", 6, 120, mbLeft, true},
      {"panel under the link strip", 200, 180, mbLeft, true},
      {"title bar, right button", 200, 12, mbRight, false},
      {"title bar, middle button", 200, 12, mbMiddle, false},
      {"oscilloscope", 150, 120, mbLeft, false},
      {"link", 50, 166, mbLeft, false},
      {"scale label", 45, 72, mbLeft, false},
      {"delay toggle", 365, 38, mbLeft, false},
      {"equalizer toggle", 365, 58, mbLeft, false},
      {"band slider", 364, 120, mbLeft, false},
      {"volume slider", 20, 120, mbLeft, false},
      {"delay slider", 200, 54, mbLeft, false},
      {"close button", 402, 12, mbLeft, false},
      {"hide button", 368, 12, mbLeft, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The counter runs on over all the cases, so each one looks at its own increase.
    int before = host->SystemMoveCount;
    driver->MoveTo(c.x, c.y);
    driver->Press(c.button);
    driver->MoveTo(6, 120);   // release away from the control, so no click follows
    driver->Release(c.button);
    EXPECT_EQ(host->SystemMoveCount - before, c.moves ? 1 : 0);
  }
  // The cases include a press on the close button; the window is still there because the release
  // came elsewhere.
  EXPECT_TRUE(form->Visible());
}

TEST_F(MainWindow, ControlsShowTheirHintsUnderThePointer) {
  CreateAndShow();
  // The four bands lie 16 pixels apart, from 364 to 412. The last point is on the oscilloscope and
  // follows a slider, so its empty text also shows that the earlier hint was cleared.
  const struct {
    int x, y;
    const char* hint;
  } cases[] = {
      {402, 12, "Close"},          {368, 12, "Hide"},           {20, 120, "Volume control"},
      {200, 54, "Sound delay"},    {364, 120, "1000 Hz Filter"}, {380, 120, "2000 Hz Filter"},
      {396, 120, "4000 Hz Filter"}, {412, 120, "8000 Hz Filter"}, {150, 120, ""},
  };
  for (const auto& c : cases) {
    driver->MoveTo(c.x, c.y);
    EXPECT_EQ(host->HintText, c.hint) << c.x << "," << c.y;
  }
}

TEST_F(MainWindow, TheElevenCornerPixelsAreFuchsiaAndTheirNeighboursAreNot) {
  CreateAndShow();
  // The window is 428 by 186, so its last column is 427 and its last row 185. The cut is not
  // symmetrical: three pixels at the top left, six at the top right and one at each bottom corner.
  const int corners[11][2] = {{0, 0},   {1, 0},   {0, 1},   {425, 0}, {426, 0}, {427, 0},
                              {426, 1}, {427, 1}, {427, 2}, {0, 185}, {427, 185}};
  for (auto& c : corners) EXPECT_EQ(driver->PixelAt(c[0], c[1]), clFuchsia) << c[0] << "," << c[1];
  // Pixels next to the cut ones, so that a corner grown by a pixel at these places is noticed as
  // well.
  const int neighbours[][2] = {{2, 0}, {1, 1}, {0, 2}, {424, 0}, {425, 1}, {426, 2}, {427, 3},
                               {1, 185}, {0, 184}, {426, 185}, {427, 184}};
  for (auto& n : neighbours) EXPECT_NE(driver->PixelAt(n[0], n[1]), clFuchsia) << n[0] << "," << n[1];
}

TEST_F(MainWindow, NewWindowShowsEveryControlInItsPlace) {
  // The delay and volume differ from the form's own positions, and two bands sit at opposite ends,
  // so the thumb checks at the end fail if the restored values do not move the thumbs.
  StoreValue("Delay", 500);
  StoreValue("Volume", 65535);
  StoreValue("Equalizer1k", 0);
  StoreValue("Equalizer2k", 80);
  StoreValue("Equalizer", 1);
  CreateAndShow();
  const TBitmap& fb = driver->Compose();

  // Buttons: image 0 of their strips; the hide button lies over the shared column 381.
  TBitmap closeImage, hideImage;
  ASSERT_TRUE(form->il_CloseBtn->GetBitmap(0, closeImage));
  ASSERT_TRUE(form->il_HideBtn->GetBitmap(0, hideImage));
  // Starts at column 1 of the image. The hide button covers columns 356 to 381, so the close
  // button, placed from 381, shows only its remaining 42 columns.
  EXPECT_TRUE(SameRegion(fb, 382, 4, closeImage, 1, 0, 42, 18));
  EXPECT_TRUE(SameRegion(fb, 356, 4, hideImage, 0, 0, 26, 18));
  EXPECT_FALSE(SameRegion(fb, 381, 4, closeImage, 0, 0, 1, 18));

  // Toggles: the delay range off, the equalizer on.
  EXPECT_TRUE(SameRegion(fb, 360, 34, *CheckBox(0), 0, 0, 58, 11));
  EXPECT_TRUE(SameRegion(fb, 360, 54, *CheckBox(6), 0, 0, 58, 11));

  // Oscilloscope: black, with the green frame on its third row and column.
  EXPECT_EQ(driver->PixelAt(43, 81), clBlack);
  EXPECT_EQ(driver->PixelAt(43 + 2, 81 + 2), RGB(0, 128, 0));
  // A point clear of the lines: column 300 lies just inside the right frame line at 301, and row
  // 40 between the grid lines at 38 and 57.
  EXPECT_EQ(driver->PixelAt(43 + 300, 81 + 40), clBlack);

  // Scale labels: sized to their texts, the right one keeping its right edge at 346,
  // opaque on the panel colour with silver text.
  EXPECT_EQ(form->lb_0ms->Left(), 42);
  EXPECT_EQ(form->lb_1ms->Left(), 178);
  // The right label grows to the left. At 6 pixels a character "400 ms" is 36 wide and starts at
  // 310.
  EXPECT_EQ(form->lb_2ms->Left() + form->lb_2ms->Width(), 346);
  for (TLabel* l : {form->lb_0ms, form->lb_1ms, form->lb_2ms, form->lb_www}) {
    SCOPED_TRACE(l->Caption());
    EXPECT_EQ(l->Width(), int(l->Caption().size()) * THeadlessFont::kAdvance);
    int silver = 0, other = 0;
    // The link lies on a black strip, the scale labels on the panel.
    TColor background = l == form->lb_www ? clBlack : kPanel;
    for (int y = l->Top(); y < l->Top() + l->Height(); ++y)
      for (int x = l->Left(); x < l->Left() + l->Width(); ++x) {
        TColor c = driver->PixelAt(x, y);
        if (c == clSilver) ++silver;
        else if (c != background) ++other;
      }
    EXPECT_GT(silver, 0);
    // Each pixel of a label must be either text or background, so a picture showing through or a
    // blended edge would count here.
    EXPECT_EQ(other, 0);
  }

  // Sliders: each thumb where its restored position puts it, with the raised bevel's
  // light edge (gray) on its left column and the panel colour inside.
  for (TPTrackBar* s : {form->Slider1F, form->Slider2F, form->Slider3F, form->Slider4F, form->VolumeTrackBar,
                        form->DelayTrackBar}) {
    SCOPED_TRACE(s->Name);
    TRect thumb;
    // The rectangle is relative to the slider, so the slider's own position is added before
    // reading window pixels.
    s->GetThumbRect(thumb);
    int midY = s->Top() + (thumb.Top + thumb.Bottom) / 2;
    int midX = s->Left() + (thumb.Left + thumb.Right) / 2;
    EXPECT_EQ(driver->PixelAt(s->Left() + thumb.Left, midY), clGray);
    EXPECT_EQ(driver->PixelAt(midX, midY), kPanel);
  }
  TRect t;
  form->DelayTrackBar->GetThumbRect(t);
  EXPECT_GT(t.Left, 45);   // right of where the form's own position 100 puts it
  form->VolumeTrackBar->GetThumbRect(t);
  // The vertical sliders have their highest value at the top: volume 65535 and band 80 put the
  // thumb there, band 0 at the bottom of the 88-pixel height.
  EXPECT_LE(t.Top, 4);     // at the top end
  form->Slider1F->GetThumbRect(t);
  EXPECT_GE(t.Bottom, 84); // at the bottom end
  form->Slider2F->GetThumbRect(t);
  EXPECT_LE(t.Top, 4);
}

TEST_F(MainWindow, LinkShowsAndOpensOneAddressAndChangesLookUnderThePointer) {
  CreateAndShow();
  // The caption and the address opened below are compared with the same constant, so the two
  // cannot drift apart.
  EXPECT_EQ(form->lb_www->Caption(), TONVALE_TEST_WEB_ADDRESS);
  driver->MoveTo(50, 166);
  EXPECT_EQ(host->Cursor, TCursor::HandPoint);
  EXPECT_EQ(form->lb_www->Font().Color, clWhite);
  EXPECT_TRUE(form->lb_www->Font().Style.Contains(fsUnderline));
  driver->Press();
  driver->Release();
  // Matches one single opening, so a click that opened the address twice would fail.
  EXPECT_THAT(shell.Opened, ElementsAre(TONVALE_TEST_WEB_ADDRESS));
  // Leaving the link must undo the cursor, the colour and the underline together.
  driver->MoveTo(200, 120);
  EXPECT_EQ(host->Cursor, TCursor::Default);
  EXPECT_EQ(form->lb_www->Font().Color, clSilver);
  EXPECT_FALSE(form->lb_www->Font().Style.Contains(fsUnderline));
}

}  // namespace
}  // namespace tv::testing
