#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/known_folders.h"
#include "platform/windows/wide_path.h"

// Paths are UTF-8, as on every system: the system's wide (*W) answers converted, so a folder
// with a character outside the ANSI code page is named exactly.

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return Utf8(path);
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
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return {};
  }
  return Utf8(folder) + "\\bleconf\\";
}
