#pragma once
// A private folder per test standing in for the user's configuration folder, the
// program's start and close passes over the settings file, and a way to run a piece of
// the program in a child process that cannot hang the tests.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "backends/posix/FileSettingsStore.h"
#include "ui/Settings.h"

namespace tv::test {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a child run printed on stdout-like `Out` (its result) and on stderr.
struct TChildRun {
  bool Ended = false;   // exited normally within its time
  std::string Out;
  std::string Err;
};

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tonvale-posix-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    // Child runs report here, so that they can while the folder under test is read-only.
    ASSERT_EQ(mkdir((FDir + "/run").c_str(), 0700), 0);
  }
  void TearDown() override { Sh("chmod -R u+rwx '" + FDir + "' 2>/dev/null; rm -rf '" + FDir + "'"); }
  static void Sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  std::string Folder() const { return FDir + "/Brenix Laboratories"; }
  std::string File() const { return Folder() + "/Murello.conf"; }
  void Put(const std::string& text) {
    Sh("mkdir -p '" + Folder() + "'");
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string Get() const { return Slurp(File()); }

  // The program's two passes, each over a store of its own as a run makes them: the read
  // at start (defaults written for what is missing) and the write at close of what was
  // read. Returns the values the window started with.
  std::string StartAndClose() {
    TSettingValues values{};
    {
      TFileSettingsStore s(FDir);
      ReadSettings(&s, [&](TSettingIndex i, int32_t v) { values[size_t(i)] = v; });
    }
    {
      TFileSettingsStore s(FDir);
      WriteSettings(&s, values);
    }
    std::string seen;
    for (size_t i = 0; i < values.size(); ++i) {
      seen += std::string(kSettingRows[i].Name) + "=" + std::to_string(values[i]) + " ";
    }
    return seen;
  }

  // Runs `body` in a forked child, so that a hang or a runaway read ends as a failure
  // instead of stopping the tests: the child has 10 s and, where no sanitizer maps its
  // shadow memory, 1 GiB of address space. `asUser` takes from the child root's power to
  // pass over file permissions, so that a mode 000 file is unreadable to root too.
  TChildRun RunInChild(bool asUser, const std::function<std::string()>& body) {
    const std::string out = FDir + "/run/child.out", err = FDir + "/run/child.err";
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(10);
#if !defined(__SANITIZE_ADDRESS__)
      const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
      setrlimit(RLIMIT_AS, &limit);
#endif
      if (asUser) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        syscall(SYS_capget, &header, caps);
        caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (syscall(SYS_capset, &header, caps) != 0) _exit(3);
      }
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e < 0 || dup2(e, 2) < 0) _exit(4);
      const std::string result = body();
      std::ofstream(out, std::ios::binary) << result;
      _exit(0);
    }
    TChildRun run;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    run.Ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.Out = Slurp(out);
    run.Err = Slurp(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return run;
  }

  std::string FDir;
};

}  // namespace tv::test
