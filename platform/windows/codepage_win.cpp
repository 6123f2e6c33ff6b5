#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/utf8_character.h"

// The conversions go through UTF-16 with the system's own tables for code page 936. Where a
// sequence is refused, the replacement follows the same rules as the other platforms, so
// that every text converts alike everywhere.

namespace {

constexpr UINT kCp936 = 936;
constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool IsLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// The system's user-defined areas of code page 936 (AAA1-AFFE, F8A1-FEFE, A140-A7A0) map to
// the private use area; they hold no character, so they count as refused like any other
// unassigned pair.
bool IsPrivateUse(wchar_t c) {
  return c >= 0xE000 && c <= 0xF8FF;
}

// One character of code page 936 (one or two bytes) as UTF-16; false when the table has no
// character for it.
bool DecodeCharacter(std::string_view bytes, wchar_t& out) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(kCp936, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), wide, 2);
  if (n != 1 || IsPrivateUse(wide[0])) return false;
  out = wide[0];
  return true;
}

std::string WideToCodePage(UINT codePage, const std::wstring& wide, DWORD flags) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const char kQuestionMark[] = "?";
  const char* defaultChar = codePage == CP_UTF8 ? nullptr : kQuestionMark;
  const int bytes =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, out.data(), bytes, defaultChar, nullptr);
  return out;
}

// The code point of a well-formed UTF-8 character.
char32_t Utf8CodePoint(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead;
  char32_t value = lead & (0x7F >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  return value;
}

bool IsWellFormed(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (lead < 0x80) return true;
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return lead >= 0xC2 && lead <= 0xF4 && character.size() == expected;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view cp936) {
  std::wstring wide;
  wide.reserve(cp936.size());
  std::size_t i = 0;
  while (i < cp936.size()) {
    const auto byte = static_cast<unsigned char>(cp936[i]);
    if (byte < 0x80) {
      wide += static_cast<wchar_t>(byte);
      ++i;
      continue;
    }
    const bool pair = IsLeadByte(byte) && i + 1 < cp936.size();
    wchar_t character = 0;
    if (pair && DecodeCharacter(cp936.substr(i, 2), character)) {
      wide += character;
      i += 2;
      continue;
    }
    if (!pair && DecodeCharacter(cp936.substr(i, 1), character)) {
      wide += character;
      ++i;
      continue;
    }
    // A lead byte whose partner is not ASCII swallows it, so one bad character gives one
    // U+FFFD; an ASCII byte after a lead byte is read again on its own, so no delimiter is
    // lost.
    wide += kReplacementCharacter;
    i += pair && static_cast<unsigned char>(cp936[i + 1]) >= 0x80 ? 2 : 1;
  }
  return WideToCodePage(CP_UTF8, wide, 0);
}

std::string Utf8ToCp936(std::string_view utf8) {
  // Each character outside the basic plane or in the private use area, and each invalid piece
  // of UTF-8, becomes one '?'; the system's table turns each character it cannot map into one
  // '?' as well.
  std::wstring wide;
  wide.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = Utf8CharacterLength(utf8.substr(i));
    const std::string_view character = utf8.substr(i, length);
    const char32_t codePoint = IsWellFormed(character) ? Utf8CodePoint(character) : U'?';
    const bool mappable = codePoint <= 0xFFFF && !IsPrivateUse(static_cast<wchar_t>(codePoint));
    wide += mappable ? static_cast<wchar_t>(codePoint) : L'?';
    i += length;
  }
  return WideToCodePage(kCp936, wide, WC_NO_BEST_FIT_CHARS);
}
