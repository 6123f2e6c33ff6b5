// bleconf-station: the window operators run a line from, on a station file an engineer made
// (bleconf-cli station init). bleconf-station FILE opens it; with no file, an open dialog asks.
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/qt/display.h"
#include "station/line/station_run.h"
#include "station/line/station_session.h"
#include "station_app/station_window.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bleconf-station %s\n", BLECONF_VERSION);
    return 0;
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: bleconf-station [STATION-FILE]\n");
    return 2;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "bleconf-station: no display to show the window on (DISPLAY is not set); start "
                 "it from a desktop session, or under xvfb-run\n");
    return 2;
  }
  QApplication application(argc, argv);
  std::string path;
  if (argc == 2) {
    path = argv[1];
  } else {
    path = QFileDialog::getOpenFileName(nullptr, "Open a station file", QString(),
                                        "Station files (*.json);;All files (*)")
               .toStdString();
    if (path.empty()) return 0;
  }

  auto opened = OpenStation(path, {}, PrintedTo(stderr));
  if (const auto* problems = std::get_if<std::vector<std::string>>(&opened)) {
    std::fprintf(stderr, "bleconf-station: %s cannot run:\n%s\n", path.c_str(),
                 Joined(*problems).c_str());
    QMessageBox::critical(nullptr, "bleconf-station",
                          QString::fromStdString(path + " cannot run:\n\n" + Joined(*problems)));
    return 2;
  }
  StationSession& session = *std::get<std::unique_ptr<StationSession>>(opened);
  for (const std::string& missing : session.missing) {
    std::fprintf(stderr, "bleconf-station: %s\n", missing.c_str());
  }

  // The engine tells the window from its own threads; the window exists before the engine runs.
  std::atomic<StationWindow*> shown = nullptr;
  StationRun run(
      session.setup, *session.source, *session.report,
      [&shown] {
        if (StationWindow* window = shown.load()) window->Notify();
      },
      session.log.get());
  StationWindowOptions options;
  options.columns = session.file.columns;  // the tiles sit as the slots do on the fixture
  // The operator reads the tiles from a distance: the window takes the whole screen, also where
  // no window manager maximizes it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    options.size = screen->availableGeometry().size();
  }
  StationWindow window(run, HeadingOf(session.file, path), options);
  shown = &window;
  // Finishing waits for the units on the wire: off the window's thread, which keeps showing them.
  std::thread finisher;
  QObject::connect(&window, &StationWindow::finishRequested, [&run, &finisher] {
    if (!finisher.joinable()) finisher = std::thread([&run] { run.Finish(); });
  });
  run.Start();
  window.showMaximized();
  const int code = application.exec();
  if (finisher.joinable()) {
    finisher.join();
  } else {
    run.Finish();  // the units on the wire end before the station does
  }
  shown = nullptr;
  return code;
}
