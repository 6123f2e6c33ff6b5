/*
 * Checks the two-line text that OpenFailureMessage builds from a failure's status, path, errno and
 * holders. One parameterized test splits each message at its first line break, compares the first
 * line byte for byte in code page 936, and converts the second to UTF-8 to compare it with the
 * case's text.
 */
#include "serial/open_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

struct MessageCase {
  const char* label;
  OpenFailure failure;
  std::string causeUtf8;  // the second line, as the operator reads it
};

// GoogleTest finds this overload through the argument's namespace and prints the label for the
// parameter instead of its raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.label;
}

class OpenFailureMessageTest : public testing::TestWithParam<MessageCase> {};

// The first line stays exactly as before; the cause follows on the second, ending in an ASCII
// full stop so that the error box adds no second one.
TEST_P(OpenFailureMessageTest, KeepsTheFirstLineAndNamesTheCause) {
  const std::string message = OpenFailureMessage(GetParam().failure);
  const std::size_t lineBreak = message.find('\n');
  ASSERT_NE(std::string::npos, lineBreak);
  // Six characters of two bytes each in code page 936, the same for every status.
  EXPECT_EQ("\xB4\xAE\xBF\xDA\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC", message.substr(0, lineBreak));
  EXPECT_EQ(GetParam().causeUtf8, Cp936ToUtf8(message.substr(lineBreak + 1)));
  EXPECT_EQ('.', message.back());
}

// Paths go in as code page 936 bytes, as the refresh entry shows, while holder names go in as
// UTF-8. A holder with an empty name is shown as "?". The path with a NUL is 14 bytes long, and
// the message keeps the 12 before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureMessageTest,
    testing::ValuesIn(std::vector<MessageCase>{
        {"no permission",
         {SerialStatus::kNoPermission, "/dev/ttyUSB0", EACCES, {}},
         "没有权限打开 /dev/ttyUSB0：请把用户加入 dialout 组（sudo usermod -aG dialout "
         "$USER），重新登录后生效."},
        {"held, holder not shown",
         {SerialStatus::kHeld, "/dev/ttyUSB0", EWOULDBLOCK, {}},
         "/dev/ttyUSB0 已被其他程序占用."},
        {"held by one program",
         {SerialStatus::kHeld, "/dev/ttyUSB1", EBUSY, {{4242, "minicom"}}},
         "/dev/ttyUSB1 已被其他程序占用：minicom（进程号 4242）."},
        {"held by two, one with a Chinese name and one unreadable",
         {SerialStatus::kHeld, "/dev/ttyACM0", EWOULDBLOCK, {{17, "串口助手"}, {99, ""}}},
         "/dev/ttyACM0 已被其他程序占用：串口助手（进程号 17）、?（进程号 99）."},
        {"no such device",
         {SerialStatus::kNoSuchDevice, "/dev/ttyUSB3", ENOENT, {}},
         "设备 /dev/ttyUSB3 不存在，可能在刷新端口列表后已拔出."},
        {"refresh entry as the port",
         {SerialStatus::kNoSuchDevice, "/dev/\xCB\xA2\xD0\xC2", ENOENT, {}},
         "设备 /dev/刷新 不存在，可能在刷新端口列表后已拔出."},
        {"path cut at a NUL",
         {SerialStatus::kNoSuchDevice, std::string("/dev/ttyUSB0\0x", 14), ENOENT, {}},
         "设备 /dev/ttyUSB0 不存在，可能在刷新端口列表后已拔出."},
        {"not a serial device",
         {SerialStatus::kNotSerialDevice, "/dev/null", ENOTTY, {}},
         "/dev/null 不是串口设备."},
        {"another cause",
         {SerialStatus::kOpenFailed, "/dev/ttyS0", EIO, {}},
         "打开 /dev/ttyS0 时出错：Input/output error (errno 5)."},
    }));

}  // namespace
