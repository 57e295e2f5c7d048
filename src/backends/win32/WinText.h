#pragma once
// Conversions between the program's UTF-8 strings and the UTF-16 of the wide Win32 calls.
#include <string>
#include <string_view>

namespace tv::win {

// Invalid UTF-8 sequences become U+FFFD, as MultiByteToWideChar does.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace tv::win
