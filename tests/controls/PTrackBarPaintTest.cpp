// The slider's picture: whole bitmaps compared with a description of what each pixel
// should show, the focus frame, the single painting of every pixel outside the track,
// and the partial repaint of a drag.
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SliderFixture.h"
#include "toolkit/Bitmap.h"

namespace tv::test {
namespace {

// What the slider should show, as rectangles of its client area.
struct Look {
  // Left empty for a slider with hidden thumb. As in the other rectangles, Right and Bottom lie
  // one past the last pixel.
  std::optional<TRect> Thumb;
  TRect Track;
  std::optional<TRect> Highlight;
  std::optional<TRect> Selection;
  // The disabled case passes kBack here, so an unselected, unhighlighted track shows only its
  // bevel.
  TColor TrackFill = kTrack;
};

// A one-pixel frame: `c1` on the left column and the top row without its rightmost
// pixel, `c2` on the right column and the bottom row without its leftmost pixel.
std::optional<TColor> BevelAt(const TRect& r, int x, int y, TColor c1, TColor c2) {
  // The order of these tests settles the corners. For the thumb 36, 1, 45, 19 the right column
  // wins (44, 1) for `c2` before the top row is tried, and the left column wins (36, 18) for `c1`
  // before the bottom row is.
  if (x == r.Right - 1) return c2;
  if (x == r.Left) return c1;
  if (y == r.Top) return c1;
  if (y == r.Bottom - 1) return c2;
  return std::nullopt;
}

// Walks the layers from front to back and returns at the first that covers the pixel: thumb, track
// bevel, selection, highlight, track fill, background.
TColor Expected(const Look& look, int x, int y) {
  const TPoint p{x, y};
  // Inside its bevel the thumb is opaque background colour, so it hides the track and highlight
  // beneath it.
  if (look.Thumb && PtInRect(*look.Thumb, p)) return BevelAt(*look.Thumb, x, y, kLight, kShadow).value_or(kBack);
  if (PtInRect(look.Track, p)) {
    // The bevel is tried first, so Highlight and Selection may be given at full track height: of
    // the delay track's rows 7 to 12 they colour only 8 to 11.
    if (auto bevel = BevelAt(look.Track, x, y, kShadow, kLight)) return *bevel;
    if (look.Selection && PtInRect(*look.Selection, p)) return kSel;
    if (look.Highlight && PtInRect(*look.Highlight, p)) return kPosHi;
    return look.TrackFill;
  }
  return kBack;
}

// Empty when the picture matches, else the first mismatches.
std::string Compare(const TBitmap& bmp, const Look& look) {
  std::ostringstream out;
  int bad = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TPixel want = ColorToPixel(Expected(look, x, y));
      // `bad` grows on mismatches only; the first five are written out, the rest just counted,
      // which keeps a failure message short.
      if (bmp.Pixel(x, y) != want && bad++ < 5)
        out << "(" << x << "," << y << ") is " << std::hex << bmp.Pixel(x, y) << " not " << want << std::dec << "; ";
    }
  if (bad) out << bad << " pixels differ";
  return out.str();
}

void PaintAlone(TPTrackBar& s, TBitmap& bmp) {
  bmp.SetSize(s.Width(), s.Height());
  // None of the test colours has this value, so a pixel the slider fails to paint shows up as a
  // mismatch.
  std::fill(bmp.Pixels().begin(), bmp.Pixels().end(), 0x00ABCDEFu);
  s.PaintTo(bmp, 0, 0);
}

TEST_F(SliderTest, PaintedPictures) {
  struct Case {
    const char* what;
    std::function<TPTrackBar*()> make;
    Look look;
  };
  // The delay track runs from padding 6 to 315 - 6 = 309 and is centred at (20 - 6) / 2 = 7. The
  // equalizer's runs from 4 to 88 - 4 = 84, which leaves 80 pixels for its 80 units.
  const TRect delayTrack{6, 7, 309, 13}, eqTrack{5, 4, 10, 84};
  // Thumb and highlight meet at the position's pixel, with fractions dropped. Delay at 100: 99 *
  // 303 / 879 gives 34, so the highlight ends at 6 + 34 = 40, the middle of the thumb's 36 to 44.
  // Vertical sliders count up from the bottom: volume at 16000 gives 19, and 84 - 19 = 65.
  const Case cases[] = {
      {"delay at 100", [&] { return DelaySlider(); }, {TRect{36, 1, 45, 19}, delayTrack, TRect{6, 7, 40, 13}, {}}},
      {"volume at 16000", [&] { return VolumeSlider(); }, {TRect{0, 62, 15, 69}, {5, 4, 10, 84}, TRect{5, 65, 10, 84}, {}}},
      {"equalizer at Max",
       [&] { auto* s = EqualizerSlider(); s->SetPosition(80); return s; },
       {TRect{0, 1, 15, 8}, eqTrack, eqTrack, {}}},
      {"equalizer at Min",
       [&] { auto* s = EqualizerSlider(); s->SetPosition(0); return s; },
       {TRect{0, 81, 15, 88}, eqTrack, {}, {}}},
      {"delay disabled",
       [&] { auto* s = DelaySlider(); s->SetEnabled(false); return s; },
       {TRect{36, 1, 45, 19}, delayTrack, TRect{6, 7, 40, 13}, {}, kBack}},
      {"delay without position highlight",
       [&] { auto* s = DelaySlider(); s->SetPosHighlight(false); return s; },
       {TRect{36, 1, 45, 19}, delayTrack, {}, {}}},
      {"delay without thumb",
       [&] { auto* s = DelaySlider(); s->SetSliderVisible(false); return s; },
       {{}, delayTrack, TRect{6, 7, 40, 13}, {}}},
      {"delay with a selection over the highlight",   // 50 to 200: pixels 22 to 74
       [&] { auto* s = DelaySlider(); s->SetSelEnd(200); s->SetSelStart(50); return s; },
       {TRect{36, 1, 45, 19}, delayTrack, TRect{6, 7, 40, 13}, TRect{22, 7, 74, 13}}},
  };
  for (const Case& c : cases) {
    TPTrackBar* s = c.make();
    TBitmap bmp;
    PaintAlone(*s, bmp);
    // Comparing with an empty string makes the failure print the mismatch list itself.
    EXPECT_EQ(Compare(bmp, c.look), "") << c.what;
    delete s;
  }
}

// Uses literal coordinates instead of BevelAt, so the corner rules are checked independently of
// the description used above.
TEST_F(SliderTest, BevelsRaiseTheThumbAndSinkTheTrack) {
  TPTrackBar* delay = DelaySlider();   // thumb 36, 1, 45, 19; track 6, 7, 309, 13
  TBitmap bmp;
  PaintAlone(*delay, bmp);
  auto at = [&](int x, int y) { return bmp.Pixel(x, y); };
  // Thumb: light on the left and top, dark on the right and bottom.
  EXPECT_EQ(at(36, 1), ColorToPixel(kLight));
  EXPECT_EQ(at(43, 1), ColorToPixel(kLight));
  EXPECT_EQ(at(44, 1), ColorToPixel(kShadow));   // the top row's rightmost pixel
  EXPECT_EQ(at(36, 18), ColorToPixel(kLight));   // the bottom row's leftmost pixel
  EXPECT_EQ(at(37, 18), ColorToPixel(kShadow));
  // This point also lies within the track and the highlight's rows, so it shows that the thumb
  // covers both.
  EXPECT_EQ(at(40, 10), ColorToPixel(kBack));
  // Track: the other way round.
  EXPECT_EQ(at(6, 7), ColorToPixel(kShadow));
  EXPECT_EQ(at(308, 7), ColorToPixel(kLight));
  EXPECT_EQ(at(6, 12), ColorToPixel(kShadow));
  EXPECT_EQ(at(7, 12), ColorToPixel(kLight));
}

TEST_F(SliderTest, FocusFrameInvertsEveryOtherPixelAroundTheThumbAndTrack) {
  for (int inset : {0, 3}) {
    TPTrackBar* delay = DelaySlider();
    delay->SetFocusPadding(inset);
    TBitmap plain, focused;
    // Painted before the focus is taken, so the two pictures should differ by the frame alone.
    PaintAlone(*delay, plain);
    delay->SetFocus();
    ASSERT_TRUE(delay->Focused());
    PaintAlone(*delay, focused);

    // With inset 3 this is 3, 3, 312, 17, whose top and bottom rows cross the thumb; with inset 0
    // they pass above and below it.
    const TRect frame{inset, inset, 315 - inset, 20 - inset};
    const TRect thumb{36, 1, 45, 19}, track{6, 7, 309, 13};
    auto onFrame = [&](int x, int y) {
      return PtInRect(frame, {x, y}) &&
             (x == frame.Left || x == frame.Right - 1 || y == frame.Top || y == frame.Bottom - 1) &&
             !PtInRect(thumb, {x, y}) && !PtInRect(track, {x, y});
    };
    int inverted = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 315; ++x) {
        const TPixel a = plain.Pixel(x, y), b = focused.Pixel(x, y);
        if (a == b) continue;
        ++inverted;
        EXPECT_TRUE(onFrame(x, y)) << "inset " << inset << " at " << x << "," << y;
        EXPECT_EQ(b, a ^ 0x00FFFFFFu);
      }
    // Along the top row of the frame the pixels alternate: a dotted line.
    for (int x = frame.Left; x + 1 < frame.Right; ++x) {
      // Skips pairs touching a covered pixel, such as x = 35 to 44 with inset 3, where the thumb
      // interrupts the line.
      if (!onFrame(x, frame.Top) || !onFrame(x + 1, frame.Top)) continue;
      EXPECT_NE(plain.Pixel(x, frame.Top) == focused.Pixel(x, frame.Top),
                plain.Pixel(x + 1, frame.Top) == focused.Pixel(x + 1, frame.Top))
          << "inset " << inset << " at " << x;
    }
    // The loop above accepts a frame with missing sides, so this sets a floor. Half the visible
    // frame is 666 / 2 = 333 pixels with inset 0 and 624 / 2 = 312 with inset 3.
    EXPECT_GT(inverted, 300) << "inset " << inset;
    delete delay;
  }
}

// Counts the pixel writes of each drawing call: after every call the bitmap reports a
// change, and the counter takes every pixel that no longer holds the sentinel, then
// puts the sentinel back. None of the test colours equals the sentinel.
class WriteCounter {
 public:
  static constexpr TPixel kSentinel = 0x00010203u;
  explicit WriteCounter(TBitmap& bmp) : FBmp(bmp), FCounts(bmp.Pixels().size(), 0) {
    std::fill(bmp.Pixels().begin(), bmp.Pixels().end(), kSentinel);
    // The callback holds `this`, so the counter must stay in place while attached; the destructor
    // detaches it, and the bitmap has to outlive the counter.
    bmp.OnChange = [this] { Take(); };
  }
  ~WriteCounter() { FBmp.OnChange = nullptr; }
  int At(int x, int y) const { return FCounts[size_t(y) * size_t(FBmp.Width()) + size_t(x)]; }

 private:
  // Two writes to a pixel within one drawing call count once, because the bitmap is examined only
  // when a change is reported.
  void Take() {
    auto px = FBmp.Pixels();
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] != kSentinel) {
        ++FCounts[i];
        // Without this the next call would count the pixel again even if it left it alone. It also
        // means the bitmap never keeps the finished picture.
        px[i] = kSentinel;
      }
  }
  TBitmap& FBmp;
  std::vector<int> FCounts;
};

TEST_F(SliderTest, OutsideTheTrackEveryPixelIsPaintedExactlyOnce) {
  struct Case {
    const char* what;
    std::function<TPTrackBar*()> make;
  };
  const Case cases[] = {
      {"delay at 100", [&] { return DelaySlider(); }},
      {"delay at Min", [&] { auto* s = DelaySlider(); s->SetPosition(1); return s; }},
      {"volume at 16000", [&] { return VolumeSlider(); }},
      {"equalizer at Max, thumb over the control's edge",
       [&] { auto* s = EqualizerSlider(); s->SetPadding(0); s->SetPosition(80); return s; }},
      {"delay disabled with a selection",
       [&] { auto* s = DelaySlider(); s->SetEnabled(false); s->SetSelEnd(300); return s; }},
      {"delay without thumb", [&] { auto* s = DelaySlider(); s->SetSliderVisible(false); return s; }},
      {"no room for a track", [&] { auto* s = DelaySlider(); s->SetPadding(200); return s; }},
  };
  for (const Case& c : cases) {
    TPTrackBar* s = c.make();
    TBitmap bmp(s->Width(), s->Height());
    {
      // Attached before painting and detached at the end of this block, while the bitmap still
      // exists.
      WriteCounter counter(bmp);
      s->PaintTo(bmp, 0, 0);
      TRect track;
      s->GetTrackRect(track);
      int outside = 0;
      for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x) {
          if (PtInRect(track, {x, y})) {
            // Layers may overlap inside the track, so only a lower bound holds there.
            EXPECT_GE(counter.At(x, y), 1) << c.what << " at " << x << "," << y;
          } else {
            ++outside;
            EXPECT_EQ(counter.At(x, y), 1) << c.what << " at " << x << "," << y;
          }
        }
      // Guards against a track rectangle that covers the whole control, which would leave the
      // exactly-once check with nothing to test.
      EXPECT_GT(outside, 0) << c.what;
    }
    delete s;
  }
}

TEST_F(SliderTest, DragRepaintLeavesTheSamePictureAsAFullPaint) {
  TPTrackBar* delay = DelaySlider();
  TPTrackBar* volume = VolumeSlider();
  // Flushes what creating the sliders invalidated, so the first dirty rectangle below comes from
  // the press.
  form.PaintInvalidated();
  auto check = [&](TPTrackBar& s, const char* what) {
    const TRect dirty = form.PaintInvalidated();
    EXPECT_FALSE(IsRectEmpty(dirty)) << what;
    // A repaint of the whole slider would give the right picture too, so the area must be smaller
    // to prove it was partial.
    EXPECT_LT(dirty.Width() * dirty.Height(), s.Width() * s.Height()) << what;
    TBitmap alone;
    // The reference is painted in full from the slider's current state, so stale pixels left by
    // the partial repaint count as differences.
    PaintAlone(s, alone);
    int bad = 0;
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x)
        if (form.Framebuffer().Pixel(s.Left() + x, s.Top() + y) != alone.Pixel(x, y)) ++bad;
    EXPECT_EQ(bad, 0) << what;
  };
  // The slider's left edge is at 37, so the added number is the x within it; 54 is 10 rows below
  // its top at 44.
  driver.MoveTo(37 + 100, 54);
  driver.Press();
  check(*delay, "press");
  driver.MoveTo(37 + 140, 54);
  check(*delay, "drag right");
  driver.MoveTo(37 + 60, 54);
  check(*delay, "drag left");
  // Pixel 3 lies left of the track's start at 6, so the drag goes past the end.
  driver.MoveTo(37 + 3, 54);
  check(*delay, "drag to Min");
  driver.Release();
  driver.MoveTo(20, 100);
  driver.Press();
  driver.MoveTo(20, 90);
  // No check follows the second press, so this one covers the press and the move together.
  check(*volume, "vertical drag up");
  driver.MoveTo(20, 130);
  check(*volume, "vertical drag down");
  driver.Release();
}

}  // namespace
}  // namespace tv::test
