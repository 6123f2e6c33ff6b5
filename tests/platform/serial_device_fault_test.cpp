// How the serial device tells a device that is gone from an error of its own, for reads and
// writes alike, with a pseudo terminal as the adapter.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

#include "platform/serial_device.h"
#include "platform/system_error.h"
#include "tests/support/device_fault.h"
#include "tests/support/pty_module.h"

namespace {

enum class Fault { kUnplug, kReadsFail, kWritesFail };

struct FaultCase {
  const char* label;
  Fault fault;
  bool write;             // WriteAll, else ReadChunk
  SerialStatus expected;  // and, for an error of its own, EBADF as the system's error
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.label;
}

class SerialDeviceFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(SerialDeviceFaultTest, AGoneDeviceIsAHangupAndAnyOtherErrorKeepsItsCause) {
  const FaultCase& c = GetParam();
  PtyModule module;
  const std::set<int> before = DescriptorsOn(module.SlavePath());
  SerialDevice device(module.Folder());
  ASSERT_EQ(device.Open(PtyModule::kPortName), SerialStatus::kOk);
  std::unique_ptr<WriteFault> writeFault;
  switch (c.fault) {
    case Fault::kUnplug:
      module.Unplug();
      break;
    case Fault::kReadsFail:
      ASSERT_TRUE(MakeReadsFail(module.SlavePath(), before));
      break;
    case Fault::kWritesFail:
      writeFault = std::make_unique<WriteFault>(module.SlavePath(), before);
      ASSERT_TRUE(writeFault->Armed());
      break;
  }
  errno = 0;
  SerialStatus status = SerialStatus::kOk;
  if (c.write) {
    status = device.WriteAll("AT+RST\r\n", 8);
  } else {
    char buffer[SerialDevice::kMaxChunk];
    std::size_t got = 0;
    status = device.ReadChunk(buffer, sizeof buffer, got);
  }
  const std::error_code cause = LastSystemError();
  EXPECT_EQ(status, c.expected);
  if (c.expected != SerialStatus::kHangup) {
    EXPECT_EQ(cause, std::errc::bad_file_descriptor) << SystemErrorText(cause);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialDeviceFaultTest,
    testing::Values(
        FaultCase{"read, unplugged", Fault::kUnplug, false, SerialStatus::kHangup},
        FaultCase{"read, read error", Fault::kReadsFail, false, SerialStatus::kReadError},
        FaultCase{"write, unplugged", Fault::kUnplug, true, SerialStatus::kHangup},
        FaultCase{"write, write error", Fault::kWritesFail, true, SerialStatus::kWriteError}));

}  // namespace
