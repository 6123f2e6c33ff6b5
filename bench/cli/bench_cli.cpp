// bleconf-cli against simulated modules that answer every line after 20 ms: the time one unit
// takes with the window's pauses and with reply pacing, and how many units a batch configures
// per minute on 1, 2 and 4 adapters at once. Each figure is one run of the real program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReplyDelayMs = "20";
constexpr int kUnitsPerAdapter = 8;

pid_t Spawn(std::vector<std::string> arguments, int out) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A simulated module answering after 20 ms.
class Sim {
 public:
  Sim() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = Spawn({BLECONF_SIM_PATH, "--reply-delay-ms", kReplyDelayMs}, out[1]);
    ::close(out[1]);
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') slave_ += c;
    ::close(out[0]);
  }
  ~Sim() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Slave() const { return slave_; }

 private:
  pid_t pid_ = -1;
  std::string slave_;
};

// Runs bleconf-cli to its end; its run time, or a negative time when it failed.
double RunCli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn(arguments, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// One unit: name, iBeacon identity and reset, with the given pacing.
void BM_UnitTime(benchmark::State& state) {
  const std::string pace = state.range(0) == 0 ? "window" : "reply";
  Sim sim;
  for (auto _ : state) {
    const double seconds = RunCli({"set", "--port", sim.Slave(), "--name", "BLE-0001", "--ibeacon",
                                   "fda50693-a4e2-4fb1-afcf-c6eb07647825", "--major", "10001",
                                   "--minor", "19641", "--reset", "--pace", pace, "-q"});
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

// A batch of 8 units per adapter with reply pacing, the adapters in parallel.
void BM_BatchUnitsPerMinute(benchmark::State& state) {
  const int adapters = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Sim>> sims;
  for (int i = 0; i < adapters; ++i) sims.push_back(std::make_unique<Sim>());
  char folder[] = "/tmp/bleconf-bench-cli-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string report = std::string(folder) + "/report.jsonl";
  const int units = kUnitsPerAdapter * adapters;
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    std::vector<std::string> arguments = {"batch"};
    for (const auto& sim : sims) arguments.insert(arguments.end(), {"--port", sim->Slave()});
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
  ::unlink(report.c_str());
  ::rmdir(folder);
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
