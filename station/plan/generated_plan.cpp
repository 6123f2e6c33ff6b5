/*
 * Builds a plan's rows by counting instead of reading a file. GeneratePlan checks the options
 * first, then computes each unit's values and passes them through LinesOfUnit, as a CSV row's are.
 * Once all rows exist it looks for repeated identities. A refusal at any stage discards the rows
 * and names the option to change.
 */
#include "station/plan/generated_plan.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// A MAC as a number, from 12 hexadecimal digits (colons, hyphens and blanks aside).
std::optional<uint64_t> ParseMac(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == ':' || c == '-' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  // Exactly 12 digits means at most 48 bits, so stoull cannot overflow or meet an empty string.
  if (digits.size() != 12) return std::nullopt;
  return std::stoull(digits, nullptr, 16);
}

// The number as a MAC: six pairs of upper-case digits between colons.
std::string FormatMac(uint64_t value) {
  // Six pairs and five colons make 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(
      text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(value >> 40 & 0xFF),
      static_cast<unsigned>(value >> 32 & 0xFF), static_cast<unsigned>(value >> 24 & 0xFF),
      static_cast<unsigned>(value >> 16 & 0xFF), static_cast<unsigned>(value >> 8 & 0xFF),
      static_cast<unsigned>(value & 0xFF));
  return text;
}

}  // namespace

std::variant<std::vector<PlanRow>, Refusal> GeneratePlan(const GeneratedPlan& plan) {
  constexpr uint64_t kLastMac = 0xFFFFFFFFFFFFull;
  if (plan.count < 1) return Refusal{"count", "must be at least 1"};
  std::size_t runStart = std::string::npos;
  std::size_t runLength = 0;
  if (plan.namePattern) {
    runStart = plan.namePattern->find('#');
    if (runStart == std::string::npos) {
      return Refusal{"name-pattern", "holds no '#' for the unit's number"};
    }
    // First the index just past the run, then its length: "BLE-###" has runStart 4, and the npos
    // found here becomes 7 - 4 = 3.
    runLength = plan.namePattern->find_first_not_of('#', runStart);
    runLength = (runLength == std::string::npos ? plan.namePattern->size() : runLength) - runStart;
    if (plan.namePattern->find('#', runStart + runLength) != std::string::npos) {
      return Refusal{"name-pattern", "holds more than one run of '#'"};
    }
  }
  std::optional<uint64_t> firstMac;
  if (plan.firstMac) {
    firstMac = ParseMac(*plan.firstMac);
    if (!firstMac) return Refusal{"mac-first", "is not 12 hexadecimal digits"};
  }

  std::vector<PlanRow> rows;
  for (int i = 0; i < plan.count; ++i) {
    PlanRow row;
    row.row = i + 1;
    if (plan.namePattern) {
      std::string number = std::to_string(plan.firstNumber + i);
      // The run's length is a minimum: with "BLE-###", 7 gives "BLE-007" while 1000 gives
      // "BLE-1000".
      if (number.size() < runLength) number.insert(0, runLength - number.size(), '0');
      row.values.name = std::string(*plan.namePattern).replace(runStart, runLength, number);
    }
    if (firstMac) {
      // Floating point keeps a large step times i from overflowing an integer before the range
      // check, and holds 48-bit addresses exactly. From FF:FF:FF:FF:FF:FE with step 1, unit 2 gets
      // the last address and unit 3 is refused; a negative step can fail below 0.
      const long double mac =
          static_cast<long double>(*firstMac) + static_cast<long double>(plan.macStep) * i;
      if (mac < 0 || mac > kLastMac) {
        return Refusal{"mac-step", "unit " + std::to_string(i + 1) + " runs past the MAC range"};
      }
      row.values.mac = FormatMac(static_cast<uint64_t>(mac));
    }
    row.values.uuid = plan.uuid;
    row.values.major = plan.major;
    if (plan.firstMinor) row.values.minor = std::to_string(*plan.firstMinor + plan.minorStep * i);
    row.values.reset = plan.reset;
    auto planned = LinesOfUnit(row.values);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
      Refusal named = *refusal;
      named.message = "unit " + std::to_string(i + 1) + ": " + named.message;
      // LinesOfUnit names the value at fault; where that value was computed, the field is changed
      // to the option that produced it.
      if (named.field == "minor" && plan.firstMinor) named.field = "minor-first";
      if (named.field == "name" && plan.namePattern) named.field = "name-pattern";
      if (named.field == "mac" && plan.firstMac) named.field = "mac-first";
      return named;
    }
    row.lines = std::move(std::get<std::vector<UnitLine>>(planned));
    rows.push_back(std::move(row));
  }
  if (const auto repeated = FindRepeatedIdentity(rows)) {
    // Indexed by PlanIdentity, so the order must match. With macStep 0, unit 2 repeats unit 1's
    // MAC and "mac-step" is named.
    constexpr std::array<const char*, 3> kOption = {"name-pattern", "mac-step", "minor-first"};
    constexpr std::array<const char*, 3> kWhat = {"name", "MAC", "iBeacon identity"};
    const auto part = static_cast<std::size_t>(repeated->identity);
    return Refusal{kOption[part], "unit " + std::to_string(repeated->index + 1) + " repeats the " +
                                      kWhat[part] + " of unit " +
                                      std::to_string(repeated->earlier + 1) + " (" +
                                      RepeatedText(*repeated, rows) + ")"};
  }
  return rows;
}
