/*
 * Converts between UTF-16 code units and little-endian bytes, unit by unit. Surrogates are not
 * checked, so unpaired ones pass through unchanged both ways.
 */
#include "text/utf16le.h"

std::string ToUtf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::u16string FromUtf16LeBytes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to unsigned char keep a byte such as 0xFF from being sign-extended into the other
    // half. 0x2D 0x4E gives 0x4E2D.
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return text;
}
