// What StationRun's view says the operator may press on each slot: the station's rules, read
// under the engine's lock, for the views to enable their buttons by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/batch/plan_source.h"
#include "station/line/station_run.h"
#include "tests/support/temp_folder.h"

namespace {

struct Engine {
  explicit Engine(bool probe) : source({PlanRow{1, {}, {}}, PlanRow{2, {}, {}}}, 0) {
    EXPECT_FALSE(report.Open(folder.File("report.jsonl")));
    StationRunSetup setup;
    for (int slot : {1, 2}) {
      setup.slots.push_back({slot, {"slot" + std::to_string(slot), folder.File("no-device"), ""}});
    }
    if (probe) setup.probe = ProbeRule{};
    run = std::make_unique<StationRun>(std::move(setup), source, report, nullptr);
  }

  TempFolder folder;
  PlanSource source;
  ReportFile report;
  std::unique_ptr<StationRun> run;
};

TEST(StationViewPresses, FollowTheStationsRulesSlotBySlot) {
  Engine engine(false);
  StationView view = engine.run->View();
  ASSERT_EQ(view.presses.size(), view.tiles.size());
  EXPECT_EQ(view.presses, (std::vector<TilePresses>{{true, true}, {true, true}}));

  // A paused slot cannot start but can end its pause; the other slot is as it was.
  engine.run->TogglePause(1);
  view = engine.run->View();
  EXPECT_EQ(view.tiles[0].state, TileState::kPaused);
  EXPECT_EQ(view.presses, (std::vector<TilePresses>{{false, true}, {true, true}}));

  // A started slot is busy: neither start nor pause until its unit has ended.
  engine.run->PressStart(2);
  view = engine.run->View();
  EXPECT_EQ(view.presses[1], (TilePresses{false, false}));
}

TEST(StationViewPresses, WithAProbeNoSlotIsStartedByHand) {
  Engine engine(true);
  const StationView view = engine.run->View();
  EXPECT_EQ(view.presses, (std::vector<TilePresses>{{false, true}, {false, true}}));
}

}  // namespace
