#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"

// Test texts are written in UTF-8 and handed to the tool in code page 936.
inline std::string Cp936(std::string_view utf8) {
  return Utf8ToCp936(utf8);
}
