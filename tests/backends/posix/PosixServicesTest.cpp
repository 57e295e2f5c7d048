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

#include "backends/posix/FileSettingsStore.h"
#include "backends/posix/FlockGuard.h"
#include "backends/posix/XdgShell.h"

namespace tv {
namespace {

constexpr const char* kKey = "\\Software\\Brenix Laboratories\\Murello";

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tonvale-posix-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + FDir + "'").c_str()); }
  std::string File() const { return FDir + "/Brenix Laboratories/Murello.conf"; }
  void Put(const std::string& text) {
    std::system(("mkdir -p '" + FDir + "/Brenix Laboratories'").c_str());
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string Get() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the program's start and close against the store: defaults for the missing ones,
  // then all eight written back in the table's order.
  std::string StartAndClose() {
    const std::pair<const char*, int32_t> table[] = {
        {"Volume", 3200}, {"Delay", 100}, {"Equalizer", 0}, {"Equalizer1k", 40},
        {"Equalizer2k", 40}, {"Equalizer3k", 40}, {"Equalizer4k", 40}, {"X10", 0}};
    TFileSettingsStore s(FDir);
    s.OpenKey(kKey, true);
    std::string seen;
    for (auto [name, def] : table) {
      if (!s.ValueExists(name)) s.WriteInteger(name, def);
      seen += std::string(name) + "=" + std::to_string(s.ReadInteger(name)) + " ";
    }
    s.CloseKey();
    s.OpenKey(kKey, true);
    for (auto [name, def] : table) s.WriteInteger(name, s.ReadInteger(name));
    s.CloseKey();
    return seen;
  }
  std::string FDir;
};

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

TEST_F(SettingsFile, BinaryFileWithEmbeddedNulIsRepaired) {
  Put(std::string("Volume=77\n\0\0\0garbage\nDelay=5", 28));
  EXPECT_EQ(StartAndClose(),
            "Volume=77 Delay=5 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 "
            "Equalizer4k=40 X10=0 ");
  EXPECT_EQ(Get().substr(0, 19), "Volume=77\nDelay=5\nE");
}

TEST_F(SettingsFile, UnknownValuesAreKeptAtTheEnd) {
  Put("Theme=3\nDelay=200\n");
  StartAndClose();
  const std::string text = Get();
  EXPECT_EQ(text.rfind("Theme=3\n"), text.size() - 8);
  EXPECT_EQ(text.find("Volume=3200\nDelay=200\n"), 0u);
}

TEST_F(SettingsFile, UnwritableLocationLeavesTheProgramUsable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_EQ(chmod(FDir.c_str(), 0500), 0);
  TFileSettingsStore s(FDir);
  EXPECT_FALSE(s.OpenKey(kKey, true));
  EXPECT_FALSE(s.ValueExists("Volume"));
  s.WriteInteger("Volume", 5);
  EXPECT_EQ(s.ReadInteger("Delay"), 0);
  s.CloseKey();
  chmod(FDir.c_str(), 0700);
  EXPECT_NE(access(File().c_str(), F_OK), 0);
}

TEST_F(SettingsFile, AFileInPlaceOfTheFolderLosesWritesSilently) {
  std::ofstream(FDir + "/Brenix Laboratories") << "not a folder";
  TFileSettingsStore s(FDir);
  s.OpenKey(kKey, true);
  s.WriteInteger("Volume", 5);
  EXPECT_EQ(s.ReadInteger("Volume"), 5);   // the run goes on with what it wrote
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
}  // namespace tv
