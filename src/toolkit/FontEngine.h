#pragma once
// Text as a platform service: a backend measures and rasterises, the canvas blends
// the coverage into its bitmap in the font's colour, inside its clipping region.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct TFontSpec {
  std::string Name = "MS Sans Serif";
  int Height = 11;         // character height in pixels (the cell minus internal leading)
  bool Underline = false;
  friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

// Coverage of one line of text, Width x Height bytes (0 = none, 255 = full), row-major.
// Drawn with its top-left corner at the point given to TextOut.
struct TGlyphRun {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Coverage;
};

class IFontEngine {
 public:
  virtual ~IFontEngine() = default;
  virtual int TextWidth(const TFontSpec& font, std::string_view utf8) = 0;
  virtual int TextHeight(const TFontSpec& font) = 0;
  virtual TGlyphRun Render(const TFontSpec& font, std::string_view utf8) = 0;
};

}  // namespace tv
