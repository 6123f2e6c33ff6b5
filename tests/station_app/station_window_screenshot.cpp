// Shows the station window with one tile in each state and the muted tile of an adapter that is no
// slot (a scripted view, no engine) on the real display (Xvfb in a test run) and saves a picture
// of it, so a person can check from the picture that every tile reads well and nothing is cut.
// docs/station-window.png is this picture: xvfb-run -a -s "-screen 0 1920x1080x24"
// build/tests/station_app/station_window_screenshot docs/station-window.png
#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>

#include "station_app/station_window.h"
#include "tests/station_app/fake_station_controls.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: station_window_screenshot OUT.png\n");
    return 2;
  }
  QApplication application(argc, argv);
  StationView view =
      ViewOf({TileState::kEmpty, TileState::kWorking, TileState::kPass, TileState::kFail,
              TileState::kInDoubt, TileState::kPaused, TileState::kLost});
  UnitValues values;
  values.name = "BLE-0042";
  values.mac = "C0FFEE001122";
  values.minor = "17";
  view.tiles[1].step = 3;
  view.tiles[1].steps = 6;
  view.tiles[1].values = values;
  view.tiles[2].values = values;
  view.tiles[3].cause = "unexpected reply";
  view.tiles[4].cause = "no reply";
  view.presses[1] = {false, false};
  view.presses[4] = {false, false};
  view.identitiesLeft = 880;
  view.passed = 117;
  view.failed = 2;
  view.inDoubt = 1;
  view.firstPassYield = 0.975;
  view.unitsPerHour = 41.6;
  view.failuresByCause = {{"no reply", 2}, {"unexpected reply", 1}};
  view.source = SourceStanding::kAway;
  view.busy = 1;
  view.otherAdapters = {{"ttyUSB7", "1-1.4:1.0"}};
  FakeStationControls controls;
  controls.Script(view);

  StationWindowOptions options;
  options.columns = 4;
  options.play = [](TonePlayer::Sound) {};
  StationWindow window(controls, {"line7.station", "pool line7.db, station st-03", false, false},
                       options);
  window.resize(1600, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QTest::qWait(300);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
  std::printf("station window picture saved to %s\n", argv[1]);
  return 0;
}
