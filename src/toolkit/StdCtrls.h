#pragma once
// The standard controls this program's window uses: image, label, image list and a
// push button that shows images from an image list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Bitmap.h"
#include "toolkit/Controls.h"

namespace tv {

// An image control with its own picture. The picture is made at the control's size
// the first time Canvas() is asked for; the control shows it at (0, 0) when it paints
// and repaints itself whenever the picture changes.
class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TBitmap& Picture() { return *FPicture; }
  // The picture's canvas (not the control's): drawing on it changes the picture.
  TCanvas& Canvas();
  // Draws on the picture through its canvas clipped to `area` (picture pixels) and
  // repaints only that part: a picture redrawn where it changed presents less.
  void DrawPart(const TRect& area, const std::function<void(TCanvas&)>& draw);
  // A picture without a transparent colour that fills the control.
  bool PaintsOpaque() const override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TBitmap> FPicture;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A one-line text. With AutoSize (the default) it fits its size to the text whenever
// the caption, the font or AutoSize change: it keeps its left edge, or its right edge
// when right-aligned. A transparent label shows what lies below it around the text;
// an opaque one fills its area with Color first.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);

  // Convenience for the two font settings that change at run time.
  void SetFontColor(TColor c);
  void SetFontStyle(TFontStyles s);

 protected:
  void Paint() override;

 private:
  void AdjustBounds();
  std::string FCaption;
  TFont FFont;
  TAlignment FAlignment = taLeftJustify;
  bool FTransparent = false;
  bool FAutoSize = true;
};

// Equal-sized images handed out by index.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);
  int Width = 16;
  int Height = 16;
  TColor BkColor = clNone;

  int Count() const { return int(FImages.size()); }
  void Clear() { FImages.clear(); }
  // Adds one image (the top-left Width x Height part of `image`); returns its index.
  int Add(const TBitmap& image);
  // Cuts a strip of images laid side by side, Width pixels each, into the list;
  // returns how many were added.
  int AddStrip(const TBitmap& strip);
  // Makes `dest` a copy of image `index`; false (dest unchanged) for a bad index.
  bool GetBitmap(int index, TBitmap& dest) const;
  void Draw(TCanvas& canvas, int x, int y, int index) const;

 private:
  std::vector<std::unique_ptr<TBitmap>> FImages;
};

// A push button without text: image ImageIndex of Images normally and HotImageIndex
// while the pointer is over it, centred; OnClick when the left button is released over
// it after a press on it. Never takes the keyboard focus.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* v);
  int ImageIndex = 0;
  int HotImageIndex = 1;
  bool Hot() const { return FHot; }

  void MouseEnter() override;
  void MouseLeave() override;

 protected:
  void Paint() override;

 private:
  TImageList* FImages = nullptr;
  bool FHot = false;
};

}  // namespace tv
