// The settings file as users leave it: edited by hand, shared through links, damaged,
// replaced by things that are not files at all. Each case runs the program's start and
// close in a child process, so a hang or a runaway read fails the case instead of the run.
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PosixFixture.h"

namespace tv::test {
namespace {

// What the child prints after a start and close on defaults: each value as name=value in a fixed
// order with a space after it, the last one included. The comparison is exact, so the trailing
// space counts.
const std::string kDefaults =
    "Volume=3200 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ";
// The same eight values as they stand in a file written from nothing, one to a line in the same
// order. It is the expected file wherever the old one was moved aside or did not exist.
const std::string kDefaultText =
    "Volume=3200\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\n"
    "Equalizer4k=40\nX10=0\n";

// The entries of a folder as "name:kind", sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    // lstat describes the entry itself, so a link shows as a link even when it dangles or loops.
    // If it fails, the zeroed mode matches no kind and the entry is listed as "other".
    lstat((dir + "/" + n).c_str(), &st);
    const char* kind = S_ISREG(st.st_mode)    ? "file"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                       : S_ISLNK(st.st_mode)  ? "link"
                       : S_ISDIR(st.st_mode)  ? "dir"
                                              : "other";
    names.push_back(n + ":" + kind);
  }
  closedir(d);
  // readdir promises no order. The kind is part of the sorted text and '.' comes before ':', so
  // "Murello.conf.damaged:fifo" stands before "Murello.conf:file"; expected lists must follow that
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  // readlink writes no closing NUL, so the length comes from its result. A failure, such as a path
  // that is not a link, gives an empty string.
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Sets both the access and the modification time to the given number of seconds ago. The assertion
// leaves only this helper; the calling case runs on with the failure recorded.
void Age(const std::string& path, int seconds) {
  const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Counts line ends, not pieces of text: "a\nb" gives 1.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

using SettingsFileCases = TempDir;

// A table test: each row builds a settings folder, runs the program on it in a child, then
// compares the values seen, the folder, the file and the number of complaints. A second run on
// what the first one left shows whether the result is stable.
TEST_F(SettingsFileCases, NothingTheUserWroteIsLostAndNothingHangs) {
  const bool root = geteuid() == 0;
  const std::string eight =
      "Volume=7\nDelay=8\nEqualizer=1\nEqualizer1k=9\nEqualizer2k=10\nEqualizer3k=11\nEqualizer4k=12\nX10=1\n";
  const std::string eightSeen =
      "Volume=7 Delay=8 Equalizer=1 Equalizer1k=9 Equalizer2k=10 Equalizer3k=11 Equalizer4k=12 X10=1 ";
  // 9 bytes for the first line, the limit in '#' and one line end make 10 bytes more than the
  // limit.
  const std::string big = "Volume=7\n" + std::string(TFileSettingsStore::kMaxFileSize, '#') + "\n";
  // The filler is the limit less the eight lines less one byte for the final line end, so the sum
  // is the limit exactly. All eight values are present, so closing has nothing to add.
  const std::string full = eight + std::string(TFileSettingsStore::kMaxFileSize - eight.size() - 1, ';') + "\n";
  // 10 bytes short of the limit, seven values missing.
  const std::string nearFull = "Volume=7\n" + std::string(TFileSettingsStore::kMaxFileSize - 20, ';') + "\n";
  // Some rows link to "../dotfiles/...", which is resolved from the settings folder, so this
  // folder must lie right beside that one.
  const std::string dot = FDir + "/dotfiles";
  // Set by one row's make and read by its check. Both lambdas hold a reference to it, so it has to
  // outlive the table.
  ino_t inode = 0;

  // Rows fill these fields by position. A new field belongs at the end with a default value, or
  // the existing rows would shift.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string seen;                    // what the window starts with
    std::vector<std::string> listing;    // the settings folder afterwards
    std::string file;                    // Murello.conf afterwards, through its links
    int said;                            // lines on stderr over the whole run
    std::function<void()> check = [] {};
    bool asUser = false;                 // without root's power over file permissions
    bool needsRoot = false;
    // True where a run cannot end the trouble: the nearly full file still has no room the next
    // time. Something moved aside leaves a plain file behind, so the next run is silent.
    bool saysAgain = false;              // the next run meets the same trouble
  };
  const Case cases[] = {
      {"every kind of line is kept; owned values change in place, CRLF and all",
       [&] {
         // Volume is an integer despite its spaces and keeps its line as typed. "; Delay=1" is a
         // comment and "12abc" is no integer, so Delay starts at 100 and only that line is
         // rewritten. The five values not found are added at the end with the file's CRLF line
         // ends.
         Put("# my settings\r\n[General]\r\nTheme=dark\r\n\r\nVolume = 65535 \r\nBig=4294967296\r\n"
             "Ratio=0.5\r\n; Delay=1\r\nDelay=12abc\r\nX10=1\r\nEmpty=\r\n");
       },
       "Volume=65535 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=1 ",
       {"Murello.conf:file"},
       "# my settings\r\n[General]\r\nTheme=dark\r\n\r\nVolume = 65535 \r\nBig=4294967296\r\n"
       "Ratio=0.5\r\n; Delay=1\r\nDelay=100\r\nX10=1\r\nEmpty=\r\nEqualizer=0\r\nEqualizer1k=40\r\n"
       "Equalizer2k=40\r\nEqualizer3k=40\r\nEqualizer4k=40\r\n",
       0},
      {"unknown values stay first; the last line gets its line end before new ones",
       [&] { Put("Theme=3\nDelay=200"); },
       "Volume=3200 Delay=200 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf:file"},
       "Theme=3\nDelay=200\nVolume=3200\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\n"
       "Equalizer4k=40\nX10=0\n",
       0},
      {"of repeated names the last integer counts; without one the last line is repaired",
       [&] { Put("Volume=5\nVolume=abc\nDelay=x\nDelay=y\n"); },
       "Volume=5 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf:file"},
       "Volume=5\nVolume=abc\nDelay=x\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\n"
       "Equalizer3k=40\nEqualizer4k=40\nX10=0\n",
       0},
      {"binary lines with NUL bytes are kept byte for byte",
       [&] { Put(std::string("Volume=77\n\0\0\0garbage\nDelay=5", 28)); },
       "Volume=77 Delay=5 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf:file"},
       std::string("Volume=77\n\0\0\0garbage\nDelay=5\n", 29) +
           "Equalizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\nEqualizer4k=40\nX10=0\n",
       0},
      {"a file of exactly 1 MiB is read, and left alone when nothing changed",
       [&] {
         Put(full);
         struct stat st {};
         stat(File().c_str(), &st);
         // Comparing the text cannot tell an untouched file from one replaced by an equal copy; a
         // replacement made beside the old file has another inode number.
         inode = st.st_ino;
       },
       eightSeen, {"Murello.conf:file"}, full, 0,
       [&] {
         struct stat st {};
         stat(File().c_str(), &st);
         EXPECT_EQ(st.st_ino, inode) << "rewritten although nothing changed";
       }},
      {"a file that the missing values would take past 1 MiB is not written",
       [&] { Put(nearFull); },
       "Volume=7 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf:file"}, nearFull, 1, [] {}, false, false, true},
      {"a file without read permission runs on defaults and is never written over",
       [&] {
         Put("Volume=9\n# mine\n");
         // Mode 000 does not stop root from reading, so this row has to run as an ordinary user.
         Sh("chmod 000 '" + File() + "'");
       },
       kDefaults, {"Murello.conf:file"}, "Volume=9\n# mine\n", 1,
       [&] {
         struct stat st {};
         stat(File().c_str(), &st);
         EXPECT_EQ(st.st_mode & 07777, 0u);
       },
       true},
      {"another user's private file is left as it is",
       [&] {
         Put("Volume=9\n");
         Sh("chown 65534 '" + File() + "' && chmod 600 '" + File() + "'");
       },
       kDefaults, {"Murello.conf:file"}, "Volume=9\n", 1,
       [&] {
         struct stat st {};
         stat(File().c_str(), &st);
         // A file put in its place would belong to the user who ran the program, so the unchanged
         // owner shows that it is still the same file.
         EXPECT_EQ(st.st_uid, 65534u);
       },
       true, true},
      {"a FIFO does not block; it is moved aside",
       [&] {
         Sh("mkdir -p '" + Folder() + "'");
         // Opening a FIFO for reading normally waits for a writer, and here none ever comes.
         ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
       },
       kDefaults, {"Murello.conf.damaged:fifo", "Murello.conf:file"}, kDefaultText, 1},
      {"a symlink to /dev/zero is not read; the link is moved aside",
       [&] {
         Sh("mkdir -p '" + Folder() + "'");
         // Reads from this device never reach an end, so reading until end of file would not
         // finish.
         ASSERT_EQ(symlink("/dev/zero", File().c_str()), 0);
       },
       kDefaults, {"Murello.conf.damaged:link", "Murello.conf:file"}, kDefaultText, 1,
       [&] { EXPECT_EQ(LinkTarget(File() + ".damaged"), "/dev/zero"); }},
      {"a file over 1 MiB is not read and is kept whole beside the new one",
       [&] { Put(big); },
       kDefaults, {"Murello.conf.damaged:file", "Murello.conf:file"}, kDefaultText, 1,
       [&] { EXPECT_TRUE(Slurp(File() + ".damaged") == big); }},
      {"a folder in place of the file is moved aside with its contents",
       [&] {
         Sh("mkdir -p '" + File() + "' && echo mine > '" + File() + "/keep'");
       },
       kDefaults, {"Murello.conf.damaged:dir", "Murello.conf:file"}, kDefaultText, 1,
       [&] { EXPECT_EQ(Slurp(File() + ".damaged/keep"), "mine\n"); }},
      {"an earlier damaged file is not overwritten by the next",
       [&] {
         // The name with ".damaged" is taken beforehand, so the FIFO must go to ".damaged.2".
         Sh("mkdir -p '" + Folder() + "' && echo earlier > '" + File() + ".damaged'");
         ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
       },
       kDefaults, {"Murello.conf.damaged.2:fifo", "Murello.conf.damaged:file", "Murello.conf:file"},
       kDefaultText, 1, [&] { EXPECT_EQ(Slurp(File() + ".damaged"), "earlier\n"); }},
      {"a symlink loop is moved aside",
       [&] {
         Sh("mkdir -p '" + Folder() + "'");
         // The target is relative to the link's own folder, so the link points at itself and
         // cannot be resolved.
         ASSERT_EQ(symlink("Murello.conf", File().c_str()), 0);
       },
       kDefaults, {"Murello.conf.damaged:link", "Murello.conf:file"}, kDefaultText, 1},
      {"a symlinked file is written through; the link stays a link",
       [&] {
         Sh("mkdir -p '" + Folder() + "' '" + dot + "' && printf 'Volume=9\\n# synced\\n' > '" + dot + "/murello.conf'");
         ASSERT_EQ(symlink("../dotfiles/murello.conf", File().c_str()), 0);
       },
       "Volume=9 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf:link"},
       "Volume=9\n# synced\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\n"
       "Equalizer4k=40\nX10=0\n",
       0,
       [&] {
         EXPECT_EQ(LinkTarget(File()), "../dotfiles/murello.conf");
         // One entry only: the save left no temporary file beside the link's target either.
         EXPECT_EQ(Listing(dot), std::vector<std::string>{"murello.conf:file"});
       }},
      {"a link to a file not made yet makes it",
       [&] {
         Sh("mkdir -p '" + Folder() + "' '" + dot + "'");
         // The target's folder exists but the target does not. Unlike the loop, this link is no
         // damage: it stays and nothing is said.
         ASSERT_EQ(symlink("../dotfiles/new.conf", File().c_str()), 0);
       },
       kDefaults, {"Murello.conf:link"}, kDefaultText, 0,
       [&] { EXPECT_EQ(Listing(dot), std::vector<std::string>{"new.conf:file"}); }},
      {"temporary files a crash left behind go; fresh ones and the user's copies stay",
       [&] {
         Put("Volume=1\n");
         // The first two names are old leftovers and go; "tmp-Zz99zz" is fresh and stays. "backup"
         // and "old123" are just as old and, like "K3xQ9z", six characters long, so age and length
         // alone must not condemn a file.
         for (const char* name : {"tmp-Ab12cd", "K3xQ9z", "tmp-Zz99zz", "backup", "old123"}) {
           // The stream is a temporary that closes at the end of this statement. Were it still
           // open, its later write would undo the time that Age sets.
           std::ofstream(File() + "." + name) << "Volume=2\n";
           if (std::string(name) != "tmp-Zz99zz") Age(File() + "." + name, 120);
         }
       },
       "Volume=1 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ",
       {"Murello.conf.backup:file", "Murello.conf.old123:file", "Murello.conf.tmp-Zz99zz:file", "Murello.conf:file"},
       "Volume=1\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\nEqualizer4k=40\nX10=0\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows share one temporary folder, so both places are emptied first; otherwise a ".damaged"
    // file from one row would change the names in the next.
    Sh("rm -rf '" + Folder() + "' '" + dot + "'");
    if (c.needsRoot && !root) continue;   // another user's file can be made by root only
    c.make();
    const TChildRun run = RunInChild(c.asUser, [&] { return StartAndClose(); });
    EXPECT_TRUE(run.Ended) << "the start and close did not end: " << run.Err;
    // A child that did not end has no complete output, and comparing it would only add noise.
    if (!run.Ended) continue;
    EXPECT_EQ(run.Out, c.seen);
    EXPECT_EQ(Listing(Folder()), c.listing);
    // Compared as a bool and shown only in its first 400 bytes, because a failure could otherwise
    // print texts of 1 MiB.
    EXPECT_TRUE(Get() == c.file) << Get().substr(0, 400);
    EXPECT_EQ(Lines(run.Err), c.said) << run.Err;
    c.check();
    // The next run finds the same values and, unless the trouble stays, says nothing.
    if (!c.asUser) {
      const TChildRun again = RunInChild(false, [&] { return StartAndClose(); });
      EXPECT_EQ(again.Out, c.seen);
      EXPECT_EQ(Lines(again.Err), c.saysAgain ? 1 : 0) << again.Err;
    }
  }
}

TEST_F(SettingsFileCases, WhereUnnamedFilesCannotBeLinkedANamedOneIsUsedAndNothingIsLeft) {
  // Without /proc an unnamed file cannot be given a name; that takes a mount namespace.
  Put("# mine\nVolume=5\n");
  const TChildRun run = RunInChild(false, [&] {
    // The order matters: first a namespace of its own, then all mounts made private, so that
    // covering /proc does not spread to the rest of the system. The last test makes sure that
    // /proc/self/fd is really gone.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || access("/proc/self/fd", F_OK) == 0) {
      // Travels back as the child's output, where the parent turns it into a skip.
      return std::string("no namespace");
    }
    return StartAndClose();
  });
  ASSERT_TRUE(run.Ended) << run.Err;
  if (run.Out == "no namespace") GTEST_SKIP() << "no mount namespace can be had here";
  EXPECT_EQ(run.Out,
            "Volume=5 Delay=100 Equalizer=0 Equalizer1k=40 Equalizer2k=40 Equalizer3k=40 Equalizer4k=40 X10=0 ");
  EXPECT_EQ(Get(), "# mine\nVolume=5\nDelay=100\nEqualizer=0\nEqualizer1k=40\nEqualizer2k=40\nEqualizer3k=40\n"
                   "Equalizer4k=40\nX10=0\n");
  // The named temporary file has become the settings file, and no second name remains.
  EXPECT_EQ(Listing(Folder()), std::vector<std::string>{"Murello.conf:file"});
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace tv::test
