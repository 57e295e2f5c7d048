#pragma once
// A small PNG writer for the desktop icons: 8-bit RGBA, every row filtered "Up", the data
// deflated with fixed Huffman codes and a greedy search for repeats of the previous byte
// and of the row above. No compression library is involved, so the bytes are the same on
// every machine and the committed files can be checked against a fresh run.
#include <cstdint>
#include <vector>

namespace skingen {

// `rgba` holds width x height pixels, top row first, four bytes each (red, green, blue,
// alpha).
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace skingen
