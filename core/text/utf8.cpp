#include "text/utf8.h"

namespace {

// How many continuation bytes a lead byte announces, or -1 for a byte no character begins
// with: a continuation byte, C0 and C1 (only overlong forms begin with them), F5..FF (above
// U+10FFFF).
int TrailCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

std::size_t Utf8CharLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const int trailCount = TrailCount(lead);
  // The second byte's range also keeps out overlong forms (E0, F0), surrogates (ED) and
  // what lies above U+10FFFF (F4).
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  std::size_t length = 1;
  for (int i = 1; i <= trailCount && static_cast<std::size_t>(i) < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
    if (byte < low || byte > high) break;
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

std::size_t ValidUtf8Length(std::string_view rest) {
  const int trailCount = TrailCount(static_cast<unsigned char>(rest[0]));
  if (trailCount < 0) return 0;
  const auto expected = static_cast<std::size_t>(trailCount) + 1;
  return Utf8CharLength(rest) == expected ? expected : 0;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ValidUtf8Length(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}
