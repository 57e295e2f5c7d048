// The Windows program's entry: wWinMain gathers the Win32 services (queue, GDI text,
// winmm, fixed memory, registry, atom guard, shell, window host) and runs the program.
#include <memory>

#include "backends/win32/AtomGuard.h"
#include "backends/win32/GdiFontEngine.h"
#include "backends/win32/RegistrySettings.h"
#include "backends/win32/WinFixedMemory.h"
#include "backends/win32/WinMessageLoop.h"
#include "backends/win32/WinResources.h"
#include "backends/win32/WinShell.h"
#include "backends/win32/WinWaveAudio.h"
#include "backends/win32/WinWindowHost.h"
#include "ui/Program.h"
#include "backends/win32/WinApi.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace tv;
  using namespace tv::win;

  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  RegisterBitmapResources();

  TAtomGuard guard(kGuardName);
  TWinMessageLoop loop;
  loop.SetCaption(kApplicationTitle);
  TGdiFontEngine fonts;
  TWinWaveAudio wave;
  TWinFixedMemory memory;
  TWinShell shell;

  TProgramServices services;
  services.Guard = &guard;
  services.Loop = &loop;
  services.Fonts = &fonts;
  services.CreateHost = [&](TForm& form) -> std::unique_ptr<IWindowHost> {
    auto host = std::make_unique<TWinWindowHost>(form);
    // Message boxes and the shell are owned by the main window, the first one made.
    static bool first = true;
    if (first) {
      first = false;
      loop.SetOwner(host->Handle());
      shell.SetOwner(host->Handle());
    }
    return host;
  };
  services.Main.Wave = &wave;
  services.Main.Memory = &memory;
  services.Main.OpenSettings = [] { return std::make_unique<TRegistrySettings>(); };
  services.Main.Shell = &shell;
  return RunProgram(services);
}
