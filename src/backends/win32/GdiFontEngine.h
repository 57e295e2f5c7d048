#pragma once
// Text through GDI. A font is CreateFontW with the negative height (a character height
// in pixels, the cell minus its internal leading, whatever the display's DPI), normal
// weight, the default character set. A line is drawn white on black with ExtTextOutW into
// a 32-bit DIB section as tall as the font's cell and as wide as GetTextExtentPoint32W
// says; the green channel is the coverage. Fonts are made once per spec and kept.
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "toolkit/FontEngine.h"

namespace tv::win {

class TGdiFontEngine final : public IFontEngine {
 public:
  TGdiFontEngine();
  ~TGdiFontEngine() override;
  TGdiFontEngine(const TGdiFontEngine&) = delete;
  TGdiFontEngine& operator=(const TGdiFontEngine&) = delete;

  int TextWidth(const TFontSpec& font, std::string_view utf8) override;
  int TextHeight(const TFontSpec& font) override;
  TGlyphRun Render(const TFontSpec& font, std::string_view utf8) override;

  // The font's character height as GDI reports it (cell height minus internal leading).
  int CharacterHeight(const TFontSpec& font);

 private:
  struct TFontEntry {
    void* Font = nullptr;   // HFONT
    int CellHeight = 0;     // tmHeight
    int Internal = 0;       // tmInternalLeading
  };
  const TFontEntry& Select(const TFontSpec& font);

  void* FDC = nullptr;      // a memory DC the fonts are selected into for measuring
  void* FDefaultFont = nullptr;
  std::map<std::tuple<std::string, int, bool>, TFontEntry> FFonts;
};

}  // namespace tv::win
