// One identity is what the module receives: two spellings of values have the same key exactly
// when the module gets the same identity, and every place that compares identities (a plan's
// rows, a report's rerun) goes by that key.
#include "station/identity/identity_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "station/plan/csv_plan.h"
#include "station/plan/unit_lines.h"
#include "station/report/report_file.h"
#include "tests/cli/identity_spellings.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<std::string> Lines(const UnitValues& values) {
  const auto planned = LinesOfUnit(values);
  EXPECT_TRUE(std::holds_alternative<std::vector<UnitLine>>(planned))
      << std::get<Refusal>(planned).message;
  std::vector<std::string> lines;
  if (const auto* built = std::get_if<std::vector<UnitLine>>(&planned)) {
    for (const UnitLine& line : *built) lines.push_back(line.bytes);
  }
  return lines;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The lines as the module tells identities apart: hexadecimal digits in any case are one.
std::vector<std::string> IdentityBytes(const UnitValues& values) {
  std::vector<std::string> lines = Lines(values);
  for (std::string& line : lines) {
    if (line.rfind("AT+MAC", 0) == 0 || line.rfind("AT+IBUUID", 0) == 0) line = Upper(line);
  }
  return lines;
}

std::string Quoted(const std::optional<std::string>& value) {
  if (!value) return "";
  std::string quoted = "\"";
  for (const char c : *value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvRow(const UnitValues& values) {
  return Quoted(values.name) + "," + Quoted(values.mac) + "," + Quoted(values.uuid) + "," +
         Quoted(values.major) + "," + Quoted(values.minor) + "\n";
}

TEST(IdentityKey, TwoSpellingsAreOneIdentityExactlyWhenTheModuleReceivesTheSameBytes) {
  for (const Spellings& pair : IdentitySpellings()) {
    EXPECT_EQ(IdentityBytes(pair.first) == IdentityBytes(pair.second), pair.sameIdentity)
        << pair.what << ": the table's pair is wrong";
    EXPECT_EQ(KeyOf(pair.first) == KeyOf(pair.second), pair.sameIdentity) << pair.what;
    EXPECT_EQ(UnitKey(pair.first) == UnitKey(pair.second), pair.sameIdentity) << pair.what;
  }
}

TEST(IdentityKey, TheValuesAsSentBuildTheSameLinesAndKey) {
  for (const Spellings& pair : IdentitySpellings()) {
    for (const UnitValues& values : {pair.first, pair.second}) {
      const UnitValues sent = SentValues(values);
      EXPECT_EQ(Lines(sent), Lines(values)) << pair.what;
      EXPECT_EQ(KeyOf(sent), KeyOf(values)) << pair.what;
      EXPECT_EQ(SentValues(sent), sent) << pair.what << ": not settled after one pass";
    }
  }
  const UnitValues sent =
      SentValues(BeaconUnit("fda50693-a4e2-4fb1-afcf-c6eb07647825", "0x7", "$10"));
  EXPECT_EQ(sent.uuid, "fda50693a4e24fb1afcfc6eb07647825");
  EXPECT_EQ(sent.major, "7");
  EXPECT_EQ(sent.minor, "16");
  EXPECT_EQ(SentValues(NamedUnit(" BLE-3\t")).name, "BLE-3");
  EXPECT_EQ(SentValues(MacUnit("c0-22-33-44-00-01")).mac, "c02233440001");
}

TEST(IdentityKey, ValuesWhoseLineIsRefusedHaveNoKey) {
  const IdentityKey key = KeyOf(BeaconUnit("FDA50693A4E24FB1AFCFC6EB07647825", "7", "sixteen"));
  EXPECT_FALSE(key.beacon);
  EXPECT_FALSE(KeyOf(NamedUnit("   ")).name);
  EXPECT_FALSE(KeyOf(MacUnit("C0:22:33:44:00")).mac);
  EXPECT_FALSE(KeyOf(NamedUnit("BLE\n3")).name);
}

TEST(IdentityKey, APlanHoldsNoTwoSpellingsOfOneIdentity) {
  for (const Spellings& pair : IdentitySpellings()) {
    const std::string csv =
        "name,mac,uuid,major,minor\n" + CsvRow(pair.first) + CsvRow(pair.second);
    const auto parsed = ParseCsvPlan(csv);
    if (!pair.sameIdentity) {
      EXPECT_TRUE(std::holds_alternative<std::vector<PlanRow>>(parsed))
          << pair.what << ": " << std::get<PlanError>(parsed).message;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PlanError>(parsed)) << pair.what;
    const PlanError& error = std::get<PlanError>(parsed);
    EXPECT_EQ(error.line, 3) << pair.what;
    EXPECT_NE(error.message.find("as line 2"), std::string::npos)
        << pair.what << ": " << error.message;
  }
}

TEST(IdentityKey, ARerunSkipsAUnitItsReportHoldsInAnotherSpelling) {
  const TempFolder folder;
  const std::string path = folder.File("report.jsonl");
  for (const Spellings& pair : IdentitySpellings()) {
    {
      ReportFile report;
      ASSERT_FALSE(report.Open(path));
      ASSERT_FALSE(report.Append({{"values", ValuesJson(pair.first)}, {"result", "done"}}));
    }
    const auto done = ReadDoneUnits(path);
    ASSERT_TRUE(std::holds_alternative<std::set<std::string>>(done));
    EXPECT_EQ(std::get<std::set<std::string>>(done).count(UnitKey(pair.second)) == 1,
              pair.sameIdentity)
        << pair.what;
    std::filesystem::remove(path);
  }
}

}  // namespace
