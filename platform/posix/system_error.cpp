#include "platform/system_error.h"

#include <cerrno>

#include "platform/codepage.h"

std::error_code LastSystemError() {
  return {errno, std::generic_category()};
}

std::string SystemErrorText(const std::error_code& error) {
  // strerror's words, in the language of the user's locale (UTF-8 here).
  return Utf8ToCp936(error.message()) + " (errno " + std::to_string(error.value()) + ")";
}
