#include "settings/profile_text.h"

#include <vector>

namespace {

enum class LineKind { kOther, kSection, kKey };

// One line of the text: its content is [begin, end), its line break [end, next).
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, without the blanks around it
  std::string_view value;  // key value as stored, without the blanks around it
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names compare without regard to the case of ASCII letters. The second byte of a double-byte
// character is never a letter of its own, so it is compared exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsLeadByte(a[i]) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (UpperAscii(a[i]) != UpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}

void Classify(std::string_view content, Line& line) {
  const std::string_view s = TrimLeft(content);
  if (s.empty() || s.front() == ';') return;
  if (s.front() == '[') {
    const auto close = s.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::kSection;
      line.name = Trim(s.substr(1, close - 1));
      return;
    }
  }
  const auto equals = s.find('=');
  if (equals == std::string_view::npos) return;
  line.kind = LineKind::kKey;
  line.name = Trim(s.substr(0, equals));
  line.value = Trim(s.substr(equals + 1));
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    line.end = text.find_first_of("\r\n", pos);
    if (line.end == std::string_view::npos) line.end = text.size();
    line.next = line.end;
    if (line.next < text.size()) {
      const bool crlf =
          text[line.next] == '\r' && line.next + 1 < text.size() && text[line.next + 1] == '\n';
      line.next += crlf ? 2 : 1;
    }
    Classify(text.substr(line.begin, line.end - line.begin), line);
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// Where a key stands in the first section of its name, or where it would be added.
struct KeyPlace {
  const Line* key = nullptr;       // the key's line, when present
  const Line* lastLine = nullptr;  // the section's last key line, or its header; none without
                                   // the section
};

KeyPlace FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  KeyPlace place;
  auto it = lines.begin();
  while (it != lines.end() && !(it->kind == LineKind::kSection && SameName(it->name, section)))
    ++it;
  if (it == lines.end()) return place;
  place.lastLine = &*it;
  for (++it; it != lines.end() && it->kind != LineKind::kSection; ++it) {
    if (it->kind != LineKind::kKey) continue;
    if (SameName(it->name, key)) {
      place.key = &*it;
      return place;
    }
    place.lastLine = &*it;
  }
  return place;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool EndsWithLineBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\r' || text.back() == '\n');
}

}  // namespace

std::optional<std::string> ProfileReadString(std::string_view text, std::string_view section,
                                             std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const KeyPlace place = FindKey(lines, section, key);
  if (place.key == nullptr) return std::nullopt;
  return std::string(Unquote(place.key->value).substr(0, kProfileValueMax));
}

std::optional<std::string> ProfileWriteString(std::string_view text, std::string_view section,
                                              std::string_view key, std::string_view value) {
  for (std::string_view part : {section, key, value}) {
    if (part.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  }
  const std::vector<Line> lines = SplitLines(text);
  const KeyPlace place = FindKey(lines, section, key);
  std::string result;
  if (place.key != nullptr) {
    result.append(text.substr(0, place.key->begin));
    result.append(place.key->name).append("=").append(value).append("\r\n");
    result.append(text.substr(place.key->next));
  } else if (place.lastLine != nullptr) {
    const Line& after = *place.lastLine;
    result.append(text.substr(0, after.next));
    if (after.next == after.end) result.append("\r\n");
    result.append(key).append("=").append(value).append("\r\n");
    result.append(text.substr(after.next));
  } else {
    result.append(text);
    if (!text.empty() && !EndsWithLineBreak(text)) result.append("\r\n");
    result.append("[").append(section).append("]\r\n");
    result.append(key).append("=").append(value).append("\r\n");
  }
  return result;
}
