/*
 * Finds and sets one key in profile text held as bytes or as UTF-16 units, with one set of
 * templates for both. Each call splits the whole text into classified lines, looks the key up with
 * FindKey, and then returns the value or builds a new text around the place found. No state is
 * kept between calls. The lines are views and offsets into the caller's text, so that text must
 * outlive them. The public overloads at the end fix the character type.
 */
#include "settings/profile_text.h"

#include <vector>

#include "text/cp936.h"

namespace {

enum class LineKind { kOther, kSection, kKey };

// One line of the text: its content is [begin, end), its line break [end, next).
template <typename Char>
struct Line {
  // Offsets count units of the whole text. In "a=1\r\nb" the first line has begin 0, end 3, next
  // 5, and the second has 5, 6, 6; next equals end just for a last line without a break.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  LineKind kind = LineKind::kOther;
  std::basic_string_view<Char> name;   // section or key name, without the blanks around it
  bool hasValue = false;               // a key line with '='
  std::basic_string_view<Char> value;  // key value as stored, without the blanks around it
};

template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\v';
}

template <typename Char>
bool IsLineBreak(Char c) {
  return c == '\r' || c == '\n';
}

template <typename Char>
std::basic_string_view<Char> TrimLeft(std::basic_string_view<Char> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> s) {
  // Cutting blanks from the back byte by byte cannot split a code page 936 character, because
  // second bytes start at 0x40, above the blanks.
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// In code page 936 a lead byte starts a double-byte character whose second byte may look like
// an ASCII letter or ']'; it is never a character of its own. UTF-16 has no such pairs.
bool IsLeadUnit(char c) {
  return IsCp936LeadByte(c);
}

// Chosen by overload when Char is char16_t, which turns off the pair handling in SameName and
// FindCharacter.
bool IsLeadUnit(char16_t) {
  return false;
}

template <typename Char>
Char UpperAscii(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Names compare without regard to the case of ASCII letters; both units of a double-byte
// character compare exactly.
template <typename Char>
bool SameName(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  // Equal sizes also keep b[i] and b[i + 1] within bounds in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Testing only `a` for lead units is enough: a lead byte equals nothing but itself, so both
    // names stay aligned on the same characters. Without the pair step, a second byte 0x61 would
    // match 0x41 as if they were 'a' and 'A'.
    if (IsLeadUnit(a[i]) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (UpperAscii(a[i]) != UpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// Where the first character `c` stands, never the second unit of a double-byte character.
template <typename Char>
std::size_t FindCharacter(std::basic_string_view<Char> s, Char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    // Skips the second unit, so in the bytes 0x81 0x5D 0x5D the ']' is found at 2 and not at 1. A
    // lead byte at the very end just ends the loop.
    if (IsLeadUnit(s[i])) ++i;
  }
  return std::basic_string_view<Char>::npos;
}

template <typename Char>
void Classify(std::basic_string_view<Char> content, Line<Char>& line) {
  // Blank lines and comments return with kind kOther, so FindKey passes over them and a write
  // copies them as they are.
  const std::basic_string_view<Char> s = TrimLeft(content);
  if (s.empty() || s.front() == ';') return;
  if (s.front() == '[') {
    const std::basic_string_view<Char> inside = s.substr(1);
    line.kind = LineKind::kSection;
    // Without a ']' the position is npos, and substr then takes all that is left. "[ab ]x" is
    // named "ab".
    line.name = Trim(inside.substr(0, FindCharacter(inside, Char{']'})));
    return;
  }
  line.kind = LineKind::kKey;
  // A plain find is enough here, since '=' is 0x3D and a second byte is 0x40 or higher. The first
  // '=' splits the line: "a = b=c" has the name "a" and the value "b=c".
  const auto equals = s.find('=');
  line.name = Trim(s.substr(0, equals));
  if (equals == std::basic_string_view<Char>::npos) return;
  line.hasValue = true;
  line.value = Trim(s.substr(equals + 1));
}

template <typename Char>
std::vector<Line<Char>> SplitLines(std::basic_string_view<Char> text) {
  std::vector<Line<Char>> lines;
  std::size_t pos = 0;
  // A break at the very end starts no further line, so "a=1\r\n" is one line and an empty text has
  // none.
  while (pos < text.size()) {
    Line<Char> line;
    line.begin = pos;
    line.end = pos;
    while (line.end < text.size() && !IsLineBreak(text[line.end])) ++line.end;
    line.next = line.end;
    if (line.next < text.size()) {
      // CR LF must count as one break; taken as two, it would put an empty line after each real
      // one. LF followed by CR is still two breaks.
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
template <typename Char>
struct KeyPlace {
  const Line<Char>* key = nullptr;       // the key's line, when present
  const Line<Char>* lastLine = nullptr;  // the section's last key line, or its header; none
                                         // without the section
};

template <typename Char>
KeyPlace<Char> FindKey(const std::vector<Line<Char>>& lines, std::basic_string_view<Char> section,
                       std::basic_string_view<Char> key) {
  // The result points into `lines`, so the vector must stay alive and unchanged while the place is
  // used.
  KeyPlace<Char> place;
  auto it = lines.begin();
  // Stops at the first header of that name; a later section with the same name is not searched,
  // even when the key stands only there.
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
    // Moves on key lines only, so a new key lands before blank lines or comments that close the
    // section. With "[a]", "x=1", an empty line and "[b]", a new key of "a" goes right below
    // "x=1".
    place.lastLine = &*it;
  }
  return place;
}

template <typename Char>
std::basic_string_view<Char> Unquote(std::basic_string_view<Char> value) {
  // The size test keeps a lone quote from serving as both ends of a pair. Only the outer pair
  // goes: ""x"" becomes "x" with its inner quotes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

template <typename Char>
bool HasLineBreak(std::basic_string_view<Char> s) {
  for (const Char c : s) {
    if (IsLineBreak(c)) return true;
  }
  return false;
}

template <typename Char>
std::optional<std::basic_string<Char>> ReadString(std::basic_string_view<Char> text,
                                                  std::basic_string_view<Char> section,
                                                  std::basic_string_view<Char> key) {
  const std::vector<Line<Char>> lines = SplitLines(text);
  const KeyPlace<Char> place = FindKey(lines, section, key);
  // A key line without '=' reads as absent, while "k=" reads as a present but empty value.
  if (place.key == nullptr || !place.key->hasValue) return std::nullopt;
  return std::basic_string<Char>(Unquote(place.key->value));
}

template <typename Char>
std::optional<std::basic_string<Char>> WriteString(std::basic_string_view<Char> text,
                                                   std::basic_string_view<Char> section,
                                                   std::basic_string_view<Char> key,
                                                   std::basic_string_view<Char> value) {
  // A break inside a value would start a line of its own: "1\r\nz=2" would add a key "z". Refusing
  // before any text is built leaves the caller's text as it was.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return std::nullopt;
  const std::basic_string<Char> crlf{Char{'\r'}, Char{'\n'}};
  const std::vector<Line<Char>> lines = SplitLines(text);
  const KeyPlace<Char> place = FindKey(lines, section, key);
  std::basic_string<Char> result;
  if (place.key != nullptr) {
    result.append(text.substr(0, place.key->begin));
    // The name comes from the file, not from the caller, which keeps its spelling; blanks around
    // it and the old line break are not kept. Setting "k" to "2" turns the line " K = 1\n" into
    // "K=2\r\n".
    result.append(place.key->name).append(1, Char{'='}).append(value).append(crlf);
    result.append(text.substr(place.key->next));
  } else if (place.lastLine != nullptr) {
    const Line<Char>& after = *place.lastLine;
    result.append(text.substr(0, after.next));
    // True when the line is the last of the text and has no break; without one added, the new key
    // would run on from it, as in "[s]k=v".
    if (after.next == after.end) result.append(crlf);
    result.append(key).append(1, Char{'='}).append(value).append(crlf);
    result.append(text.substr(after.next));
  } else {
    result.append(text);
    // An empty text gets no leading break, so it becomes just "[s]", CR LF, "k=v", CR LF.
    if (!text.empty() && !IsLineBreak(text.back())) result.append(crlf);
    result.append(1, Char{'['}).append(section).append(1, Char{']'}).append(crlf);
    result.append(key).append(1, Char{'='}).append(value).append(crlf);
  }
  return result;
}

}  // namespace

std::optional<std::string> ProfileReadString(std::string_view text, std::string_view section,
                                             std::string_view key) {
  std::optional<std::string> value = ReadString(text, section, key);
  // The limit applies after Unquote, so a removed pair of quotes does not count towards it.
  if (value && value->size() > kProfileValueMax) value->resize(kProfileValueMax);
  return value;
}

std::optional<std::string> ProfileWriteString(std::string_view text, std::string_view section,
                                              std::string_view key, std::string_view value) {
  return WriteString(text, section, key, value);
}

std::optional<std::u16string> ProfileReadString(std::u16string_view text,
                                                std::u16string_view section,
                                                std::u16string_view key) {
  return ReadString(text, section, key);
}

std::optional<std::u16string> ProfileWriteString(std::u16string_view text,
                                                 std::u16string_view section,
                                                 std::u16string_view key,
                                                 std::u16string_view value) {
  return WriteString(text, section, key, value);
}
