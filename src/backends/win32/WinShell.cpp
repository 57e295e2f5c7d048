// IShell over shell32's ShellExecuteW.
#include "backends/win32/WinShell.h"

#include <string>

#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"

namespace tv::win {

// Widens a URL and hands it to the Windows shell to open, ignoring an empty one and reporting no
// result to the caller.
void TWinShell::OpenUrl(std::string_view url) {
  if (url.empty()) return;
  const std::wstring target = Widen(url);
  ::ShellExecuteW(reinterpret_cast<HWND>(FOwner), L"open", target.c_str(), nullptr, nullptr,
                  SW_SHOW);
}

}  // namespace tv::win
