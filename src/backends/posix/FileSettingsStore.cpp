// Maps the registry-style ISettingsStore onto a plain text file in the user's XDG
// configuration folder, edited in place and written atomically by rename.
#include "backends/posix/FileSettingsStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tv {

namespace {

std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits "\Software\Brenix Laboratories\Murello" into its last two parts.
bool SplitKey(std::string_view key, std::string& folder, std::string& name) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() < 2) return false;
  for (const auto& p : parts) {
    if (p == "." || p == "..") return false;
  }
  folder = parts[parts.size() - 2];
  name = parts.back();
  return true;
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '=' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return Trim(name) == name && name[0] != '#' && name[0] != ';' && name[0] != '[';
}

std::string DirName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symlinks ends at, which need not exist; `path` itself when it is
// not a link.
std::string ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) break;
    target.resize(size_t(n));
    path = target[0] == '/' ? target : DirName(path) + "/" + target;
  }
  return path;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool SixAlnum(std::string_view s) { return s.size() == 6 && std::all_of(s.begin(), s.end(), IsAlnum); }

constexpr std::string_view kTempInfix = ".tmp-";

// Our temporary files are "<file>.tmp-" and six letters or digits. Earlier versions used
// "<file>." and mkstemp's six: of those only names with a capital and a digit are taken
// as ours, since a person's copy ("backup", "old123") has the same shape.
bool IsOurTempName(std::string_view entry, std::string_view file) {
  if (entry.size() <= file.size() || entry.substr(0, file.size()) != file) return false;
  const std::string_view rest = entry.substr(file.size());
  if (rest.substr(0, kTempInfix.size()) == kTempInfix) return SixAlnum(rest.substr(kTempInfix.size()));
  if (rest[0] != '.' || !SixAlnum(rest.substr(1))) return false;
  const auto has = [&](char lo, char hi) {
    return std::any_of(rest.begin(), rest.end(), [&](char c) { return c >= lo && c <= hi; });
  };
  return has('A', 'Z') && has('0', '9');
}

// Leftovers of a save that was killed between making its temporary file and the rename.
// A minute is far longer than any save takes, so another copy's save in progress is safe.
void RemoveStaleTemps(const std::string& dir, const std::string& file) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const time_t now = time(nullptr);
  while (const dirent* e = readdir(d)) {
    if (!IsOurTempName(e->d_name, file)) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 || st.st_mtime > now - 60)
      continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    uint64_t mix = uint64_t(time(nullptr)) * 6364136223846793005u + uint64_t(getpid()) + uint64_t(clock());
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 7);
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

void SyncFolder(const std::string& dir) {
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// Replaces `target` with `data` so that a crash or a full disk leaves either the old file
// or the new one, whole.
bool WriteAtomically(const std::string& target, const std::string& data) {
  const std::string dir = DirName(target);
  const std::string stem = target + std::string(kTempInfix);
  std::string temp;
  // An unnamed file gets a name only once it is complete, so only a crash between the link
  // and the rename can leave it behind.
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const bool ok = WriteAll(fd, data) && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    if (ok) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      for (int tries = 0; tries < 16 && temp.empty(); ++tries) {
        const std::string name = stem + RandomSuffix();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) temp = name;
        else if (errno != EEXIST) break;
      }
    }
    close(fd);
    if (!ok) return false;
  }
  if (temp.empty()) {
    temp = stem + "XXXXXX";
    fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data) && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
      unlink(temp.c_str());
      return false;
    }
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself is made durable with the folder.
  SyncFolder(dir);
  return true;
}

// Said once per file and run: the read at start and the write at close both meet it.
void SayOnce(const std::string& path, const std::string& text) {
  static std::vector<std::string> said;
  if (std::find(said.begin(), said.end(), path) != said.end()) return;
  said.push_back(path);
  std::fprintf(stderr, "tonvale: %s\n", text.c_str());
}

}  // namespace

bool ParseInt32(std::string_view text, int32_t& value) {
  text = Trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

bool MakePrivateFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TFileSettingsStore::ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) return {};
  return h + "/.config";
}

std::string TFileSettingsStore::KeyFolder(std::string_view keyPath, const std::string& configHome) {
  std::string folder, name;
  const std::string home = configHome.empty() ? ConfigHome() : configHome;
  if (home.empty() || !SplitKey(keyPath, folder, name)) return {};
  return home + "/" + folder;
}

TFileSettingsStore::TFileState TFileSettingsStore::ReadFile() {
  const auto unreadable = [this](int err) {
    SayOnce(FPath, "the settings file \"" + FPath + "\" cannot be read (" + std::strerror(err) +
                       "); the defaults are used and the file is left as it is.");
    return TFileState::Unreadable;
  };
  // stat first: opening a device can act on it, even without reading.
  struct stat st {};
  if (stat(FPath.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TFileState::Missing;   // or a dangling link
    if (errno == ELOOP) return TFileState::Damaged;
    return unreadable(errno);
  }
  if (!S_ISREG(st.st_mode) || uintmax_t(st.st_size) > kMaxFileSize) return TFileState::Damaged;
  // O_NONBLOCK: the name may have become a FIFO since the stat.
  const int fd = open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return TFileState::Missing;
    return errno == ELOOP ? TFileState::Damaged : unreadable(errno);
  }
  TFileState state = TFileState::Read;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uintmax_t(st.st_size) > kMaxFileSize) {
    state = TFileState::Damaged;
  } else {
    // Read to the end, which is not always where the stat said (a file that grew, or a
    // kernel file that claims 0 bytes); one byte past the limit tells a file too large.
    FText.resize(std::min(size_t(st.st_size), kMaxFileSize) + 1);
    size_t got = 0;
    for (;;) {
      if (got == FText.size()) {
        if (got > kMaxFileSize) break;
        FText.resize(std::min(2 * got, kMaxFileSize + 1));
      }
      const ssize_t n = read(fd, FText.data() + got, FText.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        state = unreadable(errno);
        break;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    if (state == TFileState::Read && got > kMaxFileSize) state = TFileState::Damaged;
    FText.resize(state == TFileState::Read ? got : 0);
    FText.shrink_to_fit();
  }
  close(fd);
  return state;
}

// A slot holds the entry's index + 1 in its low half and the top of the name's hash in the
// high half, so that a probe reads an entry only when that much of the hash matches.
size_t TFileSettingsStore::Slot(std::string_view name, size_t hash) const {
  const size_t mask = FSlots.size() - 1;
  const uint64_t tag = uint64_t(hash) >> 32 << 32;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t s = FSlots[i];
    if (s == 0 || ((s & ~uint64_t(0xFFFFFFFF)) == tag && FEntries[(s & 0xFFFFFFFF) - 1].Name == name)) return i;
  }
}

void TFileSettingsStore::Reserve(size_t entries) {
  if (entries * 2 <= FSlots.size()) return;
  // At most half full, so that probes stay short.
  size_t size = std::max<size_t>(FSlots.size(), 16);
  while (entries * 2 > size) size *= 2;
  FEntries.reserve(entries);
  FSlots.assign(size, 0);
  for (size_t i = 0; i < FEntries.size(); ++i) FSlots[Slot(FEntries[i].Name, FEntries[i].Hash)] = SlotOf(i);
}

uint64_t TFileSettingsStore::SlotOf(size_t index) const {
  return (uint64_t(FEntries[index].Hash) >> 32 << 32) | uint64_t(index + 1);
}

const TFileSettingsStore::TEntry* TFileSettingsStore::Find(std::string_view name) const {
  if (FSlots.empty()) return nullptr;
  const uint64_t s = FSlots[Slot(name, std::hash<std::string_view>()(name))];
  return s ? &FEntries[(s & 0xFFFFFFFF) - 1] : nullptr;
}

TFileSettingsStore::TEntry& TFileSettingsStore::Entry(std::string_view name) {
  Reserve(FEntries.size() + 1);
  const size_t hash = std::hash<std::string_view>()(name);
  const size_t slot = Slot(name, hash);
  if (FSlots[slot] == 0) {
    FEntries.push_back(TEntry{name, hash});
    FSlots[slot] = SlotOf(FEntries.size() - 1);
  }
  return FEntries[(FSlots[slot] & 0xFFFFFFFF) - 1];
}

// One pass over the text, each line looked at once: the cost grows with the size only.
void TFileSettingsStore::Parse() {
  const size_t size = FText.size();
  const size_t firstEnd = FText.find('\n');
  if (firstEnd != std::string::npos && firstEnd > 0 && FText[firstEnd - 1] == '\r') FNewline = "\r\n";
  // Every name line has a '=' and a line of its own: sized once, the table is never rebuilt.
  const auto count = [&](char c) { return size_t(std::count(FText.begin(), FText.end(), c)); };
  Reserve(std::min(count('='), count('\n') + 1) + 16);
  for (size_t pos = 0; pos < size;) {
    const size_t eol = FText.find('\n', pos);
    const size_t end = eol == std::string::npos ? size : eol;
    const std::string_view line(FText.data() + pos, end - pos);
    const size_t lineStart = pos;
    pos = eol == std::string::npos ? size : eol + 1;

    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    const size_t eq = line.find('=', first);
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(first, eq - first));
    if (!ValidName(name)) continue;
    size_t vb = eq + 1, ve = line.size();
    while (vb < ve && (line[vb] == ' ' || line[vb] == '\t')) ++vb;
    while (ve > vb && (line[ve - 1] == ' ' || line[ve - 1] == '\t' || line[ve - 1] == '\r')) --ve;
    int32_t value = 0;
    const bool valid = ParseInt32(line.substr(vb, ve - vb), value);
    TEntry& e = Entry(name);
    if (valid || !e.Valid) {
      e.Begin = lineStart + vb;
      e.End = lineStart + ve;
      e.InFile = true;
      e.Valid = valid;
      e.Value = valid ? value : 0;
    }
  }
}

bool TFileSettingsStore::OpenKey(std::string_view keyPath, bool canCreate) {
  if (FOpen) CloseKey();
  FEntries.clear();
  FSlots.clear();
  FWritten.clear();
  FNewNames.clear();
  FText.clear();
  FNewline = "\n";
  FDirty = false;
  FPath.clear();
  std::string folder, name;
  const std::string home = FConfigHome.empty() ? ConfigHome() : FConfigHome;
  if (home.empty() || !SplitKey(keyPath, folder, name)) return false;
  const std::string dir = home + "/" + folder;
  FPath = dir + "/" + name + ".conf";

  FState = ReadFile();
  if (FState == TFileState::Unreadable ||
      (FState == TFileState::Missing && (!canCreate || !MakePrivateFolders(dir)))) {
    FPath.clear();
    return false;
  }
  if (FState == TFileState::Read) Parse();
  FOpen = true;
  return true;
}

bool TFileSettingsStore::ValueExists(std::string_view name) {
  const TEntry* e = FOpen ? Find(name) : nullptr;
  return e && e->Valid;
}

int32_t TFileSettingsStore::ReadInteger(std::string_view name) {
  const TEntry* e = FOpen ? Find(name) : nullptr;
  return e ? e->Value : 0;
}

void TFileSettingsStore::WriteInteger(std::string_view name, int32_t value) {
  if (!FOpen || !ValidName(name)) return;
  if (!Find(name)) name = FNewNames.emplace_back(name);
  TEntry& e = Entry(name);
  if (!e.Written) FWritten.push_back(size_t(&e - FEntries.data()));
  e.Written = true;
  e.Valid = true;
  e.Value = value;
  FDirty = true;
}

std::string TFileSettingsStore::Compose() const {
  std::vector<const TEntry*> edits;
  for (const size_t i : FWritten) {
    if (FEntries[i].InFile) edits.push_back(&FEntries[i]);
  }
  std::sort(edits.begin(), edits.end(), [](const TEntry* a, const TEntry* b) { return a->Begin < b->Begin; });
  std::string out;
  out.reserve(FText.size() + 24 * FWritten.size());
  size_t at = 0;
  for (const TEntry* e : edits) {
    out.append(FText, at, e->Begin - at);
    out += std::to_string(e->Value);
    at = e->End;
  }
  out.append(FText, at);
  for (const size_t i : FWritten) {
    const TEntry& e = FEntries[i];
    if (e.InFile) continue;
    // A last line without its line end gets one, or the new line would join it.
    if (!out.empty() && out.back() == '\r') out += '\n';
    else if (!out.empty() && out.back() != '\n') out += FNewline;
    out.append(e.Name).append("=").append(std::to_string(e.Value)).append(FNewline);
  }
  return out;
}

bool TFileSettingsStore::MoveAside() const {
  for (int n = 1; n < 100; ++n) {
    std::string aside = FPath + ".damaged";
    if (n > 1) aside.append(".").append(std::to_string(n));
    int rc = renameat2(AT_FDCWD, FPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: look first, then rename.
      struct stat st {};
      if (lstat(aside.c_str(), &st) == 0) continue;
      rc = rename(FPath.c_str(), aside.c_str());
    }
    if (rc == 0) {
      SayOnce(FPath, "the settings file \"" + FPath + "\" is not a regular file of at most 1 MiB; it was "
                     "moved to \"" + aside + "\" and a new one is written.");
      return true;
    }
    if (errno != EEXIST) break;
  }
  SayOnce(FPath, "the settings file \"" + FPath + "\" is not a regular file of at most 1 MiB and cannot "
                 "be moved aside (" + std::strerror(errno) + "); the settings are not saved.");
  return false;
}

void TFileSettingsStore::CloseKey() {
  if (!FOpen) return;
  FOpen = false;
  if (!FDirty) return;
  FDirty = false;
  if (!MakePrivateFolders(DirName(FPath))) return;
  if (FState == TFileState::Damaged && !MoveAside()) return;
  // A damaged name is gone now, link or not; a good one is written where its links lead.
  const std::string target = FState == TFileState::Damaged ? FPath : ResolveLinks(FPath);
  RemoveStaleTemps(DirName(target), BaseName(target));
  if (target != FPath) RemoveStaleTemps(DirName(FPath), BaseName(FPath));
  const std::string text = Compose();
  if (FState == TFileState::Read && text == FText) return;
  // A file the next start would take for damaged is not written: the user's stays as it is.
  if (text.size() > kMaxFileSize) {
    SayOnce(FPath, "the settings file \"" + FPath + "\" would grow past 1 MiB; the settings are not saved.");
    return;
  }
  WriteAtomically(target, text);
}

}  // namespace tv
