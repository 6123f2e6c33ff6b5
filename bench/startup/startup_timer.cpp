// Start-up time and peak memory of Qt programs under one X server, measured from outside in
// the same way for every program: from the spawn to the window being mapped with every pixel
// painted; then the window is asked to close and the peak resident set size is taken from
// wait4 (the figure "/usr/bin/time -v" reports as "Maximum resident set size"), with the CPU
// time the program used from start to exit, which a busy machine disturbs less, and the time
// from the close request to the end of the process. The programs
// run alternately, round after round, so drift of the machine spreads over all of them; a
// first round warms the caches and is not counted.
//
//   bench_startup [--rounds N] LABEL=PROGRAM [--with ARGUMENT]...
//
// --with gives the program before it an argument (repeated, several), so that a program that
// needs one (the station window, its station file) is started itself and not by a script.
//
// Prints one row per program: label, median/min/max start-up ms, median CPU ms, median peak
// RSS KiB, median close-to-exit ms, and how many runs never showed a painted window.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/startup/x_window_watch.h"
#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: bench_startup [--rounds N] LABEL=PROGRAM [--with ARGUMENT]...\n";
using Milliseconds = std::chrono::duration<double, std::milli>;

struct Program {
  std::string label;
  std::vector<std::string> command;  // the program and its arguments
  std::vector<double> startupMs;
  std::vector<double> cpuMs;
  std::vector<double> peakRssKib;
  std::vector<double> exitMs;
  int failures = 0;
};

struct Run {
  bool shown = false;
  double startupMs = 0;
  double exitMs = 0;
  rusage usage{};
};

double CpuMs(const rusage& usage) {
  const auto micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return static_cast<double>(micros) / 1000.0;
}

Run Measure(XWindowWatch& watch, const std::vector<std::string>& command) {
  constexpr auto kPatience = std::chrono::seconds(20);
  watch.Discard();
  Run run;
  const auto start = Clock::now();
  ChildProcess program(command, {ChildStream::Inherit(), ChildStream::Null(), ChildStream::Null()});
  const Window window = watch.WaitForMap(program.Pid(), kPatience);
  const auto painted = window ? watch.WaitForPainted(window, kPatience) : std::nullopt;
  if (painted) {
    run.shown = true;
    run.startupMs = Milliseconds(*painted - start).count();
    watch.RequestClose(window);
  } else {
    program.Signal(SIGTERM);
  }
  // It ends by itself, or is killed after 10 s; its resource use either way.
  const auto closing = Clock::now();
  std::optional<ChildExit> ended = program.WaitFor(std::chrono::seconds(10));
  if (!ended) {
    std::fprintf(stderr, "pid %d did not close; killed\n", static_cast<int>(program.Pid()));
    ended = program.Kill();
  }
  run.usage = ended->usage;
  run.exitMs = Milliseconds(Clock::now() - closing).count();
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto equals = argument.find('=');
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--with" && i + 1 < argc && !programs.empty()) {
      programs.back().command.emplace_back(argv[++i]);
    } else if (equals != std::string::npos && equals > 0) {
      programs.push_back(
          {argument.substr(0, equals), {argument.substr(equals + 1)}, {}, {}, {}, {}, 0});
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // The programs draw on the X server named by DISPLAY, whatever the caller's Qt platform.
  unsetenv("QT_QPA_PLATFORM");

  try {
    XWindowWatch watch;
    for (int round = 0; round <= rounds; ++round) {
      for (Program& program : programs) {
        const Run run = Measure(watch, program.command);
        if (round == 0) continue;  // warm-up
        if (!run.shown) {
          ++program.failures;
          continue;
        }
        program.startupMs.push_back(run.startupMs);
        program.cpuMs.push_back(CpuMs(run.usage));
        program.peakRssKib.push_back(static_cast<double>(run.usage.ru_maxrss));
        program.exitMs.push_back(run.exitMs);
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_startup: %s\n", failure.what());
    return 1;
  }

  std::printf(
      "# %d rounds after one warm-up round; start-up = spawn to window mapped and painted\n",
      rounds);
  std::printf("# %-10s %10s %10s %10s %10s %14s %8s %8s\n", "program", "median_ms", "min_ms",
              "max_ms", "cpu_ms", "peak_rss_kib", "exit_ms", "failed");
  for (const Program& program : programs) {
    const auto [low, high] =
        program.startupMs.empty()
            ? std::pair{0.0, 0.0}
            : std::pair{*std::min_element(program.startupMs.begin(), program.startupMs.end()),
                        *std::max_element(program.startupMs.begin(), program.startupMs.end())};
    std::printf("  %-10s %10.1f %10.1f %10.1f %10.1f %14.0f %8.1f %8d\n", program.label.c_str(),
                Median(program.startupMs), low, high, Median(program.cpuMs),
                Median(program.peakRssKib), Median(program.exitMs), program.failures);
  }
  return 0;
}
