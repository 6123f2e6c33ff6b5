// A station of four slots run from a station file against a SQLite pool, with simulated modules
// that an "operator" thread takes out and replaces as each one shows its pass: every identity the
// pool has as done reached exactly one module, no module got two, and a module left seated gets
// nothing more.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/line/station_session.h"
#include "station/pool/pool_factory.h"
#include "tests/cli/cli_harness.h"

namespace {

constexpr int kSlots = 4;
constexpr int kIdentities = 12;

struct Module {
  Module(const TempFolder& folder, int slot)
      : record(folder.File("module" + std::to_string(slot) + ".jsonl")),
        sim(BLECONF_SIM_PATH,
            {"--record", record, "--control", folder.File("module" + std::to_string(slot) + ".ctl"),
             "--reply-delay-ms", "5"}) {}

  // The names each seated module received: module number -> names.
  std::map<int, std::vector<std::string>> Names() const {
    std::map<int, std::vector<std::string>> names;
    for (const Json& entry : JsonLines(ReadFile(record))) {
      const std::string line = entry.value("line", "");
      if (line.rfind("AT+NAME", 0) == 0) names[entry.value("module", 1)].push_back(line.substr(7));
    }
    return names;
  }

  std::string record;
  SimulatorProcess sim;
};

std::vector<UnitValues> Named(const std::vector<std::string>& names) {
  std::vector<UnitValues> values(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) values[i].name = names[i];
  return values;
}

// The folder's SQLite pool line.db, holding these names.
std::string PoolOf(const TempFolder& folder, const std::vector<std::string>& names) {
  const std::string pool = folder.File("line.db");
  std::unique_ptr<IdentityPool> identities = OpenPool(pool, true);
  identities->Init();
  identities->Add(Named(names), "added by the test");
  return pool;
}

// Station st-01 on the folder's line.db, with these slots, opened as the window opens it and
// probing every 50 ms; none (and the test fails) when it does not open.
std::unique_ptr<StationSession> OpenLine(const TempFolder& folder,
                                         const std::vector<StationSlot>& slots) {
  StationFile file;
  file.source = {StationPool{"line.db", "st-01"}, "st-01.jsonl"};
  file.pacing.pace = "reply";
  // Generous: the modules answer within milliseconds, and a machine busy with other tests must
  // not turn a slow answer into a unit in doubt.
  file.pacing.replyTimeoutMs = 5000;
  file.slots = slots;
  const std::string stationPath = folder.File("st-01.json");
  EXPECT_EQ(WriteStationFile(stationPath, file), std::nullopt);
  auto opened = OpenStation(stationPath, {}, PrintedTo(stderr));
  auto* session = std::get_if<std::unique_ptr<StationSession>>(&opened);
  if (session == nullptr) {
    ADD_FAILURE() << "the station did not open";
    return nullptr;
  }
  (*session)->setup.probeEvery = std::chrono::milliseconds(50);
  return std::move(*session);
}

TEST(StationLine, EveryIdentityDoneReachedOneModuleAndNoModuleGotTwo) {
  TempFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < kIdentities; ++i) names.push_back("L-" + std::to_string(100 + i));
  const std::string pool = PoolOf(folder, names);
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<StationSlot> slots;
  for (int slot = 1; slot <= kSlots; ++slot) {
    modules.push_back(std::make_unique<Module>(folder, slot));
    slots.push_back({slot, modules.back()->sim.SlavePath()});
  }
  const std::unique_ptr<StationSession> session = OpenLine(folder, slots);
  ASSERT_TRUE(session);
  StationRun run(session->setup, *session->source, *session->report, nullptr);
  run.Start();

  // The operator: a module that shows its pass is taken out and a new one seated, until the pool
  // is empty; the last ones stay seated.
  int swaps = 0;
  const auto tileOf = [&run](int slot) { return run.View().tiles.at(slot - 1); };
  while (swaps < kIdentities - kSlots) {
    bool swapped = false;
    ASSERT_TRUE(Eventually([&] {
      for (int slot = 1; slot <= kSlots && !swapped; ++slot) {
        if (tileOf(slot).state != TileState::kPass) continue;
        Module& module = *modules[slot - 1];
        module.sim.Remove();
        if (!Eventually([&] { return tileOf(slot).state == TileState::kEmpty; })) return false;
        module.sim.Seat();
        swapped = true;
      }
      return swapped;
    })) << "no slot showed a pass";
    ++swaps;
  }
  ASSERT_TRUE(Eventually([&] {
    const StationView view = run.View();
    return view.identitiesLeft == 0 && view.busy == 0 && view.passed == kIdentities;
  }));
  std::map<int, std::map<int, std::vector<std::string>>> before;
  for (int slot = 1; slot <= kSlots; ++slot) before[slot] = modules[slot - 1]->Names();
  // Left seated for many probe periods: nothing more reaches any module.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int slot = 1; slot <= kSlots; ++slot) EXPECT_EQ(modules[slot - 1]->Names(), before[slot]);
  EXPECT_EQ(run.Finish(), ExitCode::kDone);

  std::set<std::string> received;
  for (const auto& [slot, byModule] : before) {
    for (const auto& [module, names] : byModule) {
      EXPECT_EQ(names.size(), 1u) << "slot " << slot << ", module " << module;
      for (const std::string& name : names) {
        EXPECT_TRUE(received.insert(name).second) << name << " reached two modules";
      }
    }
  }
  std::set<std::string> done;
  for (const IdentityRecord& record : OpenPool(pool, false)->Export()) {
    EXPECT_EQ(record.state, IdentityState::kDone) << *record.identity.values.name;
    if (record.state == IdentityState::kDone) done.insert(*record.identity.values.name);
  }
  EXPECT_EQ(done, received);
  EXPECT_EQ(done.size(), static_cast<std::size_t>(kIdentities));
}

// The pool runs dry with a module seated and waiting; an engineer adds identities while the
// station runs: the station sees them and the waiting module gets one, without a restart.
TEST(StationLine, AnEmptyPoolGivenMoreIdentitiesStartsTheModuleWaiting) {
  TempFolder folder;
  const std::string pool = PoolOf(folder, {"L-100"});
  Module first(folder, 1), second(folder, 2);
  const std::unique_ptr<StationSession> session =
      OpenLine(folder, {{1, first.sim.SlavePath()}, {2, second.sim.SlavePath()}});
  ASSERT_TRUE(session);
  StationRun run(session->setup, *session->source, *session->report, nullptr);
  run.Start();

  ASSERT_TRUE(Eventually([&] {
    const StationView view = run.View();
    return view.passed == 1 && view.source == SourceStanding::kEmpty && view.busy == 0;
  }));
  OpenPool(pool, false)->Add(Named({"L-101"}), "added while the station runs");
  ASSERT_TRUE(Eventually([&] { return run.View().passed == 2; }));
  EXPECT_EQ(run.View().identitiesLeft, 0);
  EXPECT_EQ(run.Finish(), ExitCode::kDone);
  std::set<std::string> received;
  for (const Module* module : {&first, &second}) {
    for (const auto& [number, names] : module->Names()) received.insert(names.begin(), names.end());
  }
  EXPECT_EQ(received, (std::set<std::string>{"L-100", "L-101"}));
}

}  // namespace
