#include "tests/support/device_fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

std::set<int> DescriptorsOn(const std::string& path) {
  std::set<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
      found.insert(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

bool MakeReadsFail(const std::string& path, const std::set<int>& before) {
  std::set<int> added;
  for (const int fd : DescriptorsOn(path)) {
    if (before.count(fd) == 0) added.insert(fd);
  }
  if (added.size() != 1) return false;
  const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (writeOnly < 0) return false;
  const bool swapped = dup3(writeOnly, *added.begin(), O_CLOEXEC) >= 0;
  close(writeOnly);
  return swapped;
}
