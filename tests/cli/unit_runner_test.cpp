// The reply rule against a module of our own on a pseudo terminal: a unit is done only on
// replies to its own lines.
#include "station/wire/unit_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "station/batch/batch_run.h"
#include "station/batch/plan_source.h"
#include "tests/support/device_fault.h"
#include "tests/support/pty_module.h"
#include "tests/support/temp_folder.h"

namespace {

using Kind = UnitEvent::Kind;
using std::chrono::milliseconds;

const std::vector<UnitLine> kLines = {
    {"AT+NAMEA\r\n", 0}, {"AT+MAC112233445566\r\n", 0}, {"AT+RST\r\n", 400}};

// OK+ and the upper-case letters after AT+, as the simulator answers.
std::string Answer(const std::string& line) {
  std::string word;
  for (std::size_t i = 3; i < line.size() && line[i] >= 'A' && line[i] <= 'Z'; ++i) word += line[i];
  return "OK+" + word + "\r\n";
}

class UnitRunnerTest : public testing::Test {
 protected:
  UnitRunnerTest() : link(module.Folder() + PtyModule::kPortName) {}

  void SetUp() override { ASSERT_EQ(link.Open(), std::nullopt); }

  UnitOutcome Run(int replyTimeoutMs = 300, Pace pace = Pace::kReply) {
    PacingOptions pacing;
    pacing.pace = pace;
    pacing.replyTimeoutMs = replyTimeoutMs;
    return RunUnit(link, kLines, pacing, std::chrono::steady_clock::now(), {});
  }

  std::vector<std::string> LinesReceived() {
    std::this_thread::sleep_for(milliseconds(100));
    std::vector<std::string> lines;
    for (const PtyModule::Line& line : module.Lines()) lines.push_back(line.bytes);
    return lines;
  }

  static std::vector<const UnitEvent*> Of(const UnitOutcome& outcome, Kind kind) {
    std::vector<const UnitEvent*> events;
    for (const UnitEvent& event : outcome.events) {
      if (event.kind == kind) events.push_back(&event);
    }
    return events;
  }

  PtyModule module;
  PortLink link;
};

TEST_F(UnitRunnerTest, EachLineIsAnsweredByItsOwnReply) {
  module.RecordLines(Answer);
  const UnitOutcome outcome = Run();
  EXPECT_EQ(outcome.code, ExitCode::kDone) << outcome.failure;
  ASSERT_EQ(outcome.lines.size(), 3u);
  const char* replies[] = {"OK+NAMEA\r\n", "OK+MAC\r\n", "OK+RST\r\n"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome.lines[i].reply, replies[i]);
    EXPECT_GE(outcome.lines[i].replyMs, outcome.lines[i].sentMs);
    EXPECT_FALSE(outcome.lines[i].late);
  }
  for (const UnitEvent& event : outcome.events) EXPECT_GE(event.line, 1);
}

// A power-on banner, or a reply meant for an earlier unit, is nobody's reply.
TEST_F(UnitRunnerTest, WhatComesBeforeTheFirstLineIsUnexpectedAndNeverAReply) {
  module.Send("+READY\r\n");
  std::thread later([this] {
    std::this_thread::sleep_for(milliseconds(30));
    module.Send("OK+NAME\r\n");  // still before the line has gone quiet
  });
  module.RecordLines(Answer);
  const UnitOutcome outcome = Run();
  later.join();
  EXPECT_EQ(outcome.code, ExitCode::kDone) << outcome.failure;
  const auto unexpected = Of(outcome, Kind::kUnexpected);
  std::string before;
  for (const UnitEvent* event : unexpected) {
    EXPECT_EQ(event->line, 0);
    before += event->bytes;
  }
  EXPECT_EQ(before, "+READY\r\nOK+NAME\r\n");
  EXPECT_EQ(outcome.events.front().kind, Kind::kUnexpected);
  EXPECT_GE(outcome.lines[0].sentMs, unexpected.back()->tMs + PortLink::kReplyGapMs - 1);
  EXPECT_EQ(LinesReceived().size(), 3u);
}

// Two units back to back on one open link: the quiet that ended the first (after its last
// reply) is the quiet before the second's first line, when nothing arrived since. What did
// arrive is the second unit's unexpected bytes, never a reply, and the line must go quiet
// again before its first line.
TEST_F(UnitRunnerTest, UnitsBackToBackShareOneQuietWindowWhenNothingComesBetween) {
  const struct {
    const char* what;
    std::string between;  // what the module sends after the first unit
  } cases[] = {
      {"nothing between", ""},
      {"a reply between", "OK+STRAY\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyModule module;
    PortLink link(module.Folder() + PtyModule::kPortName);
    ASSERT_EQ(link.Open(), std::nullopt);
    module.RecordLines(Answer);
    PacingOptions pacing;
    pacing.pace = Pace::kReply;
    pacing.replyTimeoutMs = 300;
    const UnitOutcome first = RunUnit(link, kLines, pacing, std::chrono::steady_clock::now(), {});
    ASSERT_EQ(first.code, ExitCode::kDone) << first.failure;
    module.Send(c.between);
    std::this_thread::sleep_for(milliseconds(10));  // on the line before the second unit starts
    const UnitOutcome second = RunUnit(link, kLines, pacing, std::chrono::steady_clock::now(), {});
    EXPECT_EQ(second.code, ExitCode::kDone) << second.failure;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(second.lines[i].reply, Answer(kLines[i].bytes));

    const auto unexpected = Of(second, Kind::kUnexpected);
    if (c.between.empty()) {
      EXPECT_TRUE(unexpected.empty());
      // No second window: the first line goes out at once (a whole window would be 50 ms).
      EXPECT_LT(second.lines[0].sentMs, PortLink::kReplyGapMs);
    } else {
      ASSERT_FALSE(unexpected.empty());
      std::string heard;
      for (const UnitEvent* event : unexpected) {
        EXPECT_EQ(event->line, 0);
        heard += event->bytes;
      }
      EXPECT_EQ(heard, c.between);
      EXPECT_GE(second.lines[0].sentMs, unexpected.back()->tMs + PortLink::kReplyGapMs - 1);
    }
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(module.Lines().size(), 6u);
  }
}

std::vector<PlanRow> RowsAB() {
  std::vector<PlanRow> rows;
  for (const char* name : {"A", "B"}) rows.push_back({1, UnitValues{name}, kLines});
  return rows;
}

// Runs a batch with reply pacing on the module's port; what it returns, and the units its
// report holds.
ExitCode RunBatchOn(PtyModule& module, Between between, UnitSource& source,
                    std::vector<nlohmann::json>& units) {
  const TempFolder folder;
  const std::string reportPath = folder.File("report.jsonl");
  BatchSetup setup;
  setup.ports = {{"ttyPTY0", module.Folder() + PtyModule::kPortName, ""}};
  setup.pacing.pace = Pace::kReply;
  setup.pacing.replyTimeoutMs = 300;
  setup.between = between;
  EventPrinter printer(OutputMode::kQuiet);
  ReportFile report;
  EXPECT_EQ(report.Open(reportPath), std::nullopt);
  std::FILE* progress = std::tmpfile();
  EXPECT_NE(progress, nullptr);
  std::istringstream enter("\n");
  const ExitCode code = RunBatch(setup, source, printer, report, progress, enter);
  std::fclose(progress);
  std::istringstream lines(ReadBytes(reportPath));
  for (std::string line; std::getline(lines, line);) units.push_back(nlohmann::json::parse(line));
  return code;
}

// A batch keeps a port open from one unit to the next only when the next starts at once; with
// the operator's Enter between them another module may be on the adapter, so the port is
// opened again and the line must be quiet for a whole window before the next unit's first line.
TEST(BatchRunTest, OnlyAUnitThatFollowsAtOnceSharesTheLastUnitsQuiet) {
  const struct {
    const char* what;
    Between between;
    bool waitsAWindow;  // before the second unit's first line
  } cases[] = {
      {"no prompt", Between::kNone, false},
      {"Enter between", Between::kEnter, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyModule module;
    module.RecordLines(Answer);
    PlanSource source(RowsAB(), 0);
    std::vector<nlohmann::json> units;
    EXPECT_EQ(RunBatchOn(module, c.between, source, units), ExitCode::kDone);
    ASSERT_EQ(units.size(), 2u);
    for (const nlohmann::json& unit : units) EXPECT_EQ(unit["result"], "done") << unit.dump();
    const double firstSentMs = units[1]["lines"][0]["sent_ms"].get<double>();
    if (c.waitsAWindow) {
      EXPECT_GE(firstSentMs, PortLink::kReplyGapMs - 1) << units[1].dump();
    } else {
      EXPECT_LT(firstSentMs, PortLink::kReplyGapMs) << units[1].dump();
    }
  }
}

// The rows A and B of a plan; the adapter is unplugged as B is taken.
class UnplugBeforeTheSecondUnit final : public UnitSource {
 public:
  explicit UnplugBeforeTheSecondUnit(PtyModule& module) : module_(module), plan_(RowsAB(), 0) {}

  std::optional<BatchUnit> Next(const ResolvedPort& port) override {
    if (++taken_ == 2) module_.Unplug();
    return plan_.Next(port);
  }
  bool MayHaveMore() override { return plan_.MayHaveMore(); }
  void NotStarted(const ResolvedPort& port, BatchUnit unit) override {
    plan_.NotStarted(port, std::move(unit));
  }
  void Finished(const BatchUnit& unit, const UnitResult& result) override {
    plan_.Finished(unit, result);
  }
  std::optional<BatchUnit> Again(const ResolvedPort& port, const BatchUnit& unit) override {
    return plan_.Again(port, unit);
  }
  bool OffersRetry() const override { return plan_.OffersRetry(); }
  int EarlierDone() const override { return plan_.EarlierDone(); }
  std::string LeftText() override { return plan_.LeftText(); }
  ExitCode Close() override { return plan_.Close(); }

 private:
  PtyModule& module_;
  PlanSource plan_;
  int taken_ = 0;
};

// A port kept open between two units that goes away in between gives the next unit back, as a
// port that cannot be opened does, rather than failing it with nothing sent.
TEST(BatchRunTest, APortGoneBetweenUnitsKeptOpenGivesTheNextUnitBack) {
  PtyModule module;
  module.RecordLines(Answer);
  UnplugBeforeTheSecondUnit source(module);
  std::vector<nlohmann::json> units;
  EXPECT_EQ(RunBatchOn(module, Between::kNone, source, units), ExitCode::kOpenFailed);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["values"]["name"], "A");
  EXPECT_EQ(units[0]["result"], "done");
  EXPECT_EQ(source.LeftText(), ", left 1");
}

TEST_F(UnitRunnerTest, ALateReplyStaysWithTheLineThatFailedForWantOfIt) {
  module.RecordLines([](const std::string& line) {
    std::this_thread::sleep_for(milliseconds(450));  // after the 300 ms timeout
    return Answer(line);
  });
  const UnitOutcome outcome = Run(300);
  EXPECT_EQ(outcome.code, ExitCode::kNoReply);
  EXPECT_EQ(outcome.failure, "no reply to AT+NAMEA");
  EXPECT_EQ(outcome.lines[0].reply, "OK+NAMEA\r\n");
  EXPECT_TRUE(outcome.lines[0].late);
  const auto late = Of(outcome, Kind::kLate);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]->line, 1);
  EXPECT_GE(late[0]->tMs, outcome.lines[0].sentMs + 300);
  EXPECT_EQ(LinesReceived(), std::vector<std::string>{"AT+NAMEA\r\n"});
  // Nothing is left on the line for whatever comes next.
  std::string left;
  EXPECT_TRUE(link.TakeArrived(left));
  EXPECT_EQ(left, "");
}

// Two replies to one line, at once or a little apart, and one reply too many after the last
// line: the unit fails rather than taking a reply for the wrong line.
TEST_F(UnitRunnerTest, ASecondReplyFailsTheUnitAsUnexpected) {
  const struct {
    const char* what;
    std::string doubled;  // the line answered twice
    int gapMs;            // between the two replies
    std::size_t linesSent;
  } cases[] = {
      {"both at once", "AT+NAMEA\r\n", 0, 1},
      {"the last line, 20 ms apart", "AT+RST\r\n", 20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyModule module;
    PortLink link(module.Folder() + PtyModule::kPortName);
    ASSERT_EQ(link.Open(), std::nullopt);
    module.RecordLines([&](const std::string& line) {
      if (line != c.doubled) return Answer(line);
      if (c.gapMs == 0) return Answer(line) + Answer(line);
      module.Send(Answer(line));
      std::this_thread::sleep_for(milliseconds(c.gapMs));
      return Answer(line);
    });
    PacingOptions pacing;
    pacing.pace = Pace::kReply;
    const UnitOutcome outcome = RunUnit(link, kLines, pacing, std::chrono::steady_clock::now(), {});
    EXPECT_EQ(outcome.code, ExitCode::kUnexpectedReply);
    EXPECT_NE(outcome.failure.find("unexpected reply"), std::string::npos) << outcome.failure;
    const auto unexpected = Of(outcome, Kind::kUnexpected);
    ASSERT_FALSE(unexpected.empty());
    EXPECT_EQ(unexpected[0]->bytes, Answer(c.doubled));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(module.Lines().size(), c.linesSent);
  }
}

// A module still busy with a line from before (a killed run): its old reply comes first, and
// from then on every reply is one line late. The unit must not end done on them. The last
// line's own reply is the one too many, caught in the quiet after the last reply; on a busy
// machine two late replies can arrive together, and the second is then a second reply.
TEST_F(UnitRunnerTest, RepliesOneLineOutOfStepFailTheUnit) {
  auto first = std::make_shared<bool>(true);
  module.RecordLines([this, first](const std::string& line) {
    if (*first) {
      *first = false;
      std::this_thread::sleep_for(milliseconds(30));
      module.Send("OK+NAME\r\n");  // the reply to the line before
      std::this_thread::sleep_for(milliseconds(30));
    } else {
      std::this_thread::sleep_for(milliseconds(60));
    }
    return Answer(line);
  });
  const UnitOutcome outcome = Run(1000);
  EXPECT_EQ(outcome.code, ExitCode::kUnexpectedReply) << outcome.failure;
  EXPECT_TRUE(std::regex_search(
      outcome.failure,
      std::regex("^unexpected reply(: a second reply to AT\\+[A-Z0-9]+| after the reply to "
                 "AT\\+RST): OK\\+[A-Z].*$")))
      << outcome.failure;
}

// A read or write error is no unplug: the unit fails as on a lost port, its message ending in the
// system's reason; a line that could not be written is named as not sent.
TEST_F(UnitRunnerTest, AReadOrWriteErrorFailsTheUnitWithTheSystemsReason) {
  for (const bool writes : {false, true}) {
    PtyModule faulty;
    const std::set<int> before = DescriptorsOn(faulty.SlavePath());
    PortLink faultyLink(faulty.Folder() + PtyModule::kPortName);
    ASSERT_EQ(faultyLink.Open(), std::nullopt);
    std::optional<WriteFault> writeFault;
    if (writes) {
      writeFault.emplace(faulty.SlavePath(), before);
      ASSERT_TRUE(writeFault->Armed());
    } else {
      ASSERT_TRUE(MakeReadsFail(faulty.SlavePath(), before));
    }
    PacingOptions pacing;
    pacing.pace = Pace::kReply;
    pacing.replyTimeoutMs = 300;
    const UnitOutcome outcome =
        RunUnit(faultyLink, kLines, pacing, std::chrono::steady_clock::now(), {});
    EXPECT_EQ(outcome.code, ExitCode::kPortLost);
    EXPECT_EQ(outcome.failure, writes ? "cannot send AT+NAMEA: Bad file descriptor (errno 9)"
                                      : "port lost before AT+NAMEA: Bad file descriptor (errno 9)");
  }
}

TEST_F(UnitRunnerTest, AReplyThatDoesNotMatchFailsAtItsLine) {
  module.RecordLines([](const std::string& line) {
    return line == "AT+MAC112233445566\r\n" ? std::string("ERROR\r\n") : Answer(line);
  });
  const UnitOutcome outcome = Run();
  EXPECT_EQ(outcome.code, ExitCode::kUnexpectedReply);
  EXPECT_EQ(outcome.failure, "unexpected reply to AT+MAC112233445566: ERROR");
  EXPECT_EQ(outcome.lines[1].reply, "ERROR\r\n");
  EXPECT_EQ(outcome.lines[2].sentMs, -1);
}

// A module that never stops sending (a data mode, a wrong line speed, a looped-back adapter):
// 1 KB every 2 ms, no line break. The unit ends at the reply timeout and keeps a bounded
// amount, in either pacing and whether the stream starts before or after the first line.
TEST_F(UnitRunnerTest, AModuleThatNeverStopsSendingFailsAtTheTimeoutWithBoundedMemory) {
  for (const bool startsBefore : {true, false}) {
    for (const Pace pace : {Pace::kReply, Pace::kWindow}) {
      SCOPED_TRACE(std::string(startsBefore ? "before" : "after") + " the first line, " +
                   (pace == Pace::kReply ? "reply" : "window") + " pacing");
      std::atomic<bool> stop = false;  // outlive the module, whose thread reads them
      std::atomic<bool> streaming = startsBefore;
      PtyModule module;
      PortLink link(module.Folder() + PtyModule::kPortName);
      ASSERT_EQ(link.Open(), std::nullopt);
      module.RecordLines([&](const std::string&) {
        streaming = true;
        return std::string();
      });
      std::thread stream([&] {
        const std::string kilobyte(1024, 'x');
        while (!stop) {
          if (streaming) (void)!::write(module.Master(), kilobyte.data(), kilobyte.size());
          std::this_thread::sleep_for(milliseconds(2));
        }
      });
      PacingOptions pacing;
      pacing.pace = pace;
      pacing.replyTimeoutMs = 300;
      const auto start = std::chrono::steady_clock::now();
      const UnitOutcome outcome = RunUnit(link, kLines, pacing, start, {});
      const auto took = std::chrono::steady_clock::now() - start;
      stop = true;
      stream.join();
      std::size_t kept = 0;
      for (const UnitEvent& event : outcome.events) {
        if (event.kind != Kind::kSent) kept += event.bytes.size();
      }
      EXPECT_LE(kept, kMaxKeptBytes);
      EXPECT_LT(took, std::chrono::seconds(5));  // never waits on the module (generous)
      if (startsBefore) {
        EXPECT_EQ(outcome.code, ExitCode::kNeverQuiet);
        EXPECT_EQ(outcome.lines[0].sentMs, -1);  // nothing reached the module
      } else if (pace == Pace::kReply) {
        EXPECT_EQ(outcome.code, ExitCode::kNeverQuiet);
        EXPECT_NE(outcome.failure.find("AT+NAMEA does not end"), std::string::npos)
            << outcome.failure;
        EXPECT_LE(outcome.lines[0].reply.size(), PortLink::kMaxReplyBytes);
      } else {
        EXPECT_EQ(outcome.code, ExitCode::kDone);  // window pacing shows, never judges
        EXPECT_GT(outcome.droppedBytes, 0u);
      }
    }
  }
}

}  // namespace
