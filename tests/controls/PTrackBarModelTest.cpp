// The slider's value model: write rules, events and their order, geometry, and input
// through the form as a user gives it.
#include <cstdint>
#include <limits>

#include "SliderFixture.h"

namespace tv::test {
namespace {

// The form's dirty area in the slider's client coordinates.
TRect DirtyInSlider(const TForm& form, const TPTrackBar& s) {
  // An empty area is left unshifted: moving it by the slider's corner would give it coordinates
  // that no longer equal the TRect{} a caller compares with.
  TRect r = form.InvalidRect();
  if (!IsRectEmpty(r)) OffsetRect(r, -s.Left(), -s.Top());
  return r;
}

TEST_F(SliderTest, CreateSetsDefaultsWithoutEvents) {
  auto* s = new TPTrackBar(&form);
  EXPECT_EQ(s->ControlStyle, (TControlStyle{csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks}));
  EXPECT_EQ(s->Width(), 150);
  EXPECT_EQ(s->Height(), 30);
  EXPECT_EQ(s->Min(), 0);
  EXPECT_EQ(s->Max(), 10);
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->SelStart(), 0);
  EXPECT_EQ(s->SelEnd(), 0);
  EXPECT_EQ(s->PageSize(), 2);
  EXPECT_EQ(s->LineSize(), 1);
  EXPECT_EQ(s->Thickness(), 6);
  EXPECT_EQ(s->Padding(), 10);
  EXPECT_EQ(s->FocusPadding(), 0);
  EXPECT_EQ(s->Orientation(), toHorizontal);
  EXPECT_FALSE(s->ClickFocus());
  EXPECT_TRUE(s->SliderVisible());
  EXPECT_TRUE(s->PosHighlight());
  EXPECT_FALSE(s->Changing());
  EXPECT_EQ(s->ShadowColor(), clBtnShadow);
  EXPECT_EQ(s->HighlightColor(), clBtnHighlight);
  EXPECT_EQ(s->TrackColor(), clWindow);
  EXPECT_EQ(s->SelectionColor(), clHighlight);
  EXPECT_EQ(s->PosHighlightColor(), clBtnText);
  EXPECT_TRUE(s->ParentColor());
  EXPECT_FALSE(s->TabStop);
}

// A write is compared with the current position first and clamped afterwards, so a value outside
// the range counts as a change even when the position ends up where it was.
TEST_F(SliderTest, PositionWritesClampAndRaiseOnChangeWhenAccepted) {
  auto* s = new TPTrackBar(&form);   // 0 to 10 at 0
  EventLog log;
  log.Attach(*s);
  struct Case {
    int write;
    int expected;
    int changes;
  };
  const Case cases[] = {
      {0, 0, 0},    // the current value: ignored
      {7, 7, 1},
      {7, 7, 0},
      {-3, 0, 1},   // clamped to Min
      {10, 10, 1},
      {11, 10, 1},  // at Max, Max + 1 is accepted and clamped: still one OnChange
      {std::numeric_limits<int>::max(), 10, 1},
      {std::numeric_limits<int>::min(), 0, 1},
  };
  // The cases run on one slider, each starting where the last one left it. Take empties the log,
  // so the counts stay separate.
  for (const Case& c : cases) {
    s->SetPosition(c.write);
    EXPECT_EQ(s->Position(), c.expected) << "write " << c.write;
    EXPECT_EQ(log.Take().size(), size_t(c.changes)) << "write " << c.write;
  }
}

TEST_F(SliderTest, OnChangeSeesTheNewPosition) {
  auto* s = new TPTrackBar(&form);
  int seen = -1;
  TObject* sender = nullptr;
  // Position is read inside the handler, so the new value has to be stored before OnChange is
  // raised.
  s->OnChange = [&](TObject* o) {
    sender = o;
    seen = s->Position();
  };
  s->SetPosition(4);
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(sender, s);
}

TEST_F(SliderTest, RangeWritesStopAtTheOtherBoundAndPullValuesAlongSilently) {
  {
    auto* s = new TPTrackBar(&form);   // 0 to 10
    EventLog log;
    log.Attach(*s);
    // Max is still 10, so Min stops there. Position and selection, 0 until now, rise to 10 without
    // an OnChange.
    s->SetMin(20);
    s->SetMax(100);
    EXPECT_EQ(s->Min(), 10);
    EXPECT_EQ(s->Max(), 100);
    EXPECT_EQ(s->Position(), 10);
    EXPECT_EQ(s->SelStart(), 10);
    EXPECT_EQ(s->SelEnd(), 10);
    EXPECT_TRUE(log.Take().empty());
  }
  {
    auto* s = new TPTrackBar(&form);
    s->SetMax(100);
    s->SetPosition(60);
    s->SetSelEnd(80);
    s->SetSelStart(50);
    EventLog log;
    log.Attach(*s);
    s->SetMax(40);   // below Position and the whole selection
    EXPECT_EQ(s->Position(), 40);
    EXPECT_EQ(s->SelStart(), 40);
    EXPECT_EQ(s->SelEnd(), 40);
    s->SetMin(-5);
    // Max cannot pass below Min, so -20 becomes -5. The range is then the single value -5, and
    // Position falls from 40 to it.
    s->SetMax(-20);  // stops at Min
    EXPECT_EQ(s->Max(), -5);
    EXPECT_EQ(s->Position(), -5);
    EXPECT_TRUE(log.Take().empty());
  }
}

TEST_F(SliderTest, SizeWritesKeepTheirLowerBounds) {
  struct Case {
    void (TPTrackBar::*set)(int);
    int (TPTrackBar::*get)() const;
    int write;
    int expected;
  };
  const Case cases[] = {
      {&TPTrackBar::SetThickness, &TPTrackBar::Thickness, 0, 2},
      {&TPTrackBar::SetThickness, &TPTrackBar::Thickness, 1, 2},
      {&TPTrackBar::SetThickness, &TPTrackBar::Thickness, 9, 9},
      {&TPTrackBar::SetPadding, &TPTrackBar::Padding, -5, 0},
      {&TPTrackBar::SetPadding, &TPTrackBar::Padding, 3, 3},
      {&TPTrackBar::SetFocusPadding, &TPTrackBar::FocusPadding, -5, 0},
      {&TPTrackBar::SetFocusPadding, &TPTrackBar::FocusPadding, 2, 2},
  };
  for (const Case& c : cases) {
    // A fresh slider for each case, so the write meets the default value: Thickness 6, Padding 10,
    // FocusPadding 0.
    auto* s = new TPTrackBar(&form);
    (s->*c.set)(c.write);
    EXPECT_EQ((s->*c.get)(), c.expected) << "write " << c.write;
  }
}

TEST_F(SliderTest, SelectionWritesPushTheOtherEndAlong) {
  auto* s = new TPTrackBar(&form);   // 0 to 10
  s->SetSelEnd(3);
  // Start 7 passes End 3 and takes it along to 7, so the selection never runs backwards.
  s->SetSelStart(7);
  EXPECT_EQ(s->SelStart(), 7);
  EXPECT_EQ(s->SelEnd(), 7);

  auto* t = new TPTrackBar(&form);
  t->SetSelEnd(8);
  t->SetSelStart(5);
  // The same from the other side: End falls from 8 to 2 and pulls Start down from 5.
  t->SetSelEnd(2);
  EXPECT_EQ(t->SelStart(), 2);
  EXPECT_EQ(t->SelEnd(), 2);

  t->SetSelStart(-4);
  EXPECT_EQ(t->SelStart(), 0);
  t->SetSelEnd(99);
  EXPECT_EQ(t->SelEnd(), 10);
}

TEST_F(SliderTest, OrientationSwapsTheSizeOnlyAtRunTime) {
  auto* s = new TPTrackBar(&form);   // 150 x 30
  s->SetOrientation(toVertical);
  EXPECT_EQ(s->Width(), 30);
  EXPECT_EQ(s->Height(), 150);
  s->SetOrientation(toVertical);   // unchanged: no second swap
  EXPECT_EQ(s->Width(), 30);

  // While either state is set the orientation is stored but the size is left alone, so a width and
  // height that are written separately stay as given.
  for (TComponentStateItem state : {csLoading, csUpdating}) {
    auto* t = new TPTrackBar(&form);
    t->IncludeState(state);
    t->SetOrientation(toVertical);
    EXPECT_EQ(t->Orientation(), toVertical);
    EXPECT_EQ(t->Width(), 150);
    EXPECT_EQ(t->Height(), 30);
  }
}

TEST_F(SliderTest, WritesRepaintTheWholeControlOnlyWhenTheyChangeSomething) {
  auto* s = new TPTrackBar(&form);
  s->SetBounds(10, 20, 150, 30);
  const TRect whole{0, 0, 150, 30};
  struct Case {
    const char* what;
    std::function<void()> write;
    bool repaints;
  };
  // The cases share one slider and run in table order: a "same" case repeats the write before it
  // and so changes nothing.
  const Case cases[] = {
      {"SliderVisible", [&] { s->SetSliderVisible(false); }, true},
      {"SliderVisible same", [&] { s->SetSliderVisible(false); }, false},
      {"ShadowColor", [&] { s->SetShadowColor(kShadow); }, true},
      {"HighlightColor", [&] { s->SetHighlightColor(kLight); }, true},
      {"TrackColor", [&] { s->SetTrackColor(kTrack); }, true},
      {"TrackColor same", [&] { s->SetTrackColor(kTrack); }, false},
      {"SelectionColor", [&] { s->SetSelectionColor(kSel); }, true},
      {"PosHighlight", [&] { s->SetPosHighlight(false); }, true},
      {"PosHighlightColor", [&] { s->SetPosHighlightColor(kPosHi); }, true},
      {"Min", [&] { s->SetMin(-10); }, true},
      {"Max", [&] { s->SetMax(20); }, true},
      {"Max same", [&] { s->SetMax(20); }, false},
      {"Thickness", [&] { s->SetThickness(4); }, true},
      // Compared before the lower bound: 1 differs from 2, so it repaints though 2 stays.
      {"Thickness 1 over 2", [&] { s->SetThickness(2); form.PaintInvalidated(); s->SetThickness(1); }, true},
      {"Padding", [&] { s->SetPadding(3); }, true},
      {"FocusPadding", [&] { s->SetFocusPadding(1); }, true},
      {"SelEnd", [&] { s->SetSelEnd(5); }, true},
      {"SelStart", [&] { s->SetSelStart(2); }, true},
      {"PageSize", [&] { s->SetPageSize(9); }, false},
      {"LineSize", [&] { s->SetLineSize(9); }, false},
      {"ClickFocus", [&] { s->SetClickFocus(true); }, false},
      {"Enabled", [&] { s->SetEnabled(false); }, true},
  };
  for (const Case& c : cases) {
    // Clears the dirty area first, so what is found after the write comes from this case alone.
    form.PaintInvalidated();
    c.write();
    EXPECT_EQ(DirtyInSlider(form, *s), c.repaints ? whole : TRect{}) << c.what;
  }
}

// --- geometry ---

TEST_F(SliderTest, GeometryOfTheMainWindowSliders) {
  TPTrackBar* delay = DelaySlider();
  TPTrackBar* volume = VolumeSlider();
  TPTrackBar* eq = EqualizerSlider();
  // Usable pixels over units of range: 315 wide less 6 at each end is 303, and 1 to 880 is 879
  // units.
  EXPECT_DOUBLE_EQ(delay->PixelsPerUnit(), 303.0 / 879.0);
  EXPECT_DOUBLE_EQ(eq->PixelsPerUnit(), 1.0);

  struct Case {
    const char* what;
    TPTrackBar* s;
    int position;
    int pixel;
    TRect thumb, track, highlight;
  };
  // Pixels count from the low end and fractions are cut. Delay at 100: 99 * 303 / 879 = 34.1, so
  // 34 + 6 = 40, and the thumb runs from 4 before that to 5 after. Volume at 16000: 16000 * 80 /
  // 65535 = 19.5, so 19 + 4 = 23 from the bottom, which is y 88 - 23 = 65 in the rectangles.
  const Case cases[] = {
      {"delay at 100", delay, 100, 40, {36, 1, 45, 19}, {6, 7, 309, 13}, {6, 7, 40, 13}},
      {"delay at Min", delay, 1, 6, {2, 1, 11, 19}, {6, 7, 309, 13}, {6, 7, 6, 13}},
      {"delay at Max", delay, 880, 309, {305, 1, 314, 19}, {6, 7, 309, 13}, {6, 7, 309, 13}},
      {"volume at 16000", volume, 16000, 23, {0, 62, 15, 69}, {5, 4, 10, 84}, {5, 65, 10, 84}},
      {"equalizer at Max", eq, 80, 84, {0, 1, 15, 8}, {5, 4, 10, 84}, {5, 4, 10, 84}},
      {"equalizer at Min", eq, 0, 4, {0, 81, 15, 88}, {5, 4, 10, 84}, {5, 84, 10, 84}},
  };
  for (const Case& c : cases) {
    c.s->SetPosition(c.position);
    TRect thumb, track, highlight, selection;
    c.s->GetThumbRect(thumb);
    c.s->GetTrackRect(track);
    c.s->GetPosHighlightRect(highlight);
    c.s->GetSelectionRect(selection);
    EXPECT_EQ(c.s->ValueToPixel(c.position), c.pixel) << c.what;
    EXPECT_EQ(thumb, c.thumb) << c.what;
    EXPECT_EQ(track, c.track) << c.what;
    EXPECT_EQ(highlight, c.highlight) << c.what;
    EXPECT_TRUE(IsRectEmpty(selection)) << c.what;
  }
  EXPECT_EQ(delay->OrientValue(1, 2), 1);
  EXPECT_EQ(volume->OrientValue(1, 2), 2);
}

TEST_F(SliderTest, SelectionRectRunsFromSelStartToSelEnd) {
  TPTrackBar* eq = EqualizerSlider();   // one pixel per unit, Min 4 pixels from the bottom
  eq->SetSelEnd(30);
  eq->SetSelStart(10);
  TRect r;
  eq->GetSelectionRect(r);
  // End 30 lies 30 + 4 = 34 pixels above the bottom and start 10 lies 14, so on a vertical slider
  // the selection's end gives the top edge.
  EXPECT_EQ(r, (TRect{5, 88 - 34, 10, 88 - 14}));

  TPTrackBar* delay = DelaySlider();
  delay->SetSelEnd(100);
  delay->SetSelStart(1);
  delay->GetSelectionRect(r);
  EXPECT_EQ(r, (TRect{6, 7, 40, 13}));
}

TEST_F(SliderTest, PointToValueRoundsHalvesToEven) {
  // 20 usable pixels over 10 units: two pixels per unit, so odd offsets fall on halves.
  auto* h = new TPTrackBar(&form);
  h->SetBounds(0, 0, 40, 30);
  h->SetPadding(10);
  auto* v = new TPTrackBar(&form);
  v->IncludeState(csLoading);
  v->SetOrientation(toVertical);
  v->ExcludeState(csLoading);
  v->SetBounds(100, 0, 30, 40);
  v->SetPadding(10);
  struct Case {
    int offset;
    int horizontal, vertical;
  };
  // Offset 1 is 0.5 units and goes to 0, 3 is 1.5 and goes to 2, 5 is 2.5 and also goes to 2. The
  // vertical slider counts from the bottom: offset 1 leaves 19 pixels, or 9.5 units, which goes to
  // 10. The last two offsets lie outside the track and stop at the bounds.
  const Case cases[] = {{1, 0, 10}, {3, 2, 8}, {5, 2, 8}, {7, 4, 6}, {8, 4, 6}, {-40, 0, 10}, {400, 10, 0}};
  for (const Case& c : cases) {
    h->MouseDown(mbLeft, {}, 10 + c.offset, 15);
    h->MouseUp(mbLeft, {}, 10 + c.offset, 15);
    v->MouseDown(mbLeft, {}, 15, 10 + c.offset);
    v->MouseUp(mbLeft, {}, 15, 10 + c.offset);
    EXPECT_EQ(h->Position(), c.horizontal) << "offset " << c.offset;
    EXPECT_EQ(v->Position(), c.vertical) << "offset " << c.offset;
  }
}

TEST_F(SliderTest, PointToValueOnTheMainWindowSliders) {
  TPTrackBar* delay = DelaySlider();
  TPTrackBar* eq = EqualizerSlider();
  delay->MouseDown(mbLeft, {}, 100, 10);
  // (100 - 6) * 879 / 303 = 272.7, rounded to 273; adding Min, 1, gives 274.
  EXPECT_EQ(delay->Position(), 274);
  eq->MouseDown(mbLeft, {}, 8, 30);
  // 88 - 30 - 4 = 54 pixels above the track's lower end, at one unit a pixel. The button stays
  // down, so the next move drags; y 0 would be 84 and stops at Max, 80.
  EXPECT_EQ(eq->Position(), 54);
  eq->MouseMove({ssLeft}, 8, 0);
  EXPECT_EQ(eq->Position(), 80);
}

TEST_F(SliderTest, EmptyRangeMapsEverythingToMin) {
  auto* s = new TPTrackBar(&form);   // 150 wide, Padding 10
  s->SetMax(5);
  s->SetMin(5);
  // With no units to divide by, the scale is the whole usable length, 150 - 2 * 10 = 130, as if
  // the range held one unit.
  EXPECT_DOUBLE_EQ(s->PixelsPerUnit(), 130.0);
  EXPECT_EQ(s->ValueToPixel(5), 10);
  EventLog log;
  log.Attach(*s);
  for (int x : {-100, 0, 75, 149, 1000}) {
    s->MouseDown(mbLeft, {}, x, 15);
    s->MouseUp(mbLeft, {}, x, 15);
    EXPECT_EQ(s->Position(), 5);
  }
  s->SetPosition(9);
  EXPECT_EQ(s->Position(), 5);
}

TEST_F(SliderTest, ATrackWithoutLengthIgnoresPressesButKeepsTheGesture) {
  for (int padding : {75, 80, 1000}) {   // scale zero, negative, far negative
    auto* s = new TPTrackBar(&form);     // 150 wide
    s->SetBounds(0, 0, 150, 30);
    s->SetPosition(3);
    s->SetPadding(padding);
    EventLog log;
    log.Attach(*s);
    driver.MoveTo(20, 15);
    driver.Press();
    driver.MoveTo(140, 15);
    driver.MoveTo(-50, 15);
    driver.Release();
    EXPECT_EQ(s->Position(), 3) << "padding " << padding;
    // Begin and End still come as a pair, so a listener that waits for the end of the gesture gets
    // it. Change is missing because no pixel can be turned into a value.
    EXPECT_EQ(log.Take(), (Ev{"Begin", "MouseDown", "End", "MouseUp"})) << "padding " << padding;
    TRect r;
    s->GetThumbRect(r);   // still computable
    s->SetPosition(4);    // code and keys still move it
    EXPECT_EQ(s->Position(), 4);
    delete s;
  }
}

TEST_F(SliderTest, ExtremeRangesStayWithinTheTrack) {
  auto* s = new TPTrackBar(&form);
  s->SetBounds(0, 0, 150, 30);
  // With the SetMin below, the range spans 4294967295 units, more than a signed 32-bit integer
  // holds, so differences have to be taken in a wider type.
  s->SetMax(std::numeric_limits<int>::max());
  s->SetMin(std::numeric_limits<int>::min());
  s->SetPosition(std::numeric_limits<int>::max());
  const int right = s->ValueToPixel(s->Max());
  EXPECT_GE(right, 139);   // either pixel is acceptable where the product falls a hair short
  EXPECT_LE(right, 140);
  EXPECT_EQ(s->ValueToPixel(s->Min()), 10);
  // x 5 lies before the track's start at 10 and x 600 beyond its end, so the drag gives the exact
  // bounds. Inside the track one pixel stands for about 33 million values.
  driver.MoveTo(5, 15);
  driver.Press();
  EXPECT_EQ(s->Position(), std::numeric_limits<int>::min());
  driver.MoveTo(600, 15);
  EXPECT_EQ(s->Position(), std::numeric_limits<int>::max());
  driver.Release();
  s->SetFocus();
  s->SetPageSize(std::numeric_limits<int>::max());
  EventLog log;
  log.Attach(*s);
  driver.KeyDown(VK_NEXT);   // a page beyond the 32-bit range: accepted, clamped
  EXPECT_EQ(s->Position(), std::numeric_limits<int>::max());
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "KeyDown"}));
  s->SetThickness(std::numeric_limits<int>::max());
  TRect thumb;
  s->GetThumbRect(thumb);
  EXPECT_LE(thumb.Left, thumb.Right);
}

// --- mouse ---

TEST_F(SliderTest, LeftPressDragAndReleaseRaiseEventsInOrder) {
  TPTrackBar* delay = DelaySlider();   // at (37, 44), 315 x 20
  EventLog log;
  log.Attach(*delay);
  // The driver works in form coordinates: 37 + 100 is x 100 in the slider, which maps to 274.
  driver.MoveTo(37 + 100, 54);
  driver.Press();
  EXPECT_EQ(delay->Position(), 274);
  EXPECT_TRUE(delay->Changing());
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown"}));
  driver.MoveTo(37 + 400, 200);   // beyond the right end, outside the control
  EXPECT_EQ(delay->Position(), 880);
  driver.MoveTo(0, 0);            // beyond the left end
  EXPECT_EQ(delay->Position(), 1);
  EXPECT_EQ(log.Take(), (Ev{"Change", "Change"}));
  driver.Release();
  EXPECT_FALSE(delay->Changing());
  EXPECT_EQ(log.Take(), (Ev{"End", "MouseUp"}));
  driver.MoveTo(37 + 100, 54);    // no drag any more
  EXPECT_EQ(delay->Position(), 1);
  EXPECT_TRUE(log.Take().empty());

  // A press on the value it already has raises no OnChange; a double click's second
  // press is a press of its own.
  driver.MoveTo(37 + 6, 54);
  driver.Press();
  EXPECT_EQ(log.Take(), (Ev{"Begin", "MouseDown"}));
  driver.Release();
  log.Take();
  driver.DoubleClick(37 + 100, 54);
  // The first press moves 1 to 274. The second finds 274 already there and raises no Change, but
  // opens and closes a gesture.
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown", "End", "MouseUp", "Begin", "MouseDown", "End", "MouseUp"}));
}

TEST_F(SliderTest, VerticalDragPinsMaxAtTheTop) {
  TPTrackBar* volume = VolumeSlider();   // at (12, 73), 16 x 88
  driver.MoveTo(20, 120);
  driver.Press();
  driver.MoveTo(20, 10);
  EXPECT_EQ(volume->Position(), 65535);
  driver.MoveTo(20, 180);
  EXPECT_EQ(volume->Position(), 0);
  driver.Release();
}

TEST_F(SliderTest, RightButtonLeavesTheValueAloneAndItsReleaseEndsALeftDrag) {
  TPTrackBar* delay = DelaySlider();
  EventLog log;
  log.Attach(*delay);
  driver.MoveTo(37 + 100, 54);
  driver.Press(mbRight);
  EXPECT_EQ(delay->Position(), 100);
  driver.Release(mbRight);
  EXPECT_EQ(log.Take(), (Ev{"MouseDown", "MouseUp"}));

  driver.Press(mbLeft);
  EXPECT_EQ(delay->Position(), 274);
  driver.Press(mbRight);
  driver.Release(mbRight);
  // A release of either button ends the running gesture, so End comes with the right button's
  // release and the left one later raises MouseUp alone.
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown", "MouseDown", "End", "MouseUp"}));
  driver.MoveTo(37 + 200, 54);   // the drag is over although the left button is still down
  EXPECT_EQ(delay->Position(), 274);
  driver.Release(mbLeft);
  EXPECT_EQ(log.Take(), (Ev{"MouseUp"}));
}

TEST_F(SliderTest, CancelledMouseModeEndsTheDrag) {
  TPTrackBar* delay = DelaySlider();
  EventLog log;
  log.Attach(*delay);
  driver.MoveTo(37 + 100, 54);
  driver.Press();
  form.CancelMode();
  EXPECT_FALSE(delay->Changing());
  driver.MoveTo(37 + 200, 54);
  EXPECT_EQ(delay->Position(), 274);
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown", "End", "MouseUp"}));
}

TEST_F(SliderTest, ClickFocusDecidesWhetherAPressTakesTheFocus) {
  TPTrackBar* delay = DelaySlider();
  driver.Click(37 + 100, 54);
  EXPECT_FALSE(delay->Focused());
  delay->SetClickFocus(true);
  driver.Click(37 + 100, 54);
  EXPECT_TRUE(delay->Focused());
}

// --- keys ---

TEST_F(SliderTest, NavigationKeysStepByOrientation) {
  // From 10, a horizontal Page Up gives 10 - 4 = 6. On a vertical slider Max is at the top, so
  // Page Up, Up and Home raise the value instead: 14, 11 and 20. Left and Right act the same in
  // both.
  struct Case {
    uint16_t key;
    int horizontal, vertical;
  };
  // Range 0 to 20 at 10, PageSize 4, LineSize 1.
  const Case cases[] = {
      {VK_PRIOR, 6, 14}, {VK_NEXT, 14, 6}, {VK_END, 20, 0}, {VK_HOME, 0, 20},
      {VK_LEFT, 9, 9},   {VK_UP, 9, 11},   {VK_RIGHT, 11, 11}, {VK_DOWN, 11, 9},
  };
  for (TPTrackBarOrientation o : {toHorizontal, toVertical}) {
    auto* s = new TPTrackBar(&form);
    s->SetOrientation(o);
    s->SetMax(20);
    s->SetPageSize(4);
    s->SetFocus();
    ASSERT_TRUE(s->Focused());
    EventLog log;
    log.Attach(*s);
    for (const Case& c : cases) {
      // Puts the slider back to 10 and drops the OnChange this may raise, leaving the key's own
      // events in the log.
      s->SetPosition(10);
      log.Take();
      driver.KeyDown(c.key);
      EXPECT_EQ(s->Position(), o == toHorizontal ? c.horizontal : c.vertical) << "key " << c.key << " o " << int(o);
      EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "KeyDown"})) << "key " << c.key;
      driver.KeyUp(c.key);
      EXPECT_EQ(log.Take(), (Ev{"End", "KeyUp"})) << "key " << c.key;
    }
    delete s;
  }
}

TEST_F(SliderTest, HeldKeyStepsEachRepeatWithinOneGesture) {
  auto* s = new TPTrackBar(&form);   // 0 to 10
  s->SetFocus();
  s->SetPosition(8);
  EventLog log;
  log.Attach(*s);
  driver.KeyDown(VK_RIGHT);
  driver.KeyDown(VK_RIGHT);
  driver.KeyDown(VK_RIGHT);   // at Max already: accepted, no movement
  driver.KeyUp(VK_RIGHT);
  EXPECT_EQ(s->Position(), 10);
  // 8 becomes 9, then 10; the third step asks for 11, which is clamped to 10 yet raises Change.
  // Begin comes once, on the first press, and End with the key's release.
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "KeyDown", "Change", "KeyDown", "Change", "KeyDown", "End", "KeyUp"}));

  driver.KeyDown('A');   // not a navigation key: no gesture, no step
  EXPECT_EQ(s->Position(), 10);
  EXPECT_EQ(log.Take(), (Ev{"KeyDown"}));
}

TEST_F(SliderTest, KeyReleasedDuringADragEndsTheGestureButNotTheDrag) {
  TPTrackBar* delay = DelaySlider();
  delay->SetFocus();
  EventLog log;
  log.Attach(*delay);
  driver.MoveTo(37 + 100, 54);
  driver.Press();
  // Shift is no navigation key, yet its release ends the gesture the mouse began. The drag is a
  // state of its own and goes on.
  driver.KeyDown(VK_SHIFT);
  driver.KeyUp(VK_SHIFT);
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown", "KeyDown", "End", "KeyUp"}));
  EXPECT_FALSE(delay->Changing());
  driver.MoveTo(37 + 200, 54);   // the thumb still follows, without a new OnBeginChange
  EXPECT_GT(delay->Position(), 274);
  driver.Release();
  EXPECT_EQ(log.Take(), (Ev{"Change", "MouseUp"}));
  driver.MoveTo(37 + 100, 54);
  driver.Press();
  EXPECT_EQ(log.Take(), (Ev{"Begin", "Change", "MouseDown"}));
}

// --- wheel ---

TEST_F(SliderTest, WheelAccumulatesToWholeNotches) {
  // 120 is one notch. Deltas are summed until a whole notch is reached and the remainder carries
  // over: -150 steps once and leaves -30, and -90 more makes the second step. With +30 the
  // remainder is 0, and +90 falls short of a notch.
  struct Case {
    const char* what;
    bool vertical;
    std::vector<int> deltas;
    int moved;   // LineSize steps, signed
    int changes;
  };
  const Case cases[] = {
      {"+40 x3 is one notch", true, {40, 40, 40}, 1, 1},
      {"+40 x2 is not yet", true, {40, 40}, 0, 0},
      {"-240 is two notches", true, {-240}, -2, 2},
      {"-150 leaves -30 for a further -90", true, {-150, -90}, -2, 2},
      {"-150 then +30 cancels the rest", true, {-150, 30, 90}, -1, 1},
      {"away from the user on a horizontal slider", false, {120}, -1, 1},
      {"toward the user on a horizontal slider", false, {-360}, 3, 3},
  };
  for (const Case& c : cases) {
    auto* s = c.vertical ? EqualizerSlider() : DelaySlider();   // 40 of 0..80, 100 of 1..880
    s->SetLineSize(2);
    const int start = s->Position();
    EventLog log;
    log.Attach(*s);
    driver.MoveTo(s->Left() + 5, s->Top() + 5);
    for (int d : c.deltas) driver.Wheel(d);
    // LineSize is 2, so a notch moves two units: -360 on the horizontal slider is three notches,
    // 100 to 106.
    EXPECT_EQ(s->Position(), start + 2 * c.moved) << c.what;
    // Builds a list of that many Change entries: one for each notch, not one for each wheel
    // message, so a single -240 gives two.
    EXPECT_EQ(log.Take(), Ev(size_t(c.changes), "Change")) << c.what;
    delete s;
  }
}

TEST_F(SliderTest, WheelStillRaisesTheBaseWheelEvents) {
  TPTrackBar* eq = EqualizerSlider();
  int wheel = 0, up = 0;
  // Both handlers leave their bool argument untouched; the slider's own step and the two events
  // happen side by side.
  eq->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool&) { wheel += delta; };
  eq->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool&) { ++up; };
  driver.MoveTo(360, 100);
  driver.Wheel(120);
  EXPECT_EQ(eq->Position(), 41);
  EXPECT_EQ(wheel, 120);
  EXPECT_EQ(up, 1);
}

// --- repaint requests ---

TEST_F(SliderTest, PositionWriteRepaintsOnlyTheUnionOfOldAndNewThumb) {
  TPTrackBar* delay = DelaySlider();
  driver.MoveTo(37 + 100, 54);
  driver.Press();   // 274: thumb 96..105
  form.PaintInvalidated();
  driver.MoveTo(37 + 120, 54);   // 332: thumb 116..125
  EXPECT_EQ(delay->Position(), 332);
  // Old thumb 96 to 105 and new thumb 116 to 125 are joined into one strip, which also covers the
  // end of the position highlight between them.
  EXPECT_EQ(DirtyInSlider(form, *delay), (TRect{96, 1, 125, 19}));
  driver.Release();

  form.PaintInvalidated();
  int changes = 0;
  delay->OnChange = [&](TObject*) { ++changes; };
  // 332 * 303 / 879 = 114.4 and 331 gives 114.1; both are cut to 114, which is pixel 120.
  delay->SetPosition(333);   // the thumb stays on its pixel: OnChange, no repaint
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(IsRectEmpty(form.InvalidRect()));

  delay->SetSliderVisible(false);   // hidden thumb: the same strip is repainted
  delay->SetPosition(100);
  form.PaintInvalidated();
  // 109 * 303 / 879 = 37.6, cut to 37, plus 6 is pixel 43. The position highlight ends at that
  // pixel, so the strip changes though no thumb is shown.
  delay->SetPosition(110);   // thumb 36..45 to 39..48
  EXPECT_EQ(DirtyInSlider(form, *delay), (TRect{36, 1, 48, 19}));
}

TEST_F(SliderTest, FocusAndEnabledChangesRepaintTheWholeControl) {
  TPTrackBar* delay = DelaySlider();
  TPTrackBar* volume = VolumeSlider();
  delay->SetFocus();
  form.PaintInvalidated();
  volume->SetFocus();   // every control hears of the change
  EXPECT_EQ(form.InvalidRect(), UnionRect(delay->BoundsRect(), volume->BoundsRect()));
  form.PaintInvalidated();
  volume->SetEnabled(false);
  EXPECT_FALSE(volume->Focused());
  // Disabling the focused slider takes its focus away. That change reaches delay as well, so its
  // area is dirty too.
  EXPECT_EQ(form.InvalidRect(), UnionRect(delay->BoundsRect(), volume->BoundsRect()));
}

}  // namespace
}  // namespace tv::test
