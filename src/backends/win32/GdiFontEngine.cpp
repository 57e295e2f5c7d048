// IFontEngine over gdi32: CreateFontW, GetTextMetricsW, GetTextExtentPoint32W, and
// ExtTextOutW into a DIB section made by CreateDIBSection.
#include "backends/win32/GdiFontEngine.h"

#include <algorithm>
#include <cstring>

#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"

namespace tv::win {

// Measures and draws single lines of text with GDI, around one memory DC that lives as long as the
// engine. Measuring and drawing both go through Select, which finds or makes the font for a spec
// and leaves it current in that DC, so the extent query that follows uses the right font. Render
// then draws in a second, short-lived DC and copies the result into the returned run, which holds
// no GDI objects.
TGdiFontEngine::TGdiFontEngine() {
  HDC dc = ::CreateCompatibleDC(nullptr);
  FDC = dc;
  FDefaultFont = ::GetCurrentObject(dc, OBJ_FONT);
}

TGdiFontEngine::~TGdiFontEngine() {
  HDC dc = static_cast<HDC>(FDC);
  // GDI will not properly delete a font that is still selected into a DC, so the default font goes
  // back in before the loop below.
  if (dc) ::SelectObject(dc, static_cast<HGDIOBJ>(FDefaultFont));
  for (auto& [key, entry] : FFonts) ::DeleteObject(static_cast<HGDIOBJ>(entry.Font));
  if (dc) ::DeleteDC(dc);
}

const TGdiFontEngine::TFontEntry& TGdiFontEngine::Select(const TFontSpec& font) {
  const auto key = std::make_tuple(font.Name, font.Height, font.Underline);
  auto it = FFonts.find(key);
  if (it == FFonts.end()) {
    const std::wstring face = Widen(font.Name);
    // Negative: the character height, not the cell height. Pixels, not points, so the
    // display's DPI plays no part.
    HFONT f = ::CreateFontW(-std::max(1, font.Height), 0, 0, 0, FW_NORMAL, FALSE,
                            font.Underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    TFontEntry entry;
    entry.Font = f;
    if (f) {
      ::SelectObject(static_cast<HDC>(FDC), f);
      TEXTMETRICW tm{};
      if (::GetTextMetricsW(static_cast<HDC>(FDC), &tm)) {
        entry.CellHeight = tm.tmHeight;
        entry.Internal = tm.tmInternalLeading;
      }
    }
    // A font that could not be made is kept too, with a null handle and zero sizes, so it is not
    // tried again: TextHeight then gives 0 and Render an empty run.
    it = FFonts.emplace(key, entry).first;
  }
  // Needed on a cache hit as well, since another spec may have been selected last.
  if (it->second.Font) ::SelectObject(static_cast<HDC>(FDC), it->second.Font);
  // The reference outlasts later insertions, because a std::map does not move its nodes.
  return it->second;
}

int TGdiFontEngine::TextWidth(const TFontSpec& font, std::string_view utf8) {
  if (utf8.empty()) return 0;
  Select(font);
  const std::wstring text = Widen(utf8);
  SIZE size{};
  if (!::GetTextExtentPoint32W(static_cast<HDC>(FDC), text.c_str(), int(text.size()), &size))
    return 0;
  return size.cx;
}

int TGdiFontEngine::TextHeight(const TFontSpec& font) { return Select(font).CellHeight; }

int TGdiFontEngine::CharacterHeight(const TFontSpec& font) {
  const TFontEntry& e = Select(font);
  // A cell of 16 with an internal leading of 3 gives 13.
  return e.CellHeight - e.Internal;
}

TGlyphRun TGdiFontEngine::Render(const TFontSpec& font, std::string_view utf8) {
  TGlyphRun run;
  const TFontEntry& entry = Select(font);
  const std::wstring text = Widen(utf8);
  SIZE size{};
  if (text.empty() || !entry.Font ||
      !::GetTextExtentPoint32W(static_cast<HDC>(FDC), text.c_str(), int(text.size()), &size) ||
      size.cx <= 0 || entry.CellHeight <= 0)
    return run;
  const int w = size.cx;
  const int h = entry.CellHeight;

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;   // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(static_cast<HDC>(FDC), &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) return run;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = ::SelectObject(dc, dib);
  HGDIOBJ oldFont = ::SelectObject(dc, static_cast<HGDIOBJ>(entry.Font));
  // The text is drawn with a transparent background, so pixels no glyph touches keep this zero and
  // count as no coverage.
  std::memset(bits, 0, size_t(w) * size_t(h) * 4);
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ::ExtTextOutW(dc, 0, 0, 0, nullptr, text.c_str(), UINT(text.size()), nullptr);
  ::GdiFlush();

  run.Width = w;
  run.Height = h;
  run.Coverage.resize(size_t(w) * size_t(h));
  const auto* px = static_cast<const uint32_t*>(bits);
  // Rows of 32-bit pixels have no padding, so one index runs through the whole picture. A pixel
  // 0x00FFFFFF shifts to 0x00FFFF and is cut to 255.
  for (size_t i = 0; i < run.Coverage.size(); ++i) run.Coverage[i] = uint8_t(px[i] >> 8);

  ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  ::DeleteDC(dc);
  ::DeleteObject(dib);
  return run;
}

}  // namespace tv::win
