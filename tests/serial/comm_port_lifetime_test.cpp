#include <sys/resource.h>

#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include "tests/serial/port_fixture.h"
#include "tests/support/device_fault.h"

namespace {

std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
  const auto micros = usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return std::chrono::seconds(seconds) + std::chrono::microseconds(micros);
}

TEST_F(PortTest, UnplugEndsTheConnectionQuietlyAndIsReportedOnce) {
  port->StartComm();
  module.Send("OK\r\n");
  ASSERT_TRUE(ReceiveBytes(4));
  // The module reads nothing: the transmitter is stuck in a write when the adapter goes, so
  // both workers meet the loss.
  const std::string line(1000, 'L');
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(port->WriteCommData(line.data(), static_cast<uint16_t>(line.size())));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  module.Unplug();
  ASSERT_TRUE(window.RunUntil([&] { return events.hangups > 0; }));

  // Both workers must be waiting or gone, not circling on the dead device.
  const auto cpuBefore = ProcessCpuTime();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ProcessCpuTime() - cpuBefore, std::chrono::milliseconds(300));

  EXPECT_FALSE(port->WriteCommData("AT\r\n", 4));
  window.RunPending();
  EXPECT_EQ(1, events.hangups);
  EXPECT_FALSE(port->LossCause()) << "an unplug is a hang-up, not an error of its own";
  EXPECT_TRUE(events.sendErrors.empty()) << "the write that met the unplug is no send error";
  EXPECT_TRUE(port->Connected());
  EXPECT_EQ("OK\r\n", events.Joined());

  port->StopComm();
  EXPECT_FALSE(port->Connected());
}

// A read that fails for another reason than a hang-up ends the connection as a loss does, and
// the loss carries the system's error of that read.
TEST_F(PortTest, AReadErrorEndsTheConnectionWithItsCause) {
  const std::set<int> before = DescriptorsOn(module.SlavePath());
  port->StartComm();
  window.RunPending();
  ASSERT_TRUE(MakeReadsFail(module.SlavePath(), before));
  module.Send("OK\r\n");  // wakes the receiving worker, whose read then fails
  std::error_code cause;
  port->OnRequestHangup = [&](TCommPort& sender) {
    ++events.hangups;
    cause = sender.LossCause();
  };
  ASSERT_TRUE(window.RunUntil([&] { return events.hangups > 0; }));
  EXPECT_EQ(cause, std::errc::bad_file_descriptor);
  EXPECT_FALSE(port->WriteCommData("AT\r\n", 4));
  window.RunPending();
  EXPECT_EQ(1, events.hangups);
  EXPECT_TRUE(events.chunks.empty());
  port->StopComm();
  EXPECT_FALSE(port->Connected());
}

// The last bytes may still be gathering into a chunk when the adapter goes.
TEST_F(PortTest, BytesJustBeforeAnUnplugArriveBeforeTheHangup) {
  int chunksAtHangup = -1;
  port->OnRequestHangup = [&](TCommPort&) {
    chunksAtHangup = static_cast<int>(events.chunks.size());
  };
  port->StartComm();
  module.Send("OK+RESET\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  module.Unplug();
  ASSERT_TRUE(window.RunUntil([&] { return chunksAtHangup >= 0; }));
  EXPECT_EQ(1, chunksAtHangup);
  EXPECT_EQ("OK+RESET\r\n", events.Joined());
}

TEST_F(PortTest, ChunksPostedBeforeStopCommAreDeliveredAfterIt) {
  port->StartComm();
  window.RunPending();
  module.Send("OK+RESET\r\n");
  ASSERT_TRUE(window.WaitForPending(1));

  port->StopComm();
  window.RunPending();
  EXPECT_EQ("OK+RESET\r\n", events.Joined());
  EXPECT_TRUE(events.everyChunkTerminated);
}

// A loss that reaches the window's thread after the connection was closed concerns nothing
// open: the window would otherwise close a connection opened since.
TEST_F(PortTest, AHangupOfAClosedConnectionIsNotRaised) {
  port->StartComm();
  window.RunPending();
  module.Unplug();
  ASSERT_TRUE(window.WaitForPending(1));

  port->StopComm();
  window.RunPending();
  EXPECT_EQ(0, events.hangups);
}

TEST_F(PortTest, TasksLeftByADestroyedComponentRunWithoutReachingIt) {
  port->StartComm();
  window.RunPending();
  module.Send("OK\r\n");
  ASSERT_TRUE(window.WaitForPending(1));
  module.Unplug();
  ASSERT_TRUE(window.WaitForPending(2));

  port.reset();  // closes the open connection first
  window.RunPending();
  EXPECT_TRUE(events.chunks.empty());
  EXPECT_EQ(0, events.hangups);
}

TEST_F(PortTest, DestroyingAnOpenComponentReleasesThePort) {
  port->StartComm();
  port.reset();
  port = MakePort();
  port->StartComm();
  EXPECT_TRUE(port->Connected());
}

}  // namespace
