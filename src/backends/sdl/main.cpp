// The Linux program: SDL2 for the window, input, text, timers and queue, PipeWire or
// PulseAudio for the sound (SoundChoice.h), files under the user's folders for the settings
// and the single-instance guard, xdg-open for the web link. Everything else is the portable program (RunProgram).
//
// Without a display the program says so on stderr and ends with exit code 1. Without a
// sound server it starts all the same: the device probe fails and the oscilloscope
// shows the device error.
//
// The start is ordered for the window to appear soon (docs/architecture.md, "Start-up
// time"): SDL initialises without the compose table and bus it does not need
// (SdlInitEnvironment.h); then fontconfig reads its configuration (SdlFontEngine.h) and
// the sound system is chosen and connected (DeferredWaveAudio.h), each on a thread of its
// own, while the window is built. TONVALE_TRACE_START=1 logs the moments (StartTrace.h).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <memory>

#include "audio/DeferredWaveAudio.h"
#include "audio/HeapFixedMemory.h"
#include "backends/posix/FileSettingsStore.h"
#include "backends/posix/FlockGuard.h"
#include "backends/posix/XdgShell.h"
#include "backends/sdl/SdlFontEngine.h"
#include "backends/sdl/SdlInitEnvironment.h"
#include "backends/sdl/SdlMessageLoop.h"
#include "backends/sdl/SdlSignals.h"
#include "backends/sdl/SdlWindowHost.h"
#include "backends/sdl/SoundChoice.h"
#include "backends/sdl/StartTrace.h"
#include "ui/EmbeddedResources.h"
#include "ui/Program.h"
#include "ui/ResourceIds.h"

namespace {

void SetSdlHints() {
  // The window surface must stay a plain software surface: the shaped window loses its
  // shape on an accelerated one, and presents are paced by us, not by vsync.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The first click on an inactive window acts, as on the platform the program came from.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SIGTERM/SIGINT are ours: they run the close request (settings written, sound stopped).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The program ends through its close request only, not when a popup is the last window.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Leave the desktop's compositor on: it is what makes the rounded corners see-through
  // under some window managers.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, tv::kGuardName);
  // A practice session is speech, not a film: the screen saver and display power saving
  // keep working as the desktop has them set.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

// SDL falls back to its invisible offscreen driver when no display answers; that is only
// wanted when asked for by name (SDL_VIDEODRIVER, as the tests do).
bool OnADisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string_view name(driver);
  return name == "x11" || name == "wayland" || std::getenv("SDL_VIDEODRIVER") != nullptr;
}

// The guard is claimed before anything else (as the program entry's first step), so a
// second start ends at once without touching the display, the sound server or the
// settings; RunProgram then finds it already held by this copy.
class TClaimedGuard final : public tv::IInstanceGuard {
 public:
  explicit TClaimedGuard(tv::IInstanceGuard& guard) : FGuard(guard) {}
  bool IsAlreadyRunning() override { return false; }
  void Release() override { FGuard.Release(); }

 private:
  tv::IInstanceGuard& FGuard;
};

// --help and --version are answered before anything else is touched. Returns the exit
// code when the command line was all there was to do.
bool AnswerCommandLine(int argc, char** argv, int& exitCode) {
  if (argc < 2) return false;
  const std::string_view arg(argv[1]);
  if (argc == 2 && arg == "--version") {
    std::printf("tonvale %s\n", TONVALE_VERSION);
    exitCode = 0;
  } else if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::printf(
        "Usage: tonvale [--help | --version]\n"
        "Delayed auditory feedback: records the microphone, holds the sound back by the delay\n"
        "set in the window and plays it to the default output. One copy runs at a time.\n"
        "\n"
        "Environment:\n"
        "  TONVALE_SCALE=1|2|3    draw the window at that multiple of its size (default: the\n"
        "                         desktop's scale on X11, none in a Wayland session)\n"
        "  TONVALE_AUDIO=pipewire|pulse   the sound server to use (default: PipeWire when\n"
        "                         its daemon has a sound device, else PulseAudio)\n"
        "  PULSE_SOURCE, PULSE_SINK   the recording and playback devices by name\n"
        "                         (SINK.monitor records what that sink plays)\n"
        "  PIPEWIRE_NODE          on PipeWire, a source or sink instead of its default\n"
        "  XDG_CONFIG_HOME        where \"Brenix Laboratories/Murello.conf\" is kept\n");
    exitCode = 0;
  } else {
    std::fprintf(stderr, "tonvale: unknown argument \"%s\" (try --help)\n", argv[1]);
    exitCode = 2;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tv::TraceStart("main");
  if (int code = 0; AnswerCommandLine(argc, argv, code)) return code;
  tv::TFlockGuard guard;
  if (guard.IsAlreadyRunning()) return 0;
  TClaimedGuard claimed(guard);

  SetSdlHints();
  bool initialised;
  {
    const tv::TSdlInitEnvironment environment;
    initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0;
  }
  tv::TraceStart("display open");
  if (!initialised || !OnADisplay()) {
    std::fprintf(stderr,
                 "tonvale: there is no display to show the window on (%s).\n"
                 "Start the program inside a graphical session (DISPLAY or WAYLAND_DISPLAY).\n",
                 initialised ? "no graphical session answers" : SDL_GetError());
    if (initialised) SDL_Quit();
    guard.Release();
    return 1;
  }
  int exitCode = 0;
  {
    // Not beside SDL_Init: it switches the process's locale for a moment, and fontconfig's
    // reading of numbers looks at the locale.
    tv::TSdlFontEngine fonts;
    tv::TSdlMessageLoop loop(fonts);
    // The sound system is chosen and connected to on a thread of its own while the window
    // is built; the engine's first call waits for it.
    tv::TDeferredWaveAudio wave([&loop] {
      auto chosen = tv::ChooseWaveAudio(loop);
      tv::TraceStart("sound system chosen");
      return chosen;
    });
    tv::RegisterEmbeddedResources();
    tv::InstallCloseSignals([&loop] { loop.PostCloseRequest(); });

    tv::TXdgShell shell;
    tv::THeapFixedMemory memory;

    tv::TProgramServices services;
    services.Guard = &claimed;
    services.Loop = &loop;
    services.Fonts = &fonts;
    services.CreateHost = [&loop, &fonts](tv::TForm& form) -> std::unique_ptr<tv::IWindowHost> {
      auto host = std::make_unique<tv::TSdlWindowHost>(loop, form, fonts);
      if (!host->Created()) {
        std::fprintf(stderr, "tonvale: the window cannot be made (%s).\n", SDL_GetError());
        return nullptr;
      }
      const auto icon = tv::EmbeddedResource(tv::kResIcon);
      host->SetIconBmp(icon.data(), icon.size());
      tv::TraceStart("window made");
      return host;
    };
    services.Main.Wave = &wave;
    services.Main.Memory = &memory;
    services.Main.OpenSettings = [] { return std::make_unique<tv::TFileSettingsStore>(); };
    services.Main.Shell = &shell;

    exitCode = tv::RunProgram(services);
    tv::RemoveCloseSignals();
  }
  SDL_Quit();
  return exitCode;
}
