// The profile-file reader and writer on arbitrary file bytes, section, key and value: reading
// never fails; a write gives back its value on the next read when the value and names can
// stand on one line as written; every other key reads as before; the file changes in one
// line at most.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/profile_text.h"

namespace {

constexpr std::string_view kBlanks = " \t\v";
constexpr std::size_t kMostProbedNames = 12;

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Without regard to the case of any ASCII letter: equal here whenever the reader could take
// the two for the same name.
bool LooselySame(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(x) == upper(y);
  });
}

// True when the text's last byte starts a double-byte character of code page 936 that has no
// second byte: in a header it would take the closing ']' as that second byte.
bool EndsInLoneLeadByte(std::string_view text) {
  bool lone = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    lone = byte >= 0x81 && byte <= 0xFE && i + 1 == text.size();
    if (byte >= 0x81 && byte <= 0xFE) ++i;
  }
  return lone;
}

// A name that reads back as written on a line of its own: a section's name ends at its first
// ']'.
bool StandsAsSectionName(std::string_view section) {
  return !HasLineBreak(section) && TrimBlanks(section) == section &&
         section.find(']') == std::string_view::npos && !EndsInLoneLeadByte(section);
}
bool StandsAsKeyName(std::string_view key) {
  return StandsAsSectionName(key) && key.find('=') == std::string_view::npos &&
         !key.starts_with(';') && !key.starts_with('[');
}
// A value the reader gives back byte for byte: no blanks around it to lose, no quotation
// marks around it to take off.
bool ReadsBackWhole(std::string_view value) {
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return TrimBlanks(value) == value && !quoted;
}

// Names that might be sections or keys of the text, taken loosely from its lines.
struct Probes {
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

void AddProbe(std::vector<std::string>& names, std::string_view name) {
  if (names.size() < kMostProbedNames && std::find(names.begin(), names.end(), name) == names.end())
    names.emplace_back(name);
}

Probes ProbesOf(std::string_view text, std::string_view section, std::string_view key) {
  Probes probes;
  AddProbe(probes.sections, section);
  AddProbe(probes.keys, key);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line = TrimBlanks(text.substr(at, end - at));
    if (line.starts_with('[')) {
      AddProbe(probes.sections, TrimBlanks(line.substr(1, line.find(']') - 1)));
    } else if (!line.empty() && !line.starts_with(';')) {
      AddProbe(probes.keys, TrimBlanks(line.substr(0, line.find('='))));
    }
    at = end + 1;
  }
  return probes;
}

// Takes off the line break at the end of `text`, if any.
std::string_view WithoutFinalBreak(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\r') || text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

// What was taken out between the common beginning and the common end of the two texts is
// at most one line with its line break.
void CheckOneLineChanged(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const std::string_view removed = before.substr(head, before.size() - head - tail);
  FUZZ_REQUIRE(!HasLineBreak(WithoutFinalBreak(removed)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(64);
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string value = input.ConsumeRandomLengthString(3000);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::optional<std::string> before = ProfileReadString(text, section, key);
  if (before) FUZZ_REQUIRE(before->size() <= kProfileValueMax);

  const std::optional<std::string> written = ProfileWriteString(text, section, key, value);
  // A line break in any of the three could not stand on one line: the write is refused.
  const bool breaksALine = HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value);
  FUZZ_REQUIRE(written.has_value() == !breaksALine);
  if (!written) return 0;
  CheckOneLineChanged(text, *written);

  // Names that cannot stand on a line as written (blanks around them, '=' in a key, a leading
  // ';' or '['; the tool's own never do) read as other names, so nothing more is promised.
  if (!StandsAsSectionName(section) || !StandsAsKeyName(key)) return 0;
  if (ReadsBackWhole(value)) {
    FUZZ_REQUIRE(ProfileReadString(*written, section, key) == value.substr(0, kProfileValueMax));
  }

  const Probes probes = ProbesOf(text, section, key);
  for (const std::string& probeSection : probes.sections) {
    for (const std::string& probeKey : probes.keys) {
      if (LooselySame(probeSection, section) && LooselySame(probeKey, key)) continue;
      FUZZ_REQUIRE(ProfileReadString(text, probeSection, probeKey) ==
                   ProfileReadString(*written, probeSection, probeKey));
    }
  }
  return 0;
}
