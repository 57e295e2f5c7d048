#pragma once
// TBitmap: a 32-bit top-down pixel buffer (TPixel, 0x00RRGGBB) with a canvas, loaded
// from Windows BMP bytes or from an embedded resource by number.
//
// BMP loading takes a file (14-byte "BM" header first) or a packed DIB (the info header
// first, as a Windows RT_BITMAP resource holds it); 24- and 32-bit uncompressed pixels,
// bottom-up or top-down rows. Anything else, or a file cut short, is refused: the load
// returns false and the bitmap keeps what it had.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "toolkit/Canvas.h"
#include "toolkit/Types.h"

namespace tv {

// Where LoadFromResourceID finds the bytes of bitmap resource `id`: registered once by
// the program (a generated table on Linux and in tests, the executable's resources on
// Windows). An empty span means there is no such resource.
using TResourceProvider = std::function<std::span<const uint8_t>(int id)>;
void SetResourceProvider(TResourceProvider provider);

class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height);   // filled black
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
  // New contents are black; a bitmap of the same size keeps its pixels.
  void SetSize(int width, int height);
  void Assign(const TBitmap& source);   // size, pixels and transparency

  bool LoadFromBytes(std::span<const uint8_t> bytes);
  bool LoadFromResourceID(int id);

  // Direct pixel access; rows are top-down, Width() pixels each.
  TPixel* ScanLine(int y) { return FPixels.data() + size_t(y) * size_t(FWidth); }
  const TPixel* ScanLine(int y) const { return FPixels.data() + size_t(y) * size_t(FWidth); }
  std::span<TPixel> Pixels() { return FPixels; }
  std::span<const TPixel> Pixels() const { return FPixels; }
  // Outside the bitmap: reads give 0, writes are ignored.
  TPixel Pixel(int x, int y) const;
  void SetPixel(int x, int y, TPixel p);

  // Drawn without the pixels of the transparent colour when true.
  bool Transparent = false;
  // The colour of the bottom-left pixel (black for an empty bitmap).
  TColor TransparentColor() const;

  // The bitmap's own canvas, made on first use.
  TCanvas& Canvas();

  // Raised after the pixels change through the canvas, a load, Assign or SetSize;
  // an image control uses it to repaint itself.
  std::function<void()> OnChange;
  void Changed() {
    if (OnChange) OnChange();
  }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<TPixel> FPixels;
  std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace tv
