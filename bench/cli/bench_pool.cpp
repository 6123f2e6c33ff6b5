// The identity pool's cost: the median claim + finish through the pool's interface on a SQLite
// file and on PostgreSQL over its Unix socket; bleconf-cli batch on one simulated adapter fed
// by a plan (--count) and by a pool, side by side; and a line of 8 bleconf-cli processes with 4
// simulated adapters each on one PostgreSQL pool, with the CPU time all its processes used.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cli/simulated_module.h"
#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

#if __has_include("tests/support/postgres_server.h")
#include "tests/support/postgres_server.h"
// Defined only when the PostgreSQL test helper is present, so the two PostgreSQL benchmarks drop
// out of a build without it and the SQLite ones remain.
#define BLECONF_BENCH_POSTGRES 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUnitsPerRun = 40;   // units of one batch on one adapter
constexpr int kLineProcesses = 8;  // the scale run: processes ...
constexpr int kLineAdapters = 4;   // ... with this many adapters each
// With 8 processes and 4 adapters each, 40 units per adapter make 8 x 4 x 40 = 1280 identities per
// round.
constexpr int kLineUnitsPerAdapter = 40;

double Seconds(Clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

// User and system time together. Whole seconds and microseconds are summed apart: 1.7 s user and
// 0.6 s system give 1 + 1300000 / 1e6 = 2.3.
double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

ChildProcess StartCli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  return ChildProcess(arguments, {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
}

// A program that cannot be started and one that exits with a nonzero code both come back as false,
// so callers need a single check.
bool RunCli(std::vector<std::string> arguments) {
  try {
    return StartCli(std::move(arguments)).Wait().code == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// A pool of `count` identities named and addressed from `first` on.
bool FillPool(const std::string& location, int count, int first) {
  char mac[32];
  // The low 24 bits of the first number become the last three bytes, so names and MACs count up
  // together: 1281 is 0x0501 and gives C0:22:33:00:05:01.
  std::snprintf(mac, sizeof mac, "C0:22:33:%02X:%02X:%02X", (first >> 16) & 0xff,
                (first >> 8) & 0xff, first & 0xff);
  // The pool has to exist before identities go in; when init fails, add is not run.
  return RunCli({"pool", "init", "--pool", location}) &&
         RunCli({"pool", "add", "--pool", location, "--count", std::to_string(count),
                 "--first-number", std::to_string(first), "--name-pattern", "BLE-#####",
                 "--mac-first", mac});
}

// The machine's CPU time since boot from /proc/stat, all cores together: busy and in all.
struct CpuTicks {
  double busy = 0;
  double total = 0;
};
// The counters run from boot, so one reading means little by itself; callers subtract two. If the
// file cannot be read, both sums stay 0.
CpuTicks MachineTicks() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  // Skips the label at the start of the first line, which holds the sums over all cores.
  stat >> cpu;
  CpuTicks ticks;
  double value = 0;
  // Stops after the eighth field (steal). The guest times that follow are already contained in the
  // user and nice times and would be counted twice.
  for (int field = 0; field < 8 && stat >> value; ++field) {
    ticks.total += value;
    if (field != 3 && field != 4) ticks.busy += value;  // idle and iowait are not busy
  }
  return ticks;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 4, 1, 3, 2 gives 2.5; an empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ClaimNext then Finish(done) through the interface, one pair per iteration.
void ClaimAndFinish(benchmark::State& state, const std::string& location) {
  std::unique_ptr<IdentityPool> pool;
  try {
    pool = OpenPool(location, true);
    pool->Init();
    std::vector<UnitValues> identities;
    // One identity per iteration, added before the loop, so a claim should find one each time and
    // the cost of adding stays out of the measured times.
    const auto wanted = static_cast<int>(state.max_iterations);
    for (int i = 0; i < wanted; ++i) {
      char name[16];
      char mac[20];
      std::snprintf(name, sizeof name, "BLE-%05d", i);
      // Only the low 16 bits of the index reach the MAC, so MACs stay distinct for up to 65536
      // iterations; index 999 gives C0:22:33:44:03:E7.
      std::snprintf(mac, sizeof mac, "C0:22:33:44:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
      UnitValues values;
      values.name = name;
      values.mac = mac;
      identities.push_back(values);
    }
    pool->Add(identities, "added by the benchmark");
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const Claimant claimant{"st-bench", "ttyUSB0", "BENCH01", static_cast<std::int64_t>(getpid())};
  std::vector<double> times;
  int claim = 0;
  for (auto _ : state) {
    // The token ties Finish to the claim made just before it, so each iteration needs a new one.
    const std::string token = "bench-" + std::to_string(++claim);
    const Clock::time_point start = Clock::now();
    try {
      const std::optional<Claim> got = pool->ClaimNext(claimant, token);
      if (!got) {
        state.SkipWithError("the pool ran out");
        return;
      }
      pool->Finish(token, IdentityState::kDone, "the unit was done", std::nullopt);
    } catch (const std::exception& failure) {
      state.SkipWithError(failure.what());
      return;
    }
    // The benchmark library is given seconds, while the list for the median is kept in
    // milliseconds.
    const double seconds = Seconds(Clock::now() - start);
    times.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  state.counters["median_ms"] = Median(times);
}

void BM_PoolClaimFinishSqlite(benchmark::State& state) {
  const TempFolder folder;
  ClaimAndFinish(state, folder.File("pool.db"));
}
BENCHMARK(BM_PoolClaimFinishSqlite)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

#ifdef BLECONF_BENCH_POSTGRES
void BM_PoolClaimFinishPostgres(benchmark::State& state) {
  // The server must outlive the whole measurement, and a failure to start it is reported as a
  // skipped benchmark instead of ending the program.
  try {
    PostgresServer server;
    ClaimAndFinish(state, server.NewDatabase());
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_PoolClaimFinishPostgres)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

// bleconf-cli batch on one adapter: 0 = identities from a plan (--count), 1 = from a SQLite
// pool holding the same identities. The two alternate round by round against one simulator.
void BM_OneAdapterBatch(benchmark::State& state) {
  const bool fromPool = state.range(0) == 1;
  std::unique_ptr<SimulatorProcess> sim;
  try {
    sim = StartSim();
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const TempFolder folder;
  const std::string report = folder.File("report.jsonl");
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    // Each round takes the next block of numbers, 1, 41, 81 and so on, so the simulator never sees
    // an identity from an earlier round.
    const int first = 1 + round * kUnitsPerRun;
    std::vector<std::string> arguments = {"batch", "--port", sim->SlavePath()};
    if (fromPool) {
      state.PauseTiming();
      // A new pool file each round holds exactly the units of one batch. It is filled before the
      // start time is taken below, so filling is not part of the result.
      const std::string pool = folder.File("pool-" + std::to_string(round) + ".db");
      const bool filled = FillPool(pool, kUnitsPerRun, first);
      state.ResumeTiming();
      if (!filled) {
        state.SkipWithError("cannot fill the pool");
        return;
      }
      arguments.insert(arguments.end(), {"--pool", pool, "--station", "st-bench"});
    } else {
      char mac[32];
      // The same format as in FillPool, so that plan and pool hand out equal identities: 41 gives
      // C0:22:33:00:00:29.
      std::snprintf(mac, sizeof mac, "C0:22:33:%02X:%02X:%02X", (first >> 16) & 0xff,
                    (first >> 8) & 0xff, first & 0xff);
      arguments.insert(arguments.end(),
                       {"--count", std::to_string(kUnitsPerRun), "--first-number",
                        std::to_string(first), "--name-pattern", "BLE-#####", "--mac-first", mac});
    }
    arguments.insert(arguments.end(), {"--report", report, "--pace", "reply", "--no-prompt", "-q"});
    ::unlink(report.c_str());
    ++round;
    const Clock::time_point start = Clock::now();
    if (!RunCli(arguments)) {
      state.SkipWithError("bleconf-cli failed");
      return;
    }
    const double run = Seconds(Clock::now() - start);
    seconds += run;
    state.SetIterationTime(run);
  }
  // Totals over all rounds: 5 rounds of 40 units in 100 s are 120 units per minute and 500 ms per
  // unit.
  state.counters["units_per_minute"] = 60.0 * kUnitsPerRun * round / seconds;
  state.counters["ms_per_unit"] = 1000.0 * seconds / (kUnitsPerRun * round);
  state.SetLabel(fromPool ? "pool (SQLite)" : "plan (--count)");
}
BENCHMARK(BM_OneAdapterBatch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef BLECONF_BENCH_POSTGRES
// 8 bleconf-cli processes x 4 simulated adapters on one PostgreSQL pool, until it is empty.
// station_cpu_percent: the stations' CPU time over the run's wall time (100 per core);
// machine_busy_percent: how busy the whole machine was meanwhile (100 = every core).
void BM_LineOnPostgres(benchmark::State& state) {
  constexpr int kUnits = kLineProcesses * kLineAdapters * kLineUnitsPerAdapter;
  try {
    PostgresServer server;
    // All 32 simulators are started once and serve every round; their start is not in the measured
    // time.
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    for (int i = 0; i < kLineProcesses * kLineAdapters; ++i) sims.push_back(StartSim());
    const TempFolder folder;
    double seconds = 0;
    double cpu = 0;
    double busy = 0;
    double total = 0;
    int round = 0;
    for (auto _ : state) {
      state.PauseTiming();
      const std::string pool = server.NewDatabase();
      // An empty database for each round, with numbers that continue: the first round uses 1 to
      // 1280, the second starts at 1281.
      const bool filled = FillPool(pool, kUnits, 1 + round * kUnits);
      state.ResumeTiming();
      if (!filled) {
        state.SkipWithError("cannot fill the pool");
        return;
      }
      ++round;
      // Read only after the pool is filled, so that work does not count as load of the run.
      const CpuTicks machineBefore = MachineTicks();
      const Clock::time_point start = Clock::now();
      std::vector<std::unique_ptr<ChildProcess>> stations;
      stations.reserve(kLineProcesses);
      // All stations are started before the first is waited for, which makes them compete for the
      // one pool.
      for (int p = 0; p < kLineProcesses; ++p) {
        const std::string station = "st-" + std::to_string(p + 1);
        std::vector<std::string> arguments = {"batch", "--pool", pool, "--station", station};
        for (int a = 0; a < kLineAdapters; ++a) {
          // Every station gets its own four simulators: station index 2 with adapter index 3 takes
          // number 11, and none is shared.
          arguments.insert(arguments.end(), {"--port", sims[p * kLineAdapters + a]->SlavePath()});
        }
        // One report per station and round, such as st-3-1.jsonl, since the processes write at the
        // same time.
        arguments.insert(arguments.end(),
                         {"--report", folder.File(station + "-" + std::to_string(round) + ".jsonl"),
                          "--pace", "reply", "--no-prompt", "-q"});
        arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
        stations.push_back(std::make_unique<ChildProcess>(
            arguments,
            ChildProcess::Streams{ChildStream::Null(), ChildStream::Null(), ChildStream::Null()}));
      }
      bool failed = false;
      double stationCpu = 0;
      // Waits for every station even after one has failed. The order does not matter, because the
      // run lasts until the slowest has ended.
      for (const auto& station : stations) {
        const ChildExit exit = station->Wait();
        failed = failed || exit.code != 0;
        stationCpu += CpuSeconds(exit.usage);
      }
      const double run = Seconds(Clock::now() - start);
      if (failed) {
        state.SkipWithError("a station failed");
        return;
      }
      const CpuTicks machineAfter = MachineTicks();
      // Sums differences per round, so the time between rounds is left out. These ticks cover the
      // simulators and the server as well as the stations.
      busy += machineAfter.busy - machineBefore.busy;
      total += machineAfter.total - machineBefore.total;
      seconds += run;
      cpu += stationCpu;
      state.SetIterationTime(run);
    }
    state.counters["units_per_minute"] = 60.0 * kUnits * round / seconds;
    // 6 s of CPU time in a 4 s run give 150, one and a half cores kept busy.
    state.counters["station_cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["machine_busy_percent"] = total > 0 ? 100.0 * busy / total : 0;
    // Lets a reader relate the two percentages: 400 for the stations on 8 cores is half the
    // machine.
    state.counters["cores"] = static_cast<double>(::sysconf(_SC_NPROCESSORS_ONLN));
  } catch (const std::runtime_error& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_LineOnPostgres)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
