#include <chrono>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/serial/port_fixture.h"
#include "tests/support/device_fault.h"

namespace {

TEST_F(PortTest, LinesReachTheModuleWholeAndInOrder) {
  port->StartComm();
  const std::vector<std::string> lines = {
      "AT+NAMEBLE-01\r\n",
      "AT+MAC001122334455\r\n",
      std::string(65535, 'U'),  // the longest line, far more than the line takes at once
      "AT+RESET\r\n",
  };
  // One buffer for every line, overwritten as soon as WriteCommData returns.
  std::vector<char> buffer(65535);
  std::string expected;
  for (const auto& line : lines) {
    std::memcpy(buffer.data(), line.data(), line.size());
    EXPECT_TRUE(port->WriteCommData(buffer.data(), static_cast<uint16_t>(line.size())));
    std::memset(buffer.data(), 'X', buffer.size());
    expected += line;
  }
  const std::string received = module.Receive(expected.size());
  EXPECT_EQ(expected.size(), received.size());
  EXPECT_TRUE(received == expected) << "the bytes on the line differ from the lines written";
  EXPECT_EQ("", module.Drain());
}

TEST_F(PortTest, WriteCommDataRefusesWithoutConnectionOrBytes) {
  EXPECT_FALSE(port->WriteCommData("AT\r\n", 4)) << "before the open";
  port->StartComm();
  EXPECT_FALSE(port->WriteCommData("AT\r\n", 0)) << "count 0";
  port->StopComm();
  EXPECT_FALSE(port->WriteCommData("AT\r\n", 4)) << "after the close";
  EXPECT_EQ("", module.Drain());
}

TEST_F(PortTest, SendDataEmptyFollowsTheOpenAndEachTimeTheQueueRunsDry) {
  port->StartComm();
  window.RunPending();
  EXPECT_EQ(1, events.sendEmpty);

  ASSERT_TRUE(port->WriteCommData("AT+RESET\r\n", 10));
  EXPECT_EQ("AT+RESET\r\n", module.Receive(10));
  EXPECT_TRUE(window.RunUntil([&] { return events.sendEmpty == 2; }));

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  window.RunPending();
  EXPECT_EQ(2, events.sendEmpty);
}

TEST_F(PortTest, StopCommDropsQueuedLinesAndReturnsPromptly) {
  port->StartComm();
  // The module reads nothing, so the line backs up and the transmitter waits on it.
  const std::string line(1000, 'L');
  constexpr int kLines = 200;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(port->WriteCommData(line.data(), static_cast<uint16_t>(line.size())));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const auto start = std::chrono::steady_clock::now();
  port->StopComm();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(port->Connected());

  EXPECT_LT(module.Drain().size(), line.size() * kLines);
  // What was dropped stays dropped: a new connection sends only its own line.
  port->StartComm();
  ASSERT_TRUE(port->WriteCommData("AT\r\n", 4));
  EXPECT_EQ("AT\r\n", module.Drain());
}

// A write that fails while the device is still there is no loss: the line is reported with
// the system's error of that write, and the connection goes on sending the lines after it.
TEST_F(PortTest, AWriteErrorIsReportedWithItsCauseAndLaterLinesAreSent) {
  const std::set<int> before = DescriptorsOn(module.SlavePath());
  port->StartComm();
  WriteFault fault(module.SlavePath(), before);
  ASSERT_TRUE(fault.Armed());
  ASSERT_TRUE(port->WriteCommData("AT+RST\r\n", 8));
  ASSERT_TRUE(window.RunUntil([&] { return !events.sendErrors.empty(); }));
  EXPECT_EQ(events.sendErrors.at(0), std::errc::bad_file_descriptor);

  fault.Restore();
  EXPECT_TRUE(port->WriteCommData("AT\r\n", 4));
  EXPECT_EQ("AT\r\n", module.Receive(4));
  window.RunPending();
  EXPECT_EQ(1u, events.sendErrors.size());
  EXPECT_EQ(0, events.hangups);
  EXPECT_TRUE(port->Connected());
  // Reception goes on too.
  module.Send("OK\r\n");
  EXPECT_TRUE(ReceiveBytes(4));
}

}  // namespace
