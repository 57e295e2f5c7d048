#include "ui/Oscilloscope.h"

#include <cmath>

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

}  // namespace

void FillTracePoints(TPoint* points, const int16_t* samples, int32_t count, int width,
                     int height) {
  if (count < 1) return;
  const float xs = static_cast<float>(static_cast<long double>(width - 4) / count);
  const float ys = static_cast<float>(static_cast<long double>(height) / 65536);
  if (!points) return;
  const long double mid = static_cast<long double>(height) / 2;
  for (int32_t i = 0; i < count; ++i) {
    const long double x = static_cast<long double>(i) * xs;
    const long double y = mid - static_cast<long double>(samples[i]) * ys;
    points[i] = TPoint{RoundEven(x) + 2, RoundEven(y)};
  }
}

int32_t DelayMilliseconds(int32_t bufSize) {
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
    canvas.TextOut(kCantStartAt.X, kCantStartAt.Y, kCantStartText);
    canvas.TextOut(kDeviceErrorAt.X, kDeviceErrorAt.Y, in.DeviceError);
  }

  if (!in.Stoped && in.Trace && in.BufSize > 0) {
    canvas.Pen.Color = kScreenTrace;
    canvas.Polyline(in.Trace, static_cast<size_t>(in.BufSize));
  }
}

// --- the window's members ---

void Tw_Main::FillTrace(const int16_t* Samples) {
  FillTracePoints(PA, Samples, FBufSize, im_Screen ? im_Screen->Width() : kScreenWidth,
                  im_Screen ? im_Screen->Height() : kScreenHeight);
}

void Tw_Main::DrawScreen() {
  if (!im_Screen) return;
  DrawScreenPicture(im_Screen->Canvas(), im_Screen->Width(), im_Screen->Height(),
                    TScreenInputs{FBufSize, FStoped, FDeviceErrStr, FBMStopSign.get(), PA});
}

}  // namespace tv
