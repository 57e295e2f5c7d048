// Text on Linux: fontconfig finds the face file (FcFontMatch), SDL2_ttf measures
// (TTF_SizeUTF8) and rasterises (TTF_RenderUTF8_Blended, whose alpha is the coverage).
#include "backends/sdl/SdlFontEngine.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace tv {

// The engine loads a fontconfig configuration of its own and frees it with itself, rather
// than the library's global one, which lives (and is reported as leaked) until exit.
TSdlFontEngine::TSdlFontEngine() {
  try {
    // The lambda touches no member, so the loading thread shares nothing with the object; its
    // result reaches FConfig only through Config().
    FLoading = std::async(std::launch::async, [] { return FcInitLoadConfigAndFonts(); });
  } catch (const std::system_error&) {
    FConfig = FcInitLoadConfigAndFonts();   // no thread to be had: load it here
  }
  FReady = TTF_Init() == 0;
}

// Fonts are closed before TTF_Quit because closing one needs the library still up. Going through
// Config() waits for a load still running, so its configuration is freed too.
TSdlFontEngine::~TSdlFontEngine() {
  for (auto& [key, font] : FFonts)
    if (font) TTF_CloseFont(font);
  if (FReady) TTF_Quit();
  if (_FcConfig* config = Config()) FcConfigDestroy(config);
}

// get() blocks until the loading thread is done and leaves the future invalid, so the result is
// taken once and later calls return FConfig directly. Null means the load failed.
_FcConfig* TSdlFontEngine::Config() {
  if (FLoading.valid()) FConfig = FLoading.get();
  return FConfig;
}

// An empty answer is cached like a found one, so a family without a file is not searched for
// again.
std::string TSdlFontEngine::FaceFile(const std::string& family) {
  auto cached = FFiles.find(family);
  if (cached != FFiles.end()) return cached->second.first;
  std::pair<std::string, int> found{"", 0};
  FcConfig* config = Config();
  // A null configuration yields a null pattern, which skips the search and leaves the empty
  // result.
  if (FcPattern* pattern = config ? FcPatternCreate() : nullptr) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch, which expects a pattern already completed
    // by the configuration's rules and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      // The string belongs to the match, so it is copied into found before the match is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = {reinterpret_cast<const char*>(file), index};
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FFiles[family] = found;
  return found.first;
}

_TTF_Font* TSdlFontEngine::Open(const TFontSpec& font) {
  const auto key = std::make_tuple(font.Name, font.Height, font.Underline);
  auto it = FFonts.find(key);
  if (it != FFonts.end()) return it->second;
  TTF_Font* opened = nullptr;
  if (FReady && font.Height > 0) {
    // This call also puts the face index into FFiles, where the open below reads it.
    const std::string file = FaceFile(font.Name);
    if (!file.empty()) {
      // 72 dpi: the point size is the em square in pixels, the character height.
      opened = TTF_OpenFontIndexDPI(file.c_str(), font.Height, FFiles[font.Name].second, 72, 72);
      if (opened && font.Underline) TTF_SetFontStyle(opened, TTF_STYLE_UNDERLINE);
    }
  }
  if (!opened && !FReported) {
    FReported = true;
    std::fprintf(stderr, "tonvale: no font for \"%s\": texts are not shown (%s)\n",
                 font.Name.c_str(), FReady ? TTF_GetError() : "font system unavailable");
  }
  // Null is stored as well, so a failing combination of name, height and underline is tried once.
  FFonts[key] = opened;
  return opened;
}

// The reference holds only until the next call, which may move or overwrite entries.
TSdlFontEngine::TCachedText& TSdlFontEngine::Cached(const TFontSpec& font, std::string_view utf8) {
  auto it = std::find_if(FCache.begin(), FCache.end(),
                         [&](const TCachedText& c) { return c.text == utf8 && c.font == font; });
  if (it == FCache.end()) {
    // Below the limit a blank entry is appended; at 16 entries the last one, the least recently
    // used, is overwritten.
    if (FCache.size() < kCachedTexts) FCache.emplace_back();
    it = FCache.end() - 1;
    *it = TCachedText{font, std::string(utf8), -1, false, {}};
  }
  // A hit at index 3 moves to 0, and entries 0 to 2 shift to 1 to 3.
  std::rotate(FCache.begin(), it, it + 1);
  return FCache.front();
}

int TSdlFontEngine::TextWidth(const TFontSpec& font, std::string_view utf8) {
  TTF_Font* f = Open(font);
  if (!f || utf8.empty()) return 0;
  TCachedText& c = Cached(font, utf8);
  if (c.width < 0) {
    int w = 0, h = 0;
    // A failed measurement is kept as 0, not -1, so it is not repeated while the entry lives.
    c.width = TTF_SizeUTF8(f, c.text.c_str(), &w, &h) == 0 ? w : 0;
  }
  return c.width;
}

int TSdlFontEngine::TextHeight(const TFontSpec& font) {
  TTF_Font* f = Open(font);
  // Without a face the requested height stands in, so callers still get a line height.
  return f ? TTF_FontHeight(f) : font.Height;
}

TGlyphRun TSdlFontEngine::Render(const TFontSpec& font, std::string_view utf8) {
  TGlyphRun run;
  TTF_Font* f = Open(font);
  if (!f) return run;
  run.Height = TTF_FontHeight(f);
  if (utf8.empty()) return run;
  TCachedText& c = Cached(font, utf8);
  if (!c.rendered) {
    c.run = RenderRun(f, c.text, run.Height);
    c.rendered = true;
  }
  return c.run;
}

TGlyphRun TSdlFontEngine::RenderRun(_TTF_Font* f, const std::string& text, int height) {
  TGlyphRun run;
  run.Height = height;
  // With opaque white as the colour, the alpha of each pixel is the glyph's coverage alone.
  SDL_Surface* s = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
  if (!s) return run;
  SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                          ? s
                          : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  if (argb) {
    run.Width = argb->w;
    run.Coverage.assign(static_cast<size_t>(run.Width) * run.Height, 0);
    SDL_LockSurface(argb);
    // Surface rows beyond the run's height are dropped; missing ones stay at the zero filled in
    // above.
    const int rows = std::min(argb->h, run.Height);
    for (int y = 0; y < rows; ++y) {
      // The pitch counts bytes and may include padding, so the row offset is added before the cast
      // to pixels.
      const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                          static_cast<ptrdiff_t>(y) * argb->pitch);
      // Alpha is the top byte: 0x80FFFFFF gives 128.
      for (int x = 0; x < run.Width; ++x)
        run.Coverage[static_cast<size_t>(y) * run.Width + x] = static_cast<uint8_t>(src[x] >> 24);
    }
    SDL_UnlockSurface(argb);
    // When no conversion was needed argb is s itself, which is freed once below.
    if (argb != s) SDL_FreeSurface(argb);
  }
  SDL_FreeSurface(s);
  return run;
}

}  // namespace tv
