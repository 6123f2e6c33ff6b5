#pragma once

#include <string>
#include <string_view>

// UTF-16 text as a file holds it in little-endian order (low byte first), and back.
std::string ToUtf16LeBytes(std::u16string_view text);
// An odd last byte is no whole code unit and is left out.
std::u16string FromUtf16LeBytes(std::string_view bytes);
