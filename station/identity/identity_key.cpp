#include "station/identity/identity_key.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "commands/command_lines.h"
#include "commands/config_actions.h"
#include "platform/codepage.h"
#include "text/text_to_int.h"

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// What the line for the value carries after its command word `word`, without its CR LF; none
// when the value gives no line.
std::optional<std::string> Sent(ActionLine action, std::string_view word,
                                const std::string& value) {
  const std::optional<std::string> box = BoxTextOf(value);
  if (!box) return std::nullopt;
  std::optional<std::string> line;
  try {
    line = BuildActionLine(action, *box);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
  if (!line || CarriesLineBreak(*line)) return std::nullopt;
  return line->substr(word.size(), line->size() - word.size() - 2);
}

std::optional<std::string> NameSent(const std::string& value) {
  return Sent(ActionLine::Name, "AT+NAME", value);
}
std::optional<std::string> MacSent(const std::string& value) {
  return Sent(ActionLine::Mac, "AT+MAC", value);
}
std::optional<std::string> UuidSent(const std::string& value) {
  return Sent(ActionLine::Uuid, "AT+IBUUID", value);
}

// The number a major or minor line carries (its "%04X" read back), in decimal.
std::optional<std::string> NumberSent(const std::string& value, bool major) {
  const std::optional<std::string> digits = major ? Sent(ActionLine::Major, "AT+MAJOR", value)
                                                  : Sent(ActionLine::Minor, "AT+MINOR", value);
  if (!digits) return std::nullopt;
  std::uint32_t bits = 0;
  const auto [end, error] =
      std::from_chars(digits->data(), digits->data() + digits->size(), bits, 16);
  if (error != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  // "%04X" writes a negative number as its 32 bits: read back, it is that number again.
  return std::to_string(static_cast<std::int32_t>(bits));
}

std::optional<std::string> Optional(const std::optional<std::string>& value,
                                    std::optional<std::string> (*sent)(const std::string&)) {
  return value ? sent(*value) : std::nullopt;
}

}  // namespace

std::optional<std::string> BoxTextOf(const std::string& utf8) {
  std::string cp936 = Utf8ToCp936(utf8);
  if (Cp936ToUtf8(cp936) != utf8) return std::nullopt;
  return cp936;
}

IdentityKey KeyOf(const UnitValues& values) {
  IdentityKey key;
  key.name = Optional(values.name, NameSent);
  if (const std::optional<std::string> mac = Optional(values.mac, MacSent)) key.mac = Upper(*mac);
  if (values.uuid && values.major && values.minor) {
    const std::optional<std::string> uuid = UuidSent(*values.uuid);
    const std::optional<std::string> major = NumberSent(*values.major, true);
    const std::optional<std::string> minor = NumberSent(*values.minor, false);
    if (uuid && major && minor) key.beacon = Upper(*uuid) + "/" + *major + "/" + *minor;
  }
  return key;
}

UnitValues SentValues(const UnitValues& values) {
  // The value as sent, where sending that gives the same bytes again (a UUID whose hyphens
  // stood between blanks and digits would lose the blanks the second time: kept as given).
  const auto settled = [](const std::optional<std::string>& value, const auto& sentOf) {
    if (!value) return value;
    const std::optional<std::string> sent = sentOf(*value);
    return sent && sentOf(*sent) == sent ? sent : value;
  };
  const auto major = [](const std::string& value) { return NumberSent(value, true); };
  const auto minor = [](const std::string& value) { return NumberSent(value, false); };
  UnitValues sent = values;
  sent.name = settled(values.name, NameSent);
  sent.mac = settled(values.mac, MacSent);
  sent.uuid = settled(values.uuid, UuidSent);
  sent.major = settled(values.major, major);
  sent.minor = settled(values.minor, minor);
  return sent;
}
