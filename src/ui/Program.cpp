// The program entry: the single-instance guard, the application with its title, the main
// window, the message loop, and the guard's release before the window is destroyed.
#include "ui/Program.h"

namespace tv {

int RunProgram(TProgramServices& services) {
  // A second copy ends here, silently: no window, no settings, no devices.
  if (services.Guard && services.Guard->IsAlreadyRunning()) return 0;
  int exitCode = 0;
  {
    TApplication app(*services.Loop, *services.Fonts);
    app.Initialize();
    app.SetTitle(kApplicationTitle);
    if (services.CreateHost) app.SetHostFactory(services.CreateHost);
    w_Main = app.CreateForm<Tw_Main>(services.Main);
    if (w_Main->Host()) {
      app.Run();
    } else {
      // The platform could not make the window: nothing could ever close it, so the
      // program ends here, through the close request, with a failure code.
      w_Main->Close();
      exitCode = 1;
    }
    if (services.Guard) services.Guard->Release();
    // Leaving this block destroys the application, which raises the window's OnDestroy
    // (FormDestroy) and deletes it.
  }
  w_Main = nullptr;
  return exitCode;
}

}  // namespace tv
