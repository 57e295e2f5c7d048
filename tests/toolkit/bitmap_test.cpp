/*
 * Builds BMP images byte by byte in memory and checks that TBitmap decodes them, refuses broken
 * ones and reports drawing through OnChange. MakeBmp lays out headers and rows according to a
 * BmpOptions value and takes its pixels from Expected. ExpectPicture compares the decoded bitmap
 * with the same formula, so no image files are needed. The resource test goes through a
 * process-wide provider, which has to be set before the load and taken away again afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "toolkit/Bitmap.h"

namespace tv {
namespace {

// Bytes are written low first whatever the host's byte order, as BMP fields require. The vector
// must already reach past at + 1, because operator[] does not check.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// The pixel at (x, y) of the test pictures: distinct in every channel.
TPixel Expected(int x, int y) {
  // For example (2, 1) gives 81, 52 and 6, that is 0x513406. The three factors differ, so swapped
  // channels, columns or rows show up as a wrong pixel. The masks let the wide picture wrap round
  // instead of spilling into the next channel.
  return TPixel(((x * 40 + 1) & 0xFF) << 16 | ((y * 50 + 2) & 0xFF) << 8 | ((x + y + 3) & 0xFF));
}

struct BmpOptions {
  int Width = 3, Height = 2, Bits = 24;
  bool TopDown = false;
  bool FileHeader = true;
  uint32_t ColorsUsed = 0;   // colour-table entries a resource may carry ahead of the pixels
};

std::vector<uint8_t> MakeBmp(const BmpOptions& o) {
  // Rows are rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 bytes of pixels.
  const size_t stride = ((size_t(o.Width) * size_t(o.Bits) + 31) / 32) * 4;
  const size_t fileHeader = o.FileHeader ? 14 : 0;
  // With a file header and no colour table the pixels start at 14 + 40 = 54; a packed DIB with two
  // colours has them at 40 + 8 = 48.
  const size_t offset = fileHeader + 40 + size_t(o.ColorsUsed) * 4;
  std::vector<uint8_t> v(offset + stride * size_t(o.Height), 0xEE);   // padding bytes non-zero on purpose
  if (o.FileHeader) {
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 6, 0);
    Put32(v, 10, uint32_t(offset));
  }
  const size_t h = fileHeader;
  Put32(v, h, 40);
  Put32(v, h + 4, uint32_t(o.Width));
  // A negative height marks rows stored from the top down. The cast keeps the two's complement
  // bits, so -2 is written as 0xFFFFFFFE.
  Put32(v, h + 8, uint32_t(o.TopDown ? -o.Height : o.Height));
  Put16(v, h + 12, 1);
  Put16(v, h + 14, uint16_t(o.Bits));
  Put32(v, h + 16, 0);
  Put32(v, h + 20, uint32_t(stride * size_t(o.Height)));
  Put32(v, h + 24, 2835);
  Put32(v, h + 28, 2835);
  Put32(v, h + 32, o.ColorsUsed);
  Put32(v, h + 36, 0);
  for (int row = 0; row < o.Height; ++row) {
    // Bottom-up storage begins with the lowest picture line: at height 2, stored row 0 holds y =
    // 1.
    const int y = o.TopDown ? row : o.Height - 1 - row;
    uint8_t* p = v.data() + offset + size_t(row) * stride;
    for (int x = 0; x < o.Width; ++x) {
      // The file keeps blue, green, red in that order, which is the pixel value from its low byte
      // upwards.
      const TPixel px = Expected(x, y);
      *p++ = uint8_t(px);
      *p++ = uint8_t(px >> 8);
      *p++ = uint8_t(px >> 16);
      if (o.Bits == 32) *p++ = 0;
    }
  }
  return v;
}

// A failed ASSERT leaves just this helper, not the calling test. It still has to come first, so
// that a wrong size does not produce a failure for each pixel.
void ExpectPicture(const TBitmap& bm, int w, int h) {
  ASSERT_EQ(bm.Width(), w);
  ASSERT_EQ(bm.Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(bm.Pixel(x, y), Expected(x, y)) << x << "," << y;
}

TEST(BitmapLoadTest, AcceptsFilesAndPackedDibsInEveryRowOrder) {
  const std::vector<BmpOptions> cases = {
      {3, 2, 24, false, true, 0},    // bottom-up, rows padded from 9 to 12 bytes
      {3, 2, 24, true, true, 0},     // top-down
      {5, 3, 24, false, false, 0},   // packed DIB as a resource holds it
      {2, 2, 24, false, false, 2},   // packed DIB with a colour table ahead of the pixels
      {4, 3, 32, false, true, 0},
      {428, 186, 24, false, true, 0},
  };
  for (const BmpOptions& o : cases) {
    SCOPED_TRACE(::testing::Message() << o.Width << "x" << o.Height << " bits " << o.Bits << " topdown "
                                      << o.TopDown << " file " << o.FileHeader);
    TBitmap bm;
    ASSERT_TRUE(bm.LoadFromBytes(MakeBmp(o)));
    ExpectPicture(bm, o.Width, o.Height);
  }
}

// The bitmap starts with the default 3x2 picture while the damaged files derive from a 5x4 one, so
// the final comparison would notice if a refused load had changed the size or the pixels.
TEST(BitmapLoadTest, RefusesDamagedInputAndKeepsWhatItHad) {
  TBitmap bm;
  ASSERT_TRUE(bm.LoadFromBytes(MakeBmp({})));
  const std::vector<uint8_t> good = MakeBmp({5, 4, 24, false, true, 0});
  // Every prefix of a good file is cut short.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_FALSE(bm.LoadFromBytes(std::span<const uint8_t>(good.data(), n))) << n;
  }
  // Each call edits a fresh copy of the good file, so the edited field is the single difference
  // from a file that loads.
  auto damaged = [&](auto edit) {
    std::vector<uint8_t> v = good;
    edit(v);
    return bm.LoadFromBytes(v);
  };
  // The info header follows the 14-byte file header, hence the offsets of the form 14 + n; offset
  // 14 within it is the bit count.
  EXPECT_FALSE(damaged([](auto& v) { Put16(v, 14 + 14, 8); }));            // palette bits
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14 + 16, 1); }));            // run-length compressed
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14 + 4, 0); }));             // no width
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14 + 8, 0); }));             // no height
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14 + 4, 0x7FFFFFFF); }));    // absurd width
  // As a signed value this is -2147483648, which has no positive counterpart in 32 bits, so
  // negating it to get a top-down height would overflow.
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14 + 8, 0x80000000u); }));   // absurd height
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 10, 0xFFFFFFF0u); }));       // pixels beyond the end
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14, 12); }));                // old core header
  EXPECT_FALSE(damaged([](auto& v) { Put32(v, 14, 0xFFFFFF); }));          // header longer than the file
  ExpectPicture(bm, 3, 2);
}

TEST(BitmapLoadTest, LoadsResourcesThroughTheRegisteredProvider) {
  const std::vector<uint8_t> dib = MakeBmp({3, 2, 24, false, false, 0});
  TBitmap bm;
  SetResourceProvider(nullptr);
  EXPECT_FALSE(bm.LoadFromResourceID(101));
  // The provider captures dib by reference and hands out a view of it. It is therefore removed
  // before the test returns, or later loads would read a destroyed vector. An empty span stands
  // for an unknown id.
  SetResourceProvider([&](int id) {
    return id == 101 ? std::span<const uint8_t>(dib) : std::span<const uint8_t>();
  });
  EXPECT_FALSE(bm.LoadFromResourceID(104));
  EXPECT_TRUE(bm.LoadFromResourceID(101));
  ExpectPicture(bm, 3, 2);
  SetResourceProvider(nullptr);
}

TEST(BitmapTest, SizeAssignAndChangeNotice) {
  TBitmap a(4, 3);
  int changes = 0;
  a.OnChange = [&] { ++changes; };
  a.SetPixel(3, 2, 0x010203);
  a.SetPixel(4, 2, 0xFFFFFF);   // outside: ignored
  EXPECT_EQ(a.Pixel(3, 2), 0x010203u);
  EXPECT_EQ(a.Pixel(-1, 0), 0u);
  EXPECT_EQ(a.TransparentColor(), clBlack);
  a.Canvas().Brush.Color = clWhite;
  a.Canvas().FillRect(Rect(0, 0, 1, 1));
  // Two SetPixel calls and one FillRect have run by now, so a count of 1 means that drawing
  // through the canvas gives notice and SetPixel does not.
  EXPECT_EQ(changes, 1);
  a.SetSize(4, 3);   // same size: no change
  EXPECT_EQ(changes, 1);

  TBitmap b;
  b.Transparent = false;
  a.Transparent = true;
  // The transparency flag travels with the pixels: b was set to false just before and must come
  // out true.
  b.Assign(a);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFu);
  // A canvas made before a resize follows it.
  b.Canvas();
  // The point (7, 7) checked below lies outside the former 4x3 area, so a canvas still clipped to
  // the old size would leave it unpainted.
  b.SetSize(8, 8);
  b.Canvas().FillRect(Rect(0, 0, 8, 8));
  EXPECT_EQ(b.Pixel(7, 7), 0xFFFFFFu);
}

}  // namespace
}  // namespace tv
