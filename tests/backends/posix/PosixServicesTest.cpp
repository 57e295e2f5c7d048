#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "PosixFixture.h"
#include "backends/posix/FileSettingsStore.h"
#include "backends/posix/FlockGuard.h"
#include "backends/posix/XdgShell.h"

namespace tv::test {
namespace {

constexpr const char* kKey = "\\Software\\Brenix Laboratories\\Murello";

using SettingsFile = TempDir;

TEST_F(SettingsFile, FirstStartWritesDefaultsInTableOrderWithPrivateFolder) {
  EXPECT_EQ(StartAndClose(),
            "Volume=3200 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 "
            "Equalizer4k=40 X10=0 ");
  EXPECT_EQ(Get(),
            "Volume=3200\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\n"
            "Equalizer3k=40\nEqualizer4k=40\nX10=0\n");
  struct stat st {};
  ASSERT_EQ(stat((FDir + "/Brenix Laboratories").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left next to the settings.
  DIR* d = opendir((FDir + "/Brenix Laboratories").c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFile, DamagedFilesGiveWhatTheyCanAndAreRepairedOnClose) {
  static const char kBinary[] = "\x7f" "ELF\x02\x01\0\0Volume=\xff\xfe\n\0\0";
  struct Case { std::string file; const char* seen; };
  const Case cases[] = {
      // Stored values are kept, comments and blanks are skipped, spaces tolerated.
      {"# mine\n\n; old\nVolume = 65535\r\nDelay=-5\nX10=1\n",
       "Volume=65535 Delay=-5 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=1 "},
      // Not decimal 32-bit integers: missing, so the defaults come.
      {"Volume=4294967296\nDelay=12abc\nEqualizer=0x1\nEqualizer1k=\nEqualizer2k=1e3\n"
       "Equalizer3k=--3\nX10\n=7\n",
       "Volume=3200 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 "},
      // A binary file.
      {std::string(kBinary, sizeof kBinary - 1),
       "Volume=3200 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 "},
  };
  for (const Case& c : cases) {
    Put(c.file);
    EXPECT_EQ(StartAndClose(), c.seen) << c.file;
    // The rewritten file reads back the same, line for line.
    EXPECT_EQ(StartAndClose(), c.seen);
    EXPECT_EQ(Get().find("abc"), std::string::npos);
  }
}

TEST_F(SettingsFile, UnwritableLocationLeavesTheProgramUsable) {
  const std::string defaults =
      "Volume=3200 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ";
  // No folder can be made: the key does not open, writes go nowhere, the window gets defaults.
  ASSERT_EQ(chmod(FDir.c_str(), 0500), 0);
  TChildRun run = RunInChild(true, [&] {
    TFileSettingsStore s(FDir);
    std::string r = s.OpenKey(kKey, true) ? "open" : "not open";
    s.WriteInteger("Volume", 5);
    r += s.ValueExists("Volume") ? " kept " : " lost ";
    s.CloseKey();
    return r + StartAndClose();
  });
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Out, "not open lost " + defaults);
  ASSERT_EQ(chmod(FDir.c_str(), 0700), 0);
  EXPECT_NE(access(Folder().c_str(), F_OK), 0);

  // A file that can be read in a folder that cannot be written: its values, untouched.
  Put("Volume=5\n# kept\n");
  ASSERT_EQ(chmod(Folder().c_str(), 0500), 0);
  run = RunInChild(true, [&] { return StartAndClose(); });
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Out, "Volume=5" + defaults.substr(11));
  EXPECT_EQ(Get(), "Volume=5\n# kept\n");
  EXPECT_EQ(run.Err, "");
}

TEST_F(SettingsFile, AFileInPlaceOfTheFolderLosesWritesSilently) {
  std::ofstream(FDir + "/Brenix Laboratories") << "not a folder";
  TFileSettingsStore s(FDir);
  EXPECT_FALSE(s.OpenKey(kKey, true));
  s.WriteInteger("Volume", 5);
  EXPECT_FALSE(s.ValueExists("Volume"));
  s.CloseKey();
  struct stat st {};
  ASSERT_EQ(stat((FDir + "/Brenix Laboratories").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));   // left as it was
}

TEST(ParseInt32Test, AcceptsExactlyDecimal32BitIntegers) {
  struct Case { const char* text; bool ok; int32_t value; };
  const Case cases[] = {{"0", true, 0}, {"+12", true, 12}, {" -2147483648", true, INT32_MIN},
                        {"2147483647", true, INT32_MAX}, {"2147483648", false, 0},
                        {"", false, 0}, {"1 2", false, 0}, {"0x10", false, 0}, {"-", false, 0}};
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(ParseInt32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

using Guard = TempDir;

TEST_F(Guard, SecondClaimIsRefusedWhileHeldAndGrantedAfterRelease) {
  const std::string path = FDir + "/guard.lock";
  TFlockGuard first(path), second(path);
  EXPECT_FALSE(first.IsAlreadyRunning());
  EXPECT_FALSE(first.IsAlreadyRunning());   // asking again does not lock itself out
  EXPECT_TRUE(second.IsAlreadyRunning());
  first.Release();
  EXPECT_FALSE(second.IsAlreadyRunning());
}

TEST_F(Guard, AHolderThatDiesLosesTheGuard) {
  const std::string path = FDir + "/guard.lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFlockGuard g(path);
    const char ok = g.IsAlreadyRunning() ? 'n' : 'y';
    (void)!write(ready[1], &ok, 1);
    pause();   // holds the guard until killed, never releasing it itself
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  TFlockGuard mine(path);
  EXPECT_TRUE(mine.IsAlreadyRunning());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(mine.IsAlreadyRunning());
  close(ready[0]);
  close(ready[1]);
}

// Two copies started the same way: the first runs and holds a lock, the second finds it.
// "<first>|<lock file>|<second>".
std::string StartTwice(TFlockGuard& first, TFlockGuard& second) {
  std::string r = first.IsAlreadyRunning() ? "refused|" : "ran|";
  r += first.Path() + "|";
  return r + (second.IsAlreadyRunning() ? "refused" : "ran");
}

TEST_F(Guard, HoldsWhateverXdgRuntimeDirIs) {
  const std::string config = FDir + "/config", run = FDir + "/runtime";
  const std::string inRuntime = run + "/Brenix Murello.lock";
  const std::string inSettings = config + "/Brenix Laboratories/Brenix Murello.lock";
  struct Case {
    const char* what;
    const char* runtime;   // nullptr: unset
    std::function<void()> make;
    std::string lock;      // the first lock file the first copy takes
    bool asUser = false;
    std::function<void()> between = [] {};   // what changes before the second start
  };
  const Case cases[] = {
      {"a usable runtime folder", run.c_str(), [&] { Sh("mkdir -m 700 '" + run + "'"); }, inRuntime},
      {"a runtime folder made while the first copy runs", run.c_str(), [] {}, inSettings, false,
       [&] { Sh("mkdir -m 700 '" + run + "'"); }},
      {"unset, before the settings folder exists", nullptr, [] {}, inSettings},
      {"not an absolute path", "runtime", [&] { Sh("mkdir -m 700 '" + run + "'"); }, inSettings},
      {"a folder that does not exist", run.c_str(), [] {}, inSettings},
      {"a file, not a folder", run.c_str(), [&] { Sh("touch '" + run + "'"); }, inSettings},
      {"a folder that cannot be written", run.c_str(), [&] { Sh("mkdir -m 500 '" + run + "'"); }, inSettings,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sh("chmod -R u+rwx '" + FDir + "'; rm -rf '" + config + "' '" + run + "'");
    c.make();
    const TChildRun r = RunInChild(c.asUser, [&] {
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      if (c.runtime) setenv("XDG_RUNTIME_DIR", c.runtime, 1); else unsetenv("XDG_RUNTIME_DIR");
      TFlockGuard first;
      std::string r = first.IsAlreadyRunning() ? "refused|" : "ran|";
      c.between();
      TFlockGuard second;
      return r + first.Path() + (second.IsAlreadyRunning() ? "|refused" : "|ran");
    });
    EXPECT_TRUE(r.Ended) << r.Err;
    EXPECT_EQ(r.Out, "ran|" + c.lock + "|refused");
    struct stat st {};
    // The settings folder's lock is always taken too.
    for (const std::string& lock : {c.lock, inSettings}) {
      EXPECT_EQ(stat(lock.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    if (c.lock == inSettings) {
      EXPECT_EQ(stat((config + "/Brenix Laboratories").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

TEST_F(Guard, TheSharedTemporaryFolderTakesOnlyOurOwnRegularFile) {
  const std::string tmp = FDir + "/tmp";
  const std::string lock = tmp + "/Brenix Murello-" + std::to_string(geteuid()) + ".lock";
  // No runtime folder, and a file where the settings folder's parent should be.
  const TFlockGuard::TPlaces places{"", FDir + "/config/Brenix Laboratories", tmp};
  struct Case {
    const char* what;
    std::string make;     // shell commands that prepare the temporary folder
    std::string result;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"made mode 0600", "", "ran|" + lock + "|refused"},
      {"ours with a wider mode is narrowed", "touch '" + lock + "' && chmod 644 '" + lock + "'",
       "ran|" + lock + "|refused"},
      {"another user's is refused and left alone",
       "touch '" + lock + "' && chown 65534 '" + lock + "' && chmod 644 '" + lock + "'", "ran||ran", true},
      {"a planted symlink is not followed", "ln -s '" + FDir + "/victim' '" + lock + "'", "ran||ran"},
      {"a FIFO is not used", "mkfifo '" + lock + "'", "ran||ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;   // only root can make another user's file
    Sh("rm -rf '" + tmp + "' '" + FDir + "/config' && mkdir -m 1777 '" + tmp + "' && touch '" + FDir + "/config'");
    if (!c.make.empty()) Sh(c.make);
    struct stat before {};
    lstat(lock.c_str(), &before);
    const TChildRun r = RunInChild(false, [&] {
      TFlockGuard first(places), second(places);
      return StartTwice(first, second);
    });
    EXPECT_TRUE(r.Ended) << r.Err;
    EXPECT_EQ(r.Out, c.result);
    struct stat st {};
    EXPECT_EQ(lstat(lock.c_str(), &st), 0);
    if (c.result == "ran||ran") {
      EXPECT_EQ(st.st_mode, before.st_mode);
      EXPECT_EQ(st.st_uid, before.st_uid);
    } else {
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, geteuid());
    }
    EXPECT_NE(access((FDir + "/victim").c_str(), F_OK), 0);
  }

  // While the settings folder works, the shared folder is left alone: copies kept apart by
  // their own XDG folders (as the end-to-end tests run them) do not meet there.
  Sh("rm -rf '" + tmp + "' '" + FDir + "/config' && mkdir -m 1777 '" + tmp + "'");
  TFlockGuard own(places);
  EXPECT_FALSE(own.IsAlreadyRunning());
  EXPECT_EQ(own.Path(), FDir + "/config/Brenix Laboratories/Brenix Murello.lock");
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

using Shell = TempDir;

TEST_F(Shell, StartsTheOpenerWithTheAddressAsOneArgumentAndDoesNotWait) {
  // A stand-in opener that records its arguments; the address carries shell syntax
  // that must arrive untouched.
  const std::string opener = FDir + "/opener";
  const std::string out = FDir + "/args";
  std::ofstream(opener) << "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$#\" \"$@\" > '" + out + ".tmp'\n"
                           "mv '" + out + ".tmp' '" + out + "'\n";
  chmod(opener.c_str(), 0700);
  TXdgShell shell(opener);
  const std::string url = "https://example.org/a b;echo hi&x=$(id)";
  EXPECT_TRUE(shell.Launch(url));
  // Launch returned before the opener finished its 0.2 s.
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  for (int i = 0; i < 100 && access(out.c_str(), F_OK) != 0; ++i) usleep(50000);
  std::ifstream in(out);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "1|" + url + "|");
  // No child of ours is left to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(Shell, RefusesAddressesThatWouldReadAsOptionsAndMissingOpeners) {
  TXdgShell shell(FDir + "/no-such-opener");
  EXPECT_FALSE(shell.Launch("--help"));
  EXPECT_FALSE(shell.Launch(""));
  EXPECT_FALSE(shell.Launch("https://example.org"));
}

}  // namespace
}  // namespace tv::test
