/*
 * Finds the running program's path through /proc, and the user's configuration folder through the
 * environment or else the user database; an empty string means that nothing usable was found.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

// The home folder: $HOME, else the user database's entry for this user.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

}  // namespace

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a full buffer may hold a cut one: 256 bytes
    // filled means another try with 512.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string GetAppPath() {
  const std::string exe = ExecutablePath();
  // Keeps the slash: "/opt/a/b" gives "/opt/a/". For an empty path npos + 1 wraps to 0, and the
  // result is empty too.
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string PerUserConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return WithSlash(configHome) + "bleconf/";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithSlash(home) + ".config/bleconf/";
}
