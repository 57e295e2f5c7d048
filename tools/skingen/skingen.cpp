// skingen: draws the window's pictures (the skin, the stop sign, the three image strips
// and the application icon) and writes them as 24-bit BMP files, plus the icon as an ICO
// file for the Windows resource script. Everything is plain pixel code with two small
// built-in pixel fonts, so the output is identical on every machine and the committed
// files under resources/ can be checked against a fresh run.
//
// Usage: skingen <output directory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Png.h"

namespace {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

struct Image {
  int w, h;
  std::vector<Rgb> px;
  Image(int width, int height, Rgb fill) : w(width), h(height), px(size_t(width) * height, fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
  }
  Rgb Get(int x, int y) const { return px[size_t(y) * w + x]; }
  // Half-open rectangle [x0, x1) x [y0, y1).
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  void HLine(int x0, int x1, int y, Rgb c) { Fill(x0, y, x1, y + 1, c); }
  void VLine(int x, int y0, int y1, Rgb c) { Fill(x, y0, x + 1, y1, c); }
  void Blit(const Image& src, int dx, int dy) {
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x) Set(dx + x, dy + y, src.Get(x, y));
  }
};

// ---- pixel fonts -------------------------------------------------------------------
// A glyph is a list of rows of '#' and '.', all rows of one glyph equally wide.
struct Glyph {
  char ch;
  const char* rows[7];
};

// Capitals 5 x 7 (and the k of kilohertz) for the title and the printed labels.
const Glyph kLarge[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'1', {"..#", ".##", "..#", "..#", "..#", "..#", "..#"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
};

// Capitals 3 x 5 (a few wider) for the toggles' names and the version.
const Glyph kSmall[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#..", "#.#.", "#.#.", "#.#.", ".#.#"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#", "##", ".#", ".#", ".#"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'.', {".", ".", ".", ".", "#"}},
};

template <size_t N>
const Glyph* Find(const Glyph (&font)[N], char ch) {
  for (const Glyph& g : font)
    if (g.ch == ch) return &g;
  std::fprintf(stderr, "skingen: no glyph for '%c'\n", ch);
  std::exit(1);
}

// Draws `text` with its top-left corner at (x, y); returns the width used.
template <size_t N>
int Text(Image& img, const Glyph (&font)[N], int rows, int x, int y, std::string_view text, Rgb c,
         bool draw = true) {
  int cx = x;
  for (char ch : text) {
    if (ch == ' ') {
      cx += rows == 7 ? 4 : 2;
      continue;
    }
    const Glyph* g = Find(font, ch);
    int gw = int(std::strlen(g->rows[0]));
    if (draw)
      for (int r = 0; r < rows; ++r)
        for (int i = 0; i < gw; ++i)
          if (g->rows[r][i] == '#') img.Set(cx + i, y + r, c);
    cx += gw + 1;
  }
  return cx - x - 1;
}

int LargeWidth(std::string_view t) {
  Image dummy(1, 1, {});
  return Text(dummy, kLarge, 7, 0, 0, t, {}, false);
}
int SmallWidth(std::string_view t) {
  Image dummy(1, 1, {});
  return Text(dummy, kSmall, 5, 0, 0, t, {}, false);
}

// ---- colours -----------------------------------------------------------------------
constexpr Rgb kPanel{55, 62, 66};          // under the sliders and the scale labels
constexpr Rgb kToggle{63, 71, 87};         // the toggle panel and the strip background
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kFuchsia{255, 0, 255};
constexpr Rgb kEdgeDark{24, 27, 29};       // the window's outline
constexpr Rgb kBevelDark{36, 41, 44};      // recessed edges (top and left of a well)
constexpr Rgb kBevelLight{84, 94, 100};    // raised edges (bottom and right of a well)
constexpr Rgb kPrint{150, 160, 168};       // the printed labels
constexpr Rgb kMark{98, 110, 117};         // the dotted scale marks
constexpr Rgb kTitleText{222, 226, 230};
constexpr Rgb kAccent{108, 182, 255};
constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kAmber{255, 201, 14};
constexpr Rgb kIndicatorOff{0, 64, 128};

constexpr int kSkinW = 428, kSkinH = 186;
constexpr int kTitleBottom = 26;  // first row below the title bar

// The title bar is a soft vertical gradient; the button plates take their cut corners
// from it so that they sit in it without a seam.
Rgb TitleColor(int y) {
  if (y <= 0) return kEdgeDark;
  return Mix({74, 83, 89}, kPanel, std::min(1.0, (y - 1) / double(kTitleBottom - 2)));
}

// ---- the application icon ----------------------------------------------------------
// The icon's shape: a square with corners rounded at a radius of 3.5 sixteenths.
std::vector<uint8_t> IconMask(int size) {
  std::vector<uint8_t> alpha(size_t(size) * size, 0);
  double s = size / 16.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double fx = (x + 0.5) / s, fy = (y + 0.5) / s;
      double dx = std::max({0.0, 3.5 - fx, fx - 12.5}), dy = std::max({0.0, 3.5 - fy, fy - 12.5});
      if (dx * dx + dy * dy <= 3.5 * 3.5 + 0.01 && fx > 0.5 && fx < 15.5 && fy > 0.5 && fy < 15.5)
        alpha[size_t(y) * size + x] = 255;
    }
  return alpha;
}

// The bars of the icon's level meter, in sixteenths of its size.
constexpr int kMeterHeights[5] = {6, 10, 7, 4, 6};

// A blue rounded tile with a small level meter.
Image Icon(int size) {
  Image img(size, size, kBlack);
  double s = size / 16.0;
  std::vector<uint8_t> mask = IconMask(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (mask[size_t(y) * size + x]) img.Set(x, y, Mix({52, 120, 206}, {22, 58, 112}, (y + 0.5) / s / 16.0));
  // A level meter of five bars, the last two in the accent colour: a voice and its echo.
  const int (&heights)[5] = kMeterHeights;
  for (int i = 0; i < 5; ++i) {
    int x0 = int((3 + 2 * i) * s), x1 = int((4 + 2 * i) * s);
    int y0 = int((8 - heights[i] / 2.0) * s), y1 = int((8 + heights[i] / 2.0) * s);
    img.Fill(x0, y0, x1, y1, i < 3 ? Rgb{255, 255, 255} : kAccent);
  }
  return img;
}

// ---- the skin ----------------------------------------------------------------------
// A recessed well: dark edge above and left, light edge below and right, around the
// half-open rectangle [x0, x1) x [y0, y1), which itself is left untouched.
void Well(Image& img, int x0, int y0, int x1, int y1, bool top = true) {
  if (top) img.HLine(x0 - 1, x1 + 1, y0 - 1, kBevelDark);
  img.VLine(x0 - 1, top ? y0 - 1 : y0, y1 + 1, kBevelDark);
  img.HLine(x0, x1 + 1, y1, kBevelLight);
  img.VLine(x1, top ? y0 - 1 : y0, y1 + 1, kBevelLight);
}

Image Skin() {
  Image img(kSkinW, kSkinH, kPanel);

  // Title bar, the line under it, and the raised top-left highlight of the panel.
  for (int y = 1; y < kTitleBottom; ++y) img.HLine(1, kSkinW - 1, y, TitleColor(y));
  img.HLine(1, kSkinW - 1, kTitleBottom, kBevelDark);
  img.HLine(1, kSkinW - 1, kTitleBottom + 1, kBevelLight);
  Image icon = Icon(16);
  std::vector<uint8_t> mask = IconMask(16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (mask[size_t(y) * 16 + x]) img.Set(8 + x, 5 + y, icon.Get(x, y));
  int tx = 32;
  // A one-pixel drop shadow under the title keeps it legible on the light end of the gradient.
  Text(img, kLarge, 7, tx + 1, 10, "BRENIX MURELLO", {30, 34, 37});
  int titleW = Text(img, kLarge, 7, tx, 9, "BRENIX MURELLO", kTitleText);
  Text(img, kSmall, 5, tx + titleW + 6, 11, "V1.78", kPrint);
  // A thin accent under the title.
  img.HLine(tx, tx + titleW, 19, Mix(kAccent, TitleColor(19), 0.55));

  // Printed label above the delay slider, with the dotted scale marks under it.
  Text(img, kLarge, 7, 43, 33, "SOUND DELAY", kPrint);
  for (int x = 43; x <= 345; x += 3) img.Set(x, 66, kMark);
  for (int x : {43, 194, 345}) img.VLine(x, 65, 67, kPrint);

  // The oscilloscope field and the link strip, parted by one row of panel colour.
  img.Fill(43, 81, 347, 158, kBlack);
  img.Fill(43, 159, 347, 176, kBlack);
  Well(img, 43, 81, 347, 176, false);
  img.HLine(43, 347, 158, kPanel);

  // Volume: a dotted scale beside the slider and the printed word under it.
  for (int y = 77; y <= 157; y += 4) img.Set(31, y, kMark);
  for (int y : {77, 117, 157}) img.HLine(31, 34, y, kPrint);
  Text(img, kLarge, 7, 20 - LargeWidth("MIC") / 2, 165, "MIC", kPrint);

  // The toggle panel in its well.
  img.Fill(356, 29, 422, 68, kToggle);
  Well(img, 356, 29, 422, 68);

  // The equalizer: a well around the four sliders, a centre mark, and the band names.
  Well(img, 356, 73, 420, 161);
  for (int x = 356; x < 420; ++x) img.Set(x, 73, kPanel);  // the well's inside stays panel-coloured
  const char* bands[] = {"1k", "2k", "4k", "8k"};
  for (int i = 0; i < 4; ++i) {
    int cx = 364 + 16 * i;
    Text(img, kLarge, 7, cx - LargeWidth(bands[i]) / 2, 165, bands[i], kPrint);
  }
  for (int y = 77; y <= 157; y += 4) img.Set(352, y, kMark);
  for (int y : {77, 117, 157}) img.HLine(350, 353, y, kPrint);

  // The window's outline, a highlight inside its top and left edge, and the rounding.
  img.HLine(0, kSkinW, 0, kEdgeDark);
  img.HLine(0, kSkinW, kSkinH - 1, kEdgeDark);
  img.VLine(0, 0, kSkinH, kEdgeDark);
  img.VLine(kSkinW - 1, 0, kSkinH, kEdgeDark);
  img.VLine(1, kTitleBottom + 2, kSkinH - 1, {66, 74, 79});
  img.HLine(1, kSkinW - 1, kSkinH - 2, {44, 50, 53});
  img.VLine(kSkinW - 2, kTitleBottom + 2, kSkinH - 1, {44, 50, 53});
  img.Set(1, 1, kEdgeDark);
  img.Set(425, 1, kEdgeDark);
  img.Set(426, 2, kEdgeDark);
  const int corners[11][2] = {{0, 0},   {1, 0},   {0, 1},   {425, 0}, {426, 0}, {427, 0},
                              {426, 1}, {427, 1}, {427, 2}, {0, 185}, {427, 185}};
  for (auto& c : corners) img.Set(c[0], c[1], kFuchsia);
  return img;
}

// ---- the stop sign -----------------------------------------------------------------
Image StopSign() {
  Image img(32, 32, kBlack);  // black is keyed out: the bottom-left pixel decides
  auto inOctagon = [](double x, double y, double r) {
    double ax = std::fabs(x - 16), ay = std::fabs(y - 16);
    return ax <= r && ay <= r && ax + ay <= r * 1.414;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      if (inOctagon(cx, cy, 13.5)) img.Set(x, y, {200, 200, 200});
      if (inOctagon(cx, cy, 12.3)) img.Set(x, y, {255, 255, 255});
      if (inOctagon(cx, cy, 10.8)) img.Set(x, y, Mix({226, 38, 32}, {170, 18, 16}, y / 31.0));
    }
  int w = SmallWidth("STOP");
  Text(img, kSmall, 5, 16 - (w + 1) / 2, 14, "STOP", {255, 255, 255});
  return img;
}

// ---- the button strips -------------------------------------------------------------
// A plate with cut corners on the title bar's colours at rows 4 to 21 of the skin.
Image Plate(int w, int h, Rgb face, int skinTop) {
  Image img(w, h, face);
  for (int y = 0; y < h; ++y) {
    Rgb top = Mix(face, {255, 255, 255}, 0.10), bottom = Mix(face, kBlack, 0.25);
    img.Set(0, y, Mix(face, kBlack, 0.15));
    img.Set(w - 1, y, bottom);
    if (y == 0) img.HLine(0, w, 0, top);
    if (y == h - 1) img.HLine(0, w, y, bottom);
  }
  for (int y : {0, h - 1})
    for (int x : {0, w - 1}) img.Set(x, y, TitleColor(skinTop + y));
  return img;
}

Image CloseStrip() {
  constexpr int W = 43, H = 18;
  Image strip(2 * W, H, kBlack);
  Rgb faces[2] = {{72, 80, 86}, {200, 40, 32}};
  for (int i = 0; i < 2; ++i) {
    Image p = Plate(W, H, faces[i], 4);
    // A white cross, two pixels thick, 8 x 8, centred.
    for (int k = 0; k < 8; ++k) {
      int x = 17 + k, y = 5 + k;
      p.Fill(x, y, x + 2, y + 1, {255, 255, 255});
      p.Fill(24 - k, y, 26 - k, y + 1, {255, 255, 255});
    }
    strip.Blit(p, i * W, 0);
  }
  return strip;
}

Image HideStrip() {
  constexpr int W = 26, H = 18;
  Image strip(2 * W, H, kBlack);
  Rgb faces[2] = {{72, 80, 86}, {40, 106, 196}};
  for (int i = 0; i < 2; ++i) {
    Image p = Plate(W, H, faces[i], 4);
    p.Fill(9, 11, 17, 13, {255, 255, 255});
    strip.Blit(p, i * W, 0);
  }
  return strip;
}

Image CheckBoxStrip() {
  constexpr int W = 58, H = 11;
  Image strip(8 * W, H, kToggle);
  const char* names[2] = {"DELAY X10", "EQUALIZER"};
  for (int i = 0; i < 8; ++i) {
    bool on = (i & 2) != 0, hover = (i & 1) != 0;
    int x0 = i * W;
    // Round indicator, 9 pixels across, in one flat colour.
    Rgb ind = on ? kAccent : kIndicatorOff;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        double dx = x - 4, dy = y - 4;
        if (dx * dx + dy * dy <= 4.5 * 4.5 - 0.5) strip.Set(x0 + 1 + x, 1 + y, ind);
      }
    Text(strip, kSmall, 5, x0 + 14, 3, names[i / 4], hover ? kAmber : kSilver);
  }
  return strip;
}

// ---- files -------------------------------------------------------------------------
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// 24 bits per pixel, bottom-up, rows padded to four bytes, no palette.
std::vector<uint8_t> Bmp(const Image& img) {
  uint32_t stride = (uint32_t(img.w) * 3 + 3) & ~3u;
  uint32_t dataSize = stride * uint32_t(img.h);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + dataSize);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(img.w));
  Put32(b, uint32_t(img.h));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, dataSize);
  Put32(b, 2835);  // 72 dpi
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = img.h - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < img.w; ++x) {
      Rgb c = img.Get(x, y);
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
    }
    while (b.size() - start < stride) b.push_back(0);
  }
  return b;
}

// ---- the icon file ------------------------------------------------------------------
// The sizes Windows picks from: the small icon (16, 24 at 150 %), the large one (32, 48 at
// 150 %) and the large views of the file manager (256).
constexpr int kIcoSizes[] = {16, 24, 32, 48, 256};

// How much of each pixel the rounded tile covers (0..255), from 4 x 4 samples per pixel,
// so the large images have smooth corners; the tile is the one IconMask draws.
std::vector<uint8_t> IconCoverage(int size) {
  std::vector<uint8_t> alpha(size_t(size) * size, 0);
  const double s = size / 16.0;
  auto inside = [](double fx, double fy) {
    if (fx <= 0.5 || fx >= 15.5 || fy <= 0.5 || fy >= 15.5) return false;
    const double dx = std::max({0.0, 3.5 - fx, fx - 12.5}), dy = std::max({0.0, 3.5 - fy, fy - 12.5});
    return dx * dx + dy * dy <= 3.5 * 3.5 + 0.01;
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) hits += inside((x + (i + 0.5) / 4) / s, (y + (j + 0.5) / 4) / s);
      alpha[size_t(y) * size + x] = uint8_t((hits * 255 + 8) / 16);
    }
  return alpha;
}

// The tile's colours on every pixel (its gradient under the meter's bars), so a pixel on
// the edge has the tile's colour at its partial coverage rather than a dark fringe.
Image IconArt(int size) {
  Image img = Icon(size);
  const double s = size / 16.0;
  std::vector<uint8_t> mask = IconMask(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (!mask[size_t(y) * size + x]) img.Set(x, y, Mix({52, 120, 206}, {22, 58, 112}, (y + 0.5) / s / 16.0));
  return img;
}

// One image of an icon file: a 32-bit BMP with straight alpha, twice the height for the
// colour rows and the AND mask (set where nothing is covered), bottom-up.
std::vector<uint8_t> IcoImage(int s) {
  const Image img = IconArt(s);
  const std::vector<uint8_t> alpha = IconCoverage(s);
  const uint32_t maskStride = ((uint32_t(s) + 31) / 32) * 4;
  std::vector<uint8_t> e;
  Put32(e, 40);
  Put32(e, uint32_t(s));
  Put32(e, uint32_t(2 * s));
  Put16(e, 1);
  Put16(e, 32);
  Put32(e, 0);
  Put32(e, uint32_t(s * s * 4) + maskStride * uint32_t(s));
  Put32(e, 0);
  Put32(e, 0);
  Put32(e, 0);
  Put32(e, 0);
  for (int y = s - 1; y >= 0; --y)
    for (int x = 0; x < s; ++x) {
      const Rgb c = img.Get(x, y);
      const uint8_t a = alpha[size_t(y) * s + x];
      e.push_back(a ? c.b : 0);
      e.push_back(a ? c.g : 0);
      e.push_back(a ? c.r : 0);
      e.push_back(a);
    }
  for (int y = s - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < s; ++x)
      if (!alpha[size_t(y) * s + x]) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    e.insert(e.end(), row.begin(), row.end());
  }
  return e;
}

// The icon file: its directory (a width or height of 256 is written as 0), then the
// images in the same order.
std::vector<uint8_t> Ico() {
  std::vector<std::vector<uint8_t>> entries;
  for (int s : kIcoSizes) entries.push_back(IcoImage(s));
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, uint16_t(entries.size()));
  uint32_t offset = 6 + 16 * uint32_t(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    b.push_back(uint8_t(kIcoSizes[i] & 0xFF));
    b.push_back(uint8_t(kIcoSizes[i] & 0xFF));
    b.push_back(0);
    b.push_back(0);
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, uint32_t(entries[i].size()));
    Put32(b, offset);
    offset += uint32_t(entries[i].size());
  }
  for (auto& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

// ---- the desktop icons --------------------------------------------------------------
// The application icon for the desktop's icon theme: the same tile as a PNG at each
// theme size (with the icon file's smooth corners) and as a scalable drawing.
constexpr int kDesktopIconSizes[] = {16, 32, 48, 64, 128, 256};

std::vector<uint8_t> DesktopIconPng(int size) {
  const Image img = IconArt(size);
  const std::vector<uint8_t> alpha = IconCoverage(size);
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const uint8_t a = alpha[size_t(y) * size + x];
      const Rgb c = a ? img.Get(x, y) : Rgb{};
      rgba.insert(rgba.end(), {c.r, c.g, c.b, a});
    }
  return skingen::EncodePng(size, size, rgba);
}

std::string Hex(Rgb c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

// The tile as Icon draws it, at 256 pixels (16 units of 16): the rounded square with its
// gradient, cut half a unit inside the edge, and the five bars of the meter.
std::vector<uint8_t> DesktopIconSvg() {
  std::string s =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">\n"
      "  <defs>\n"
      "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
      "<stop offset=\"0\" stop-color=\"" + Hex({52, 120, 206}) + "\"/><stop offset=\"1\" stop-color=\"" +
      Hex({22, 58, 112}) + "\"/></linearGradient>\n"
      "  </defs>\n";
  // The square from 8 to 248 with the corners of a circle of radius 56 about (56, 56),
  // which meets its sides 27.16 from the corner.
  const double k = 56 - std::sqrt(56.0 * 56.0 - 48.0 * 48.0);
  char tile[400];
  std::snprintf(tile, sizeof tile,
                "  <path fill=\"url(#tile)\" d=\"M %.2f 8 H %.2f A 56 56 0 0 1 248 %.2f V %.2f "
                "A 56 56 0 0 1 %.2f 248 H %.2f A 56 56 0 0 1 8 %.2f V %.2f A 56 56 0 0 1 %.2f 8 Z\"/>\n",
                k, 256 - k, k, 256 - k, 256 - k, k, 256 - k, k, k);
  s += tile;
  for (int i = 0; i < 5; ++i) {
    char bar[160];
    std::snprintf(bar, sizeof bar, "  <rect x=\"%d\" y=\"%d\" width=\"16\" height=\"%d\" fill=\"%s\"/>\n",
                  16 * (3 + 2 * i), 8 * (16 - kMeterHeights[i]), 16 * kMeterHeights[i],
                  Hex(i < 3 ? Rgb{255, 255, 255} : kAccent).c_str());
    s += bar;
  }
  s += "</svg>\n";
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen <output directory>\n");
    return 2;
  }
  std::string dir = argv[1];
  struct Out {
    const char* name;
    std::vector<uint8_t> bytes;
  } outs[] = {
      {"skin.bmp", Bmp(Skin())},
      {"stopsign.bmp", Bmp(StopSign())},
      {"closebtn.bmp", Bmp(CloseStrip())},
      {"hidebtn.bmp", Bmp(HideStrip())},
      {"checkboxes.bmp", Bmp(CheckBoxStrip())},
      {"icon.bmp", Bmp(Icon(16))},
      {"tonvale.ico", Ico()},
  };
  // The desktop icons, written before the window's pictures.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> desktop = {{"tonvale.svg", DesktopIconSvg()}};
  for (int size : kDesktopIconSizes)
    desktop.emplace_back("tonvale-" + std::to_string(size) + ".png", DesktopIconPng(size));
  for (auto& [name, bytes] : desktop) {
    std::string path = dir + "/" + name;
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  for (auto& o : outs) {
    std::string path = dir + "/" + o.name;
    if (!WriteFile(path, o.bytes)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
