/*
 * Exercises the toolkit's forms, standard controls, timers and application object without a real
 * window system. Most tests share a fixture in which a headless driver feeds input to a form,
 * probe controls write what reaches them to one log, and a headless host and loop record captures,
 * invalidations and messages. Input and its expected log are compared as ordered lists, so the
 * sequence of events is checked as well as their presence. Painting is checked through the
 * rectangle a repaint returns and through pixels of the framebuffer. Time moves when a test
 * advances the loop, which makes timer counts exact. The last two tests build their own
 * application because they examine what happens when forms and the application are destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backends/headless/HeadlessDriver.h"
#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/Timer.h"

namespace tv {
namespace {

// A self-drawn control that fills itself with one colour and logs what reaches it.
class TProbe : public TCustomControl {
 public:
  // The log is held by reference, so several probes can write to one list and their relative order
  // is kept.
  TProbe(TComponent* owner, TColor fill, std::vector<std::string>& log, std::string name)
      : TCustomControl(owner), Fill(fill), Log(log) {
    Name = std::move(name);
  }
  TColor Fill;
  std::vector<std::string>& Log;
  // When set, CNKeyDown zeroes the key, which keeps it from going on to KeyDown.
  bool ConsumeKeys = false;

  // Logs before calling the base, so the entry precedes whatever the base call sets off. The
  // coordinates are relative to the control, and the button is printed as a number: 0 for left, 1
  // for right.
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    Log.push_back(Name + " down " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y) +
                  (s.Contains(ssDouble) ? " dbl" : ""));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    Log.push_back(Name + " move " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseMove(s, x, y);
  }
  // Logs first, as MouseDown does. The expected logs nevertheless show "click" before "up", so the
  // click is raised before this method is entered, not by the base call inside it.
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    Log.push_back(Name + " up " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override { Log.push_back(Name + " click"); }
  void MouseEnter() override { Log.push_back(Name + " enter"); }
  void MouseLeave() override { Log.push_back(Name + " leave"); }
  // The key comes by reference, and setting it to 0 marks it as handled. The entry is written
  // first, so the log shows the original code even for a consumed key.
  void CNKeyDown(uint16_t& key, TShiftState) override {
    Log.push_back(Name + " cnkeydown " + std::to_string(key));
    if (ConsumeKeys) key = 0;
  }
  void KeyDown(uint16_t& key, TShiftState s) override {
    Log.push_back(Name + " keydown " + std::to_string(key));
    TCustomControl::KeyDown(key, s);
  }
  void CNKeyUp(uint16_t& key, TShiftState) override { Log.push_back(Name + " cnkeyup " + std::to_string(key)); }
  void WMMouseWheel(int16_t delta, TShiftState, TPoint) override {
    Log.push_back(Name + " wheel " + std::to_string(delta));
  }
  // Logged by probes that neither gain nor lose the focus too, which lets a test see that the
  // notice is sent to all controls of the form.
  void CMFocusChanged() override { Log.push_back(Name + " focuschanged"); }

 protected:
  // Fills the whole client area whatever part is being repainted; the form's clipping limits what
  // changes, which the partial repaint tests depend on.
  void Paint() override {
    Canvas().Brush.Color = Fill;
    Canvas().FillRect(ClientRect());
  }
};

class FormTest : public ::testing::Test {
 protected:
  // Runs after all members are constructed, so the host declared below the form already exists
  // when it is attached.
  FormTest() {
    form.SetClientSize(60, 40);
    form.AttachHost(&host);
  }
  // The form is the owner of the new probe, so tests keep a plain pointer and do not delete it.
  // Probes made later lie above earlier ones.
  TProbe* Probe(int l, int t, int w, int h, TColor fill, const std::string& name) {
    auto* p = new TProbe(&form, fill, log, name);
    p->SetBounds(l, t, w, h);
    return p;
  }
  // Empties the log as it returns it, so an expectation covers just the events since the previous
  // call. Tests also call it bare to discard the entries of their setup.
  std::vector<std::string> Take() {
    auto out = log;
    log.clear();
    return out;
  }
  using L = std::vector<std::string>;

  // The order of these members matters: the application takes the loop and font, the form takes
  // the application, and the host and driver take the form. Destruction runs in reverse, so the
  // users go before what they refer to.
  THeadlessLoop loop;
  THeadlessFont font;
  TApplication app{loop, font};
  TForm form{app};
  THeadlessHost host{form};
  THeadlessDriver drive{form, loop};
  std::vector<std::string> log;
};

TEST_F(FormTest, ComposesBackgroundPaintEventAndControlsInZOrder) {
  form.OnPaint = [&](TObject*) {
    form.Canvas().Brush.Color = clGray;
    form.Canvas().FillRect(Rect(0, 0, 60, 10));
  };
  Probe(5, 5, 20, 20, RGB(255, 0, 0), "a");
  TProbe* b = Probe(15, 15, 20, 20, RGB(0, 0, 255), "b");
  TProbe* hidden = Probe(40, 20, 10, 10, clYellow, "c");
  hidden->SetVisible(false);

  // The first paint covers the whole 60 by 40 client area, as everything starts out invalid.
  EXPECT_EQ(form.PaintInvalidated(), Rect(0, 0, 60, 40));
  EXPECT_EQ(drive.PixelAt(50, 35), ResolveColor(clBtnFace));
  EXPECT_EQ(drive.PixelAt(50, 5), clGray);
  EXPECT_EQ(drive.PixelAt(6, 6), RGB(255, 0, 0));     // a over the paint event's fill
  EXPECT_EQ(drive.PixelAt(20, 20), RGB(0, 0, 255));   // b, added later, above a
  EXPECT_EQ(drive.PixelAt(45, 25), ResolveColor(clBtnFace));
  EXPECT_EQ(form.PaintInvalidated(), TRect{});          // nothing left to paint

  // A repaint request of part of a control recomposes just that part.
  host.Invalidated.clear();
  // Changing the field tells the form nothing, so only the rectangle requested on the next line
  // takes the new colour.
  b->Fill = clLime;
  b->InvalidateRect(Rect(0, 0, 2, 3), false);
  ASSERT_EQ(host.Invalidated.size(), 1u);
  // The request was in the control's coordinates; b stands at (15, 15), so (0, 0, 2, 3) becomes
  // (15, 15, 17, 18) on the form.
  EXPECT_EQ(host.Invalidated[0], Rect(15, 15, 17, 18));
  EXPECT_EQ(form.PaintInvalidated(), Rect(15, 15, 17, 18));
  EXPECT_EQ(drive.PixelAt(16, 17), clLime);
  // Right edges are exclusive: column 17 is just outside the repainted part and keeps b's old
  // blue.
  EXPECT_EQ(drive.PixelAt(17, 17), RGB(0, 0, 255));

  hidden->SetVisible(true);
  EXPECT_EQ(drive.PixelAt(45, 25), clYellow);
  // A visible, enabled control takes the press itself, so the form cannot be dragged by that spot.
  EXPECT_FALSE(form.IsDragSurface(45, 25));
  hidden->SetEnabled(false);   // a disabled control lets the press through to the form
  EXPECT_TRUE(form.IsDragSurface(45, 25));
  EXPECT_TRUE(form.IsDragSurface(2, 35));
}

// An opaque picture that covers the whole dirty area is composed without the fill, the
// paint event and the controls beneath it, and the pixels are those of the full
// composition; a keyed picture, one smaller than its control, or an area beyond it takes
// the full composition.
TEST_F(FormTest, AnOpaquePictureOverTheWholeDirtyAreaLeavesOutWhatIsBeneathItAlike) {
  struct TCase {
    const char* Name;
    bool Keyed;
    int PictureWidth;
    TRect Dirty;
    bool PaintEvent;   // raised by the repaint
  };
  // The picture's control stands at (10, 5) and is 30 by 20, so it covers (10, 5, 40, 25).
  // Starting at column 9 goes one column beyond it, and a picture 29 wide ends at 39 and leaves
  // the last column of the control uncovered; both need what lies beneath.
  const TCase cases[] = {
      {"opaque, its bounds", false, 30, Rect(10, 5, 40, 25), false},
      {"opaque, part of it", false, 30, Rect(12, 8, 20, 12), false},
      {"opaque, beyond it", false, 30, Rect(9, 5, 40, 25), true},
      {"keyed", true, 30, Rect(10, 5, 40, 25), true},
      {"smaller picture", false, 29, Rect(10, 5, 40, 25), true},
  };
  int paintEvents = 0;
  form.OnPaint = [&](TObject*) {
    ++paintEvents;
    form.Canvas().Brush.Color = clGray;
    form.Canvas().FillRect(Rect(0, 0, 60, 15));
  };
  // This probe reaches to column 25 and so runs under the picture's left half, while "above"
  // overlaps its lower right corner. Leaving out the first must not leave out the second.
  Probe(0, 0, 25, 40, RGB(255, 0, 0), "beneath");
  auto* image = new TImage(&form);
  image->SetBounds(10, 5, 30, 20);
  Probe(30, 10, 20, 20, RGB(0, 0, 255), "above");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap& picture = image->Picture();
    picture.SetSize(c.PictureWidth, 20);
    // Green grows with x and blue with y, so every pixel differs and a picture composed at a
    // shifted position would not compare equal. The largest values, 4 * 29 = 116 and 8 * 19 = 152,
    // fit a colour byte.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < c.PictureWidth; ++x) picture.SetPixel(x, y, RGB(0, 4 * x, 8 * y));
    picture.SetPixel(0, 19, RGB(255, 0, 255));   // the key colour where keyed
    // This pixel lands at (10 + 7, 5 + 3) = (17, 8) on the form, which is inside the dirty area of
    // every case.
    picture.SetPixel(7, 3, RGB(255, 0, 255));
    picture.Transparent = c.Keyed;
    form.Invalidate();
    form.PaintInvalidated();
    // A copy of the full composition, taken as the reference before the framebuffer is spoilt
    // below.
    std::vector<TPixel> full(form.Framebuffer().Pixels().begin(), form.Framebuffer().Pixels().end());
    // Whatever the repaint leaves unpainted keeps this.
    for (int y = c.Dirty.Top; y < c.Dirty.Bottom; ++y)
      for (int x = c.Dirty.Left; x < c.Dirty.Right; ++x) form.Framebuffer().SetPixel(x, y, RGB(1, 2, 3));
    // The full repaint above raised the paint event as well; resetting here leaves just the
    // partial repaint in the count.
    paintEvents = 0;
    form.InvalidateRect(c.Dirty);
    EXPECT_EQ(form.PaintInvalidated(), c.Dirty);
    EXPECT_EQ(paintEvents, c.PaintEvent ? 1 : 0);
    const std::span<const TPixel> now = form.Framebuffer().Pixels();
    // Compares the whole framebuffer, so it catches marker pixels left in the dirty area as well
    // as anything changed outside it.
    EXPECT_TRUE(std::equal(now.begin(), now.end(), full.begin(), full.end()));
  }
}

TEST_F(FormTest, AnImageDrawnInPartChangesAndRepaintsThatPartAlone) {
  auto* image = new TImage(&form);
  image->SetBounds(10, 5, 30, 20);
  image->Canvas().Brush.Color = clBlue;
  image->Canvas().FillRect(Rect(0, 0, 30, 20));
  // Uses up the invalid area left by the setup, so the rectangle checked after DrawPart comes from
  // DrawPart alone.
  form.PaintInvalidated();
  EXPECT_FALSE(form.HasInvalid());

  // The drawing asks for the whole picture; only the part (cut to the picture) takes it.
  image->DrawPart(Rect(4, 15, 50, 40), [](TCanvas& c) {
    // Fills the clip first and then the full picture; both must end up limited to the part.
    c.Brush.Color = clRed;
    c.FillRect(c.ClipRect());
    c.FillRect(Rect(0, 0, 30, 20));
    c.Pen.Color = clWhite;
    c.MoveTo(0, 0);
    c.LineTo(30, 20);
  });
  // The requested (4, 15, 50, 40) cut to the 30 by 20 picture.
  const TRect part = Rect(4, 15, 30, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      if (!PtInRect(part, {x, y})) {
        // Pixels are stored as 0xRRGGBB, so this is the blue of the first fill.
        ASSERT_EQ(image->Picture().Pixel(x, y), 0x0000FFu) << x << "," << y;
      }
  EXPECT_EQ(image->Picture().Pixel(4, 15), 0xFF0000u);
  // The line falls 20 rows over 30 columns, so at column 24 it is on row 24 * 20 / 30 = 16. It
  // began outside the part, yet its course inside is unchanged.
  EXPECT_EQ(image->Picture().Pixel(24, 16), 0xFFFFFFu);   // the line, where it crosses the part
  // The part moved by the control's position: (4 + 10, 15 + 5) to (30 + 10, 20 + 5).
  EXPECT_EQ(form.PaintInvalidated(), Rect(14, 20, 40, 25));
  EXPECT_EQ(form.Framebuffer().Pixel(14, 20), 0xFF0000u);
  // One column to the left is picture column 3, outside the part and still blue.
  EXPECT_EQ(form.Framebuffer().Pixel(13, 20), 0x0000FFu);

  // Afterwards the canvas draws on the whole picture again and repaints all of it.
  image->Canvas().Brush.Color = clLime;
  image->Canvas().FillRect(Rect(0, 0, 30, 20));
  EXPECT_EQ(image->Picture().Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(form.PaintInvalidated(), Rect(10, 5, 40, 25));
}

TEST_F(FormTest, PressCapturesUntilReleaseAndClickOnlyInside) {
  Probe(5, 5, 10, 10, clRed, "a");
  std::vector<std::string> formLog;
  form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
    formLog.push_back("form down " + std::to_string(x) + "," + std::to_string(y));
  };

  // With a at (5, 5), the form's (7, 8) is (2, 3) in the control.
  drive.MoveTo(7, 8);
  drive.Press();
  EXPECT_TRUE(host.Captured);
  drive.MoveTo(50, 30);   // outside: still to a, in its coordinates
  drive.Release();
  EXPECT_FALSE(host.Captured);
  // The move to (50, 30) arrives as (45, 25), past the control's 10 by 10 area. Leaving is
  // reported before that move, and the release outside brings an "up" without a "click".
  EXPECT_EQ(Take(), (L{"a enter", "a move 2,3", "a down 0 2,3", "a leave", "a move 45,25", "a up 0 45,25"}));

  drive.Click(8, 8);
  EXPECT_EQ(Take(), (L{"a enter", "a move 3,3", "a down 0 3,3", "a click", "a up 0 3,3"}));

  drive.Click(8, 8, mbRight);   // no click for the right button
  EXPECT_EQ(Take(), (L{"a move 3,3", "a down 1 3,3", "a up 1 3,3"}));

  drive.Click(40, 30);
  // No probe lies at (40, 30), so the form's own event gets the press, in form coordinates.
  EXPECT_EQ(formLog, (std::vector<std::string>{"form down 40,30"}));
  EXPECT_EQ(Take(), (L{"a leave"}));
}

TEST_F(FormTest, HoverFollowsThePointerAndOnlyTheCaptureHearsItDuringADrag) {
  TProbe* a = Probe(0, 0, 10, 10, clRed, "a");
  TProbe* b = Probe(20, 0, 10, 10, clRed, "b");
  a->Hint = "first";
  a->ShowHint = true;
  b->Hint = "second";   // not shown
  b->Cursor = crHandPoint;
  drive.MoveTo(5, 5);
  EXPECT_EQ(host.HintText, "first");
  drive.MoveTo(25, 5);
  // b has a hint text but ShowHint was not set, so entering it clears a's hint instead of
  // replacing it.
  EXPECT_EQ(host.HintText, "");
  EXPECT_EQ(host.Cursor, crHandPoint);
  drive.LeaveWindow();
  EXPECT_EQ(host.Cursor, crDefault);
  EXPECT_EQ(Take(), (L{"a enter", "a move 5,5", "a leave", "b enter", "b move 5,5", "b leave"}));

  drive.MoveTo(5, 5);
  drive.Press();
  // Captured moves keep a's coordinates, and its enter and leave still follow the pointer. Because
  // the pointer is back inside at the release, the click counts.
  drive.MoveTo(25, 5);   // leaves a; b hears nothing while a holds the capture
  drive.MoveTo(5, 5);    // back onto a
  drive.Release();
  EXPECT_EQ(Take(), (L{"a enter", "a move 5,5", "a down 0 5,5", "a leave", "a move 25,5", "a enter", "a move 5,5",
                       "a click", "a up 0 5,5"}));
}

TEST_F(FormTest, WheelGoesToTheControlUnderThePointer) {
  Probe(0, 0, 10, 10, clRed, "a");
  TProbe* b = Probe(20, 0, 10, 10, clRed, "b");
  // The focus is put on b so that a wheel routed by focus would show up in the log as b's.
  b->SetFocus();
  Take();
  drive.MoveTo(5, 5);
  drive.Wheel(-120);
  drive.MoveTo(40, 30);
  drive.Wheel(120);   // over the form: nobody
  EXPECT_EQ(Take(), (L{"a enter", "a move 5,5", "a wheel -120", "a leave"}));
}

TEST_F(FormTest, CancelModeReleasesTheLeftButtonOfTheCapture) {
  Probe(0, 0, 10, 10, clRed, "a");
  drive.MoveTo(5, 5);
  drive.Press();
  Take();
  form.HandleActivate(false);   // the window loses the focus
  EXPECT_FALSE(host.Captured);
  // The cancelled press ends with an "up" at (-1, -1), a point outside the control, so no click
  // comes with it.
  EXPECT_EQ(Take(), (L{"a up 0 -1,-1"}));
  drive.Release();   // the real release comes to the control under the pointer, without a click
  EXPECT_EQ(Take(), (L{"a up 0 5,5"}));
  form.CancelMode();   // nothing captured: nothing to do
  EXPECT_TRUE(Take().empty());
}

TEST_F(FormTest, MessageBoxBlocksInputButNotPostsAndTimers) {
  TProbe* a = Probe(0, 0, 10, 10, clRed, "a");
  a->SetFocus();
  // Records the message numbers it is given, to show that posted messages are still delivered
  // while the box is open.
  struct TTarget : IMessageTarget {
    std::vector<uint32_t> Got;
    void Dispatch(TMessage& m) override { Got.push_back(m.Msg); }
  } target;
  int ticks = 0;
  TTimer timer(&form, &loop);
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) { ++ticks; });

  drive.MoveTo(5, 5);
  drive.Press();   // a drag is running when the box opens
  Take();
  // Called from inside ShowMessage, so everything in this handler happens while the application is
  // modal. The mouse and key input must not reach the probe; the posted message and the timer must
  // still work.
  loop.OnShowMessage = [&](std::string_view text) {
    EXPECT_EQ(text, "Device failed.");
    EXPECT_TRUE(app.Modal());
    drive.MoveTo(6, 6);
    drive.Release();
    drive.Click(5, 5);
    drive.Wheel(120);
    drive.Key(VK_LEFT);
    loop.Post(&target, TMessage{MM_WIM_DATA, 0, 0, 0});
    loop.ProcessMessages();
    // At an interval of 100, advancing by 250 gives ticks at 100 and 200, hence the 2 expected
    // below.
    loop.AdvanceTime(250);
  };
  ShowMessage("Device failed.");
  EXPECT_EQ(Take(), (L{"a up 0 -1,-1"}));   // only the cancelled drag
  EXPECT_EQ(target.Got, (std::vector<uint32_t>{MM_WIM_DATA}));
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(loop.Messages(), (std::vector<std::string>{"Device failed."}));
  EXPECT_FALSE(app.Modal());
  // Input works again once the box is closed, and a still has the focus it had before.
  drive.Key(VK_LEFT);
  EXPECT_FALSE(Take().empty());
}

TEST_F(FormTest, KeysGoToTheFocusedControlAndFocusChangesReachEveryControl) {
  TProbe* a = Probe(0, 0, 10, 10, clRed, "a");
  Probe(20, 0, 10, 10, clRed, "b");
  drive.Key(VK_UP);   // nobody has the focus
  EXPECT_TRUE(Take().empty());

  a->SetFocus();
  EXPECT_TRUE(a->Focused());
  // Both probes are told, although the change concerns a alone.
  EXPECT_EQ(Take(), (L{"a focuschanged", "b focuschanged"}));
  uint16_t seen = 0;
  a->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { seen = k; };
  drive.KeyDown(VK_UP);
  EXPECT_EQ(seen, VK_UP);
  a->ConsumeKeys = true;
  drive.KeyDown(VK_DOWN);
  drive.KeyUp(VK_DOWN);
  // 38 is VK_UP and 40 is VK_DOWN. The consumed 40 has no "keydown" entry, but its release is
  // still delivered.
  EXPECT_EQ(Take(), (L{"a cnkeydown 38", "a keydown 38", "a cnkeydown 40", "a cnkeyup 40"}));

  a->SetEnabled(false);   // a disabled control gives the focus up
  EXPECT_EQ(form.FocusedControl(), nullptr);
  EXPECT_EQ(Take(), (L{"a focuschanged", "b focuschanged"}));
}

TEST_F(FormTest, DoubleClickFlagOnlyForControlsThatWantIt) {
  TProbe* a = Probe(0, 0, 10, 10, clRed, "a");
  drive.DoubleClick(5, 5);
  EXPECT_EQ(Take(), (L{"a enter", "a move 5,5", "a down 0 5,5", "a click", "a up 0 5,5", "a down 0 5,5 dbl",
                       "a click", "a up 0 5,5"}));
  // The >> operator takes the flag out of the style set. The second press then arrives as an
  // ordinary one, without "dbl", and both clicks still come.
  a->ControlStyle >> csDoubleClicks;
  drive.DoubleClick(5, 5);
  EXPECT_EQ(Take(), (L{"a move 5,5", "a down 0 5,5", "a click", "a up 0 5,5", "a down 0 5,5", "a click",
                       "a up 0 5,5"}));
}

TEST_F(FormTest, LabelFitsItsTextKeepingLeftOrRightEdge) {
  struct Case {
    TAlignment Align;
    int Left, Width;
    std::string Caption;
    // The left edge expected after the caption has resized the label.
    int WantLeft;
  };
  // The test font advances 6 pixels a character; lines are 13 high.
  for (const Case& k : {Case{taLeftJustify, 42, 26, "0 sec", 42}, Case{taCenter, 178, 26, "20 sec", 178},
                        Case{taRightJustify, 320, 26, "40 sec", 346 - 36}}) {
    TLabel label(nullptr);
    // Auto-size is off while the bounds are set, so the given width stands until the caption is
    // fitted.
    label.SetAutoSize(false);
    label.SetAlignment(k.Align);
    label.SetBounds(k.Left, 68, k.Width, 13);
    label.SetAutoSize(true);
    label.SetCaption(k.Caption);
    // "40 sec" needs 6 * 6 = 36 pixels; right-aligned, the label keeps its right edge at 320 + 26
    // = 346 and moves left to 310. The centred label grows from 26 to 36 but keeps its left edge
    // at 178.
    EXPECT_EQ(label.Left(), k.WantLeft) << k.Caption;
    EXPECT_EQ(label.Width(), 6 * int(k.Caption.size()));
    EXPECT_EQ(label.Height(), 13);
  }
  TLabel fixed(nullptr);
  fixed.SetAutoSize(false);
  fixed.SetBounds(0, 0, 50, 13);
  fixed.SetCaption("abc");
  // With auto-size off the label stays at 50, though "abc" needs just 18.
  EXPECT_EQ(fixed.Width(), 50);
}

TEST_F(FormTest, LabelBackgroundOpaqueOrTransparent) {
  form.SetColor(clGreen);
  auto* opaque = new TLabel(&form);
  opaque->SetBounds(0, 0, 30, 13);
  opaque->SetColor(RGB(55, 62, 66));
  opaque->SetFontColor(clSilver);
  // A blank caption leaves no ink, so the pixel read below is the label's own background.
  opaque->SetCaption(" ");
  auto* clear = new TLabel(&form);
  clear->SetTransparent(true);
  clear->SetBounds(0, 20, 30, 13);
  clear->SetCaption("--");
  EXPECT_EQ(drive.PixelAt(3, 5), RGB(55, 62, 66));
  EXPECT_EQ(drive.PixelAt(0, 21), clGreen);   // the form shows through
  // Counts text-coloured pixels over the 12 by 13 area of the two characters. The test needs some
  // ink and does not fix the shape of the glyphs.
  int ink = 0;
  for (int y = 20; y < 33; ++y)
    for (int x = 0; x < 12; ++x) ink += drive.PixelAt(x, y) == ResolveColor(clWindowText);
  EXPECT_GT(ink, 0);
  // The link's look: underlined on hover.
  clear->SetFontStyle(TFontStyles{fsUnderline});
  EXPECT_EQ(drive.PixelAt(1, 20 + THeadlessFont::kUnderlineRow), ResolveColor(clWindowText));
}

TEST_F(FormTest, ButtonShowsHotImageWhileHoveredAndClicksOnReleaseInside) {
  // Two 4 by 4 images side by side: red becomes index 0, the normal look, and lime index 1, shown
  // while hovered.
  TBitmap strip(8, 4);
  strip.Canvas().Brush.Color = clRed;
  strip.Canvas().FillRect(Rect(0, 0, 4, 4));
  strip.Canvas().Brush.Color = clLime;
  strip.Canvas().FillRect(Rect(4, 0, 8, 4));
  auto* images = new TImageList(&form);
  images->Width = 4;
  images->Height = 4;
  ASSERT_EQ(images->AddStrip(strip), 2);
  auto* button = new TButton(&form);
  button->SetBounds(10, 10, 8, 6);
  button->SetImages(images);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };

  // A 4 by 4 image in an 8 by 6 button has margins of (8 - 4) / 2 = 2 and (6 - 4) / 2 = 1, so it
  // starts at (12, 11) on the form.
  EXPECT_EQ(drive.PixelAt(12, 11), clRed);   // centred: (2, 1) inside the button
  EXPECT_EQ(drive.PixelAt(11, 11), ResolveColor(clBtnFace));
  drive.MoveTo(14, 12);
  EXPECT_EQ(drive.PixelAt(12, 11), clLime);
  drive.Press();
  drive.MoveTo(40, 30);
  // Dragging out brings the normal image back even though the button is still held.
  EXPECT_EQ(drive.PixelAt(12, 11), clRed);
  drive.Release();
  EXPECT_EQ(clicks, 0);
  drive.Click(14, 12);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->CanFocus());

  TBitmap got;
  EXPECT_TRUE(images->GetBitmap(1, got));
  EXPECT_EQ(got.Width(), 4);
  EXPECT_EQ(got.Pixel(3, 3), ColorToPixel(clLime));
  // The strip gave indexes 0 and 1, so 2 is out of range and is refused by the return value.
  EXPECT_FALSE(images->GetBitmap(2, got));
}

TEST_F(FormTest, ImagePictureMadeAtControlSizeAndShownWhenDrawn) {
  auto* image = new TImage(&form);
  image->SetBounds(10, 5, 30, 20);
  // Composed once before the image has been drawn on, so the picture is first asked for after a
  // paint.
  drive.Compose();
  image->Canvas().Brush.Color = clYellow;
  EXPECT_EQ(image->Picture().Width(), 30);
  EXPECT_EQ(image->Picture().Height(), 20);
  // Drops the earlier requests, so an entry found below must come from the FillRect.
  host.Invalidated.clear();
  image->Canvas().FillRect(Rect(0, 0, 5, 5));   // drawing on the picture repaints the control
  ASSERT_FALSE(host.Invalidated.empty());
  EXPECT_EQ(drive.PixelAt(12, 7), clYellow);
  // This is (6, 2) in the picture, outside the 5 by 5 fill: undrawn parts of a new picture are
  // black.
  EXPECT_EQ(drive.PixelAt(16, 7), clBlack);
}

TEST_F(FormTest, TimerRearmsOnDisableAndEnable) {
  int ticks = 0;
  TTimer timer(&form, &loop);
  timer.SetEnabled(false);
  timer.SetInterval(500);
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++ticks;
  });
  loop.AdvanceTime(1000);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  // These 300 are lost when the timer is disabled. After enabling, 300 more are not enough, and
  // the tick comes 200 later, at the full 500.
  loop.AdvanceTime(300);
  timer.SetEnabled(false);
  timer.SetEnabled(true);   // a full interval again from here
  loop.AdvanceTime(300);
  EXPECT_EQ(ticks, 0);
  loop.AdvanceTime(200);
  EXPECT_EQ(ticks, 1);
  loop.AdvanceTime(1000);
  // Another 1000 holds two intervals of 500, so the count goes from 1 to 3.
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(true);   // unchanged: no restart
  loop.AdvanceTime(500);
  EXPECT_EQ(ticks, 4);

  // A one-shot: the handler disables its own timer.
  timer.SetOnTimer([&](TObject*) {
    ++ticks;
    timer.SetEnabled(false);
  });
  loop.AdvanceTime(2000);
  // 2000 would hold four intervals, but the handler stops the timer in the first, adding one tick.
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(loop.ActiveTimers(), 0u);
}

TEST_F(FormTest, CloseAsksTheFormAndEndsTheLoopOfTheMainForm) {
  ASSERT_EQ(app.MainForm(), &form);
  bool allow = false;
  int queries = 0;
  // Calls back into the form while its own answer is pending. If the nested request were not
  // dropped, this handler would be entered again without end.
  form.OnCloseQuery = [&](TObject*, bool& canClose) {
    ++queries;
    form.HandleCloseRequest();   // a second request while this one is decided is dropped
    canClose = allow;
  };
  EXPECT_FALSE(form.Close());
  EXPECT_FALSE(loop.Terminated());
  allow = true;
  form.HandleCloseRequest();
  // One query for Close and one for HandleCloseRequest; the nested requests added none.
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(loop.Terminated());
}

TEST(ApplicationTest, NoticesQueuedForADestroyedFormAreDropped) {
  THeadlessLoop loop;
  THeadlessFont font;
  TApplication app(loop, font);
  int got = 0;
  // Counts deliveries in a variable outside the form, so the total can still be read after the
  // form is gone.
  struct TCounting : TForm {
    TCounting(TApplication& a, int& n) : TForm(a), Count(n) {}
    void Dispatch(TMessage&) override { ++Count; }
    int& Count;
  };
  auto form = std::make_unique<TCounting>(app, got);
  loop.Post(form.get(), TMessage{MM_WOM_DONE, 0, 0, 0});
  loop.ProcessMessages();
  // Left in the queue on purpose: the form is destroyed before the loop gets to it.
  loop.Post(form.get(), TMessage{MM_WOM_DONE, 0, 0, 0});
  form.reset();
  loop.ProcessMessages();   // would reach freed memory without the discard
  EXPECT_EQ(got, 1);
  // The dropped notice has left the queue too, not merely been skipped.
  EXPECT_EQ(loop.PendingMessages(), 0u);
}

TEST(ApplicationTest, CreateFormAttachesTheHostBeforeCreateAndDestroysInOrder) {
  THeadlessLoop loop;
  THeadlessFont font;
  std::vector<std::string> events;
  // Writes its stages to a list that outlives the application, so the entries made during
  // destruction can be checked afterwards.
  class TMyForm : public TForm {
   public:
    TMyForm(TApplication& app, std::vector<std::string>& ev) : TForm(app), Events(ev) {
      OnCreate = [this](TObject*) { Events.push_back(Handle() != 0 ? "create with handle" : "create without"); };
      OnDestroy = [this](TObject*) { Events.push_back("destroy"); };
    }
    ~TMyForm() override { Events.push_back("deleted"); }
    std::vector<std::string>& Events;
  };
  THeadlessHost* madeHost = nullptr;
  {
    TApplication app(loop, font);
    EXPECT_EQ(Application, &app);
    app.SetTitle("Title");
    // Must be set before CreateForm, which uses the factory to make the form's host. Ownership
    // passes out with the returned pointer; madeHost just observes.
    app.SetHostFactory([&](TForm& f) {
      auto h = std::make_unique<THeadlessHost>(f);
      madeHost = h.get();
      return h;
    });
    TMyForm* form = app.CreateForm<TMyForm>(events);
    EXPECT_EQ(app.MainForm(), form);
    ASSERT_NE(madeHost, nullptr);
    EXPECT_EQ(madeHost->Title, "Title");
    // The handle is the address of the form's IMessageTarget base. The cast matters, since with
    // several bases that address can differ from the form's own.
    EXPECT_EQ(form->Handle(), reinterpret_cast<uintptr_t>(static_cast<IMessageTarget*>(form)));
    loop.Terminate();
    app.Run();   // the loop was told to end already: returns at once
    EXPECT_EQ(events, (std::vector<std::string>{"create with handle"}));
  }
  EXPECT_EQ(Application, nullptr);
  // Leaving the scope destroys the application and its form with it. OnDestroy comes before the
  // destructor body, while the derived form's members are still alive.
  EXPECT_EQ(events, (std::vector<std::string>{"create with handle", "destroy", "deleted"}));
}

}  // namespace
}  // namespace tv
