// UTF-8 <-> UTF-16 through MultiByteToWideChar and WideCharToMultiByte.
#include "backends/win32/WinText.h"

#include "backends/win32/WinApi.h"

namespace tv::win {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // This first call only measures. With an explicit length the view needs no terminator and none
  // is counted: bytes C3 A9 give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // Here n counts bytes: one surrogate pair, two UTF-16 units, gives 4.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
  // A failed conversion looks the same to callers as empty input.
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace tv::win
