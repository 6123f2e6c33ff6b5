// The station's engine against simulated modules on pseudo terminals, seated and taken out as an
// operator does: what each module receives, what the tiles show, what the report holds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "station/batch/plan_source.h"
#include "station/line/station_run.h"
#include "station/plan/csv_plan.h"
#include "tests/cli/cli_harness.h"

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
          bool probe = true, int replyTimeoutMs = 500)
      : source_(Rows(plan), 0) {
    EXPECT_FALSE(report_.Open(folder.File("report.jsonl")));
    StationRunSetup setup;
    int number = 0;
    for (Module* module : modules) {
      ++number;
      setup.slots.push_back({number, {"slot" + std::to_string(number), module->sim->SlavePath()}});
    }
    setup.pacing.pace = Pace::kReply;
    setup.pacing.replyTimeoutMs = replyTimeoutMs;
    if (probe) setup.probe = ProbeRule{};
    setup.probeEvery = std::chrono::milliseconds(50);
    run_ = std::make_unique<StationRun>(std::move(setup), source_, report_, nullptr);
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

}  // namespace
