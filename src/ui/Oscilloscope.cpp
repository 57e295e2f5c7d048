#include "ui/Oscilloscope.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "toolkit/Bitmap.h"
#include "toolkit/Canvas.h"
#include "toolkit/StdCtrls.h"
#include "ui/u_Main.h"

namespace tv {

namespace {

// Round to the nearest integer, halves to even (the default rounding mode). lrint keeps
// the floating-point environment as it is, unlike nearbyint, which saves and restores it
// and so costs several times as much per trace point.
int32_t RoundEven(long double v) { return static_cast<int32_t>(std::lrint(v)); }

// As lrint in the default mode for |v| < 2^51: adding 1.5 * 2^52 leaves no bits below the
// units, so the sum is rounded to even there, and the call (lrint may set errno, so it is
// not inlined) goes.
int32_t RoundEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  return static_cast<int32_t>((v + kShift) - kShift);
}

// The points in `Real`. The products of an index or a sample with a single-precision scale
// and the difference from the middle are exact in `double` while the index stays below
// 2^29 (at most 29 + 24 significant bits; a sample has 16, and the middle's bits lie within
// those of the scale's product), so every point equals the one worked in `long double`,
// and `double` needs neither the x87 unit nor a call.
template <typename Real>
void TracePoints(TPoint* points, const int16_t* samples, int32_t count, float xs, float ys,
                 int height) {
  const Real mid = static_cast<Real>(height) / 2;
  for (int32_t i = 0; i < count; ++i) {
    const Real x = static_cast<Real>(i) * xs;
    const Real y = mid - static_cast<Real>(samples[i]) * ys;
    points[i] = TPoint{RoundEven(x) + 2, RoundEven(y)};
  }
}

}  // namespace

void FillTracePoints(TPoint* points, const int16_t* samples, int32_t count, int width,
                     int height) {
  if (count < 1) return;
  const float xs = static_cast<float>(static_cast<long double>(width - 4) / count);
  const float ys = static_cast<float>(static_cast<long double>(height) / 65536);
  if (!points) return;
  if (count <= (int32_t(1) << 29))
    TracePoints<double>(points, samples, count, xs, ys, height);
  else
    TracePoints<long double>(points, samples, count, xs, ys, height);
}

namespace {

// Lays the text out between `left` and `right`. The returned lines are views into `text`, so its
// characters must outlive them.
std::vector<TScreenTextLine> FitBetween(std::string_view text, TPoint at, int left, int right,
                                        int maxLines, int lineHeight,
                                        const std::function<int(std::string_view)>& measure) {
  const auto place = [&](std::string_view line, int y) {
    const int x = std::max(left, std::min(at.X, right - measure(line)));
    return TScreenTextLine{TPoint{x, y}, line};
  };
  const int whole = measure(text);
  if (maxLines < 2 || whole <= right - left) return {place(text, at.Y)};

  // The break candidates: every space, the rest starting after the spaces that follow it.
  size_t atPlace = std::string_view::npos, inside = std::string_view::npos;
  for (size_t i = text.find(' '); i != std::string_view::npos; i = text.find(' ', i + 1)) {
    // Breaking at a leading space would leave the first line empty.
    if (i == 0) continue;
    const int head = measure(text.substr(0, i));
    const size_t next = text.find_first_not_of(' ', i);
    const int rest = next == std::string_view::npos ? 0 : measure(text.substr(next));
    // Later spaces overwrite earlier ones, so the longest fitting head wins; a head that fits at
    // `at.X` counts only when the rest fits a full line.
    if (head <= right - at.X && rest <= right - left) atPlace = i;
    if (head <= right - left) inside = i;
  }
  size_t cut = atPlace != std::string_view::npos ? atPlace : inside;
  if (cut == std::string_view::npos) cut = text.find(' ', 1);  // the first word is too wide
  const size_t next = cut == std::string_view::npos ? cut : text.find_first_not_of(' ', cut);
  // No space to break at, or only spaces after it: the text stays on one line.
  if (next == std::string_view::npos) return {place(text, at.Y)};
  return {place(text.substr(0, cut), at.Y), place(text.substr(next), at.Y + lineHeight)};
}

}  // namespace

std::vector<TScreenTextLine> FitScreenText(std::string_view text, TPoint at, int width,
                                           int maxLines, int lineHeight,
                                           const std::function<int(std::string_view)>& measure,
                                           int clearLeft) {
  const int right = width - kScreenInsideRight;
  if (clearLeft > kScreenInsideLeft) {
    auto lines = FitBetween(text, at, clearLeft, right, maxLines, lineHeight, measure);
    // One line too wide is enough to give up this layout and use the whole inside of the frame.
    const bool allFit = std::all_of(lines.begin(), lines.end(), [&](const TScreenTextLine& l) {
      return measure(l.Text) <= right - clearLeft;
    });
    if (allFit) return lines;
  }
  return FitBetween(text, at, kScreenInsideLeft, right, maxLines, lineHeight, measure);
}

int ScreenTextClearLeft(bool stopSignShown) {
  // The texts begin where the sign's picture has ended; moving them further would cover it.
  return stopSignShown ? kCantStartAt.X : kScreenInsideLeft;
}

int32_t DelayMilliseconds(int32_t bufSize) {
  // Long double also keeps the product by 1000 clear of int32_t overflow. A block of 1000 samples
  // gives 45.35, shown as 45 ms.
  return RoundEven(static_cast<long double>(bufSize) * 1000 / 22050);
}

std::string DelayCaption(int32_t bufSize) {
  return "Sound delay : " + std::to_string(DelayMilliseconds(bufSize)) + " ms";
}

void DrawScreenPicture(TCanvas& canvas, int width, int height, const TScreenInputs& in) {
  canvas.Brush.Color = kScreenBackground;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(canvas.ClipRect());

  canvas.Pen.Color = kScreenGrid;
  canvas.Brush.Style = bsClear;
  canvas.Rectangle(2, 2, width - 2, height - 2);
  // Whole-number steps: at 304 x 77 the grid lines fall on rows 19, 38 and 57 and on columns 38 to
  // 266.
  const int hstep = height / 4;
  for (int k = 1; k <= 3; ++k) {
    canvas.MoveTo(2, k * hstep);
    canvas.LineTo(width - 2, k * hstep);
  }
  const int vstep = width / 8;
  for (int k = 1; k <= 7; ++k) {
    canvas.MoveTo(k * vstep, 2);
    canvas.LineTo(k * vstep, height - 2);
  }

  const std::string caption = DelayCaption(in.BufSize);
  canvas.Font.Color = kScreenCaption;
  canvas.TextOut(width - canvas.TextWidth(caption) - 4, height - 18, caption);

  if (!in.DeviceError.empty()) {
    if (in.StopSign) canvas.Draw(kStopSignAt.X, kStopSignAt.Y, *in.StopSign);
    canvas.Font.Color = kScreenErrorText;
    const auto measure = [&canvas](std::string_view t) { return canvas.TextWidth(t); };
    const int lineHeight = canvas.TextHeight("X");
    for (const auto& [text, at, lines] : {std::tuple{kCantStartText, kCantStartAt, 1},
                                          std::tuple{in.DeviceError, kDeviceErrorAt, 2}})
      for (const TScreenTextLine& line : FitScreenText(text, at, width, lines, lineHeight, measure,
                                                       ScreenTextClearLeft(in.StopSign != nullptr)))
        canvas.TextOut(line.At.X, line.At.Y, line.Text);
  }

  if (!in.Stoped && in.Trace && in.BufSize > 0) {
    canvas.Pen.Color = kScreenTrace;
    // Polyline is told to read BufSize points, so the array must hold at least that many.
    canvas.Polyline(in.Trace, static_cast<size_t>(in.BufSize));
  }
}

namespace {

bool DrawsTrace(const TScreenInputs& in) { return !in.Stoped && in.Trace && in.BufSize > 0; }

// A polyline's pixels lie within the box of its points.
TRect TraceBox(const TPoint* points, size_t count) {
  if (count == 0) return TRect{};
  int left = points[0].X, right = left, top = points[0].Y, bottom = top;
  for (size_t i = 1; i < count; ++i) {
    left = std::min(left, points[i].X);
    right = std::max(right, points[i].X);
    top = std::min(top, points[i].Y);
    bottom = std::max(bottom, points[i].Y);
  }
  return TRect{left, top, right + 1, bottom + 1};
}

}  // namespace

void TScreenDrawn::Record(int width, int height, const TScreenInputs& in) {
  FValid = true;
  FWidth = width;
  FHeight = height;
  FBufSize = in.BufSize;
  FStoped = in.Stoped;
  FDeviceError.assign(in.DeviceError);
  FStopSign = in.StopSign;
  if (DrawsTrace(in))
    FTrace.assign(in.Trace, in.Trace + in.BufSize);
  else
    FTrace.clear();
  FTraceBox = TraceBox(FTrace.data(), FTrace.size());
}

bool TScreenDrawn::SameBesidesTrace(int width, int height, const TScreenInputs& in) const {
  return FValid && width == FWidth && height == FHeight && in.BufSize == FBufSize &&
         in.Stoped == FStoped && in.DeviceError == FDeviceError && in.StopSign == FStopSign;
}

TRect TScreenDrawn::ChangedArea(int width, int height, const TScreenInputs& in) const {
  const TRect whole{0, 0, width, height};
  if (!SameBesidesTrace(width, height, in) || FTrace.empty() || !DrawsTrace(in)) return whole;
  const TRect box = UnionRect(FTraceBox, TraceBox(in.Trace, size_t(in.BufSize)));
  return IntersectRect(box, whole);
}

bool TScreenDrawn::Same(int width, int height, const TScreenInputs& in) const {
  if (!SameBesidesTrace(width, height, in)) return false;
  if (!DrawsTrace(in)) return FTrace.empty();
  return FTrace.size() == static_cast<size_t>(in.BufSize) &&
         std::equal(FTrace.begin(), FTrace.end(), in.Trace);
}

// --- the window's members ---

void Tw_Main::FillTrace(const int16_t* Samples) {
  FillTracePoints(PA, Samples, FBufSize, im_Screen ? im_Screen->Width() : kScreenWidth,
                  im_Screen ? im_Screen->Height() : kScreenHeight);
}

TScreenInputs Tw_Main::ScreenInputs() const {
  return TScreenInputs{FBufSize, FStoped, FDeviceErrStr, FBMStopSign.get(), PA};
}

void Tw_Main::DrawScreen() {
  FScreenPending = false;
  if (!im_Screen) return;
  const TScreenInputs in = ScreenInputs();
  const int width = im_Screen->Width(), height = im_Screen->Height();
  im_Screen->DrawPart(FScreenDrawn.ChangedArea(width, height, in),
                      [&](TCanvas& canvas) { DrawScreenPicture(canvas, width, height, in); });
  FScreenDrawn.Record(width, height, in);
}

void Tw_Main::ScreenChanged() {
  if (!im_Screen) return;
  // A block that would draw the picture already drawn asks for no paint and no present
  // (one waiting for its paint is drawn from the latest trace anyway).
  const int width = im_Screen->Width(), height = im_Screen->Height();
  const TScreenInputs in = ScreenInputs();
  if (FScreenDrawn.Same(width, height, in)) return;
  FScreenPending = true;
  // Only where the drawn or this block's trace lies: at the shortest blocks a voice's
  // trace covers a band of rows, and the paint and the present copy that band alone.
  im_Screen->InvalidateRect(FScreenDrawn.ChangedArea(width, height, in), true);
}

void Tw_Main::FlushScreen() {
  if (FScreenPending) DrawScreen();
}

}  // namespace tv
