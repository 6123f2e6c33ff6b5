/*
 * Runs the button actions against a RecordingHost and compares everything they did, in order, with
 * an expected timeline. A test fills the boxes, sets the port state, calls one action and checks
 * the list, so a missing, extra or reordered step fails as surely as a wrong byte. The iBeacon
 * sequence is put together from shared step constants, which lets a case that ends early list just
 * the steps it reached. Other groups cover refused lines, line breaks, a closed port and the
 * 16-bit length limit.
 */
#include "commands/config_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/commands/cp936_text.h"
#include "tests/commands/recording_host.h"
#include "text/text_to_int.h"

namespace {

using Timeline = std::vector<std::string>;

// Keeps the order of the parts, since the timelines are compared entry by entry.
Timeline Join(std::initializer_list<Timeline> parts) {
  Timeline all;
  for (const Timeline& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The leading "log " is the recorder's tag and not part of the message; the recorder turns the
// text into UTF-8, which is why it can be written plainly here.
const std::string kPortNotOpen = "log 端口未打开,请确认已安装USB驱动且硬件已插入USB";
const std::string kTooLong = "log 内容过长,未发送";

// The steps of a preset iBeacon run, in order.
const Timeline kUuidStep = {
    "log 设置UUID...",  "write AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n",
    "pause 1000",       "process",
    "log 设置MAJOR...",
};
// The log line for this step stands at the end of kUuidStep because it comes before the major box
// is checked: an empty or unreadable major still shows it. No messages are processed after this
// step, so the processing points of a full run are 1 after the UUID, 2 after the minor and 3 after
// the host line.
const Timeline kMajorStep = {"write AT+MAJOR2711\r\n", "pause 500"};
// Here the log line comes after the box is checked, the reverse of the major step, so an empty or
// unreadable minor ends the run without it.
const Timeline kMinorStep = {"log 设置MINOR...", "write AT+MINOR4CB9\r\n", "pause 500", "process"};
const Timeline kHostStep = {"write AT+HOSTEN3\r\n", "pause 1000", "process",
                            "log 设置完毕,重新模块"};
// The same entries the restart button gives by itself.
const Timeline kResetStep = {"write AT+RST\r\n", "log 已重启"};
// Kept apart from the restart because it comes even when the restart sends nothing.
const Timeline kFinalPause = {"pause 100"};

// 10001 is 2711 and 19641 is 4CB9 in hexadecimal, the digits in the step constants. The name and
// MAC boxes stay unset and read as empty.
RecordingHost PresetHost() {
  RecordingHost host;
  host.boxes[ActionBox::Uuid] = "fda50693a4e24fb1afcfc6eb07647825";
  host.boxes[ActionBox::Major] = "10001";
  host.boxes[ActionBox::Minor] = "19641";
  return host;
}

// iBeacon runs from the preset boxes with one box changed.
struct IbeaconCase {
  std::string label;
  ActionBox box;
  std::string text;  // code page 936
  Timeline timeline;
  // Empty means the run must end without throwing, as the test compares it in either case.
  std::string error = {};  // message of the conversion failure that ends the run, if any
};

void PrintTo(const IbeaconCase& c, std::ostream* os) {
  *os << c.label;
}

class IbeaconTest : public testing::TestWithParam<IbeaconCase> {};

TEST_P(IbeaconTest, RunsInOrder) {
  const IbeaconCase& c = GetParam();
  RecordingHost host = PresetHost();
  host.boxes[c.box] = c.text;
  std::string error;
  // The exception is caught here so that the steps done before it can still be compared.
  try {
    btnSetIbeaconClick(host);
  } catch (const EConvertError& e) {
    error = e.Message();
  }
  EXPECT_EQ(host.timeline, c.timeline);
  EXPECT_EQ(error, c.error);
}

// An empty number box ends the run with a log line, while text that is no number ends it with an
// exception and no further entry. A value beyond 16 bits does neither: -65 goes out as eight
// digits and the run continues to the end.
INSTANTIATE_TEST_SUITE_P(
    Boxes, IbeaconTest,
    testing::ValuesIn(std::vector<IbeaconCase>{
        {"preset", ActionBox::Uuid, "fda50693a4e24fb1afcfc6eb07647825",
         Join({kUuidStep, kMajorStep, kMinorStep, kHostStep, kResetStep, kFinalPause})},
        {"UUID with hyphens and blanks", ActionBox::Uuid, " fda5-0693 a4 \t",
         Join({{"log 设置UUID...", "write AT+IBUUIDfda50693 a4\r\n", "pause 1000", "process",
                "log 设置MAJOR..."},
               kMajorStep,
               kMinorStep,
               kHostStep,
               kResetStep,
               kFinalPause})},
        {"major in hexadecimal", ActionBox::Major, " 0x2711 ",
         Join({kUuidStep, kMajorStep, kMinorStep, kHostStep, kResetStep, kFinalPause})},
        {"empty major", ActionBox::Major, " \t ", Join({kUuidStep, {"log major长度不正确"}})},
        {"empty minor", ActionBox::Minor, "",
         Join({kUuidStep, kMajorStep, {"log minor长度不正确"}})},
        {"major not a number", ActionBox::Major, " abc ", kUuidStep,
         "'abc' is not a valid integer value"},
        {"minor not a number", ActionBox::Minor, "12a", Join({kUuidStep, kMajorStep}),
         "'12a' is not a valid integer value"},
        {"minor over 16 bits", ActionBox::Minor, "-65",
         Join({kUuidStep,
               kMajorStep,
               {"log 设置MINOR...", "write AT+MINORFFFFFFBF\r\n", "pause 500", "process"},
               kHostStep,
               kResetStep,
               kFinalPause})},
    }));

TEST(IbeaconAction, ReadsEachBoxWhenItsStepComes) {
  RecordingHost host = PresetHost();
  // Point 1 comes after the UUID was sent and before the major box is read. The new UUID must
  // therefore leave no trace, while 1 and 2 must appear as 0001 and 0002; an action that read the
  // boxes up front would still send 2711 and 4CB9.
  host.on_process = [&](int point) {
    if (point == 1) {
      host.boxes[ActionBox::Uuid] = "changed";
      host.boxes[ActionBox::Major] = "1";
      host.boxes[ActionBox::Minor] = "2";
    }
  };
  btnSetIbeaconClick(host);
  EXPECT_EQ(host.timeline,
            Join({kUuidStep,
                  {"write AT+MAJOR0001\r\n", "pause 500"},
                  {"log 设置MINOR...", "write AT+MINOR0002\r\n", "pause 500", "process"},
                  kHostStep,
                  kResetStep,
                  kFinalPause}));
}

// The port closes while the sequence lets messages through: the first line the port then
// refuses ends the sequence with the failure line; the restart step checks the port itself.
struct IbeaconCloseCase {
  int point;  // the message-processing point at which the port closes
  Timeline timeline;
};

class IbeaconPortClosesTest : public testing::TestWithParam<IbeaconCloseCase> {};

TEST_P(IbeaconPortClosesTest, StopsAtTheFirstRefusedLine) {
  RecordingHost host = PresetHost();
  host.on_process = [&](int point) {
    // Changing the flag at one point leaves the steps before it untouched. The recorder notes a
    // write before refusing it, so the refused line is in the expected list just ahead of the
    // failure line.
    if (point == GetParam().point) host.connected = false;
  };
  btnSetIbeaconClick(host);
  EXPECT_EQ(host.timeline, GetParam().timeline);
}

const std::string kSendFailed = "log 发送失败";

// A close at point 1 is noticed by the major line. A close at point 2 is noticed by the host line,
// as nothing is written between. At point 3 only the restart is left; it finds the port closed and
// is silent, and the closing pause still follows.
INSTANTIATE_TEST_SUITE_P(
    AtEachPoint, IbeaconPortClosesTest,
    testing::Values(
        IbeaconCloseCase{1, Join({kUuidStep, {"write AT+MAJOR2711\r\n", kSendFailed}})},
        IbeaconCloseCase{
            2, Join({kUuidStep, kMajorStep, kMinorStep, {"write AT+HOSTEN3\r\n", kSendFailed}})},
        IbeaconCloseCase{3, Join({kUuidStep, kMajorStep, kMinorStep, kHostStep, kFinalPause})}));

// A port that is open but refuses lines (its link was lost and the loss not yet handled):
// every action logs the failure instead of its done line.
struct RefusedLineCase {
  std::string label;
  // Holds any of the click functions, so a table can run different buttons through one test body.
  std::function<void(ActionHost&)> action;
  Timeline timeline;
};

void PrintTo(const RefusedLineCase& c, std::ostream* os) {
  *os << c.label;
}

class RefusedLineTest : public testing::TestWithParam<RefusedLineCase> {};

TEST_P(RefusedLineTest, LogsTheFailureAndNoDoneLine) {
  RecordingHost host = PresetHost();
  host.boxes[ActionBox::Name] = "BTMAC";
  host.boxes[ActionBox::Mac] = "112233445566";
  // The port still counts as connected, so the actions pass their own check and get as far as the
  // write. All boxes are filled for the same reason: an empty one would stop an action earlier.
  host.takes_lines = false;
  GetParam().action(host);
  EXPECT_EQ(host.timeline, GetParam().timeline);
}

// The iBeacon run stops at its first line, without the pause that follows a line the port took.
INSTANTIATE_TEST_SUITE_P(
    Actions, RefusedLineTest,
    testing::ValuesIn(std::vector<RefusedLineCase>{
        {"name", btnSetNameClick, {"write AT+NAMEBTMAC\r\n", kSendFailed}},
        {"MAC", btnSetMacClick, {"write AT+MAC112233445566\r\n", kSendFailed}},
        {"restart", btnrebootClick, {"write AT+RST\r\n", kSendFailed}},
        {"iBeacon",
         btnSetIbeaconClick,
         {"log 设置UUID...", "write AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n", kSendFailed}},
    }));

// A line break inside a box would put a second command on the wire: the line is refused with
// a log line and nothing is sent. Breaks at either end are trimmed away like any blank.
struct LineBreakCase {
  std::string label;
  std::function<void(ActionHost&)> action;
  ActionBox box;
  std::string text;
  Timeline timeline;
};

void PrintTo(const LineBreakCase& c, std::ostream* os) {
  *os << c.label;
}

class LineBreakTest : public testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreakTest, NeverReachesTheWire) {
  const LineBreakCase& c = GetParam();
  RecordingHost host = PresetHost();
  host.boxes[c.box] = c.text;
  c.action(host);
  EXPECT_EQ(host.timeline, c.timeline);
}

const std::string kLineBreak = "log 内容含有换行符,未发送";

// The MAC row has five digits, LF and six digits, twelve bytes in all, so it satisfies the length
// rule and only the line-break check can refuse it. The UUID row shows its progress line first
// because that is logged before the line is built. A name with the break at its end loses it to
// trimming and is sent as usual.
INSTANTIATE_TEST_SUITE_P(
    Boxes, LineBreakTest,
    testing::ValuesIn(std::vector<LineBreakCase>{
        {"name with CR LF and a command", btnSetNameClick, ActionBox::Name, "Foo\r\nAT+RST",
         {kLineBreak}},
        {"name with a lone CR", btnSetNameClick, ActionBox::Name, "Foo\rBar", {kLineBreak}},
        {"name with a lone LF", btnSetNameClick, ActionBox::Name, "Foo\nBar", {kLineBreak}},
        {"twelve-byte MAC with LF", btnSetMacClick, ActionBox::Mac, "11223\n445566",
         {kLineBreak}},
        {"UUID with a command",
         btnSetIbeaconClick,
         ActionBox::Uuid,
         "fda5\r\nAT+HOSTEN0",
         {"log 设置UUID...", kLineBreak}},
        {"name ending in CR LF", btnSetNameClick, ActionBox::Name, "Foo\r\n",
         {"write AT+NAMEFoo\r\n", "log 设置完毕"}},
    }));

// Every action against a closed port.
struct ClosedPortCase {
  std::string label;
  std::function<void(ActionHost&)> action;
  std::string name_box;
  std::string mac_box;
  // Empty for an action that must do nothing visible at all.
  Timeline timeline;
};

void PrintTo(const ClosedPortCase& c, std::ostream* os) {
  *os << c.label;
}

class ClosedPortTest : public testing::TestWithParam<ClosedPortCase> {};

TEST_P(ClosedPortTest, SendsNothing) {
  const ClosedPortCase& c = GetParam();
  RecordingHost host = PresetHost();
  host.connected = false;
  host.boxes[ActionBox::Name] = c.name_box;
  host.boxes[ActionBox::Mac] = c.mac_box;
  c.action(host);
  EXPECT_EQ(host.timeline, c.timeline);
}

// The rows fix the order of the checks. An empty name is silent even here, so it is tested before
// the port. A malformed MAC gets the port message and not the format dialog, so there the port is
// tested first. Restart and iBeacon return without a word.
INSTANTIATE_TEST_SUITE_P(Actions, ClosedPortTest,
                         testing::ValuesIn(std::vector<ClosedPortCase>{
                             {"name", btnSetNameClick, "BTMAC", "", {kPortNotOpen}},
                             {"empty name", btnSetNameClick, " \t", "", {}},
                             {"MAC", btnSetMacClick, "", "11:22:33:44:55:66", {kPortNotOpen}},
                             {"malformed MAC", btnSetMacClick, "", "11:22", {kPortNotOpen}},
                             {"restart", btnrebootClick, "", "", {}},
                             {"iBeacon", btnSetIbeaconClick, "", "", {}},
                         }));

// The name and MAC actions with the port open.
struct SetCase {
  std::string label;
  std::function<void(ActionHost&)> action;
  ActionBox box;
  std::string text;  // code page 936
  Timeline timeline;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.label;
}

class SetActionTest : public testing::TestWithParam<SetCase> {};

TEST_P(SetActionTest, SendsOrRefuses) {
  const SetCase& c = GetParam();
  // Starts from an open port with no box filled, so the one box of the case is all the action has
  // to read.
  RecordingHost host;
  host.boxes[c.box] = c.text;
  c.action(host);
  EXPECT_EQ(host.timeline, c.timeline);
}

// The refusals differ on purpose in what the operator sees: an empty name gives nothing, while a
// MAC of the wrong length, empty included, opens a dialog and adds no log line. Restart reads no
// box, so the box in its row has no effect.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SetActionTest,
    testing::ValuesIn(std::vector<SetCase>{
        {"name",
         btnSetNameClick,
         ActionBox::Name,
         "  BTMAC\t",
         {"write AT+NAMEBTMAC\r\n", "log 设置完毕"}},
        {"Chinese name",
         btnSetNameClick,
         ActionBox::Name,
         Cp936("蓝牙"),
         {"write AT+NAME蓝牙\r\n", "log 设置完毕"}},
        {"empty name", btnSetNameClick, ActionBox::Name, "", {}},
        {"MAC",
         btnSetMacClick,
         ActionBox::Mac,
         Cp936("11：22：33：44：55：66"),
         {"write AT+MAC112233445566\r\n", "log 设置完毕"}},
        {"short MAC",
         btnSetMacClick,
         ActionBox::Mac,
         "11:22:33:44:55",
         {"dialog MAC不正确 示例：11:22:33:44:55:66"}},
        {"empty MAC",
         btnSetMacClick,
         ActionBox::Mac,
         "",
         {"dialog MAC不正确 示例：11:22:33:44:55:66"}},
        {"restart", btnrebootClick, ActionBox::Name, "", {"write AT+RST\r\n", "log 已重启"}},
    }));

// A line the port's 16-bit count cannot hold is never sent, not even in part.
constexpr std::size_t kNameWordAndEnd = std::string_view("AT+NAME\r\n").size();
// 11 bytes, against 9 for the name command; the tests subtract these to land exactly on the limit.
constexpr std::size_t kUuidWordAndEnd = std::string_view("AT+IBUUID\r\n").size();

// 65526 bytes of name and 9 of command make 65535, the largest count a uint16_t holds.
TEST(OverLongLine, NameOfTheLongestLineIsSentWhole) {
  RecordingHost host;
  host.boxes[ActionBox::Name] = std::string(65535 - kNameWordAndEnd, 'n');
  btnSetNameClick(host);
  // An assertion and not an expectation, because the lines below index into the list and must not
  // run when it is shorter.
  ASSERT_EQ(host.timeline.size(), 2u);
  EXPECT_EQ(host.timeline[0], "write AT+NAME" + std::string(65535 - kNameWordAndEnd, 'n') + "\r\n");
  EXPECT_EQ(host.timeline[1], "log 设置完毕");
}

// One byte more makes 65536, which as a 16-bit count would wrap to 0.
TEST(OverLongLine, NameOneByteLongerIsNotSent) {
  RecordingHost host;
  host.boxes[ActionBox::Name] = std::string(65536 - kNameWordAndEnd, 'n');
  btnSetNameClick(host);
  EXPECT_EQ(host.timeline, Timeline{kTooLong});
}

// The limit has to be tested on the converted line: by its bytes in the box this name would fit
// easily, but each character grows from two bytes to three.
TEST(OverLongLine, ChineseNameCountsItsUtf8Bytes) {
  // 21846 characters: 43692 bytes in the box, 65538 bytes once converted to UTF-8.
  std::string name;
  for (int i = 0; i < 21846; ++i) name += "\xC0\xB6";
  RecordingHost host;
  host.boxes[ActionBox::Name] = name;
  btnSetNameClick(host);
  EXPECT_EQ(host.timeline, Timeline{kTooLong});
}

// 65525 and 11 make 65536. The refusal must end the whole run, so no major line or pause may
// follow it.
TEST(OverLongLine, UuidEndsTheSequence) {
  RecordingHost host = PresetHost();
  host.boxes[ActionBox::Uuid] = std::string(65536 - kUuidWordAndEnd, 'u');
  btnSetIbeaconClick(host);
  EXPECT_EQ(host.timeline, (Timeline{"log 设置UUID...", kTooLong}));
}

TEST(OverLongLine, UuidOfTheLongestLineIsSent) {
  RecordingHost host = PresetHost();
  host.boxes[ActionBox::Uuid] = std::string(65535 - kUuidWordAndEnd, 'u');
  btnSetIbeaconClick(host);
  ASSERT_GE(host.timeline.size(), 3u);
  // Entry 0 is the progress line and entry 1 the write, whose recorded text is the tag followed by
  // all 65535 bytes. The pause after it shows that the run went on.
  EXPECT_EQ(host.timeline[1].size(), std::string("write ").size() + 65535);
  EXPECT_EQ(host.timeline[2], "pause 1000");
}

}  // namespace
