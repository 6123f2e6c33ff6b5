// The station's engine against simulated modules on pseudo terminals, seated and taken out as an
// operator does: what each module receives, what the tiles show, what the report holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "station/batch/plan_source.h"
#include "station/line/station_run.h"
#include "station/plan/csv_plan.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/fake_sysfs_tree.h"

namespace {

std::vector<PlanRow> Rows(const std::string& csv) {
  auto parsed = ParseCsvPlan(csv);
  return std::get<std::vector<PlanRow>>(parsed);
}

// A simulated module on its own pty, with a record and a control FIFO.
struct Module {
  Module(const TempFolder& folder, const std::string& name, std::vector<std::string> options = {})
      : record(folder.File(name + ".jsonl")) {
    // The caller's options come last, so that theirs stand over these.
    options.insert(options.begin(), {"--record", record, "--control", folder.File(name + ".ctl"),
                                     "--reply-delay-ms", "5"});
    sim = std::make_unique<SimulatorProcess>(BLECONF_SIM_PATH, options);
  }

  // The lines that are no probe, as the modules got them: their module number and text.
  std::vector<std::pair<int, std::string>> UnitLines() const {
    std::vector<std::pair<int, std::string>> lines;
    for (const Json& entry : JsonLines(ReadFile(record))) {
      if (!entry.contains("line") || entry["line"] == "AT") continue;
      lines.emplace_back(entry.value("module", 1), entry["line"].get<std::string>());
    }
    return lines;
  }

  std::string record;
  std::unique_ptr<SimulatorProcess> sim;
};

class Station {
 public:
  Station(const TempFolder& folder, std::vector<Module*> modules, const std::string& plan,
          bool probe = true, int replyTimeoutMs = 5000, LogFile* log = nullptr,
          UnitSource* source = nullptr)
      : source_(Rows(plan), 0) {
    EXPECT_FALSE(report_.Open(folder.File("report.jsonl")));
    StationRunSetup setup;
    int number = 0;
    for (Module* module : modules) {
      ++number;
      setup.slots.push_back(
          {number, {"slot" + std::to_string(number), module->sim->SlavePath(), ""}, ""});
    }
    setup.pacing.pace = Pace::kReply;
    setup.pacing.replyTimeoutMs = replyTimeoutMs;
    if (probe) setup.probe = ProbeRule{};
    setup.probeEvery = std::chrono::milliseconds(50);
    run_ = std::make_unique<StationRun>(std::move(setup), source ? *source : source_, report_,
                                        nullptr, log);
    run_->Start();
  }

  StationRun& run() { return *run_; }
  TileState State(int slot) const { return run_->View().tiles.at(slot - 1).state; }
  bool Shows(int slot, TileState state) const {
    return Eventually([&] { return State(slot) == state; });
  }

 private:
  PlanSource source_;
  ReportFile report_;
  std::unique_ptr<StationRun> run_;
};

const std::string kThreeNames = "name\nU-01\nU-02\nU-03\nU-04\n";

// The texts of the log's lines, without their times.
std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    texts.push_back(line.size() > 26 ? line.substr(26) : line);
  }
  return texts;
}

// The text as a regular expression that matches it alone.
std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Whether a line of the log matches the pattern (an ECMAScript regular expression).
bool Logged(const std::string& path, const std::string& pattern) {
  const std::regex wanted(pattern);
  for (const std::string& text : LogTexts(path)) {
    if (std::regex_match(text, wanted)) return true;
  }
  return false;
}

// Where the log's line matching the pattern stands, first to last; -1 for none.
int LoggedAt(const std::string& path, const std::string& pattern) {
  const std::regex wanted(pattern);
  const std::vector<std::string> texts = LogTexts(path);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (std::regex_match(texts[i], wanted)) return static_cast<int>(i);
  }
  return -1;
}

// A plan's rows from a pool that is away while the test says so.
class PoolAwayAtWill final : public UnitSource {
 public:
  explicit PoolAwayAtWill(const std::string& plan) : plan_(Rows(plan), 0) {}

  std::atomic<bool> away = true;

  std::optional<BatchUnit> Next(const ResolvedPort& port) override {
    if (away) return std::nullopt;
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
  bool Reachable() const override { return !away; }
  std::optional<long> Left() override { return plan_.Left(); }
  int EarlierDone() const override { return plan_.EarlierDone(); }
  std::string LeftText() override { return plan_.LeftText(); }
  ExitCode Close() override { return plan_.Close(); }

 private:
  PlanSource plan_;
};

TEST(StationRun, EachSeatedModuleGetsOneIdentityAndHoldsItsPassUntilTakenOut) {
  TempFolder folder;
  Module first(folder, "first"), second(folder, "second");
  Station station(folder, {&first, &second}, kThreeNames);
  ASSERT_TRUE(station.Shows(1, TileState::kPass));
  ASSERT_TRUE(station.Shows(2, TileState::kPass));
  // Left seated for many probe periods: still a pass, and nothing more reaches either module.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(station.State(1), TileState::kPass);
  EXPECT_EQ(station.State(2), TileState::kPass);
  ASSERT_EQ(first.UnitLines().size(), 1u);
  ASSERT_EQ(second.UnitLines().size(), 1u);
  const std::string given1 = first.UnitLines()[0].second, given2 = second.UnitLines()[0].second;
  EXPECT_NE(given1, given2);

  // Taken out: the tile empties; the next module seated there gets the next identity.
  ASSERT_TRUE(first.sim->Remove());
  ASSERT_TRUE(station.Shows(1, TileState::kEmpty));
  ASSERT_TRUE(first.sim->Seat());
  ASSERT_TRUE(station.Shows(1, TileState::kPass));
  const auto lines = first.UnitLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].first, 2);  // the second module seated
  EXPECT_EQ(lines[1].second, "AT+NAMEU-03");
  EXPECT_EQ(station.run().View().tiles[0].values.name, "U-03");

  const StationView view = station.run().View();
  EXPECT_EQ(view.passed, 3);
  EXPECT_EQ(view.identitiesLeft, 1);
  ASSERT_TRUE(view.firstPassYield.has_value());
  EXPECT_DOUBLE_EQ(*view.firstPassYield, 1.0);
  station.run().Finish();
  EXPECT_EQ(JsonLines(ReadFile(folder.File("report.jsonl"))).size(), 3u);
}

TEST(StationRun, AModuleThatStopsAnsweringMidUnitIsInDoubtAndGetsNothingMore) {
  TempFolder folder;
  // Answers the two probes and the name; the MAC line goes unanswered.
  Module module(folder, "module", {"--answer-lines", "3"});
  Station station(folder, {&module}, "name,mac\nU-01,C0:22:33:44:00:01\nU-02,C0:22:33:44:00:02\n",
                  true, 300);
  ASSERT_TRUE(station.Shows(1, TileState::kInDoubt));
  EXPECT_NE(station.run().View().tiles[0].cause.find("AT+MAC"), std::string::npos)
      << station.run().View().tiles[0].cause;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(module.UnitLines().size(), 2u);
  EXPECT_EQ(station.run().View().inDoubt, 1);
}

TEST(StationRun, WithoutAProbeASlotStartsOnlyWhenTheOperatorSays) {
  TempFolder folder;
  Module module(folder, "module");
  Station station(folder, {&module}, kThreeNames, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(module.UnitLines().empty());
  station.run().PressStart(1);
  ASSERT_TRUE(station.Shows(1, TileState::kPass));
  EXPECT_EQ(module.UnitLines().size(), 1u);
}

TEST(StationRun, FinishingLetsTheUnitOnTheWireEnd) {
  TempFolder folder;
  Module module(folder, "module", {"--reply-delay-ms", "150"});
  Station station(folder, {&module}, "name,mac\nU-01,C0:22:33:44:00:01\n", true, 2000);
  ASSERT_TRUE(station.Shows(1, TileState::kWorking));
  station.run().Finish();
  EXPECT_EQ(module.UnitLines().size(), 2u);
  const std::vector<Json> units = JsonLines(ReadFile(folder.File("report.jsonl")));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["result"], "done");
}

// Adapters on USB hub ports as the system shows them: a sysfs tree and a device folder whose
// nodes lead to simulated modules' pseudo terminals.
class UsbHub {
 public:
  SystemPaths Paths() const { return {sysfs_.Root(), devices_.Path() + "/"}; }
  std::string Device(const std::string& port) const { return devices_.File(port); }

  // An adapter at hub port `hubPort` whose port the system calls `port`, leading to `module`.
  void Plug(const std::string& port, int hubPort, const Module& module) {
    sysfs_.AddUsbPort(port, "ftdi_sio", {"0403", "6001", "", 2, "1-1." + std::to_string(hubPort)});
    std::filesystem::create_symlink(module.sim->SlavePath(), Device(port));
  }
  void Unplug(const std::string& port) {
    sysfs_.RemovePort(port);
    std::filesystem::remove(Device(port));
  }

 private:
  FakeSysfsTree sysfs_;
  TempFolder devices_;
};

// A slot named by its USB location keeps its adapter when the system gives it another port
// after a re-plug, and an adapter plugged in elsewhere is another's, shown and never used.
TEST(StationRun, ASlotNamedByItsUsbLocationFollowsItsAdapterToItsNewPort) {
  TempFolder folder;
  Module module(folder, "module"), stranger(folder, "stranger");
  UsbHub hub;
  hub.Plug("ttyUSB0", 2, module);
  hub.Plug("ttyUSB1", 3, stranger);
  PlanSource source(Rows(kThreeNames), 0);
  ReportFile report;
  ASSERT_FALSE(report.Open(folder.File("report.jsonl")));
  StationRunSetup setup;
  setup.slots.push_back({1, {"ttyUSB0", hub.Device("ttyUSB0"), ""}, "usb:1-1.2:1.0-port0"});
  setup.pacing.pace = Pace::kReply;
  setup.probe = ProbeRule{};
  setup.probeEvery = std::chrono::milliseconds(50);
  setup.system = hub.Paths();
  const std::string log = folder.File("station.log");
  LogFile logFile(log);
  StationRun run(std::move(setup), source, report, nullptr, &logFile);
  run.Start();
  const auto shows = [&run](TileState state) {
    return Eventually([&] { return run.View().tiles[0].state == state; });
  };
  ASSERT_TRUE(shows(TileState::kPass));
  EXPECT_EQ(run.View().otherAdapters, (std::vector<OtherAdapter>{{"ttyUSB1", "1-1.3:1.0-port0"}}));

  // Unplugged, then plugged into the same hub port, where the system numbers it ttyUSB4.
  hub.Unplug("ttyUSB0");
  ASSERT_TRUE(shows(TileState::kLost));
  hub.Plug("ttyUSB4", 2, module);
  ASSERT_TRUE(shows(TileState::kPass));  // the module still seated keeps its result
  ASSERT_TRUE(module.sim->Remove());
  ASSERT_TRUE(shows(TileState::kEmpty));
  ASSERT_TRUE(module.sim->Seat());
  ASSERT_TRUE(Eventually([&] { return run.View().passed == 2; }));
  run.Finish();

  EXPECT_EQ(module.UnitLines(),
            (std::vector<std::pair<int, std::string>>{{1, "AT+NAMEU-01"}, {2, "AT+NAMEU-02"}}));
  for (const Json& entry : JsonLines(ReadFile(stranger.record))) {
    EXPECT_FALSE(entry.contains("line")) << "not a slot, yet it got " << entry.dump();
  }
  const std::vector<Json> units = JsonLines(ReadFile(folder.File("report.jsonl")));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].value("port", ""), "ttyUSB4") << units[1].dump();
  // The slot's adapter gone and back, one line each.
  const int gone = LoggedAt(log, "slot 1: its adapter usb:1-1.2:1.0-port0 is gone");
  const int back =
      LoggedAt(log, "slot 1: its adapter is back, at " + Literal(hub.Device("ttyUSB4")));
  EXPECT_GE(gone, 0);
  EXPECT_GT(back, gone);
  const std::vector<std::string> texts = LogTexts(log);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) {
                            return text.find("its adapter") != std::string::npos;
                          }),
            2)
      << ::testing::PrintToString(texts);
}

// The log says what an engineer looks for afterwards: each unit's end as bleconf-cli batch says
// it, a module found seated and taken out (not each probe), the station's start and end.
TEST(StationRun, TheLogSaysEachUnitsEndAndEachModuleSeatedOrTakenOut) {
  TempFolder folder;
  const std::string log = folder.File("station.log");
  LogFile logFile(log);
  Module good(folder, "good");
  Module mute(folder, "mute", {"--answer-lines", "3"});  // two probes and the name
  {
    Station station(folder, {&good, &mute},
                    "name,mac\nU-01,C0:22:33:44:00:01\nU-02,C0:22:33:44:00:02\n"
                    "U-03,C0:22:33:44:00:03\n",
                    true, 300, &logFile);
    ASSERT_TRUE(station.Shows(1, TileState::kPass));
    ASSERT_TRUE(station.Shows(2, TileState::kInDoubt));
    ASSERT_TRUE(good.sim->Remove());
    ASSERT_TRUE(station.Shows(1, TileState::kEmpty));
    station.run().Finish();
  }
  SCOPED_TRACE(::testing::PrintToString(LogTexts(log)));
  EXPECT_TRUE(Logged(log, "the station starts: slots 1 at .*, 2 at .*; a probe finds the modules"));
  EXPECT_TRUE(Logged(log, R"(slot 1: a module is seated \(it answers the probe\))"));
  EXPECT_TRUE(Logged(log, R"(slot 2: a module is seated \(it answers the probe\))"));
  EXPECT_TRUE(
      Logged(log, R"(slot 1: slot1: row \d+ \(U-0\d\): done   \[done 1, failed \d, left \d\])"));
  EXPECT_TRUE(Logged(
      log, R"(slot 2: slot2: row \d+ \(U-0\d\): .*AT\+MAC.*   \[done \d, failed 1, left \d\])"));
  EXPECT_TRUE(Logged(log, R"(slot 1: the module is taken out \(the probe goes unanswered\))"));
  EXPECT_TRUE(Logged(log, "the station ends: 1 passed, 0 failed, 1 in doubt; .*exit code 1.*"));
  // Seated once, taken out once: the probes in between are not the log's.
  const std::vector<std::string> texts = LogTexts(log);
  EXPECT_EQ(
      std::count_if(texts.begin(), texts.end(),
                    [](const std::string& text) { return text.starts_with("slot 1: a module"); }),
      1)
      << ::testing::PrintToString(texts);
}

TEST(StationRun, TheLogSaysWhenThePoolIsAwayAndBack) {
  TempFolder folder;
  const std::string log = folder.File("station.log");
  LogFile logFile(log);
  Module module(folder, "module");
  PoolAwayAtWill pool(kThreeNames);
  Station station(folder, {&module}, kThreeNames, true, 5000, &logFile, &pool);
  ASSERT_TRUE(Eventually([&] { return station.run().View().source == SourceStanding::kAway; }));
  pool.away = false;
  ASSERT_TRUE(station.Shows(1, TileState::kPass));
  station.run().Finish();
  const int away = LoggedAt(log, "the pool cannot be reached: no unit starts; results wait for it");
  const int back = LoggedAt(log, "the pool is back");
  const int done = LoggedAt(log, R"(slot 1: slot1: row 2 \(U-01\): done .*)");
  SCOPED_TRACE(::testing::PrintToString(LogTexts(log)));
  EXPECT_GE(away, 0);
  EXPECT_GT(back, away);
  EXPECT_GT(done, back);
  const std::vector<std::string> texts = LogTexts(log);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "the pool is back"), 1);
}

TEST(StationRun, ALogThatCannotBeWrittenIsOnTheAlertAndTheUnitsGoOn) {
  TempFolder folder;
  LogFile logFile(folder.File("gone/station.log"));
  Module module(folder, "module");
  Station station(folder, {&module}, kThreeNames, true, 5000, &logFile);
  ASSERT_TRUE(station.Shows(1, TileState::kPass));
  const std::string alert = station.run().View().alert;
  EXPECT_NE(alert.find("the log " + folder.File("gone/station.log") + " cannot be written: "),
            std::string::npos)
      << alert;
  EXPECT_NE(alert.find("the station goes on without it"), std::string::npos) << alert;
}

}  // namespace
