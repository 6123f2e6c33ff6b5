#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "text/cp936.h"
#include "text/utf8.h"

// The conversions go through UTF-16 with the system's own table for code page 936. Where a
// sequence is refused, the replacement follows the same rules as on the other platforms, so
// that every text converts alike everywhere.

namespace {

constexpr UINT kCp936 = 936;
constexpr char16_t kReplacementCharacter = 0xFFFD;

// The system maps the user-defined areas of code page 936 (AAA1-AFFE, F8A1-FEFE, A140-A7A0)
// to the private use area and back; they hold no character, so they count as unassigned.
bool IsPrivateUse(char32_t c) {
  return c >= 0xE000 && c <= 0xF8FF;
}

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// One character of code page 936 (one or two bytes) in UTF-16; false when the table has no
// character for it.
bool DecodeCharacter(std::string_view bytes, char16_t& out) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(kCp936, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), wide, 2);
  if (n != 1 || IsPrivateUse(wide[0])) return false;
  out = static_cast<char16_t>(wide[0]);
  return true;
}

// UTF-16 that holds only characters of the basic plane outside the private use area; each
// becomes its code page 936 form, or '?' when it has none (no best-fit look-alikes).
std::string BasicPlaneToCp936(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, "?", nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, wide, size, out.data(), bytes, "?", nullptr);
  return out;
}

// A character that code page 936 may hold, or '?' for one it never holds.
char16_t Mappable(char32_t c) {
  return c > 0xFFFF || IsSurrogate(c) || IsPrivateUse(c) ? u'?' : static_cast<char16_t>(c);
}

// The code point of a well-formed UTF-8 character, or nothing for an invalid piece.
bool Utf8CodePoint(std::string_view character, char32_t& out) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (lead < 0x80) {
    out = lead;
    return true;
  }
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || character.size() != expected) return false;
  out = lead & (0x7F >> expected);
  for (std::size_t i = 1; i < expected; ++i) {
    out = (out << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  return true;
}

}  // namespace

std::u16string Cp936ToUtf16(std::string_view cp936) {
  std::u16string text;
  text.reserve(cp936.size());
  std::size_t i = 0;
  while (i < cp936.size()) {
    const auto byte = static_cast<unsigned char>(cp936[i]);
    if (byte < 0x80) {
      text += static_cast<char16_t>(byte);
      ++i;
      continue;
    }
    const bool pair = IsCp936LeadByte(cp936[i]) && i + 1 < cp936.size();
    const std::size_t length = pair ? 2 : 1;
    char16_t character = 0;
    if (DecodeCharacter(cp936.substr(i, length), character)) {
      text += character;
      i += length;
      continue;
    }
    // A lead byte whose partner is not ASCII swallows it, so one bad character gives one
    // U+FFFD; an ASCII byte after a lead byte is read again on its own, so no delimiter is
    // lost.
    text += kReplacementCharacter;
    i += pair && static_cast<unsigned char>(cp936[i + 1]) >= 0x80 ? 2 : 1;
  }
  return text;
}

std::string Cp936ToUtf8(std::string_view cp936) {
  const std::u16string text = Cp936ToUtf16(cp936);
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string Utf8ToCp936(std::string_view utf8) {
  // Each invalid piece of UTF-8 becomes one '?', as each character without a form does.
  std::u16string text;
  text.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = Utf8CharLength(utf8.substr(i));
    char32_t codePoint = 0;
    text += Utf8CodePoint(utf8.substr(i, length), codePoint) ? Mappable(codePoint) : u'?';
    i += length;
  }
  return BasicPlaneToCp936(text);
}

std::string Utf16ToCp936(std::u16string_view utf16) {
  // A surrogate pair is one character (outside the basic plane, so without a form); an
  // unpaired surrogate is one '?' of its own.
  std::u16string text;
  text.reserve(utf16.size());
  std::size_t i = 0;
  while (i < utf16.size()) {
    const char16_t unit = utf16[i];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() &&
                      utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
    text += Mappable(unit);
    i += pair ? 2 : 1;
  }
  return BasicPlaneToCp936(text);
}
