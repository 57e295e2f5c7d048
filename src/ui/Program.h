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
// guard's release. Returns the process exit code: 0 when the window ran and was closed,
// and 0 for a second copy that ends at once; 1 when the platform could not make the
// window (CreateHost gave nothing), after the close request has run.
int RunProgram(TProgramServices& services);

}  // namespace tv
