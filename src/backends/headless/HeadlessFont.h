#pragma once
// A deterministic font for tests and pictures made without a platform: every character
// advances 6 pixels, a line is 13 pixels high (an 11-pixel character plus 2 of leading);
// the glyphs are a classic 5 x 8 pixel font (ASCII; anything else shows as a box),
// drawn from row 2 of the line, with the underline in row 11. Full coverage only, so
// pictures are exact. The name and height of the font are ignored.
#include "toolkit/FontEngine.h"

namespace tv {

class THeadlessFont : public IFontEngine {
 public:
  static constexpr int kAdvance = 6;
  static constexpr int kLineHeight = 13;
  static constexpr int kGlyphTop = 2;
  static constexpr int kUnderlineRow = 11;

  int TextWidth(const TFontSpec& font, std::string_view utf8) override;
  int TextHeight(const TFontSpec& font) override;
  TGlyphRun Render(const TFontSpec& font, std::string_view utf8) override;
  // Number of characters (UTF-8 sequences) in `utf8`.
  static int CharCount(std::string_view utf8);
};

}  // namespace tv
