#include "station/plan/csv_plan.h"
#include "station/plan/generated_plan.h"
#include "station/plan/plan_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kUuid = "fda50693-a4e2-4fb1-afcf-c6eb07647825";

// A row without a name shows as "-", so it keeps its place in the comparison instead of shifting
// the names after it.
std::vector<std::string> Names(const std::vector<PlanRow>& rows) {
  std::vector<std::string> names;
  for (const PlanRow& row : rows) names.push_back(row.values.name.value_or("-"));
  return names;
}

TEST(CsvPlan, ReadsRowsWithTheirLinesAndValues) {
  // One input mixes a byte order mark, padded and differently cased headers, both kinds of line
  // end, an empty line, a quoted comma and doubled quotes.
  const auto parsed = ParseCsvPlan(
      "\xEF\xBB\xBFName, MAC ,reset\r\n"
      "A1,11:22:33:44:55:01,1\r\n"
      "\r\n"
      "\"B, \"\"2\"\"\",,no\n"
      "C3,112233445503,\n");
  // The message after << is evaluated just when the assertion fails, so taking the error out there
  // cannot throw on a good parse.
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(parsed))
      << std::get<PlanError>(parsed).message;
  const auto& rows = std::get<std::vector<PlanRow>>(parsed);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"A1", "B, \"2\"", "C3"}));
  EXPECT_EQ(rows[0].row, 2);
  EXPECT_EQ(rows[1].row, 4);  // the empty line counts
  EXPECT_EQ(rows[2].row, 5);
  EXPECT_EQ(rows[0].values.mac, "11:22:33:44:55:01");
  EXPECT_FALSE(rows[1].values.mac);  // an empty field is no value
  EXPECT_TRUE(rows[0].values.reset);
  EXPECT_FALSE(rows[1].values.reset);
  // Name, MAC and reset give one line each; the MAC loses its colons on the way. The second row
  // has a name alone and so a single line.
  ASSERT_EQ(rows[0].lines.size(), 3u);
  EXPECT_EQ(rows[0].lines[1].bytes, "AT+MAC112233445501\r\n");
  EXPECT_EQ(rows[1].lines.size(), 1u);
}

TEST(CsvPlan, ReadsTheIbeaconColumnsInAnyOrder) {
  const auto parsed = ParseCsvPlan("minor,uuid,major\n19641," + kUuid + ",10001\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(parsed));
  const auto& lines = std::get<std::vector<PlanRow>>(parsed)[0].lines;
  // The lines keep their own order whatever the column order: major comes before minor although
  // the file has minor first. Numbers go out as four hex digits, 10001 as 2711 and 19641 as 4CB9.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].bytes, "AT+MAJOR2711\r\n");
  EXPECT_EQ(lines[2].bytes, "AT+MINOR4CB9\r\n");
}

struct BadPlan {
  const char* label;
  std::string csv;
  int line;
  // The number of the field, counted from 1, not of the character. A row cut short is reported at
  // its first missing field.
  int column;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadPlan; without it a failure would print the raw bytes of the struct.
void PrintTo(const BadPlan& c, std::ostream* os) {
  *os << c.label;
}

class BadCsvPlan : public testing::TestWithParam<BadPlan> {};

TEST_P(BadCsvPlan, IsRefusedAtItsLineAndColumn) {
  const auto parsed = ParseCsvPlan(GetParam().csv);
  ASSERT_TRUE(std::holds_alternative<PlanError>(parsed));
  const PlanError& error = std::get<PlanError>(parsed);
  EXPECT_EQ(error.line, GetParam().line) << error.message;
  EXPECT_EQ(error.column, GetParam().column) << error.message;
  EXPECT_FALSE(error.message.empty());
}

// A duplicate is reported where it appears the second time, and MACs are compared by value, so
// "0a" with colons equals "0A" without. A quoted field with a line break is reported at the line
// where its quote opens; let through, the break would end the name command early and send the rest
// as a command of its own.
INSTANTIATE_TEST_SUITE_P(
    Plans, BadCsvPlan,
    testing::ValuesIn(std::vector<BadPlan>{
        {"empty file", "", 1, 1},
        {"unknown column", "name,colour\nA,red\n", 1, 2},
        {"column twice", "name,mac,name\n", 1, 3},
        {"too few fields", "name,mac\nA1,11:22:33:44:55:01\nA2\n", 3, 2},
        {"too many fields", "name\nA,B\n", 2, 2},
        {"bad MAC", "name,mac\nA1,11:22:33:44:55:01\nA2,11:22:33:44:55\n", 3, 2},
        {"MAC not hexadecimal", "mac\nzzzzzzzzzzzz\n", 2, 1},
        {"bad reset", "name,reset\nA,maybe\n", 2, 2},
        {"major not a number", "uuid,major,minor\n" + kUuid + ",12a,1\n", 2, 2},
        {"minor missing", "uuid,major,minor\n" + kUuid + ",1,\n", 2, 3},
        {"row with nothing to send", "name,mac\n,\n", 2, 1},
        {"line break inside a quoted name", "name\n\"Foo\nAT+RST\"\n", 2, 1},
        {"quote left open", "name\n\"Foo\n", 2, 1},
        {"text after a closing quote", "name,mac\nA,\"11\":22\n", 2, 2},
        {"quote inside a field", "name\nFo\"o\n", 2, 1},
        {"same MAC twice, written differently", "name,mac\nA,11:22:33:44:55:0a\nB,11223344550A\n",
         3, 2},
        {"same name twice", "name\nA\nB\nA\n", 4, 1},
    }));

// "蓝牙" in code page 936 and in UTF-8.
const std::string kBlueToothCp936 = "\xC0\xB6\xD1\xC0";
// Three bytes for each character, so the first two bytes alone, as used further down, are a
// sequence cut off in the middle.
const std::string kBlueToothUtf8 = "\xE8\x93\x9D\xE7\x89\x99";

// Decoding keeps a UTF-8 byte order mark, which ParseCsvPlan then skips. Empty input decodes to
// empty text; refusing it as a plan is left to the parser.
TEST(PlanEncoding, ACodePage936PlanIsConvertedAndAUtf8PlanKept) {
  const struct {
    PlanEncoding encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      {PlanEncoding::kUtf8, "\xEF\xBB\xBFname\r\n" + kBlueToothUtf8 + "\r\n",
       "\xEF\xBB\xBFname\r\n" + kBlueToothUtf8 + "\r\n"},
      {PlanEncoding::kCp936, "name,mac\n" + kBlueToothCp936 + ",11:22:33:44:55:66",
       "name,mac\n" + kBlueToothUtf8 + ",11:22:33:44:55:66"},
      {PlanEncoding::kCp936, "", ""},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodePlan(c.bytes, c.encoding);
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded))
        << std::get<PlanError>(decoded).message;
    EXPECT_EQ(std::get<std::string>(decoded), c.text);
  }
  // Converted, the plan reads as any other: the name as the module will get it.
  const auto rows = ParseCsvPlan(std::get<std::string>(
      DecodePlan("name\r\n" + kBlueToothCp936 + "01\r\n", PlanEncoding::kCp936)));
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(rows));
  EXPECT_EQ(std::get<std::vector<PlanRow>>(rows)[0].lines[0].bytes,
            "AT+NAME" + kBlueToothUtf8 + "01\r\n");
}

// The bad byte sequences cover a surrogate (ED A0 80 would be U+D800), an overlong form (C0 AF
// would be "/"), a truncated character, and a code page 936 lead byte followed by 20, which cannot
// be a second byte. A UTF-8 byte order mark in a plan declared as cp936 is refused with a pointer
// to the other option.
TEST(PlanEncoding, AWrongEncodingIsNamedAtItsLineAndField) {
  const struct {
    PlanEncoding encoding;
    std::string bytes;
    int line;
    int column;
    std::string says;
  } cases[] = {
      // A spreadsheet's code page 936 plan read as UTF-8: the message points to cp936.
      {PlanEncoding::kUtf8, "name,mac\nA,1\n" + kBlueToothCp936 + "\n", 3, 1,
       "not valid UTF-8; a plan saved as code page 936 (a spreadsheet on Chinese Windows) "
       "reads with --plan-encoding cp936"},
      {PlanEncoding::kUtf8, "name,mac\nA,\xED\xA0\x80\n", 2, 2, "not valid UTF-8"},  // surrogate
      {PlanEncoding::kUtf8, "name\n\xC0\xAF\n", 2, 1, "not valid UTF-8"},            // overlong
      {PlanEncoding::kUtf8, "name\n" + kBlueToothUtf8.substr(0, 2), 2, 1, "not valid UTF-8"},
      {PlanEncoding::kCp936, "name\nA\nB,\x81\x20\n", 3, 2, "not valid code page 936"},
      {PlanEncoding::kCp936, "\xEF\xBB\xBFname\n", 1, 1, "--plan-encoding utf-8"},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodePlan(c.bytes, c.encoding);
    ASSERT_TRUE(std::holds_alternative<PlanError>(decoded)) << c.says;
    const PlanError& error = std::get<PlanError>(decoded);
    EXPECT_EQ(error.line, c.line) << c.says;
    EXPECT_EQ(error.column, c.column) << c.says;
    // The expected text is a part of the message, so wording around it may change.
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

// A plan file is read, decoded and parsed as one: its rows, or a message naming the file and
// the line and field at fault.
TEST(PlanFile, ReadsItsRowsOrNamesTheFileLineAndField) {
  TempFolder folder;
  const struct {
    std::string bytes;
    PlanEncoding encoding;
    std::string says;  // empty: read
  } cases[] = {
      {"name\r\n" + kBlueToothCp936 + "\r\nB\r\n", PlanEncoding::kCp936, ""},
      {"name\r\n" + kBlueToothCp936 + "\r\n", PlanEncoding::kUtf8, ":2:1: not valid UTF-8"},
      {"name,mac\nA,11:22:33:44:55:01\nB,11:22:33\n", PlanEncoding::kUtf8,
       ":3:2: mac: MAC不正确 示例：11:22:33:44:55:66"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so none may rely on what an earlier one wrote.
    const std::string path = folder.File("plan.csv");
    WriteBytes(path, c.bytes);
    const auto read = ReadPlanFile(path, c.encoding);
    if (c.says.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(read))
          << std::get<std::string>(read);
      EXPECT_EQ(Names(std::get<std::vector<PlanRow>>(read)),
                (std::vector<std::string>{kBlueToothUtf8, "B"}));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.says;
      // rfind with position 0 can match at the start alone: the message has to begin with the
      // path, line and field.
      EXPECT_EQ(std::get<std::string>(read).rfind(path + c.says, 0), 0u)
          << std::get<std::string>(read);
    }
  }
}

// What is no plan to read is refused at once, named with the system's reason or as a folder
// or no regular file, as the station file names them (ReadFailureTextUtf8); a FIFO would
// wait for a writer forever, and a device could be endless or act on being opened.
TEST(PlanFile, WhatCannotBeReadIsRefusedAtOnceWithTheReason) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = folder.File("huge.csv");
  WriteBytes(huge, "name\n");
  std::filesystem::resize_file(huge, kMostFileBytes + 1);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder.File("missing.csv"), "No such file or directory (errno 2)"},
      {folder.Path(), "a folder"},
      {huge, "File too large (errno 27)"},
      {fifo, "not a regular file (a FIFO, a device or a socket)"},
      {"/dev/null", "not a regular file (a FIFO, a device or a socket)"},
  };
  for (const auto& c : cases) {
    auto reading =
        std::async(std::launch::async, [&] { return ReadPlanFile(c.path, PlanEncoding::kUtf8); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << " is waited for";
      // A writer lets a reader that waits on the FIFO go, so that the test can end.
      const int writer = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      continue;
    }
    const auto read = reading.get();
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.path;
    EXPECT_EQ(std::get<std::string>(read), "cannot read " + c.path + ": " + c.reason);
  }
}

// The run of # is replaced by the number padded to its width, so 9 becomes 009. Unlike rows of a
// file, generated rows count from 1 with no header before them.
TEST(GeneratedPlan, CountsNamesMacsAndMinors) {
  GeneratedPlan plan;
  plan.count = 3;
  plan.firstNumber = 9;
  plan.namePattern = "BLE-###x";
  plan.firstMac = "11:22:33:44:55:FE";
  plan.uuid = kUuid;
  plan.major = "7";
  plan.firstMinor = 100;
  plan.minorStep = 10;
  const auto generated = GeneratePlan(plan);
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(generated))
      << std::get<Refusal>(generated).message;
  const auto& rows = std::get<std::vector<PlanRow>>(generated);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"BLE-009x", "BLE-010x", "BLE-011x"}));
  // Two steps from FE pass FF and carry into the next byte: 55:FE, 55:FF, 56:00.
  EXPECT_EQ(rows[2].values.mac, "11:22:33:44:56:00");
  EXPECT_EQ(rows[2].values.minor, "120");
  EXPECT_EQ(rows[2].lines[1].bytes, "AT+MAC112233445600\r\n");
  // The third minor is 100 + 2 * 10 = 120, which is 0078 in hex.
  EXPECT_EQ(rows[2].lines[4].bytes, "AT+MINOR0078\r\n");
  EXPECT_EQ(rows[1].row, 2);
}

TEST(GeneratedPlan, RefusesWhatWouldGoWrongPartWay) {
  // Gives the name of the refused field, or "accepted". A count of 0 becomes 2, because several
  // cases go wrong just at the second unit: FF:FF:FF:FF:FF:FF has no successor, a step of 0
  // repeats the MAC, and minor 65535 would go on to 65536.
  const auto refused = [](GeneratedPlan plan) {
    plan.count = plan.count == 0 ? 2 : plan.count;
    const auto generated = GeneratePlan(plan);
    return std::holds_alternative<Refusal>(generated) ? std::get<Refusal>(generated).field
                                                      : std::string("accepted");
  };
  EXPECT_EQ(refused({.count = -1, .reset = true}), "count");
  EXPECT_EQ(refused({.namePattern = "BLE"}), "name-pattern");
  EXPECT_EQ(refused({.namePattern = "#-#"}), "name-pattern");
  EXPECT_EQ(refused({.firstMac = "11:22"}), "mac-first");
  EXPECT_EQ(refused({.firstMac = "FF:FF:FF:FF:FF:FF"}), "mac-step");
  EXPECT_EQ(refused({.firstMac = "11:22:33:44:55:66", .macStep = 0}), "mac-step");
  EXPECT_EQ(refused({.uuid = kUuid, .major = "1", .firstMinor = 65535}), "minor-first");
  // The counter-check: the helper's count of 2 and a valid pattern pass, so the refusals above
  // come from the values under test.
  EXPECT_EQ(refused({.namePattern = "A#", .reset = true}), "accepted");
}

}  // namespace
