#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "serial/comm_port.h"
#include "serial/task_queue.h"

// The serial device and the port component on a real COM port: a pseudo terminal registered
// with Wine as the port named by BLECONF_TEST_PORT, whose other side the module simulator
// plays. The test command starts the simulator for each group: "Answering" with replies split
// in two halves 200 ms apart, "Unplug" with a hang-up right after the first line; "Gone" runs
// with no simulator.

namespace {

const std::string kOpenFailed = "\xb4\xae\xbf\xda\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc";  // 串口打开失败
const std::string kHeld =
    "\xd2\xd1\xb1\xbb\xc6\xe4\xcb\xfb\xb3\xcc\xd0\xf2\xd5\xbc\xd3\xc3";  // 已被其他程序占用
const std::string kNoDevice = "\xb2\xbb\xb4\xe6\xd4\xda";                // 不存在

// The open failure's first line as ever, and its cause on the second.
void ExpectOpenFailure(const std::string& message, const std::string& cause) {
  EXPECT_EQ(message.substr(0, kOpenFailed.size() + 1), kOpenFailed + "\n") << message;
  EXPECT_NE(message.find(cause), std::string::npos) << message;
}

// Wine opens a COM port twice where the serial driver of Windows refuses the second open.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string TestPort() {
  const char* port = std::getenv("BLECONF_TEST_PORT");
  return port != nullptr ? port : "";
}

// A component whose events run on the test's thread, recorded in order.
class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestPort().empty()) GTEST_SKIP() << "BLECONF_TEST_PORT names no port";
    port.CommName = TestPort();
    port.OnReceiveData = [this](TCommPort&, const char* buffer, uint16_t length) {
      chunks.emplace_back(buffer, length);
    };
    port.OnRequestHangup = [this](TCommPort&) { ++hangups; };
  }

  std::string Received() const {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
  }

  // Runs the window's queue until `text` has been received whole (or ten seconds pass).
  bool Receive(const std::string& text) {
    return window.RunUntil([&] { return Received().size() >= text.size(); }) && Received() == text;
  }

  TaskQueue window;
  TCommPort port{window.Poster()};
  std::vector<std::string> chunks;
  int hangups = 0;
};

using Answering = ComPortTest;
using Unplug = ComPortTest;
using Gone = ComPortTest;

TEST_F(Answering, ReplySplitByAPauseArrivesAsTwoChunks) {
  port.StartComm();
  ASSERT_TRUE(port.Connected());
  EXPECT_TRUE(port.WriteCommData("AT+RST\r\n", 8));
  EXPECT_TRUE(Receive("OK+RST\r\n")) << Received();
  EXPECT_EQ(chunks, (std::vector<std::string>{"OK+R", "ST\r\n"}));
  port.StopComm();
  EXPECT_FALSE(port.Connected());
}

TEST_F(Answering, BytesThatCameBeforeTheOpenAreNeverDelivered) {
  port.StartComm();
  EXPECT_TRUE(port.WriteCommData("AT\r\n", 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the line is on the wire
  port.StopComm();
  window.RunPending();
  chunks.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // both halves of "OK" arrive
  port.StartComm();
  EXPECT_TRUE(port.WriteCommData("AT+NEXT\r\n", 9));
  EXPECT_TRUE(Receive("OK+NEXT\r\n")) << Received();
}

TEST_F(Answering, PortIsHeldExclusively) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not hold a COM port exclusively";
  port.StartComm();
  TaskQueue otherWindow;
  TCommPort other(otherWindow.Poster());
  other.CommName = TestPort();
  try {
    other.StartComm();
    FAIL() << "opened twice";
  } catch (const ERS232Error& error) {
    ExpectOpenFailure(error.Message(), kHeld);
  }
  EXPECT_FALSE(other.Connected());
}

TEST_F(Answering, StopWakesAPendingRead) {
  SerialDevice device;
  ASSERT_EQ(device.Open(TestPort()), SerialStatus::kOk);
  SerialStatus status = SerialStatus::kOk;
  std::size_t got = 99;
  std::thread reader([&] {
    char buffer[SerialDevice::kMaxChunk];
    status = device.ReadChunk(buffer, sizeof buffer, got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the read is pending
  device.Stop();
  reader.join();
  EXPECT_EQ(status, SerialStatus::kStopped);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(device.WriteAll("AT\r\n", 4), SerialStatus::kStopped);
}

TEST_F(Unplug, DeviceReportsHangupOnReadAndWrite) {
  SerialDevice device;
  ASSERT_EQ(device.Open(TestPort()), SerialStatus::kOk);
  ASSERT_EQ(device.WriteAll("AT\r\n", 4), SerialStatus::kOk);
  char buffer[SerialDevice::kMaxChunk];
  std::size_t got = 0;
  EXPECT_EQ(device.ReadChunk(buffer, sizeof buffer, got), SerialStatus::kHangup);
  EXPECT_EQ(device.WriteAll("AT\r\n", 4), SerialStatus::kHangup);
}

TEST_F(Unplug, ComponentRaisesHangupOnceAndRefusesFurtherLines) {
  port.StartComm();
  EXPECT_TRUE(port.WriteCommData("AT\r\n", 4));
  EXPECT_TRUE(window.RunUntil([&] { return hangups > 0; }));
  window.RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(hangups, 1);
  EXPECT_TRUE(port.Connected());
  EXPECT_FALSE(port.WriteCommData("AT\r\n", 4));
  port.StopComm();
  EXPECT_FALSE(port.Connected());
}

// The port is still registered, but nothing plays the adapter any more.
TEST_F(Gone, OpeningFailsAsForAPortThatIsNotThere) {
  try {
    port.StartComm();
    FAIL() << "opened";
  } catch (const ERS232Error& error) {
    ExpectOpenFailure(error.Message(), kNoDevice);
  }
  EXPECT_FALSE(port.Connected());
}

}  // namespace
