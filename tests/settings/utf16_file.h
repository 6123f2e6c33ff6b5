#pragma once

#include <string>
#include <string_view>

#include "text/utf16le.h"

// A whole UTF-16LE file: the byte-order mark, then the text.
inline std::string Utf16LeFile(std::u16string_view text) {
  return "\xFF\xFE" + ToUtf16LeBytes(text);
}
