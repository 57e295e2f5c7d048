// A Windows console tool for the smoke test of tonvale.exe under wine: it finds the
// program's window and checks what the screen shows, from inside the same desktop.
//
//   tonvale_smoke_probe wait <seconds>      waits for the window; prints its place
//   tonvale_smoke_probe check <tonvale.exe> [scale]
//                                           size, centring, task-bar title, the skin
//                                           on screen and the see-through corners, each
//                                           pixel a scale x scale block (default 1)
//   tonvale_smoke_probe click <x> <y> [scale]  a left click on the form's 1x pixel x, y
//   tonvale_smoke_probe closehover [scale]  the close button lights under the pointer
//   tonvale_smoke_probe drag                drags the window by its surface
//   tonvale_smoke_probe count               prints how many windows of the program exist
//   tonvale_smoke_probe minimize|restore    minimises the window, or shows it again
//   tonvale_smoke_probe resources <exe>     the icon's images, the version information
//
// Exit code 0 when every check holds; the reasons for a failure are printed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClassName[] = L"TonvaleMainWindow";
constexpr wchar_t kTitle[] = L"Brenix Murello v1.78";
constexpr int kWidth = 428;
constexpr int kHeight = 186;
// The pixels of the skin that the colour key removes.
constexpr POINT kCorners[] = {{0, 0},   {1, 0},   {0, 1},   {425, 0}, {426, 0}, {427, 0},
                              {426, 1}, {427, 1}, {427, 2}, {0, 185}, {427, 185}};

int failures = 0;
void Fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::printf("FAIL: ");
  std::vprintf(fmt, ap);
  std::printf("\n");
  va_end(ap);
  ++failures;
}

HWND FindProgramWindow() {
  HWND found = nullptr;
  HWND w = nullptr;
  while ((w = ::FindWindowExW(nullptr, w, kClassName, nullptr)) != nullptr)
    if (::IsWindowVisible(w)) found = w;
  return found;
}

int CountWindows() {
  int n = 0;
  HWND w = nullptr;
  while ((w = ::FindWindowExW(nullptr, w, kClassName, nullptr)) != nullptr) ++n;
  return n;
}

// The screen's pixels in `r` as 0x00RRGGBB, rows top-down.
std::vector<uint32_t> Grab(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, dib);
  ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  std::memcpy(out.data(), bits, out.size() * 4);
  for (auto& p : out) p &= 0xFFFFFF;
  ::SelectObject(mem, old);
  ::DeleteObject(dib);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return out;
}

// Bitmap resource `id` of the executable at `path` as 0x00RRGGBB, rows top-down.
bool LoadSkin(const wchar_t* path, int id, int& w, int& h, std::vector<uint32_t>& px) {
  HMODULE m = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) return false;
  HRSRC info = ::FindResourceW(m, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));
  const auto* bytes = info ? static_cast<const uint8_t*>(::LockResource(::LoadResource(m, info)))
                           : nullptr;
  if (!bytes) return false;
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, bytes, sizeof(bih));
  if (bih.biBitCount != 24 || bih.biCompression != BI_RGB) return false;
  w = bih.biWidth;
  h = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  const bool bottomUp = bih.biHeight > 0;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const uint8_t* data = bytes + bih.biSize;
  px.assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + stride * size_t(bottomUp ? h - 1 - y : y);
    for (int x = 0; x < w; ++x)
      px[size_t(y) * size_t(w) + size_t(x)] =
          uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
  }
  return true;
}

RECT ClientOnScreen(HWND w) {
  RECT c;
  ::GetClientRect(w, &c);
  POINT tl{0, 0};
  ::ClientToScreen(w, &tl);
  return RECT{tl.x, tl.y, tl.x + c.right, tl.y + c.bottom};
}

// The window at `scale` times its 1x size (on a high-DPI screen): every pixel of the 1x
// picture is a scale x scale block.
int Check(const wchar_t* exe, int scale) {
  HWND w = FindProgramWindow();
  if (!w) {
    Fail("no visible window of the program");
    return 1;
  }
  const int width = kWidth * scale, height = kHeight * scale;
  const RECT r = ClientOnScreen(w);
  std::printf("client %ld,%ld %ldx%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (r.right - r.left != width || r.bottom - r.top != height)
    Fail("client size %ldx%ld, expected %dx%d", r.right - r.left, r.bottom - r.top, width,
         height);
  const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
  if (std::abs(int(r.left) - (sw - width) / 2) > 1 || std::abs(int(r.top) - (sh - height) / 2) > 1)
    Fail("not centred on the %dx%d screen", sw, sh);
  const LONG style = ::GetWindowLongW(w, GWL_STYLE);
  if ((style & WS_CAPTION) || (style & WS_THICKFRAME)) Fail("the window has a frame");
  if (!(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED)) Fail("the window is not layered");
  wchar_t title[128] = {};
  ::GetWindowTextW(w, title, 128);
  if (std::wcscmp(title, kTitle) != 0) Fail("task-bar title is \"%ls\"", title);

  int skinW = 0, skinH = 0;
  std::vector<uint32_t> skin;
  if (!LoadSkin(exe, 104, skinW, skinH, skin) || skinW != kWidth || skinH != kHeight) {
    Fail("skin resource 104 missing or not %dx%d", kWidth, kHeight);
    return 1;
  }
  // Give the first paint a moment, then look at the screen.
  for (int i = 0; i < 20; ++i) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    ::Sleep(50);
  }
  const RECT around{r.left - 4, r.top - 4, r.right + 4, r.bottom + 4};
  const std::vector<uint32_t> shot = Grab(around);
  const int gw = around.right - around.left;
  auto at = [&](int x, int y) { return shot[size_t(y + 4) * size_t(gw) + size_t(x + 4)]; };
  const uint32_t desktop = at(-2, -2);
  for (const POINT& p : kCorners) {
    if (skin[size_t(p.y) * kWidth + size_t(p.x)] != 0xFF00FF)
      Fail("skin pixel %ld,%ld is not fuchsia", p.x, p.y);
    for (int dy = 0; dy < scale; ++dy)
      for (int dx = 0; dx < scale; ++dx) {
        const uint32_t px = at(int(p.x) * scale + dx, int(p.y) * scale + dy);
        if (px == 0xFF00FF || px != desktop)
          Fail("corner %ld,%ld (+%d,%d) shows %06X, the desktop is %06X", p.x, p.y, dx, dy, px,
               desktop);
      }
  }
  // The strip above the controls (left of the buttons, above the delay slider) is the
  // skin alone, each of its pixels a block.
  int wrong = 0, compared = 0;
  for (int y = 3; y < 30; ++y)
    for (int x = 3; x < 350; ++x)
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          ++compared;
          if (at(x * scale + dx, y * scale + dy) != skin[size_t(y) * kWidth + size_t(x)]) ++wrong;
        }
  std::printf("title strip: %d of %d pixels differ from the skin at %dx\n", wrong, compared, scale);
  if (wrong != 0) Fail("the window does not show the skin at %dx", scale);
  return failures ? 1 : 0;
}

// The icon group holds the sizes the shell picks from, each image decodes, and the version
// information has every field Explorer shows.
int Resources(const wchar_t* exe) {
  HMODULE m = ::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    Fail("cannot load %ls as data", exe);
    return 1;
  }
  HRSRC group = ::FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  const auto* dir = group ? static_cast<const uint8_t*>(::LockResource(::LoadResource(m, group)))
                          : nullptr;
  if (!dir || ::SizeofResource(m, group) < 6) {
    Fail("no icon group 1");
  } else {
    // GRPICONDIR: reserved, type, count; then 14-byte entries (width, height, colours,
    // reserved, planes, bit count, bytes, id), a width of 0 meaning 256.
    const int count = dir[4] | dir[5] << 8;
    std::string sizes;
    for (int i = 0; i < count && 6 + 14 * (i + 1) <= int(::SizeofResource(m, group)); ++i) {
      const uint8_t* e = dir + 6 + 14 * i;
      const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = e[6] | e[7] << 8;
      const int id = e[12] | e[13] << 8;
      if (!sizes.empty()) sizes.push_back(' ');
      sizes.append(std::to_string(w));
      if (w != h || bits != 32) Fail("icon image %d is %dx%d at %d bits", i, w, h, bits);
      HRSRC img = ::FindResourceW(m, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */);
      auto* bytes = img ? static_cast<BYTE*>(::LockResource(::LoadResource(m, img))) : nullptr;
      HICON icon = bytes ? ::CreateIconFromResourceEx(bytes, ::SizeofResource(m, img), TRUE,
                                                      0x00030000, w, h, 0)
                         : nullptr;
      if (!icon) Fail("the %d px icon image does not decode", w);
      if (icon) ::DestroyIcon(icon);
    }
    std::printf("icon sizes: %s\n", sizes.c_str());
    if (sizes != "16 24 32 48 256") Fail("icon sizes are \"%s\", not 16 24 32 48 256", sizes.c_str());
  }
  ::FreeLibrary(m);

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe, &ignored);
  std::vector<uint8_t> info(size);
  if (!size || !::GetFileVersionInfoW(exe, 0, size, info.data())) {
    Fail("no version information");
    return 1;
  }
  const struct {
    const wchar_t* name;
    const wchar_t* value;   // nullptr: any text
  } fields[] = {{L"CompanyName", L"Brenix Laboratories"}, {L"FileDescription", nullptr},
                {L"FileVersion", L"1.78"},                {L"LegalCopyright", nullptr},
                {L"ProductName", L"Brenix Murello"},     {L"ProductVersion", L"1.78"},
                {L"OriginalFilename", L"tonvale.exe"}};
  for (const auto& f : fields) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + f.name;
    wchar_t* text = nullptr;
    UINT len = 0;
    if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &len) ||
        !text || !*text)
      Fail("version field %ls is missing", f.name);
    else if (f.value && std::wcscmp(text, f.value) != 0)
      Fail("version field %ls is \"%ls\", not \"%ls\"", f.name, text, f.value);
    else
      std::printf("%ls: %ls\n", f.name, text);
  }
  return failures ? 1 : 0;
}

void MouseTo(int x, int y) {
  ::SetCursorPos(x, y);
  ::Sleep(30);
}

// The screen point of the form's 1x pixel (x, y) at `scale`: the middle of its block.
POINT ScreenPoint(HWND w, int x, int y, int scale) {
  const RECT r = ClientOnScreen(w);
  return POINT{r.left + x * scale + scale / 2, r.top + y * scale + scale / 2};
}

// A left click on the form's 1x pixel (x, y), the window drawn at `scale`.
int Click(int x, int y, int scale) {
  HWND w = FindProgramWindow();
  if (!w) {
    Fail("no visible window of the program");
    return 1;
  }
  const POINT p = ScreenPoint(w, x, y, scale);
  MouseTo(p.x, p.y);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  ::SendInput(1, &in, sizeof(in));
  ::Sleep(100);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &in, sizeof(in));
  ::Sleep(300);
  return 0;
}

// With the pointer over the close button, the button shows its red plate with the white
// cross (the form saw the pointer where it is, in its own coordinates).
int CloseHover(int scale) {
  HWND w = FindProgramWindow();
  if (!w) {
    Fail("no visible window of the program");
    return 1;
  }
  const POINT p = ScreenPoint(w, 402, 13, scale);
  MouseTo(p.x - scale, p.y);
  MouseTo(p.x, p.y);
  ::Sleep(500);
  const RECT r = ClientOnScreen(w);
  const RECT plate{r.left + 381 * scale, r.top + 4 * scale, r.left + 424 * scale, r.top + 22 * scale};
  int red = 0, white = 0;
  for (uint32_t px : Grab(plate)) {
    const int cr = int(px >> 16 & 0xFF), cg = int(px >> 8 & 0xFF), cb = int(px & 0xFF);
    red += cr > 150 && cg < 90 && cb < 90;
    white += px == 0xFFFFFF;
  }
  std::printf("close button: %d red, %d white pixels\n", red, white);
  if (red < 200 * scale * scale || white == 0)
    Fail("the close button does not light up under the pointer at %dx", scale);
  return failures ? 1 : 0;
}

int Drag() {
  HWND w = FindProgramWindow();
  if (!w) {
    Fail("no visible window of the program");
    return 1;
  }
  const RECT before = ClientOnScreen(w);
  // A point of the skin that is no control: the title strip.
  const int x = before.left + 150, y = before.top + 12;
  MouseTo(x, y);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  ::SendInput(1, &in, sizeof(in));
  ::Sleep(100);
  for (int i = 1; i <= 10; ++i) MouseTo(x - 6 * i, y + 4 * i);
  ::Sleep(300);
  MouseTo(x - 60, y + 40);
  ::Sleep(300);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &in, sizeof(in));
  ::Sleep(300);
  const RECT after = ClientOnScreen(w);
  std::printf("moved by %ld,%ld\n", after.left - before.left, after.top - before.top);
  if (after.left - before.left != -60 || after.top - before.top != 40)
    Fail("the drag moved the window by %ld,%ld instead of -60,40", after.left - before.left,
         after.top - before.top);
  return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: tonvale_smoke_probe wait <s> | check <exe> [scale] | click <x> <y> [scale]"
                " | closehover [scale] | drag | count | minimize | restore | resources <exe>\n");
    return 2;
  }
  const std::wstring cmd = argv[1];
  if (cmd == L"wait") {
    const int seconds = argc > 2 ? _wtoi(argv[2]) : 20;
    for (int i = 0; i < seconds * 10; ++i) {
      if (HWND w = FindProgramWindow()) {
        const RECT r = ClientOnScreen(w);
        std::printf("window %ld,%ld %ldx%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
      }
      ::Sleep(100);
    }
    std::printf("FAIL: no window after %d s\n", seconds);
    return 1;
  }
  const int scale = [&] {
    const int at = cmd == L"check" ? 3 : cmd == L"click" ? 4 : 2;
    return argc > at ? std::max(1, _wtoi(argv[at])) : 1;
  }();
  if (cmd == L"check" && argc > 2) return Check(argv[2], scale);
  if (cmd == L"click" && argc > 3) return Click(_wtoi(argv[2]), _wtoi(argv[3]), scale);
  if (cmd == L"closehover") return CloseHover(scale);
  if (cmd == L"drag") return Drag();
  if (cmd == L"resources" && argc > 2) return Resources(argv[2]);
  if (cmd == L"minimize" || cmd == L"restore") {
    HWND w = nullptr;
    while ((w = ::FindWindowExW(nullptr, w, kClassName, nullptr)) != nullptr)
      ::PostMessageW(w, WM_SYSCOMMAND, cmd == L"minimize" ? SC_MINIMIZE : SC_RESTORE, 0);
    return 0;
  }
  if (cmd == L"count") {
    std::printf("%d\n", CountWindows());
    return 0;
  }
  std::printf("unknown command\n");
  return 2;
}
