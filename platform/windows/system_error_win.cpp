#include <windows.h>

#include "platform/system_error.h"

std::error_code LastSystemError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

std::string SystemErrorText(const std::error_code& error) {
  if (error.category() != std::system_category()) {
    return error.message() + " (errno " + std::to_string(error.value()) + ")";
  }
  // The system's text in the ANSI code page, which is the tool's code page 936.
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // The text ends in a line break, and often in a full stop before it.
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "Unknown error";
  return words + " (error " + std::to_string(static_cast<unsigned long>(error.value())) + ")";
}
