#pragma once
// IShell over xdg-open, the desktop's "open this address" command. It is started with an
// argument vector (posix_spawnp, no command shell, so no character of the address can
// act as shell syntax) and not waited for: a helper process started in between exits at
// once, leaving xdg-open to the system's reaper, so the UI thread never blocks and no
// zombie is left behind.
#include <string>

#include "ui/PlatformServices.h"

namespace tv {

class TXdgShell final : public IShell {
 public:
  TXdgShell() = default;
  // Another opener program, looked up in PATH; for the tests.
  explicit TXdgShell(std::string program) : FProgram(std::move(program)) {}

  void OpenUrl(std::string_view url) override;

  // Starts the opener for `url`; false when it could not be started.
  bool Launch(std::string_view url);

 private:
  std::string FProgram = "xdg-open";
};

}  // namespace tv
