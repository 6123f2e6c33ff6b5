#pragma once

#include <string>
#include <system_error>

// What each system gives SystemErrorText to put together (posix/system_error.cpp,
// windows/system_error_win.cpp).
struct SystemErrorWords {
  std::string text;    // the system's words, UTF-8, without a line break or closing full stop
  std::string number;  // "errno 13", or "error 5" for a GetLastError code
};
SystemErrorWords SystemWordsFor(const std::error_code& error);
