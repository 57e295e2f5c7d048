#pragma once
// The environment SDL_Init runs in, trimmed of two costs the program has no use for, and
// restored when the object goes (so that programs started later, the link's browser,
// get the user's own):
// - Xlib's input method reads the locale's compose table when SDL opens it: about 6000
//   lines in UTF-8 locales, some 13 ms of processor time at every start, for text entry
//   the window does not have (keys reach it as keys either way). XCOMPOSEFILE names an
//   empty table instead.
// - When no session bus is named (DBUS_SESSION_BUS_ADDRESS unset and no socket at
//   $XDG_RUNTIME_DIR/bus), libdbus starts one through dbus-launch for SDL's screensaver
//   and input-method calls: 15 to 40 ms, and a daemon left running. The address
//   "disabled:" says there is none.
// Changing the environment races with threads that read it: make this before any
// thread of the program starts, and let it go before starting one.
#include <optional>
#include <string>
#include <vector>

namespace tv {

class TSdlInitEnvironment {
 public:
  TSdlInitEnvironment();
  ~TSdlInitEnvironment();
  TSdlInitEnvironment(const TSdlInitEnvironment&) = delete;
  TSdlInitEnvironment& operator=(const TSdlInitEnvironment&) = delete;

 private:
  void Set(const char* name, const char* value);

  struct TSaved {
    std::string Name;
    std::optional<std::string> Value;   // nullopt: was not set
  };
  std::vector<TSaved> FSaved;
};

}  // namespace tv
