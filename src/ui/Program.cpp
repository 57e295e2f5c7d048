// The program entry: the single-instance guard, the application with its title, the main
// window, the message loop, and the guard's release before the window is destroyed.
#include "ui/Program.h"

namespace tv {

int RunProgram(TProgramServices& services) {
  // A second copy ends here, silently: no window, no settings, no devices.
  if (services.Guard && services.Guard->IsAlreadyRunning()) return 0;
  {
    TApplication app(*services.Loop, *services.Fonts);
    app.Initialize();
    app.SetTitle(kApplicationTitle);
    if (services.CreateHost) app.SetHostFactory(services.CreateHost);
    w_Main = app.CreateForm<Tw_Main>(services.Main);
    app.Run();
    if (services.Guard) services.Guard->Release();
    // Leaving this block destroys the application, which raises the window's OnDestroy
    // (FormDestroy) and deletes it.
  }
  w_Main = nullptr;
  return 0;
}

}  // namespace tv
