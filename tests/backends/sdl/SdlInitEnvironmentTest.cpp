// The environment SDL initialises in, and that it is put back exactly afterwards: the
// programs started later (the link's browser) must get the user's own.
#include "backends/sdl/SdlInitEnvironment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tv {
namespace {

namespace fs = std::filesystem;

// Returns a copy, which stays valid when the variable is changed later. An unset variable gives
// nullopt and an empty one gives an empty string.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void PutEnv(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// Keeps the three variables of one case and puts the test process's own back after it.
class SdlInitEnvironmentTest : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"XCOMPOSEFILE", "DBUS_SESSION_BUS_ADDRESS",
                                           "XDG_RUNTIME_DIR"};
  void SetUp() override {
    // Saved in the order of kNames, which TearDown relies on, and before mkdtemp can fail, because
    // TearDown runs even after a failed SetUp.
    for (const char* n : kNames) FSaved.push_back(Env(n));
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tonvale-env-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    for (size_t i = 0; i < FSaved.size(); ++i) PutEnv(kNames[i], FSaved[i]);
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of TearDown.
    fs::remove_all(FDir, ec);
  }
  // A listening socket where libdbus looks for the session bus.
  void MakeBusSocket() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = (FDir / "bus").string();
    // Strictly less, which leaves room for the closing zero that the zeroed struct already holds.
    ASSERT_LT(path.size(), sizeof a.sun_path);
    path.copy(a.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // bind created the socket file, and closing the descriptor does not remove it, so the path is
    // still there for the test.
    close(fd);
  }

  std::vector<std::optional<std::string>> FSaved;
  fs::path FDir;
};

TEST_F(SdlInitEnvironmentTest, TrimsWhatSdlNeedsNotAndPutsEverythingBack) {
  struct TCase {
    const char* what;
    std::optional<std::string> compose, bus;
    bool busSocket;
    const char* busDuring;   // nullptr: left as it was
  };
  // The bus is expected to be disabled only when the variable is unset or empty and no socket
  // exists in XDG_RUNTIME_DIR.
  const TCase cases[] = {
      {"nothing set, no bus", std::nullopt, std::nullopt, false, "disabled:"},
      {"the user's own compose file, no bus", "/home/u/.XCompose", std::nullopt, false,
       "disabled:"},
      {"a bus named", std::nullopt, "unix:path=/run/user/1000/bus", false, nullptr},
      {"an empty name and no socket", std::nullopt, "", false, "disabled:"},
      {"the bus's usual socket, unnamed", std::nullopt, std::nullopt, true, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A socket left by an earlier case would look like a bus, and bind fails on a path that
    // exists.
    fs::remove(FDir / "bus");
    if (c.busSocket) MakeBusSocket();
    PutEnv("XCOMPOSEFILE", c.compose);
    PutEnv("DBUS_SESSION_BUS_ADDRESS", c.bus);
    // Keeps the real session bus of the machine out of the result.
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
    {
      // The constructor makes the changes and the destructor undoes them, so the inner block marks
      // the time SDL would initialise.
      const TSdlInitEnvironment environment;
      EXPECT_EQ(Env("XCOMPOSEFILE"), std::optional<std::string>("/dev/null"));
      EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"),
                c.busDuring ? std::optional<std::string>(c.busDuring) : c.bus);
    }
    EXPECT_EQ(Env("XCOMPOSEFILE"), c.compose);
    // Comparing optionals means the empty name must come back as empty, not as unset.
    EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), c.bus);
    EXPECT_EQ(Env("XDG_RUNTIME_DIR"), std::optional<std::string>(FDir.string()));
  }
}

}  // namespace
}  // namespace tv
