#include <windows.h>

#include <string>

#include "platform/system_error.h"
#include "platform/system_error_words.h"
#include "platform/windows/wide_path.h"

namespace {

// The system's text for a GetLastError code, in the language of the user's Windows.
std::wstring MessageOf(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // The text ends in a line break, and often in a full stop (。 in Chinese) before it.
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
          words.back() == L'.' || words.back() == L'\x3002')) {
    words.pop_back();
  }
  return words;
}

}  // namespace

std::error_code LastSystemError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

SystemErrorWords SystemWordsFor(const std::error_code& error) {
  if (error.category() != std::system_category()) {
    return {error.message(), "errno " + std::to_string(error.value())};
  }
  const DWORD code = static_cast<DWORD>(error.value());
  std::string words = Utf8(MessageOf(code));
  if (words.empty()) words = "Unknown error";
  return {words, "error " + std::to_string(static_cast<unsigned long>(code))};
}
