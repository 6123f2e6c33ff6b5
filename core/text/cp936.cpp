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
