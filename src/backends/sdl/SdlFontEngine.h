#pragma once
// IFontEngine with fontconfig and SDL2_ttf. A family name is matched by fontconfig
// (FcFontMatch: "MS Sans Serif", absent on Linux, becomes the system's sans face, such as
// DejaVu Sans), and the face is opened at 72 dpi with the point size equal to the
// requested character height: at 72 dpi one point is one pixel, so the em square is the
// character height, which is ascent + descent minus the internal leading, the way the
// platform measures a font's height. TextHeight is the whole cell, ascent + descent, as
// the platform's TextHeight; rendered runs are that tall.
//
// fontconfig's configuration and caches are read on a thread of their own from the
// constructor on (a few ms), so the start goes on meanwhile; the first call that needs
// them waits.
//
// The last few texts measured and rendered are kept: the window draws the same texts
// again and again (the oscilloscope's caption with every picture), and shaping and
// rasterising them each time was a good part of its drawing.
//
// Choices: an underline is SDL_ttf's underline style; a face that cannot be found or
// opened draws nothing and measures 0 wide (the program still runs, without text), and
// is reported once on stderr.
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/FontEngine.h"

struct _TTF_Font;
struct _FcConfig;

namespace tv {

class TSdlFontEngine final : public IFontEngine {
 public:
  TSdlFontEngine();
  ~TSdlFontEngine() override;
  TSdlFontEngine(const TSdlFontEngine&) = delete;
  TSdlFontEngine& operator=(const TSdlFontEngine&) = delete;

  int TextWidth(const TFontSpec& font, std::string_view utf8) override;
  int TextHeight(const TFontSpec& font) override;
  TGlyphRun Render(const TFontSpec& font, std::string_view utf8) override;

  // The file fontconfig chose for a family name; empty when none.
  std::string FaceFile(const std::string& family);

 private:
  struct TCachedText {
    TFontSpec font;
    std::string text;
    int width = -1;        // -1: not measured yet
    bool rendered = false;
    TGlyphRun run;
  };
  static constexpr size_t kCachedTexts = 16;

  _TTF_Font* Open(const TFontSpec& font);
  static TGlyphRun RenderRun(_TTF_Font* f, const std::string& text, int height);
  // The entry of this text, made when missing (the oldest goes); moved to the front.
  TCachedText& Cached(const TFontSpec& font, std::string_view utf8);
  _FcConfig* Config();

  std::future<_FcConfig*> FLoading;   // valid until its configuration is taken
  _FcConfig* FConfig = nullptr;
  bool FReady = false;
  std::map<std::string, std::pair<std::string, int>> FFiles;   // family -> file, face index
  std::map<std::tuple<std::string, int, bool>, _TTF_Font*> FFonts;
  bool FReported = false;
  std::vector<TCachedText> FCache;   // newest first
};

}  // namespace tv
