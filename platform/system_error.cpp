/*
 * Joins the platform's words and number into one UTF-8 text, from which the code page 936 form is
 * converted.
 */
#include "platform/system_error.h"

#include "platform/codepage.h"
#include "platform/system_error_words.h"

std::string SystemErrorTextUtf8(const std::error_code& error) {
  const SystemErrorWords words = SystemWordsFor(error);
  return words.text + " (" + words.number + ")";
}

std::string SystemErrorText(const std::error_code& error) {
  return Utf8ToCp936(SystemErrorTextUtf8(error));
}
