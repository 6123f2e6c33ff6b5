// bleconf-cli against simulated modules that answer every line after 20 ms: the time one unit
// takes with the window's pauses and with reply pacing, and how many units a batch configures
// per minute on 1, 2 and 4 adapters at once. Each figure is one run of the real program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cli/simulated_module.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A batch long enough that what a run pays once (the program's start, the first unit's quiet
// window on a port just opened) does not hide the rate at which it configures modules.
constexpr int kUnitsPerAdapter = 32;

// Runs bleconf-cli to its end; its run time, or a negative time when it failed.
double RunCli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  const Clock::time_point start = Clock::now();
  try {
    ChildProcess cli(arguments, {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
    const int code = cli.Wait().code;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == 0 ? seconds : -1;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

// One unit: name, iBeacon identity and reset, with the given pacing.
void BM_UnitTime(benchmark::State& state) {
  const std::string pace = state.range(0) == 0 ? "window" : "reply";
  std::unique_ptr<SimulatorProcess> sim;
  try {
    sim = StartSim();
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  for (auto _ : state) {
    const double seconds = RunCli({"set", "--port", sim->SlavePath(), "--name", "BLE-0001",
                                   "--ibeacon", "fda50693-a4e2-4fb1-afcf-c6eb07647825", "--major",
                                   "10001", "--minor", "19641", "--reset", "--pace", pace, "-q"});
    if (seconds < 0) {
      state.SkipWithError("bleconf-cli failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetLabel(pace);
}
BENCHMARK(BM_UnitTime)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitTime)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A batch of kUnitsPerAdapter units per adapter with reply pacing, the adapters in parallel.
void BM_BatchUnitsPerMinute(benchmark::State& state) {
  const int adapters = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  try {
    for (int i = 0; i < adapters; ++i) sims.push_back(StartSim());
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const TempFolder folder;
  const std::string report = folder.File("report.jsonl");
  const int units = kUnitsPerAdapter * adapters;
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    std::vector<std::string> arguments = {"batch"};
    for (const auto& sim : sims) arguments.insert(arguments.end(), {"--port", sim->SlavePath()});
    // A fresh range of names and MACs each round, so no row counts as done.
    arguments.insert(arguments.end(), {"--count",
                                       std::to_string(units),
                                       "--first-number",
                                       std::to_string(round * units + 1),
                                       "--name-pattern",
                                       "BLE-#####",
                                       "--mac-first",
                                       "11:22:33:00:00:00",
                                       "--mac-step",
                                       "1",
                                       "--ibeacon",
                                       "fda50693-a4e2-4fb1-afcf-c6eb07647825",
                                       "--major",
                                       "1",
                                       "--minor-first",
                                       std::to_string(round * units),
                                       "--reset",
                                       "--report",
                                       report,
                                       "--pace",
                                       "reply",
                                       "--no-prompt",
                                       "-q"});
    ::unlink(report.c_str());
    ++round;
    const double run = RunCli(arguments);
    if (run < 0) {
      state.SkipWithError("bleconf-cli failed");
      break;
    }
    seconds += run;
    state.SetIterationTime(run);
  }
  state.counters["units_per_minute"] = 60.0 * units * round / seconds;
}
BENCHMARK(BM_BatchUnitsPerMinute)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
