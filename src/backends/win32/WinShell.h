#pragma once
// Opening the maker's web page: ShellExecuteW with the verb "open" and SW_SHOW, owned by
// the main window once it exists. No command shell is involved.
#include <cstdint>

#include "ui/PlatformServices.h"

namespace tv::win {

class TWinShell final : public IShell {
 public:
  void SetOwner(uintptr_t hwnd) { FOwner = hwnd; }
  void OpenUrl(std::string_view url) override;

 private:
  uintptr_t FOwner = 0;
};

}  // namespace tv::win
