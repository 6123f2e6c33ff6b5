/*
 * Checks that the lines LinesOfUnit plans for a unit match what the window sends for the same
 * values. Each shared table case is run through the window's line builders, which take the case
 * text as it stands, and through LinesOfUnit, which takes it as UTF-8; both are held against the
 * line in the table. Further tests pin the full sequence with its pauses, replay the window's
 * three button actions on a recording host, and list values that must come back as a Refusal
 * instead of lines.
 */
#include "station/plan/unit_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/command_lines.h"
#include "commands/config_actions.h"
#include "platform/codepage.h"
#include "tests/support/command_line_cases.h"
#include "text/text_to_int.h"

namespace {

const std::string kUuid = "fda50693-a4e2-4fb1-afcf-c6eb07647825";

// What the window's command layer builds from the box text.
std::optional<std::string> WindowLine(const CommandLineCase& c) {
  try {
    switch (c.box) {
      case ActionBox::Name:
        return NameLine(c.text);
      case ActionBox::Mac:
        return MacLine(c.text);
      case ActionBox::Uuid:
        return UuidLine(c.text);
      case ActionBox::Major:
        return MajorLine(c.text);
      case ActionBox::Minor:
        return MinorLine(c.text);
    }
  } catch (const EConvertError&) {
  }
  // A number that does not convert ends up here, so a throwing builder compares equal to a table
  // case that has no line.
  return std::nullopt;
}

// The case's text as the command line gives it (UTF-8) in its field; the iBeacon fields that
// come with it get good values.
UnitValues ValuesFor(const CommandLineCase& c) {
  UnitValues values;
  // Case texts are in code page 936. WindowLine passes them on unchanged, but LinesOfUnit expects
  // UTF-8, so without this conversion a Chinese name would be judged on the wrong bytes.
  const std::string utf8 = Cp936ToUtf8(c.text);
  switch (c.box) {
    case ActionBox::Name:
      values.name = utf8;
      break;
    case ActionBox::Mac:
      values.mac = utf8;
      break;
    case ActionBox::Uuid:
    case ActionBox::Major:
    case ActionBox::Minor:
      // Only the box under test gets the case's text. With good values in the other two, a refusal
      // can only come from that box.
      values.uuid = c.box == ActionBox::Uuid ? utf8 : kUuid;
      values.major = c.box == ActionBox::Major ? utf8 : "1";
      values.minor = c.box == ActionBox::Minor ? utf8 : "2";
      break;
  }
  return values;
}

// Drops the pauses, so that lines can be compared by what goes on the wire alone.
std::vector<std::string> Bytes(const std::vector<UnitLine>& lines) {
  std::vector<std::string> bytes;
  for (const UnitLine& line : lines) bytes.push_back(line.bytes);
  return bytes;
}

class SharedLineTable : public testing::TestWithParam<CommandLineCase> {};

// The table is what the window's command layer does.
TEST_P(SharedLineTable, IsWhatTheWindowSends) {
  EXPECT_EQ(WindowLine(GetParam()), GetParam().line);
}

// bleconf-cli puts the window's line on the wire for every value the module can take, and
// nothing at all otherwise.
TEST_P(SharedLineTable, CommandLineSendsTheSameLineOrNothing) {
  const CommandLineCase& c = GetParam();
  const auto planned = LinesOfUnit(ValuesFor(c));
  // The window may build a line that the module cannot take. Such a case has a line but is not
  // validForModule, and LinesOfUnit must refuse it although WindowLine returns it.
  if (!c.line || !c.validForModule) {
    EXPECT_TRUE(std::holds_alternative<Refusal>(planned));
    return;
  }
  // The message is evaluated only when the assertion fails, so std::get<Refusal> does not throw on
  // a good plan.
  ASSERT_TRUE(std::holds_alternative<std::vector<UnitLine>>(planned))
      << std::get<Refusal>(planned).message;
  const std::vector<std::string> lines = Bytes(std::get<std::vector<UnitLine>>(planned));
  // Looks for the line anywhere in the plan, because one iBeacon case plans the whole sequence,
  // with the other fields' lines, AT+HOSTEN3 and AT+RST around it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), *c.line), lines.end());
}

INSTANTIATE_TEST_SUITE_P(Boxes, SharedLineTable, testing::ValuesIn(CommandLineCases()),
                         [](const testing::TestParamInfo<CommandLineCase>& info) {
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must be unique: labels "a b" and "a-b" would both
                             // become "a_b" and clash. The cast keeps bytes above 127 from
                             // reaching isalnum as negative values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(LinesOfUnit, EverythingInTheWindowsOrderWithItsPauses) {
  UnitValues values;
  values.name = "BTMAC";
  values.mac = "11:22:33:44:55:66";
  values.uuid = kUuid;
  values.major = "10001";
  values.minor = "19641";
  values.reset = true;  // the iBeacon sequence's own reset is the one reset
  const auto planned = LinesOfUnit(values);
  ASSERT_TRUE(std::holds_alternative<std::vector<UnitLine>>(planned));
  const auto& lines = std::get<std::vector<UnitLine>>(planned);
  // Major and minor go out as four hex digits: 10001 is 0x2711 and 19641 is 0x4CB9. The MAC loses
  // its colons and the UUID its hyphens.
  const std::vector<std::string> expected = {
      "AT+NAMEBTMAC\r\n", "AT+MAC112233445566\r\n", "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n",
      "AT+MAJOR2711\r\n", "AT+MINOR4CB9\r\n",       "AT+HOSTEN3\r\n",
      "AT+RST\r\n"};
  EXPECT_EQ(Bytes(lines), expected);
  std::vector<int> pauses;
  for (const UnitLine& line : lines) pauses.push_back(line.windowPauseMs);
  EXPECT_EQ(pauses, (std::vector<int>{1000, 1000, 1000, 500, 500, 1000, 100}));
}

// A window whose port takes every line: it keeps each line with the pauses the action made
// after it.
class WireHost : public ActionHost {
 public:
  std::map<ActionBox, std::string> boxes;
  std::vector<UnitLine> sent;

  std::string BoxText(ActionBox box) override { return boxes[box]; }
  void AddLog(const std::string&) override {}
  bool Connected() override { return true; }
  bool WriteCommData(const char* data, uint16_t count) override {
    // The pause starts at 0 and grows through Pause, so a line still at 0 is one the action did
    // not wait after.
    sent.push_back({std::string(data, count), 0});
    return true;
  }
  // Adds to the last line sent, so an action must write a line before its first pause. Several
  // pauses in a row are summed.
  void Pause(int milliseconds) override { sent.back().windowPauseMs += milliseconds; }
  void ProcessMessages() override {}
  void ShowMessage(const std::string&) override {}
};

// The same values through the window's three buttons and through bleconf-cli: the same lines
// in the same order, each followed by the window's pause, or by the operator's second for the
// next click where the window makes none.
TEST(LinesOfUnit, SendsWhatTheWindowsActionsSend) {
  WireHost window;
  // The spellings differ from the plain ones on purpose of coverage: hyphens in the MAC, hex
  // 0x2711 for 10001, spaces around 19641. Both paths must read them alike.
  window.boxes = {{ActionBox::Name, "BTMAC"},
                  {ActionBox::Mac, "11-22-33-44-55-66"},
                  {ActionBox::Uuid, kUuid},
                  {ActionBox::Major, "0x2711"},
                  {ActionBox::Minor, " 19641 "}};
  // The clicks follow the order in which LinesOfUnit plans its lines; the comparison below is by
  // position.
  btnSetNameClick(window);
  btnSetMacClick(window);
  btnSetIbeaconClick(window);

  UnitValues values;
  // The box texts are plain ASCII, the same bytes in code page 936 and UTF-8, so they need no
  // conversion here.
  values.name = window.boxes[ActionBox::Name];
  values.mac = window.boxes[ActionBox::Mac];
  values.uuid = window.boxes[ActionBox::Uuid];
  values.major = window.boxes[ActionBox::Major];
  values.minor = window.boxes[ActionBox::Minor];
  const auto planned = LinesOfUnit(values);
  ASSERT_TRUE(std::holds_alternative<std::vector<UnitLine>>(planned));
  const auto& lines = std::get<std::vector<UnitLine>>(planned);
  // Has to stop the test on a mismatch, since the loop below indexes window.sent by positions in
  // lines.
  ASSERT_EQ(Bytes(lines), Bytes(window.sent));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].bytes);
    const int windowPause = window.sent[i].windowPauseMs;
    EXPECT_EQ(lines[i].windowPauseMs, windowPause != 0 ? windowPause : 1000);
  }
}

TEST(LinesOfUnit, AResetAloneIsOneLine) {
  UnitValues values;
  values.reset = true;
  const auto planned = LinesOfUnit(values);
  ASSERT_TRUE(std::holds_alternative<std::vector<UnitLine>>(planned));
  EXPECT_EQ(Bytes(std::get<std::vector<UnitLine>>(planned)),
            std::vector<std::string>{"AT+RST\r\n"});
}

struct RefusalCase {
  const char* label;
  UnitValues values;
  // Compared in every case, so an empty field means that the refusal must name no field, unlike an
  // empty message.
  std::string field;
  std::string message;  // empty: any
};

TEST(LinesOfUnit, RefusesWhatMustNotReachTheWire) {
  // Boundary values: 65536 is one more than 16 bits hold, and substr(1) cuts the UUID's 32 digits
  // to 31. A major of one space is refused with the same kind of length message as an empty minor.
  const RefusalCase cases[] = {
      {"nothing to send", {}, "", ""},
      {"line break in a name", {.name = "Foo\r\nAT+RST"}, "name", "holds a line break"},
      {"line feed at the end of a MAC", {.mac = "112233445566\n"}, "mac", "holds a line break"},
      {"character outside code page 936", {.name = "BLE\xF0\x9F\x98\x80"}, "name", ""},
      {"not UTF-8", {.name = "\xC0\xB6"}, "name", ""},
      {"UUID without major and minor", {.uuid = kUuid}, "major", ""},
      {"major and minor without a UUID", {.major = "1", .minor = "2"}, "uuid", ""},
      {"bad MAC with the window's text",
       {.mac = "11:22:33:44:55"},
       "mac",
       "MAC不正确 示例：11:22:33:44:55:66"},
      {"empty major with the window's text",
       {.uuid = kUuid, .major = " ", .minor = "2"},
       "major",
       "major长度不正确"},
      {"empty minor with the window's text",
       {.uuid = kUuid, .major = "1", .minor = ""},
       "minor",
       "minor长度不正确"},
      {"number with TextToInt's text",
       {.uuid = kUuid, .major = "abc", .minor = "2"},
       "major",
       "'abc' is not a valid integer value"},
      {"UUID of 31 digits", {.uuid = kUuid.substr(1), .major = "1", .minor = "2"}, "uuid", ""},
      {"minor above 16 bits", {.uuid = kUuid, .major = "1", .minor = "65536"}, "minor", ""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto planned = LinesOfUnit(c.values);
    // Guards the std::get calls below, which would throw on a plan. A failure here also ends the
    // loop, leaving later cases unchecked.
    ASSERT_TRUE(std::holds_alternative<Refusal>(planned));
    EXPECT_EQ(std::get<Refusal>(planned).field, c.field);
    if (!c.message.empty()) EXPECT_EQ(std::get<Refusal>(planned).message, c.message);
  }
}

}  // namespace
