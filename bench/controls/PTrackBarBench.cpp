// Cost of the slider's painting: a full Paint at the sizes of the main window's delay
// and volume sliders, and one drag step as the form repaints it (the union of the old
// and the new thumb), next to a repaint of the whole slider for comparison.
#include <benchmark/benchmark.h>

#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessLoop.h"
#include "controls/PTrackBar.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Forms.h"

namespace tv {
namespace {

void Configure(TPTrackBar& s, bool delay) {
  s.IncludeState(csLoading);
  if (delay) {
    s.SetBounds(37, 44, 315, 20);
    s.SetMin(1);
    s.SetMax(880);
    s.SetPosition(100);
    s.SetThickness(6);
    s.SetPadding(6);
  } else {
    s.SetBounds(12, 73, 16, 88);
    s.SetOrientation(toVertical);
    s.SetMax(65535);
    s.SetPosition(16000);
    s.SetThickness(5);
    s.SetPadding(4);
  }
  s.SetColor(RGB(55, 62, 66));
  s.SetShadowColor(RGB(72, 87, 81));
  s.SetHighlightColor(clGray);
  s.SetTrackColor(clGray);
  s.SetSelectionColor(clGray);
  s.SetPosHighlightColor(RGB(255, 128, 64));
  s.ExcludeState(csLoading);
}

void BM_FullPaint(benchmark::State& state) {
  TPTrackBar s(nullptr);
  Configure(s, state.range(0) != 0);
  TBitmap bmp(s.Width(), s.Height());
  for (auto _ : state) {
    s.PaintTo(bmp, 0, 0);
    benchmark::DoNotOptimize(bmp.Pixels().data());
  }
}
BENCHMARK(BM_FullPaint)->ArgName("delay")->Arg(1)->Arg(0);

struct FormWithSlider {
  THeadlessLoop loop;
  THeadlessFont font;
  TApplication app{loop, font};
  TForm form{app};
  TPTrackBar* slider;
  explicit FormWithSlider(bool delay) {
    form.SetClientSize(428, 186);
    slider = new TPTrackBar(&form);
    Configure(*slider, delay);
    form.PaintInvalidated();
  }
};

// One drag step of the delay slider: ten units (about three pixels) back and forth.
void BM_DragStep(benchmark::State& state) {
  FormWithSlider f(true);
  int step = 0;
  for (auto _ : state) {
    f.slider->SetPosition((++step & 1) ? 110 : 100);
    benchmark::DoNotOptimize(f.form.PaintInvalidated());
  }
}
BENCHMARK(BM_DragStep);

void BM_WholeRepaint(benchmark::State& state) {
  FormWithSlider f(true);
  for (auto _ : state) {
    f.slider->Invalidate();
    benchmark::DoNotOptimize(f.form.PaintInvalidated());
  }
}
BENCHMARK(BM_WholeRepaint);

}  // namespace
}  // namespace tv

BENCHMARK_MAIN();
