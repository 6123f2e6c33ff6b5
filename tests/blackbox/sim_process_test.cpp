// The simulator binary on a real pseudo terminal, as the tool and the black-box run use it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/fd_wait.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One bleconf-sim process; stopped with SIGTERM when the test leaves it running.
class Sim : public SimulatorProcess {
 public:
  explicit Sim(const std::vector<std::string>& options)
      : SimulatorProcess(BLECONF_SIM_PATH, options) {}
};

// The tool's side of the line.
class Port {
 public:
  explicit Port(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }

  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Bytes read until `want` bytes came or `limit` passed.
  std::string Read(size_t want, milliseconds limit) {
    std::string got;
    const auto end = Clock::now() + limit;
    while (got.size() < want && WaitForFd(fd_, POLLIN, -1, end) == FdWake::kReady) {
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // Whether the line goes dead (the adapter is gone) within `limit`.
  bool HangsUp(milliseconds limit) {
    const FdWake wake = WaitForFd(fd_, POLLIN, -1, Clock::now() + limit);
    if (wake == FdWake::kHangup) return true;
    if (wake != FdWake::kReady) return false;
    char c;
    return ::read(fd_, &c, 1) <= 0;
  }

 private:
  int fd_;
};

class SimProcess : public ::testing::Test {
 protected:
  TempFolder temp_;
  const std::string folder_ = temp_.Path();
  const std::string record_ = temp_.File("record.jsonl");
  const std::string control_ = temp_.File("control");
};

// Waits until the record holds `count` entries: the simulator has taken in what the port
// received so far (a pseudo terminal passes bytes on a little later than they were written).
bool WaitForEntries(const std::string& path, size_t count) {
  const auto end = Clock::now() + milliseconds(3000);
  while (FileLines(path).size() < count) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// The record as JSON objects, each line parsed on its own.
std::vector<nlohmann::json> RecordEntries(const std::string& path) {
  std::vector<nlohmann::json> entries;
  for (const std::string& line : FileLines(path)) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

// The record told short: "seated 1", "removed 1", "AT+RST @1" (received by module 1),
// "AT+RST @-" (received while no module was seated).
std::vector<std::string> RecordStory(const std::string& path) {
  std::vector<std::string> story;
  for (const nlohmann::json& entry : RecordEntries(path)) {
    if (entry.contains("event")) {
      story.push_back(entry["event"].get<std::string>() + " " +
                      std::to_string(entry["module"].get<long>()));
    } else if (entry.value("removed", false) && !entry.contains("module")) {
      story.push_back(entry["line"].get<std::string>() + " @-");
    } else {
      story.push_back(entry["line"].get<std::string>() + " @" +
                      std::to_string(entry.at("module").get<long>()));
    }
  }
  return story;
}

TEST_F(SimProcess, AnswersAndRecordsEveryLineInOrder) {
  Sim sim({"--record", record_});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+IBUUIDfda5\r\nAT+MAJ");
  EXPECT_EQ(port.Read(11, milliseconds(3000)), "OK+IBUUID\r\n");
  port.Write("OR2711\r\nAT+NAME\xE8\x93\x9D\r\n");
  EXPECT_EQ(port.Read(18, milliseconds(3000)), "OK+MAJOR\r\nOK+NAME\r\n");
  EXPECT_EQ(sim.Stop(), 0);

  const std::vector<std::string> lines = FileLines(record_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"line\": \"AT+IBUUIDfda5\", \"hex\": \"41542B49425555494466646135"
                          "0D0A\"}"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"line\": \"AT+MAJOR2711\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"hex\": \"41542B4E414D45E8939D0D0A\""), std::string::npos) << lines[2];
  EXPECT_EQ(lines[0].rfind("{\"t_ms\": ", 0), 0u);
}

TEST_F(SimProcess, SilentRecordsButNeverAnswers) {
  Sim sim({"--silent", "--record", record_});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+RST\r\n");
  EXPECT_EQ(port.Read(1, milliseconds(500)), "");
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(FileLines(record_).size(), 1u);
}

TEST_F(SimProcess, SplitReplyComesInTwoPartsWithThePauseBetween) {
  Sim sim({"--split-ms", "400"});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+RST\r\n");
  EXPECT_EQ(port.Read(4, milliseconds(3000)), "OK+R");
  const auto firstHalf = Clock::now();
  EXPECT_EQ(port.Read(1, milliseconds(200)), "");  // still inside the pause
  EXPECT_EQ(port.Read(4, milliseconds(3000)), "ST\r\n");
  EXPECT_GE(Clock::now() - firstHalf, milliseconds(300));
}

TEST_F(SimProcess, ReplyDelayHoldsEachAnswerBack) {
  Sim sim({"--reply-delay-ms", "400"});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  const auto sent = Clock::now();
  port.Write("AT+RST\r\n");
  EXPECT_EQ(port.Read(1, milliseconds(200)), "");  // still waiting to answer
  EXPECT_EQ(port.Read(8, milliseconds(3000)), "OK+RST\r\n");
  EXPECT_GE(Clock::now() - sent, milliseconds(300));
}

TEST_F(SimProcess, HangsUpRightAfterTheCountedLineWithoutAnsweringIt) {
  const std::string link = folder_ + "/ttyUSB0";
  Sim sim({"--hangup-after-lines", "2", "--record", record_, "--link", link});
  const std::string slave = sim.SlavePath();
  std::vector<char> target(256);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  EXPECT_EQ(std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0), slave);

  Port port(link);
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT\r\n");
  EXPECT_EQ(port.Read(4, milliseconds(3000)), "OK\r\n");
  port.Write("AT+RST\r\nAT+MAC1\r\n");
  EXPECT_TRUE(port.HangsUp(milliseconds(3000)));
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(FileLines(record_).size(), 2u);  // nothing after the unplug
  struct stat info;
  EXPECT_NE(::lstat(link.c_str(), &info), 0) << "the link outlived the simulator";
}

TEST_F(SimProcess, HangsUpAfterTheGivenTime) {
  const auto start = Clock::now();
  Sim sim({"--hangup-after-ms", "400"});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.HangsUp(milliseconds(5000)));
  EXPECT_GE(Clock::now() - start, milliseconds(350));
  EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(SimProcess, StopRecordsAPartlyReceivedLine) {
  Sim sim({"--record", record_});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+NA");
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(sim.Stop(), 0);
  const std::vector<std::string> lines = FileLines(record_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"line\": \"AT+NA\", \"hex\": \"41542B4E41\""), std::string::npos);
}

TEST_F(SimProcess, StopEndsAPauseInsideAReply) {
  Sim sim({"--split-ms", "60000"});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT\r\n");
  EXPECT_EQ(port.Read(2, milliseconds(3000)), "OK");  // the first half of "OK\r\n"
  EXPECT_EQ(sim.Stop(), 0);                           // within Stop's 5 s, not after the minute
}

TEST_F(SimProcess, NeverReplacesAnExistingFileWithItsLink) {
  const std::string taken = folder_ + "/taken";
  std::ofstream(taken) << "keep";
  Sim sim({"--link", taken});
  EXPECT_EQ(sim.SlavePath(), "");
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_EQ(FileLines(taken), std::vector<std::string>{"keep"});
}

// A control line takes effect before the bytes written to the port after it, so a reply to
// a later line that arrives first proves the earlier line got none: no waiting for silence.
TEST_F(SimProcess, RemovedModuleAnswersNothingAndASeatedOneAnswersAgain) {
  Sim sim({"--record", record_, "--control", control_});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+NAME\r\n");
  EXPECT_EQ(port.Read(9, milliseconds(3000)), "OK+NAME\r\n");
  ASSERT_TRUE(sim.Remove());
  port.Write("AT+RST\r\nAT+MAC1\r\n");
  ASSERT_TRUE(WaitForEntries(record_, 5));
  ASSERT_TRUE(sim.Seat());
  port.Write("AT+ROLE\r\n");
  EXPECT_EQ(port.Read(9, milliseconds(3000)), "OK+ROLE\r\n");
  EXPECT_EQ(sim.Stop(), 0);

  EXPECT_EQ(RecordStory(record_),
            (std::vector<std::string>{"seated 1", "AT+NAME @1", "removed 1", "AT+RST @-",
                                      "AT+MAC1 @-", "seated 2", "AT+ROLE @2"}));
  // Lines received while removed keep every byte, as any other line does.
  EXPECT_EQ(RecordEntries(record_)[3]["hex"], "41542B5253540D0A");
  struct stat info;
  EXPECT_NE(::lstat(control_.c_str(), &info), 0) << "the control FIFO outlived the simulator";
}

// Each seat after a remove is a new module with a new number, and a new module starts
// afresh (--answer-lines counts its own lines); a repeated seat or remove changes nothing.
TEST_F(SimProcess, EverySwapSeatsANewModule) {
  Sim sim({"--record", record_, "--control", control_, "--start-removed", "--answer-lines", "1"});
  Port port(sim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+A\r\n");  // nobody seated
  ASSERT_TRUE(WaitForEntries(record_, 1));
  ASSERT_TRUE(sim.Seat());
  ASSERT_TRUE(sim.Seat());
  port.Write("AT+B\r\nAT+C\r\n");  // module 1 answers its first line only
  EXPECT_EQ(port.Read(6, milliseconds(3000)), "OK+B\r\n");
  ASSERT_TRUE(WaitForEntries(record_, 4));
  ASSERT_TRUE(sim.Remove());
  ASSERT_TRUE(sim.Remove());
  ASSERT_TRUE(sim.Control("dance"));  // an unknown line is reported and ignored
  ASSERT_TRUE(sim.Seat());
  port.Write("AT+D\r\n");
  EXPECT_EQ(port.Read(6, milliseconds(3000)), "OK+D\r\n");  // no OK+C before it
  ASSERT_TRUE(sim.Remove());
  ASSERT_TRUE(sim.Seat());
  port.Write("AT+E\r\n");
  EXPECT_EQ(port.Read(6, milliseconds(3000)), "OK+E\r\n");
  EXPECT_EQ(sim.Stop(), 0);

  EXPECT_EQ(RecordStory(record_),
            (std::vector<std::string>{"AT+A @-", "seated 1", "AT+B @1", "AT+C @1", "removed 1",
                                      "seated 2", "AT+D @2", "removed 2", "seated 3", "AT+E @3"}));
}

TEST_F(SimProcess, NeverMakesItsControlFifoOverAnExistingFile) {
  std::ofstream(control_) << "keep";
  Sim sim({"--control", control_});
  EXPECT_EQ(sim.SlavePath(), "");
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_EQ(FileLines(control_), std::vector<std::string>{"keep"});
}

TEST_F(SimProcess, PlaysOnAnInheritedMaster) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);  // inherited: no close-on-exec
  ASSERT_GE(master, 0);
  char name[128];
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  Sim sim({"--master-fd", std::to_string(master)});
  ::close(master);
  EXPECT_EQ(sim.SlavePath(), name);
  Port port(name);
  ASSERT_TRUE(port.IsOpen());
  port.Write("AT+RST\r\n");
  EXPECT_EQ(port.Read(8, milliseconds(3000)), "OK+RST\r\n");
}

}  // namespace
