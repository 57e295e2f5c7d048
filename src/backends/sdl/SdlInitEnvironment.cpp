// setenv(3)/unsetenv(3) around SDL_Init; stat(2) for the session bus's usual socket.
#include "backends/sdl/SdlInitEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tv {

namespace {

// Where libdbus looks for the session bus when none is named in the environment.
bool SessionBusReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

TSdlInitEnvironment::TSdlInitEnvironment() {
  Set("XCOMPOSEFILE", "/dev/null");
  if (!SessionBusReachable()) Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

TSdlInitEnvironment::~TSdlInitEnvironment() {
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    if (it->Value)
      setenv(it->Name.c_str(), it->Value->c_str(), 1);
    else
      unsetenv(it->Name.c_str());
  }
}

void TSdlInitEnvironment::Set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
  setenv(name, value, 1);
}

}  // namespace tv
