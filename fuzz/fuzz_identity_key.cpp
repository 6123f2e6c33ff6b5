// The identity key on two arbitrary spellings of one value: the keys are equal exactly when the
// line builders send the module the same bytes (hexadecimal digits of a MAC or UUID in either
// case being one), and a value whose line is refused has no key.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_lines.h"
#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"
#include "station/identity/identity_key.h"
#include "text/text_to_int.h"

namespace {

enum class Field { kName, kMac, kUuid, kMajor, kMinor };
constexpr int kFields = 5;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The line the module receives for the value, as an identity: none when no line is sent.
std::optional<std::string> SentLine(Field field, const std::string& utf8) {
  const std::string box = Utf8ToCp936(utf8);
  if (Cp936ToUtf8(box) != utf8) return std::nullopt;  // the box cannot hold it: refused
  std::optional<std::string> line;
  try {
    switch (field) {
      case Field::kName:
        line = NameLine(box);
        break;
      case Field::kMac:
        line = MacLine(box);
        if (line) line = Upper(*line);
        break;
      case Field::kUuid:
        line = Upper(UuidLine(box));
        break;
      case Field::kMajor:
        line = MajorLine(box);
        break;
      case Field::kMinor:
        line = MinorLine(box);
        break;
    }
  } catch (const EConvertError&) {
    return std::nullopt;
  }
  if (line && CarriesLineBreak(*line)) return std::nullopt;
  return line;
}

// Values holding `text` in the field; the other parts of an iBeacon triple fixed.
UnitValues With(Field field, const std::string& text) {
  UnitValues values;
  if (field == Field::kName) values.name = text;
  if (field == Field::kMac) values.mac = text;
  if (field == Field::kUuid || field == Field::kMajor || field == Field::kMinor) {
    values.uuid = field == Field::kUuid ? text : "FDA50693A4E24FB1AFCFC6EB07647825";
    values.major = field == Field::kMajor ? text : "7";
    values.minor = field == Field::kMinor ? text : "1";
  }
  return values;
}

std::optional<std::string> KeyPart(Field field, const IdentityKey& key) {
  if (field == Field::kName) return key.name;
  if (field == Field::kMac) return key.mac;
  return key.beacon;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto field = static_cast<Field>(data[0] % kFields);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The two spellings, split at the first NUL byte.
  const std::size_t split = std::min(rest.find('\0'), rest.size());
  const std::string first(rest.substr(0, split));
  const std::string second(split < rest.size() ? rest.substr(split + 1) : std::string_view());

  const std::optional<std::string> firstLine = SentLine(field, first);
  const std::optional<std::string> secondLine = SentLine(field, second);
  const std::optional<std::string> firstKey = KeyPart(field, KeyOf(With(field, first)));
  const std::optional<std::string> secondKey = KeyPart(field, KeyOf(With(field, second)));
  FUZZ_REQUIRE(firstKey.has_value() == firstLine.has_value());
  FUZZ_REQUIRE(secondKey.has_value() == secondLine.has_value());
  if (firstLine && secondLine) FUZZ_REQUIRE((firstKey == secondKey) == (firstLine == secondLine));
  // The values as sent are the same identity, and build the same line.
  const UnitValues sent = SentValues(With(field, first));
  FUZZ_REQUIRE(KeyPart(field, KeyOf(sent)) == firstKey);
  return 0;
}
