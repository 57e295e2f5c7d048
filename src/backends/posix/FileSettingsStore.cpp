// Maps the registry-style ISettingsStore onto a plain text file in the user's XDG
// configuration folder, written atomically by rename.
#include "backends/posix/FileSettingsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

bool MakeFolders(const std::string& path) {
  // Every missing level is made private to the user.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '=' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return Trim(name) == name && name[0] != '#' && name[0] != ';';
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

std::vector<std::pair<std::string, int32_t>>::iterator TFileSettingsStore::Find(std::string_view name) {
  auto it = FValues.begin();
  for (; it != FValues.end(); ++it) {
    if (it->first == name) break;
  }
  return it;
}

bool TFileSettingsStore::OpenKey(std::string_view keyPath, bool canCreate) {
  if (FOpen) CloseKey();
  FValues.clear();
  FWritten.clear();
  FDirty = false;
  FPath.clear();
  std::string folder, name;
  const std::string home = FConfigHome.empty() ? ConfigHome() : FConfigHome;
  if (home.empty() || !SplitKey(keyPath, folder, name)) return false;
  const std::string dir = home + "/" + folder;
  FPath = dir + "/" + name + ".conf";
  FOpen = true;

  std::ifstream in(FPath, std::ios::binary);
  if (in) {
    std::string line;
    while (std::getline(in, line)) {
      const std::string_view l = Trim(line);
      if (l.empty() || l[0] == '#' || l[0] == ';') continue;
      const auto eq = l.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view n = Trim(l.substr(0, eq));
      int32_t v = 0;
      if (!ValidName(n) || !ParseInt32(l.substr(eq + 1), v)) continue;
      auto it = Find(n);
      if (it != FValues.end()) it->second = v; else FValues.emplace_back(std::string(n), v);
    }
    return true;
  }
  if (!canCreate) return false;
  // The folder is made now so that a later write has somewhere to go.
  return MakeFolders(dir);
}

bool TFileSettingsStore::ValueExists(std::string_view name) {
  return FOpen && Find(name) != FValues.end();
}

int32_t TFileSettingsStore::ReadInteger(std::string_view name) {
  if (!FOpen) return 0;
  auto it = Find(name);
  return it == FValues.end() ? 0 : it->second;
}

void TFileSettingsStore::WriteInteger(std::string_view name, int32_t value) {
  if (!FOpen || !ValidName(name)) return;
  auto it = Find(name);
  if (it != FValues.end()) {
    it->second = value;
  } else {
    FValues.emplace_back(std::string(name), value);
  }
  if (std::find(FWritten.begin(), FWritten.end(), name) == FWritten.end()) FWritten.emplace_back(name);
  FDirty = true;
}

void TFileSettingsStore::CloseKey() {
  if (!FOpen) return;
  FOpen = false;
  if (!FDirty) return;
  FDirty = false;
  const auto slash = FPath.rfind('/');
  if (slash == std::string::npos || !MakeFolders(FPath.substr(0, slash))) return;

  // The values written this run come first, in the order they were first written; lines
  // read from the file that nobody wrote follow, as they were read.
  std::ostringstream text;
  for (const auto& n : FWritten) text << n << '=' << Find(n)->second << '\n';
  for (const auto& [n, v] : FValues) {
    if (std::find(FWritten.begin(), FWritten.end(), n) == FWritten.end()) text << n << '=' << v << '\n';
  }
  const std::string data = text.str();

  std::string tmp = FPath + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false; else done += static_cast<size_t>(n);
  }
  ok = ok && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), FPath.c_str()) != 0) {
    unlink(tmp.c_str());
    return;
  }
  // The rename itself is made durable with the folder.
  const int dfd = open(FPath.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

}  // namespace tv
