// What the window draws most often: the oscilloscope's full redraw (fill, frame, grid,
// caption and a trace of one point per sample) and the composition of the whole form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "backends/headless/HeadlessFont.h"
#include "backends/headless/HeadlessHost.h"
#include "backends/headless/HeadlessLoop.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"

namespace tv {
namespace {

// Spreads a sine of n points over 300 pixels: x runs from 2 to at most 302 and y stays within 8 to
// 68, inside the 304 x 77 bitmap. With 64 points neighbours lie 4 or 5 columns apart; with 88000
// about 293 points share a column, so the cost moves from long segments to sheer point count.
std::vector<TPoint> Trace(int n) {
  std::vector<TPoint> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    pts[size_t(i)] = {2 + int(std::lround(i * (300.0 / n))), 38 + int(std::lround(30 * std::sin(i * 0.05)))};
  return pts;
}

void BM_PolylineTrace(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<TPoint> pts = Trace(n);
  TBitmap bm(304, 77);
  TCanvas& c = bm.Canvas();
  c.Pen.Color = clYellow;
  for (auto _ : state) {
    c.Polyline(pts.data(), pts.size());
    benchmark::DoNotOptimize(bm.Pixels().data());
  }
  // Counts points, not calls, so the rates of the three sizes can be compared.
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PolylineTrace)->Arg(64)->Arg(1000)->Arg(88000);

void BM_ScopeRedraw(benchmark::State& state) {
  THeadlessFont font;
  SetDefaultFontEngine(&font);
  const int n = int(state.range(0));
  const std::vector<TPoint> pts = Trace(n);
  TBitmap bm(304, 77);
  TCanvas& c = bm.Canvas();
  for (auto _ : state) {
    c.Brush = TBrush{clBlack, bsSolid};
    c.FillRect(c.ClipRect());
    c.Pen.Color = clGreen;
    // The fill above needs the solid brush; from here a clear one keeps the frame an outline.
    c.Brush.Style = bsClear;
    c.Rectangle(2, 2, 302, 75);
    // Three horizontals (19, 38, 57), then seven verticals (38 to 266 in steps of 38).
    for (int y = 19; y <= 57; y += 19) {
      c.MoveTo(2, y);
      c.LineTo(302, y);
    }
    for (int x = 38; x <= 266; x += 38) {
      c.MoveTo(x, 2);
      c.LineTo(x, 75);
    }
    c.Font.Color = clLime;
    c.TextOut(180, 59, "Sound delay : 45 ms");
    c.Pen.Color = clYellow;
    c.Polyline(pts.data(), pts.size());
    benchmark::DoNotOptimize(bm.Pixels().data());
  }
  // The engine was registered by address and is a local, so it is withdrawn before it goes out of
  // scope.
  SetDefaultFontEngine(nullptr);
}
BENCHMARK(BM_ScopeRedraw)->Arg(64)->Arg(1000)->Arg(88000);

// The whole 428 x 186 form recomposed: background, a skin drawn in OnPaint, an image and
// a few labels and buttons over it.
void BM_ComposeForm(benchmark::State& state) {
  THeadlessLoop loop;
  THeadlessFont font;
  TApplication app(loop, font);
  TForm form(app);
  THeadlessHost host(form);
  form.AttachHost(&host);
  form.SetClientSize(428, 186);
  TBitmap skin(428, 186);
  form.OnPaint = [&](TObject*) { form.Canvas().Draw(0, 0, skin); };
  auto* image = new TImage(&form);
  image->SetBounds(43, 81, 304, 77);
  image->Canvas().FillRect(image->ClientRect());
  for (int i = 0; i < 4; ++i) {
    auto* label = new TLabel(&form);
    label->SetBounds(42 + 60 * i, 68, 26, 13);
    label->SetCaption("0 sec");
  }
  // Placed at x = 356 and 381 with a width of 26, so the two overlap by one pixel.
  for (int i = 0; i < 2; ++i) (new TButton(&form))->SetBounds(356 + 25 * i, 4, 26, 18);
  for (auto _ : state) {
    // Marks the form dirty again; otherwise later passes would have nothing to recompose.
    form.Invalidate();
    benchmark::DoNotOptimize(form.PaintInvalidated());
  }
}
BENCHMARK(BM_ComposeForm);

}  // namespace
}  // namespace tv

BENCHMARK_MAIN();
