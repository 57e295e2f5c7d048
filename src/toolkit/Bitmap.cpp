/*
 * Holds the pixel storage of a bitmap and decodes BMP data into it. Loading by number asks the
 * registered provider for bytes and passes them to the byte decoder, which checks the whole header
 * before it replaces any member. SetSize, Assign and a load store the new size and pixels first,
 * then rebind an existing canvas if the size changed, and raise OnChange last, so a handler sees a
 * consistent bitmap.
 */
#include "toolkit/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "toolkit/Canvas.h"

namespace tv {

namespace {

// Built on first call, so a provider can be registered even while other static objects are being
// initialised.
TResourceProvider& Provider() {
  static TResourceProvider provider;
  return provider;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift; a promoted byte is a signed int, which shifting by 24
// could overflow.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
// Large enough for any picture of this program, small enough that a damaged header
// cannot ask for gigabytes.
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

}  // namespace

void SetResourceProvider(TResourceProvider provider) { Provider() = std::move(provider); }

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height) { SetSize(width, height); }
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An equal size returns before the fill, so nothing is cleared and OnChange stays silent.
  if (width == FWidth && height == FHeight) return;
  FWidth = width;
  FHeight = height;
  FPixels.assign(size_t(width) * size_t(height), 0);
  // The canvas caches its bounds and clip region from the old size. Rebinding also resets its pen
  // position and exclusions.
  if (FCanvas) FCanvas->Bind(this);
  Changed();
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  const bool resized = source.FWidth != FWidth || source.FHeight != FHeight;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixels = source.FPixels;
  Transparent = source.Transparent;
  if (resized && FCanvas) FCanvas->Bind(this);
  Changed();
}

TPixel TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return FPixels[size_t(y) * size_t(FWidth) + size_t(x)];
}

// Does not raise OnChange; a caller that wants a repaint calls Changed() after its last write.
void TBitmap::SetPixel(int x, int y, TPixel p) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  FPixels[size_t(y) * size_t(FWidth) + size_t(x)] = p;
}

TColor TBitmap::TransparentColor() const {
  if (Empty()) return clBlack;
  // Read afresh on each call, so drawing over that corner changes which colour is left out.
  return PixelToColor(Pixel(0, FHeight - 1));
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return *FCanvas;
}

bool TBitmap::LoadFromBytes(std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  size_t info = 0;          // where the info header starts
  size_t pixelOffset = 0;   // 0: right after the header, masks and colour table
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (size < 14) return false;
    info = 14;
    pixelOffset = Le32(data + 10);
  }
  if (size < info + 4) return false;
  const uint32_t headerSize = Le32(data + info);
  // BITMAPINFOHEADER and its later versions; the old core header is not used here.
  if (headerSize < 40 || headerSize > 1024 || size < info + headerSize) return false;
  const uint8_t* h = data + info;
  const int32_t width = int32_t(Le32(h + 4));
  const int32_t rawHeight = int32_t(Le32(h + 8));
  const uint16_t planes = Le16(h + 12);
  const uint16_t bits = Le16(h + 14);
  const uint32_t compression = Le32(h + 16);
  const uint32_t colorsUsed = Le32(h + 32);
  if (planes != 1 || (bits != 24 && bits != 32)) return false;
  if (compression != kBiRgb && !(compression == kBiBitfields && bits == 32)) return false;
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return false;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (int64_t(width) * height > kMaxPixels) return false;
  // Headers of 52 bytes or more contain the masks at offset 40; shorter ones have them right
  // behind the header.
  if (compression == kBiBitfields && bits == 32) {
    // Only the plain layout (blue in the low byte) is taken.
    const size_t masks = headerSize >= 52 ? info + 40 : info + headerSize;
    if (size < masks + 12) return false;
    if (Le32(data + masks) != 0x00FF0000u || Le32(data + masks + 4) != 0x0000FF00u ||
        Le32(data + masks + 8) != 0x000000FFu)
      return false;
  }
  if (pixelOffset == 0) {
    // A packed DIB: masks (for a bare info header) and colour table come first.
    pixelOffset = info + headerSize;
    if (compression == kBiBitfields && headerSize == 40) pixelOffset += 12;
    if (colorsUsed > 65536) return false;
    pixelOffset += size_t(colorsUsed) * 4;
  }
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, giving (72 + 31) / 32 = 3 words,
  // or 12 bytes.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // Dividing the remaining bytes avoids a product that could overflow. The last row needs its
  // padding too.
  if (pixelOffset > size || (size - pixelOffset) / stride < size_t(height)) return false;

  std::vector<TPixel> pixels(size_t(width) * size_t(height));
  const size_t bytesPerPixel = bits / 8;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* src = data + pixelOffset + size_t(row) * stride;
    // Bottom-up files store the lowest row first: with height 3, row 0 lands in y 2.
    const int32_t y = topDown ? row : height - 1 - row;
    TPixel* dst = pixels.data() + size_t(y) * size_t(width);
    // A fourth byte, if present, is skipped, leaving the pixel's top byte 0.
    for (int32_t x = 0; x < width; ++x, src += bytesPerPixel)
      dst[x] = (TPixel(src[2]) << 16) | (TPixel(src[1]) << 8) | TPixel(src[0]);
  }
  const bool resized = width != FWidth || height != FHeight;
  FWidth = width;
  FHeight = height;
  FPixels = std::move(pixels);
  if (resized && FCanvas) FCanvas->Bind(this);
  Changed();
  return true;
}

bool TBitmap::LoadFromResourceID(int id) {
  // Calling an empty std::function would throw.
  if (!Provider()) return false;
  const std::span<const uint8_t> bytes = Provider()(id);
  if (bytes.empty()) return false;
  return LoadFromBytes(bytes);
}

}  // namespace tv
