#pragma once
// The program entry, written once for every platform: a backend's main() gathers its
// services and calls RunProgram.
#include <functional>
#include <memory>

#include "ui/PlatformServices.h"
#include "ui/u_Main.h"

namespace tv {

class IMessageLoop;
class IFontEngine;
class IWindowHost;

struct TProgramServices {
  IInstanceGuard* Guard = nullptr;
  IMessageLoop* Loop = nullptr;
  IFontEngine* Fonts = nullptr;
  // Makes the platform window for a form (called once the form exists, before FormCreate
  // needs its handle for the wave devices).
  std::function<std::unique_ptr<IWindowHost>(TForm&)> CreateHost;
  TMainServices Main;
};

constexpr const char* kApplicationTitle = "Brenix Murello v1.78";
constexpr const char* kGuardName = "Brenix Murello";

// Single-instance check, application title, the main window, the message loop, the
// guard's release. Returns the process exit code (0 on both paths).
int RunProgram(TProgramServices& services);

}  // namespace tv
