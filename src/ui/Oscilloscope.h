#pragma once
// The oscilloscope picture (the 304 x 77 image im_Screen) as free functions over a canvas and
// plain inputs, so its arithmetic and drawing are checked without a window. Tw_Main's
// FillTrace and DrawScreen are one-line calls into these.
//
// Arithmetic: the two scales are computed in extended precision (long double, 64-bit
// significand) and stored as 32-bit floats; each point's product and difference are taken
// in extended precision from those floats and rounded to the nearest integer with halves
// to even. So a block of 64 samples steps x by 4.6875 and puts its halves on even columns
// (37.5 -> 38), and the 32-bit scale for 1000 samples, slightly above 0.3, puts the last
// point on x = 302.
//
// Colours: background black, frame and grid green (0, 128, 0), delay caption lime, error
// texts white, trace yellow; lines one pixel wide. The texts use the canvas's own font;
// only its colour is set here, so the caption's place follows its measured width.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Types.h"

namespace tv {

class TCanvas;
class TBitmap;

inline constexpr int kScreenWidth = 304;
inline constexpr int kScreenHeight = 77;

inline constexpr TColor kScreenBackground = RGB(0, 0, 0);
inline constexpr TColor kScreenGrid = RGB(0, 128, 0);
inline constexpr TColor kScreenCaption = RGB(0, 255, 0);
inline constexpr TColor kScreenErrorText = RGB(255, 255, 255);
inline constexpr TColor kScreenTrace = RGB(255, 255, 0);

inline constexpr std::string_view kCantStartText = "The application can't start.";
inline constexpr TPoint kStopSignAt{42, 22};
inline constexpr TPoint kCantStartAt{80, 22};
inline constexpr TPoint kDeviceErrorAt{80, 41};

// The columns inside the green frame, [kScreenInsideLeft, width - kScreenInsideRight).
inline constexpr int kScreenInsideLeft = 3;
inline constexpr int kScreenInsideRight = 3;

// One line of an error text as it is drawn: its top-left corner and its characters.
struct TScreenTextLine {
  TPoint At;
  std::string_view Text;
  friend bool operator==(const TScreenTextLine&, const TScreenTextLine&) = default;
};

// Where an error text whose place is `at` goes in a picture `width` wide, for a font whose
// widths `measure` gives and whose lines are `lineHeight` apart. A text that fits between
// its place and the frame's inside edge stays exactly there. One that does not moves left
// as far as it must, but never left of `clearLeft` (the frame's inside, or the edge of the
// stop sign so no text is drawn over it); one still too wide then (with `maxLines` of 2)
// breaks at a space onto a second line below: after the last word that still fits at its
// place when the rest fits, else after the last word that fits at all. Each line is then
// placed by the first rule. Only when a line cannot fit right of `clearLeft` does the text
// take the whole inside of the frame. A single word wider than the frame's inside starts
// at its left edge and is cut at the picture's.
std::vector<TScreenTextLine> FitScreenText(std::string_view text, TPoint at, int width,
                                           int maxLines, int lineHeight,
                                           const std::function<int(std::string_view)>& measure,
                                           int clearLeft = kScreenInsideLeft);

// The leftmost column an error text may take: right of the stop sign while it is shown
// (where the texts begin), else the frame's inside.
int ScreenTextClearLeft(bool stopSignShown);

// Writes `count` trace points for the samples of one captured block into `points`, for a
// picture of `width` x `height`. A null `points` writes nothing; so does a count below 1.
void FillTracePoints(TPoint* points, const int16_t* samples, int32_t count, int width,
                     int height);

// The delay of a block in whole milliseconds at 22050 samples per second, rounded to
// the nearest with halves to even.
int32_t DelayMilliseconds(int32_t bufSize);
// "Sound delay : <ms> ms".
std::string DelayCaption(int32_t bufSize);

struct TScreenInputs {
  int32_t BufSize = 0;             // samples per block: the caption, and the trace's length
  bool Stoped = true;              // true: no trace
  std::string_view DeviceError;    // not empty: the error panel
  const TBitmap* StopSign = nullptr;
  const TPoint* Trace = nullptr;   // BufSize points; drawn only when not Stoped
};

// What a picture was drawn from: a block whose inputs are the same draws the same pixels
// (digital silence draws the same flat line every block), so it needs no paint.
class TScreenDrawn {
 public:
  void Record(int width, int height, const TScreenInputs& in);
  bool Same(int width, int height, const TScreenInputs& in) const;
  // The part of the picture drawing `in` over the recorded one can change: where the old
  // or the new trace lies when they are all that differs, the whole picture otherwise.
  TRect ChangedArea(int width, int height, const TScreenInputs& in) const;

 private:
  // Everything the picture depends on but the trace.
  bool SameBesidesTrace(int width, int height, const TScreenInputs& in) const;

  bool FValid = false;
  int FWidth = 0, FHeight = 0;
  int32_t FBufSize = 0;
  bool FStoped = true;
  std::string FDeviceError;
  const TBitmap* FStopSign = nullptr;
  std::vector<TPoint> FTrace;   // empty when no trace was drawn
  TRect FTraceBox;              // the pixels the trace drawn can have touched
};

// Redraws the picture of `width` x `height` on `canvas`, within its clip: background,
// frame, grid, caption, the error panel when there is a device error, and the trace while
// the engine delivers blocks. Nothing of the previous picture survives there.
void DrawScreenPicture(TCanvas& canvas, int width, int height, const TScreenInputs& in);

}  // namespace tv
