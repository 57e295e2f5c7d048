/*
 * Draws the window's simple controls and keeps their state. The setters that compare first return
 * early on an equal value; otherwise they store it and, where the look changes, invalidate, so the
 * drawing itself waits for Paint. Pictures report their own changes through OnChange, which the
 * image control turns into a repaint. The button borrows an image list and asks it to draw by
 * index, relying on the list to ignore a bad one.
 */
#include "toolkit/StdCtrls.h"

#include <utility>

#include "toolkit/Canvas.h"
#include "toolkit/Forms.h"

namespace tv {

// --- TImage ---

TImage::TImage(TComponent* AOwner) : TControl(AOwner), FPicture(std::make_unique<TBitmap>()) {
  ControlStyle << csReplicatable;
  FPicture->OnChange = [this] { Invalidate(); };
}

// The handler captures `this`, and the picture outlives this body as a member, so it is detached
// first.
TImage::~TImage() { FPicture->OnChange = nullptr; }

TCanvas& TImage::Canvas() {
  if (FPicture->Empty()) FPicture->SetSize(Width(), Height());
  return FPicture->Canvas();
}

void TImage::DrawPart(const TRect& area, const std::function<void(TCanvas&)>& draw) {
  TCanvas& canvas = Canvas();
  // Canvas() has to run before this, since it gives an empty picture its size. With a 100 x 50
  // picture, area (90, 0, 120, 20) becomes (90, 0, 100, 20); an area wholly outside becomes empty,
  // and `draw` still runs but nothing is invalidated.
  const TRect part = IntersectRect(area, TRect{0, 0, FPicture->Width(), FPicture->Height()});
  // Nothing outside the clip changes, so the picture's own whole repaint is held back.
  struct TRestore {
    TBitmap& Picture;
    std::function<void()> OnChange;
    // Runs on every exit, also when `draw` throws, so neither the clip nor the silenced OnChange
    // outlasts the call.
    ~TRestore() {
      Picture.Canvas().Bind(&Picture);
      Picture.OnChange = std::move(OnChange);
    }
  } restore{*FPicture, std::exchange(FPicture->OnChange, nullptr)};
  canvas.Bind(FPicture.get(), TPoint{0, 0}, part);
  draw(canvas);
  // Picture pixels serve as control coordinates here because Paint puts the picture at (0, 0).
  if (!IsRectEmpty(part)) InvalidateRect(part, true);
}

void TImage::Paint() {
  if (!FPicture->Empty()) ControlCanvas().Draw(0, 0, *FPicture);
}

bool TImage::PaintsOpaque() const {
  return !FPicture->Transparent && FPicture->Width() >= Width() && FPicture->Height() >= Height();
}

// --- TLabel ---

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
  ControlStyle << csOpaque << csReplicatable;
}

void TLabel::SetCaption(const std::string& v) {
  if (v == FCaption) return;
  FCaption = v;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetFont(const TFont& v) {
  if (v == FFont) return;
  FFont = v;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetFontColor(TColor c) {
  TFont f = FFont;
  f.Color = c;
  SetFont(f);
}

void TLabel::SetFontStyle(TFontStyles s) {
  TFont f = FFont;
  f.Style = s;
  SetFont(f);
}

void TLabel::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  Invalidate();
}

void TLabel::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  // Paint skips the background fill when transparent, so csOpaque must change together with the
  // flag.
  if (v) ControlStyle >> csOpaque;
  else ControlStyle << csOpaque;
  Invalidate();
}

void TLabel::SetAutoSize(bool v) {
  if (v == FAutoSize) return;
  FAutoSize = v;
  AdjustBounds();
}

// Fits the label to its text; a right-aligned label keeps its right edge, any other
// its left edge.
void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  IFontEngine* engine = DefaultFontEngine();
  if (!engine) return;
  const TFontSpec spec = FFont.Spec();
  const int w = engine->TextWidth(spec, FCaption);
  const int h = engine->TextHeight(spec);
  int left = Left();
  // With Left 100, Width 50 and a new text width of 30, left becomes 120 and the right edge stays
  // at 150.
  if (FAlignment == taRightJustify) left += Width() - w;
  SetBounds(left, Top(), w, h);
}

void TLabel::Paint() {
  TCanvas& c = ControlCanvas();
  if (!FTransparent) {
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(ClientRect());
  }
  c.Font = FFont;
  const int w = c.TextWidth(FCaption);
  int x = 0;
  if (FAlignment == taRightJustify) x = Width() - w;
  else if (FAlignment == taCenter) x = (Width() - w) / 2;
  c.TextOut(x, 0, FCaption);
}

// --- TImageList ---

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

int TImageList::Add(const TBitmap& image) {
  auto bm = std::make_unique<TBitmap>(Width, Height);
  bm->Canvas().CopyRect(TRect{0, 0, Width, Height}, image, TRect{0, 0, Width, Height});
  FImages.push_back(std::move(bm));
  return Count() - 1;
}

int TImageList::AddStrip(const TBitmap& strip) {
  if (Width <= 0 || Height <= 0) return 0;
  // Whole images only: a 70 pixel strip at Width 16 gives 4, and the last 6 pixels are dropped.
  const int n = strip.Width() / Width;
  for (int i = 0; i < n; ++i) {
    auto bm = std::make_unique<TBitmap>(Width, Height);
    bm->Canvas().CopyRect(TRect{0, 0, Width, Height}, strip, Bounds(i * Width, 0, Width, Height));
    FImages.push_back(std::move(bm));
  }
  return n;
}

bool TImageList::GetBitmap(int index, TBitmap& dest) const {
  if (index < 0 || index >= Count()) return false;
  dest.Assign(*FImages[size_t(index)]);
  dest.Transparent = false;
  return true;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const {
  if (index < 0 || index >= Count()) return;
  canvas.Draw(x, y, *FImages[size_t(index)]);
}

// --- TButton ---

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks};
  SetColor(clBtnFace);
}

void TButton::SetImages(TImageList* v) {
  if (v == FImages) return;
  // Only the pointer is kept, so the list must outlive its use here or be detached with
  // SetImages(nullptr).
  FImages = v;
  Invalidate();
}

void TButton::MouseEnter() {
  if (!FHot) {
    FHot = true;
    Invalidate();
  }
  TControl::MouseEnter();
}

void TButton::MouseLeave() {
  if (FHot) {
    FHot = false;
    Invalidate();
  }
  TControl::MouseLeave();
}

void TButton::Paint() {
  TCanvas& c = ControlCanvas();
  c.Brush = TBrush{Color(), bsSolid};
  c.FillRect(ClientRect());
  if (!FImages) return;
  // A one-image list with the default HotImageIndex 1 fails the Count check and keeps showing
  // ImageIndex under the pointer.
  const int index = FHot && HotImageIndex >= 0 && HotImageIndex < FImages->Count() ? HotImageIndex : ImageIndex;
  FImages->Draw(c, (Width() - FImages->Width) / 2, (Height() - FImages->Height) / 2, index);
}

}  // namespace tv
