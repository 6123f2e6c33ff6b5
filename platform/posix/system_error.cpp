#include <cerrno>

#include "platform/system_error.h"
#include "platform/system_error_words.h"

std::error_code LastSystemError() {
  return {errno, std::generic_category()};
}

SystemErrorWords SystemWordsFor(const std::error_code& error) {
  // strerror's words, in the language of the user's locale (UTF-8 here).
  return {error.message(), "errno " + std::to_string(error.value())};
}
