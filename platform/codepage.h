#pragma once

#include <string>
#include <string_view>

// Conversions between the tool's code page 936 texts and UTF-8 or UTF-16.
// Cp936ToUtf8: an invalid or incomplete byte sequence becomes U+FFFD; never fails.
std::string Cp936ToUtf8(std::string_view cp936);
// Utf8ToCp936: a character with no code page 936 form (or invalid UTF-8) becomes '?'.
std::string Utf8ToCp936(std::string_view utf8);
// Cp936ToUtf16: as Cp936ToUtf8, in UTF-16 code units.
std::u16string Cp936ToUtf16(std::string_view cp936);
// Utf16ToCp936: a character with no code page 936 form (or an unpaired surrogate) becomes '?'.
std::string Utf16ToCp936(std::u16string_view utf16);
