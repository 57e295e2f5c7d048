/*
 * Turns a block of RGBA pixels into the bytes of a PNG held in memory. EncodePng filters the rows
 * into one buffer, and Deflate replaces repeats in it with length and distance pairs, which Match
 * and Symbol write through a shared BitWriter. The result is wrapped with a two-byte zlib header
 * and an Adler-32 sum, then framed by Chunk, which adds a length and a CRC. Deflate's bits fill
 * bytes from the low end, while the surrounding 32-bit fields are big-endian.
 */
#include "Png.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace skingen {

namespace {

// Bits go out least significant first, as deflate packs them.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      // FBit is the next free position in the last byte; 0 means that byte is full or none exists
      // yet. A count of 0 writes nothing, which table entries without extra bits rely on.
      if (FBit == 0) FBytes.push_back(0);
      FBytes.back() |= uint8_t(((value >> i) & 1u) << FBit);
      FBit = (FBit + 1) & 7;
    }
  }
  // Huffman codes go out most significant first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1u, 1);
  }
  // Ends the writer's use, since FBit is not reset. Unused high bits of the last byte are already
  // zero.
  std::vector<uint8_t> Take() { return std::move(FBytes); }

 private:
  std::vector<uint8_t> FBytes;
  int FBit = 0;
};

// The fixed literal/length code of deflate.
void Symbol(BitWriter& w, int symbol) {
  if (symbol < 144) w.Code(0x30 + symbol, 8);
  else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.Code(symbol - 256, 7);
  else w.Code(0xC0 + symbol - 280, 8);
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                             15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The last table entry whose base is not above `value`.
template <size_t N>
int Slot(const std::array<int, N>& base, int value) {
  return int(std::upper_bound(base.begin(), base.end(), value) - base.begin()) - 1;
}

// Length 14 falls in slot 9 (base 13), so it goes out as symbol 266 and one extra bit of 1.
// Distance 65 is slot 12 with five zero extra bits. The distance code is a Huffman code and goes
// through Code, but extra bits go through Bits.
void Match(BitWriter& w, int length, int distance) {
  const int l = Slot(kLengthBase, length);
  Symbol(w, 257 + l);
  w.Bits(uint32_t(length - kLengthBase[size_t(l)]), kLengthExtra[size_t(l)]);
  const int d = Slot(kDistBase, distance);
  w.Code(uint32_t(d), 5);
  w.Bits(uint32_t(distance - kDistBase[size_t(d)]), kDistExtra[size_t(d)]);
}

// One final block with fixed codes. Repeats are looked for only at the distances that
// flat pictures produce: the previous byte, the previous pixel and the row above.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int rowBytes) {
  BitWriter w;
  w.Bits(1, 1);  // final block
  w.Bits(1, 2);  // fixed Huffman codes
  const int n = int(data.size());
  const int distances[3] = {1, 4, rowBytes};
  for (int i = 0; i < n;) {
    int bestLength = 0, bestDistance = 0;
    for (int d : distances) {
      if (d > i || d > 32768) continue;
      int length = 0;
      // The source may overlap the bytes being matched: ten equal bytes become one literal and a
      // match of length 9 at distance 1. 258 is the longest length deflate can express.
      while (length < 258 && i + length < n && data[size_t(i + length)] == data[size_t(i + length - d)])
        ++length;
      // On a tie the earlier, shorter distance stays, which never needs more extra bits.
      if (length > bestLength) {
        bestLength = length;
        bestDistance = d;
      }
    }
    if (bestLength >= 3) {
      Match(w, bestLength, bestDistance);
      i += bestLength;
    } else {
      Symbol(w, data[size_t(i)]);
      ++i;
    }
  }
  Symbol(w, 256);  // end of block
  return w.Take();
}

// Taken over the filtered bytes before compression, as zlib requires. Reducing at each step keeps
// both halves below 65521, so they fit 16 bits.
uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void PutBig32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(png, uint32_t(data.size()));
  // Marked after the length field, because the CRC covers only the type and data.
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBig32(png, Crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
  const size_t stride = size_t(width) * 4;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(2);  // filter "Up": each byte less the one above it
    const uint8_t* row = rgba.data() + stride * size_t(y);
    // Differences wrap modulo 256: 10 below 20 is stored as 246. They use the unfiltered row
    // above, and a row equal to it becomes all zeros.
    for (size_t x = 0; x < stride; ++x) raw.push_back(uint8_t(row[x] - (y > 0 ? row[x - stride] : 0)));
  }

  std::vector<uint8_t> z = {0x78, 0x01};
  // The filter byte counts towards the row distance, so a match at that distance lands in the same
  // column.
  const std::vector<uint8_t> body = Deflate(raw, int(stride + 1));
  z.insert(z.end(), body.begin(), body.end());
  PutBig32(z, Adler32(raw));

  std::vector<uint8_t> header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace skingen
