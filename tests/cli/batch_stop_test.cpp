// A batch without prompts stops a port whose units keep failing: each new unit from a pool would
// put one more identity in doubt on a module that fails them all. Modules of our own on pseudo
// terminals; a source that hands out numbered units as a pool does, and counts who took what.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "station/batch/batch_run.h"
#include "tests/support/pty_module.h"
#include "tests/support/temp_folder.h"

namespace {

// Unit k (from 1): its name U<k> and a MAC line the module may refuse.
PlanRow UnitRow(int number) {
  PlanRow row;
  row.row = number;
  row.values.name = "U" + std::to_string(number);
  row.lines = {{"AT+NAME" + *row.values.name + "\r\n", 0}, {"AT+MAC0000000000\r\n", 0}};
  return row;
}

// Numbered units one after another, as a pool's identities; the same unit again on a retry.
class CountingSource final : public UnitSource {
 public:
  CountingSource(int total, bool offersRetry) : total_(total), offersRetry_(offersRetry) {}

  std::optional<BatchUnit> Next(const ResolvedPort& port) override {
    std::lock_guard lock(mutex_);
    if (given_ == total_) return std::nullopt;
    ++given_;
    taken_[port.label].push_back(given_);
    return BatchUnit{UnitRow(given_), std::nullopt};
  }
  bool MayHaveMore() override {
    std::lock_guard lock(mutex_);
    return given_ < total_;
  }
  void NotStarted(const ResolvedPort&, BatchUnit) override {
    ADD_FAILURE() << "a port did not open";
  }
  void Finished(const BatchUnit& unit, const UnitResult& result) override {
    std::lock_guard lock(mutex_);
    if (result.code == ExitCode::kDone) done_.push_back(unit.row.row);
    ++runs_;
  }
  std::optional<BatchUnit> Again(const ResolvedPort&, const BatchUnit& unit) override {
    return unit;
  }
  bool OffersRetry() const override { return offersRetry_; }
  int EarlierDone() const override { return 0; }
  std::string LeftText() override { return {}; }
  ExitCode Close() override { return ExitCode::kDone; }

  // The units each port took, by label, in order.
  std::map<std::string, std::vector<int>> Taken() {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  int DoneCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(done_.size());
  }
  int Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::mutex mutex_;
  const int total_;
  const bool offersRetry_;
  int given_ = 0;
  std::map<std::string, std::vector<int>> taken_;
  std::vector<int> done_;
  int runs_ = 0;
};

// A module that answers every line with OK+WORD, and ERROR to the MAC line of the units
// `fails` picks (by their number).
void Answering(PtyModule& module, std::function<bool(int unit)> fails) {
  auto unit = std::make_shared<int>(0);  // the unit whose NAME line came last
  module.RecordLines([unit, fails](const std::string& line) -> std::string {
    if (line.rfind("AT+NAMEU", 0) == 0) {
      *unit = std::stoi(line.substr(8));
      return "OK+NAME\r\n";
    }
    return fails(*unit) ? "ERROR\r\n" : "OK+MAC\r\n";
  });
}

struct BatchEnd {
  ExitCode code;
  std::string progress;
};

BatchEnd RunWithoutPrompts(const std::vector<ResolvedPort>& ports, UnitSource& source,
                           int stopAfter, bool retrySame) {
  const TempFolder folder;
  BatchSetup setup;
  setup.ports = ports;
  setup.pacing.pace = Pace::kReply;
  setup.pacing.replyTimeoutMs = 300;
  setup.between = Between::kNone;
  setup.retrySame = retrySame;
  setup.stopAfterFailedInRow = stopAfter;
  EventPrinter printer(OutputMode::kQuiet);
  ReportFile report;
  EXPECT_EQ(report.Open(folder.File("report.jsonl")), std::nullopt);
  const std::string progressPath = folder.File("progress.txt");
  std::FILE* progress = std::fopen(progressPath.c_str(), "w");
  EXPECT_NE(progress, nullptr);
  std::istringstream noKeys;
  const ExitCode code = RunBatch(setup, source, printer, report, progress, noKeys);
  std::fclose(progress);
  return {code, ReadBytes(progressPath)};
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const std::string kStopped =
    "ttyBAD: stopped after 3 failed units in a row; the module on it may be faulty";

// A module that fails every unit takes as many units as the limit and no more; the port beside
// it does every other one. The stop is said when it happens and again at the batch's end, and
// the exit code is the failed units'.
TEST(BatchStopTest, APortWhoseModuleFailsEveryUnitStopsAndTheOtherGoesOn) {
  const struct {
    const char* what;
    int stopAfter;
  } cases[] = {{"3, the command's default", 3}, {"a limit of 5", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyModule bad, good;
    Answering(bad, [](int) { return true; });
    Answering(good, [](int) { return false; });
    CountingSource source(20, false);
    const BatchEnd end = RunWithoutPrompts({{"ttyBAD", bad.Folder() + PtyModule::kPortName, ""},
                                            {"ttyGOOD", good.Folder() + PtyModule::kPortName, ""}},
                                           source, c.stopAfter, false);
    EXPECT_EQ(end.code, ExitCode::kUnexpectedReply) << end.progress;
    auto taken = source.Taken();
    EXPECT_EQ(taken["ttyBAD"].size(), static_cast<std::size_t>(c.stopAfter)) << end.progress;
    EXPECT_EQ(taken["ttyGOOD"].size(), 20u - c.stopAfter) << end.progress;
    EXPECT_EQ(source.DoneCount(), 20 - c.stopAfter);
    const std::string stopped = "ttyBAD: stopped after " + std::to_string(c.stopAfter) +
                                " failed units in a row; the module on it may be faulty";
    EXPECT_EQ(Occurrences(end.progress, stopped + " (the other ports go on)"), 1) << end.progress;
    EXPECT_EQ(Occurrences(end.progress, stopped), 2) << end.progress;
    EXPECT_EQ(Occurrences(end.progress, "ttyGOOD: stopped"), 0) << end.progress;
  }
}

// On one port: a unit done starts the count again, a retry of the same unit is not counted
// again, and a limit of 0 never stops the port.
TEST(BatchStopTest, TheCountIsOfUnitsFailedSinceTheLastDone) {
  const struct {
    const char* what;
    int stopAfter;
    bool retrySame;
    std::function<bool(int)> fails;
    std::vector<int> taken;  // the units the port took
    int runs;                // units run, retries included
    bool stops;
  } cases[] = {
      {"a pass between failures",
       3,
       false,
       [](int unit) { return unit != 3 && unit != 6; },
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       9,
       true},
      {"each failed unit retried once", 3, true, [](int) { return true; }, {1, 2, 3}, 6, true},
      {"a limit of 0", 0, false, [](int) { return true; }, {1, 2, 3, 4, 5, 6, 7, 8}, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyModule module;
    Answering(module, c.fails);
    CountingSource source(c.stops ? 12 : 8, c.retrySame);
    const BatchEnd end = RunWithoutPrompts({{"ttyBAD", module.Folder() + PtyModule::kPortName, ""}},
                                           source, c.stopAfter, c.retrySame);
    EXPECT_EQ(end.code, ExitCode::kUnexpectedReply) << end.progress;
    EXPECT_EQ(source.Taken()["ttyBAD"], c.taken) << end.progress;
    EXPECT_EQ(source.Runs(), c.runs) << end.progress;
    // With one port the stop is said once, and not "the other ports go on".
    EXPECT_EQ(Occurrences(end.progress, kStopped), c.stops ? 1 : 0) << end.progress;
    EXPECT_EQ(Occurrences(end.progress, "other ports"), 0) << end.progress;
  }
}

}  // namespace
