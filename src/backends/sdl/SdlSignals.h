#pragma once
// SIGTERM, SIGINT and SIGHUP (the end of the session) as the close request of the main
// window, so that a terminated program still stops its sound and writes its settings. The handler only posts a
// semaphore (async-signal-safe); a watcher thread turns that into the loop's close
// request. SDL's own signal handlers are turned off (SDL_HINT_NO_SIGNAL_HANDLERS) by
// main before SDL_Init.
#include <functional>

namespace tv {

// Installs the handlers; `onSignal` runs on the watcher thread and must be thread-safe
// (TSdlMessageLoop::PostCloseRequest). Later signals repeat the request.
void InstallCloseSignals(std::function<void()> onSignal);
// Restores the default handlers and ends the watcher.
void RemoveCloseSignals();

}  // namespace tv
