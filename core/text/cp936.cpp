/*
 * Steps through code page 936 and UTF-8 text by whole characters, and converts line breaks between
 * the LF and CR LF forms. The code page 936 functions rest on one lead-byte test and have to walk
 * from a character's start, since a second byte may look like a letter or like another lead byte.
 * ToCrLfLineBreaks goes through ToLfLineBreaks first, so mixed breaks come out alike.
 */
#include "text/cp936.h"

bool IsCp936LeadByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x81 && value <= 0xFE;
}

std::size_t Cp936CharLength(std::string_view text, std::size_t at) {
  return IsCp936LeadByte(text[at]) && at + 1 < text.size() ? 2 : 1;
}

std::size_t Cp936LastCharOffset(std::string_view text) {
  std::size_t last = 0;
  // Walks from the front because the last byte alone does not tell whether it is a second byte.
  // For 'a' 0x81 0x81 the starts are 0 and 1, so the answer is 1. An empty text gives 0.
  for (std::size_t at = 0; at < text.size(); at += Cp936CharLength(text, at)) last = at;
  return last;
}

namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool Cp936StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t at = 0; at < prefix.size();) {
    // Lengths are taken from the prefix; the size check above keeps the same offsets within
    // `text`.
    const std::size_t length = Cp936CharLength(prefix, at);
    if (length == 2) {
      if (text.substr(at, 2) != prefix.substr(at, 2)) return false;
    } else if (UpperAscii(text[at]) != UpperAscii(prefix[at])) {
      return false;
    }
    at += length;
  }
  return true;
}

std::size_t Utf8CharLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  // Stays 0 for ASCII and for bytes that cannot start a character, which gives length 1 and lets a
  // caller always move forward.
  std::size_t trailCount = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t length = 1;
  for (std::size_t i = 1; i <= trailCount && i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    if (byte < low || byte > high) break;
    ++length;
    // The narrowed range holds for the second byte only. 0xE0 0x80 stops at length 1, as 0x80 is
    // below 0xA0, while 0xE0 0xA0 0x80 gives 3.
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

std::string ToLfLineBreaks(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      lines += text[at];
      continue;
    }
    lines += '\n';
    // Skips the LF of a CR LF pair, which would otherwise count as a second break: CR CR LF gives
    // two LFs, not three.
    if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
  }
  return lines;
}

std::string ToCrLfLineBreaks(std::string_view text) {
  const std::string lines = ToLfLineBreaks(text);
  std::string crLf;
  // An estimate only; the string still grows when there are more breaks than that.
  crLf.reserve(lines.size() + lines.size() / 8);
  for (const char c : lines) {
    if (c == '\n') crLf += '\r';
    crLf += c;
  }
  return crLf;
}
