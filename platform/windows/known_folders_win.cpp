#include <shlobj.h>
#include <windows.h>

#include "platform/known_folders.h"

// Paths are ANSI texts of the system code page, which is 936 where the tool is used, so they
// are the tool's texts as they stand.

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

std::string GetAppPath() {
  const std::string exe = ExecutablePath();
  const auto separator = exe.find_last_of("\\:");
  return separator == std::string::npos ? std::string() : exe.substr(0, separator + 1);
}

std::string PerUserConfigFolder() {
  char folder[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return {};
  }
  return std::string(folder) + "\\bleconf\\";
}
