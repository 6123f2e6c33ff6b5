#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/port_holders.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The process id a /proc entry names; 0 for entries that are not processes.
int ProcessId(std::string_view entry) {
  int pid = 0;
  const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
  return error == std::errc() && end == entry.data() + entry.size() ? pid : 0;
}

// Whether `info` is the same device as `device`: the same device number for character
// devices (a bind mount or a second node of it counts), else the same file.
bool SameDevice(const struct stat& info, const struct stat& device) {
  if (S_ISCHR(device.st_mode)) return S_ISCHR(info.st_mode) && info.st_rdev == device.st_rdev;
  return info.st_dev == device.st_dev && info.st_ino == device.st_ino;
}

bool HasOpen(const std::string& fdFolder, const struct stat& device) {
  const Dir fds(opendir(fdFolder.c_str()));
  if (!fds) return false;  // another user's process, or gone meanwhile
  while (const dirent* entry = readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    if (stat((fdFolder + "/" + entry->d_name).c_str(), &info) == 0 && SameDevice(info, device)) {
      return true;
    }
  }
  return false;
}

std::string ProgramName(const std::string& processFolder) {
  std::string name;
  std::getline(std::ifstream(processFolder + "/comm"), name);
  return name;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot) {
  std::vector<PortHolder> holders;
  struct stat device {};
  if (stat(devicePath.c_str(), &device) != 0) return holders;
  const Dir processes(opendir(procRoot.c_str()));
  if (!processes) return holders;
  while (const dirent* entry = readdir(processes.get())) {
    const int pid = ProcessId(entry->d_name);
    if (pid == 0) continue;
    const std::string folder = procRoot + "/" + entry->d_name;
    if (HasOpen(folder + "/fd", device)) holders.push_back({pid, ProgramName(folder)});
  }
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}
