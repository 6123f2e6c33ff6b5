// The station window at work against bleconf-cli batch: N adapters (16 in scripts/bench.sh), each
// with a simulated module answering every line after 20 ms, configure the same plan (name, MAC,
// iBeacon identity and reset per unit, 32 units per adapter) round after round, once by
// bleconf-cli batch and once by the station's engine opened from a station file (no probe, as
// `bleconf-cli station init --no-probe` writes it) under a shown StationWindow on the offscreen
// platform, which really paints. The benchmark plays an instant operator: it presses Start on a
// slot as soon as the view lets it. Which of the two goes first alternates from round to round,
// so that the machine's drift falls on both.
//
// Figures (counters): units per minute of both and their ratio; how long an event of the engine
// (its `changed` callback) takes to be on the screen: until the window has read the view that
// holds it and then painted, median, p95 and max over every event of the station's rounds.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bench/cli/simulated_module.h"
#include "station/line/station_run.h"
#include "station/line/station_session.h"
#include "station_app/station_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// As bench_cli's batch: long enough that what a run pays once does not hide its rate.
constexpr int kUnitsPerSlot = 32;
// A round that has not ended by then is stuck: it is reported as an error, not waited for.
constexpr auto kPatience = std::chrono::minutes(5);

// The plan both runs configure: every unit gets a name, a MAC, an iBeacon identity and a reset.
std::string PlanCsv(int units) {
  std::string csv = "name,mac,uuid,major,minor,reset\n";
  char row[128];
  for (int i = 0; i < units; ++i) {
    std::snprintf(row, sizeof row,
                  "BLE-%05d,11:22:33:00:%02X:%02X,fda50693-a4e2-4fb1-afcf-c6eb07647825,1,%d,1\n",
                  i + 1, (i >> 8) & 0xFF, i & 0xFF, i);
    csv += row;
  }
  return csv;
}

// Runs bleconf-cli to its end, its output dropped; whether it exited with 0.
bool RunCli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  try {
    ChildProcess cli(arguments, {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
    return cli.Wait().code == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * values.size()));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// When each event of the engine is on the screen. An event counts as shown once the window has
// read a view taken after it (StationWindow reads the view in each refresh) and has then painted.
// A refresh that paints nothing (nothing it shows changed) leaves its events waiting for the
// next paint: the figure errs towards the slow side, never the fast one.
class FrameWatch {
 public:
  void Record(bool on) { recording_ = on; }

  // From the engine's threads, before the window is told: something shown changed now.
  void Changed() {
    if (!recording_) return;
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    unread_.push_back(now);
  }

  // What a refresh reads: when it started reading, and the changes it holds.
  struct Read {
    Clock::time_point at;
    std::vector<Clock::time_point> events;
  };

  // On the window's thread, as a refresh starts reading the view: every change recorded so far
  // is in what it reads (the engine records a change after making it).
  Read Reading() {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    return {now, std::exchange(unread_, {})};
  }

  // On the window's thread, once the refresh that made `read` has returned.
  void Refreshed(const Read& read) {
    ++refreshes_;
    if (unpainted_.empty()) {
      firstUnpaintedRead_ = read.at;
    } else {
      ++refreshesWithoutPaint_;
    }
    for (const Clock::time_point event : read.events) {
      waitForRefreshMs_.push_back(Milliseconds(read.at - event).count());
      unpainted_.push_back(event);
    }
  }

  // On the window's thread: the window painted, from `start` (the event that made it paint
  // arrived) to `end` (the painting and its flush are done).
  void Painted(Clock::time_point start, Clock::time_point end) {
    if (!recording_ && unpainted_.empty()) return;
    ++frames_;
    paintMs_.push_back(Milliseconds(end - start).count());
    if (unpainted_.empty()) return;
    refreshToPaintedMs_.push_back(Milliseconds(end - firstUnpaintedRead_).count());
    for (const Clock::time_point event : unpainted_) {
      latenciesMs_.push_back(Milliseconds(end - event).count());
    }
    unpainted_.clear();
  }

  const std::vector<double>& LatenciesMs() const { return latenciesMs_; }
  const std::vector<double>& PaintMs() const { return paintMs_; }
  // From each event to the refresh that read it.
  const std::vector<double>& WaitForRefreshMs() const { return waitForRefreshMs_; }
  // From a refresh's read to the paint that showed it.
  const std::vector<double>& RefreshToPaintedMs() const { return refreshToPaintedMs_; }
  long Frames() const { return frames_; }
  long Refreshes() const { return refreshes_; }
  long RefreshesWithoutPaint() const { return refreshesWithoutPaint_; }
  // Events recorded but never painted: the round ended first.
  long NeverPainted() const { return neverPainted_; }
  // At a round's end: what is still waiting counts as never painted.
  void EndRound() {
    std::lock_guard lock(mutex_);
    neverPainted_ += static_cast<long>(unread_.size() + unpainted_.size());
    unread_.clear();
    unpainted_.clear();
  }

 private:
  std::atomic<bool> recording_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> unread_;  // changes no refresh has read yet
  // The window's thread only:
  std::vector<Clock::time_point> unpainted_;  // read by a finished refresh, not painted yet
  std::vector<double> latenciesMs_;
  std::vector<double> paintMs_;
  std::vector<double> waitForRefreshMs_;
  std::vector<double> refreshToPaintedMs_;
  Clock::time_point firstUnpaintedRead_;
  long frames_ = 0;
  long refreshes_ = 0;
  long refreshesWithoutPaint_ = 0;
  long neverPainted_ = 0;
};

// The application object, telling the watch when the watched window has painted: at the end of
// the outermost event delivery during which it or one of its children got a paint event (the
// window's update request: its widgets painted into the backing store and flushed).
class WatchedApplication : public QApplication {
 public:
  using QApplication::QApplication;

  void Watch(QWidget* window, FrameWatch* watch) {
    window_ = window;
    watch_ = watch;
  }

  bool notify(QObject* receiver, QEvent* event) override {
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ == 0) deliveryStart_ = Clock::now();
    if (event->type() == QEvent::Paint && window_ != nullptr && receiver->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(receiver);
      if (widget == window_ || window_->isAncestorOf(widget)) painted_ = true;
    }
    const bool result = QApplication::notify(receiver, event);
    if (--depth_ == 0 && painted_) {
      painted_ = false;
      if (watch_ != nullptr) watch_->Painted(deliveryStart_, Clock::now());
    }
    return result;
  }

 private:
  QWidget* window_ = nullptr;
  FrameWatch* watch_ = nullptr;
  int depth_ = 0;
  bool painted_ = false;
  Clock::time_point deliveryStart_;
};

// What the window sees of the engine: the engine itself, its view reads timed for the watch.
class WatchedControls final : public StationControls {
 public:
  WatchedControls(StationRun& run, FrameWatch& watch) : run_(run), watch_(watch) {}

  // Where the end of each refresh is posted; the posts go when it goes.
  void PostTo(QObject* window) { window_ = window; }

  StationView View() const override {
    FrameWatch::Read read = watch_.Reading();
    if (window_ != nullptr) {
      // Runs on the window's thread once the refresh reading this view has returned.
      QMetaObject::invokeMethod(
          window_, [this, read = std::move(read)] { watch_.Refreshed(read); },
          Qt::QueuedConnection);
    }
    return run_.View();
  }
  void PressStart(int slot) override { run_.PressStart(slot); }
  void PressStartAll() override { run_.PressStartAll(); }
  void TogglePause(int slot) override { run_.TogglePause(slot); }
  void RetrySame(int slot) override { run_.RetrySame(slot); }
  void PutAside(int slot) override { run_.PutAside(slot); }

 private:
  StationRun& run_;
  FrameWatch& watch_;
  QObject* window_ = nullptr;
};

// The operator, as fast as can be: on every news it reads the view and presses Start on each
// slot that may start (a new module seated at once); a unit in doubt is put aside. It says when
// the station has nothing left to do: no identity left and no slot busy.
class InstantOperator {
 public:
  InstantOperator(StationControls& controls, std::function<void()> done)
      : controls_(controls), done_(std::move(done)), thread_([this] { Loop(); }) {}
  ~InstantOperator() { Stop(); }

  void Wake() {
    {
      std::lock_guard lock(mutex_);
      ++news_;
    }
    wake_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  int putAside() const { return putAside_; }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    long seen = -1;
    bool ended = false;
    while (!stop_) {
      // The wait's limit only guards against a news lost to a bug: every change wakes it.
      wake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_ || news_ != seen; });
      if (stop_) break;
      seen = news_;
      lock.unlock();
      const StationView view = controls_.View();
      bool mayStart = false;
      for (std::size_t i = 0; i < view.tiles.size() && i < view.presses.size(); ++i) {
        if (view.presses[i].mayStart) {
          mayStart = true;
          controls_.PressStart(view.tiles[i].slot);
        } else if (view.tiles[i].state == TileState::kInDoubt) {
          ++putAside_;
          controls_.PutAside(view.tiles[i].slot);
        }
      }
      if (!ended && !mayStart && view.source != SourceStanding::kAvailable && view.busy == 0) {
        ended = true;
        done_();
      }
      lock.lock();
    }
  }

  StationControls& controls_;
  const std::function<void()> done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  long news_ = 0;
  bool stop_ = false;
  std::atomic<int> putAside_{0};
  std::thread thread_;
};

struct StationRound {
  double seconds = -1;  // negative: the round failed (why says why)
  int passed = 0;
  int failed = 0;  // failed or in doubt
  std::string why;
};

// One round of the station: the station file written by bleconf-cli station init, opened, its
// engine run under a shown window until the plan's units have all ended, then finished. Timed
// from opening the file to the finished engine, as a batch is timed from its start to its exit.
StationRound RunStation(const std::string& folder, const std::vector<std::string>& ports,
                        FrameWatch& watch) {
  StationRound round;
  std::vector<std::string> init = {"station", "init",     "-o",         folder + "/station.json",
                                   "--plan",  "plan.csv", "--report",   "station-report.jsonl",
                                   "--pace",  "reply",    "--no-probe", "--no-sounds"};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    init.insert(init.end(), {"--slot", std::to_string(i + 1) + "=" + ports[i]});
  }
  if (!RunCli(init)) {
    round.why = "bleconf-cli station init failed";
    return round;
  }

  const Clock::time_point start = Clock::now();
  // What the station settles as it opens goes to its log only, as in the Win32 window.
  auto opened = OpenStation(folder + "/station.json", {});
  if (auto* problems = std::get_if<std::vector<std::string>>(&opened)) {
    round.why = "the station does not open: " + (problems->empty() ? "" : problems->front());
    return round;
  }
  StationSession& session = *std::get<std::unique_ptr<StationSession>>(opened);

  QEventLoop loop;
  std::atomic<StationWindow*> shown = nullptr;
  std::atomic<InstantOperator*> presser = nullptr;
  std::atomic<bool> ended = false;
  StationRun run(
      session.setup, *session.source, *session.report,
      [&] {
        watch.Changed();
        if (StationWindow* window = shown.load()) window->Notify();
        if (InstantOperator* instant = presser.load()) instant->Wake();
      },
      session.log.get());
  WatchedControls controls(run, watch);
  auto* application = static_cast<WatchedApplication*>(qApp);
  {
    StationWindow window(controls, HeadingOf(session.file, folder + "/station.json"));
    controls.PostTo(&window);
    application->Watch(&window, &watch);
    window.show();
    shown = &window;

    InstantOperator instant(run, [&] {
      ended = true;
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    presser = &instant;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));

    watch.Record(true);
    run.Start();
    run.PressStartAll();
    loop.exec();
    // The round's last events are painted before its end is counted.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    watch.Record(false);
    instant.Stop();
    presser = nullptr;
    run.Finish();
    round.seconds = Milliseconds(Clock::now() - start).count() / 1000.0;
    const StationView view = run.View();
    round.passed = view.passed;
    round.failed = view.failed + view.inDoubt;
    if (!ended) round.why = "the station did not end its units within 5 minutes";
    shown = nullptr;
    application->Watch(nullptr, nullptr);
  }
  watch.EndRound();
  if (!round.why.empty()) round.seconds = -1;
  return round;
}

// One round of bleconf-cli batch on the same plan; its run time, negative when it failed.
double RunBatch(const std::string& folder, const std::vector<std::string>& ports) {
  std::vector<std::string> arguments = {"batch"};
  for (const std::string& port : ports) arguments.insert(arguments.end(), {"--port", port});
  arguments.insert(arguments.end(),
                   {"--plan", folder + "/plan.csv", "--report", folder + "/batch-report.jsonl",
                    "--pace", "reply", "--no-prompt", "-q"});
  const Clock::time_point start = Clock::now();
  if (!RunCli(arguments)) return -1;
  return Milliseconds(Clock::now() - start).count() / 1000.0;
}

void BM_StationAgainstBatch(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  const int units = kUnitsPerSlot * slots;
  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  std::vector<std::string> ports;
  try {
    for (int i = 0; i < slots; ++i) {
      sims.push_back(StartSim());
      if (sims.back()->SlavePath().empty()) throw std::runtime_error("bleconf-sim gave no port");
      ports.push_back(sims.back()->SlavePath());
    }
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const TempFolder scratch;
  FrameWatch watch;
  double batchSeconds = 0, stationSeconds = 0;
  int rounds = 0, stationFailed = 0;
  for (auto _ : state) {
    const std::string folder = scratch.File("round-" + std::to_string(rounds));
    ::mkdir(folder.c_str(), 0700);
    WriteBytes(folder + "/plan.csv", PlanCsv(units));
    StationRound station;
    double batch = -1;
    // Every other round the station goes first.
    if (rounds % 2 == 0) {
      batch = RunBatch(folder, ports);
      if (batch >= 0) station = RunStation(folder, ports, watch);
    } else {
      station = RunStation(folder, ports, watch);
      if (station.seconds >= 0) batch = RunBatch(folder, ports);
    }
    if (batch < 0) {
      state.SkipWithError("bleconf-cli batch failed");
      return;
    }
    if (station.seconds < 0) {
      state.SkipWithError(station.why.c_str());
      return;
    }
    ++rounds;
    batchSeconds += batch;
    stationSeconds += station.seconds;
    stationFailed += station.failed;
    state.SetIterationTime(station.seconds);
  }
  const double batchRate = 60.0 * units * rounds / batchSeconds;
  const double stationRate = 60.0 * units * rounds / stationSeconds;
  const std::vector<double>& latencies = watch.LatenciesMs();
  state.counters["batch_units_per_minute"] = batchRate;
  state.counters["station_units_per_minute"] = stationRate;
  state.counters["station_per_batch"] = stationRate / batchRate;
  state.counters["station_units_failed"] = stationFailed;
  state.counters["events"] = static_cast<double>(latencies.size());
  state.counters["event_median_ms"] = Percentile(latencies, 0.5);
  state.counters["event_p95_ms"] = Percentile(latencies, 0.95);
  state.counters["event_max_ms"] = Percentile(latencies, 1.0);
  state.counters["frames"] = static_cast<double>(watch.Frames());
  state.counters["paint_median_ms"] = Percentile(watch.PaintMs(), 0.5);
  state.counters["wait_for_refresh_median_ms"] = Percentile(watch.WaitForRefreshMs(), 0.5);
  state.counters["wait_for_refresh_p95_ms"] = Percentile(watch.WaitForRefreshMs(), 0.95);
  state.counters["refresh_to_painted_median_ms"] = Percentile(watch.RefreshToPaintedMs(), 0.5);
  state.counters["refresh_to_painted_p95_ms"] = Percentile(watch.RefreshToPaintedMs(), 0.95);
  state.counters["refreshes"] = static_cast<double>(watch.Refreshes());
  state.counters["refreshes_without_paint"] = static_cast<double>(watch.RefreshesWithoutPaint());
  state.counters["events_never_painted"] = static_cast<double>(watch.NeverPainted());
  state.counters["load_average"] = LoadAverage();
  state.SetLabel(std::to_string(slots) + " slots, " + std::to_string(units) + " units a round");
}
BENCHMARK(BM_StationAgainstBatch)
    ->Arg(16)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  WatchedApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
