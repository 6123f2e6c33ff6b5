/*
 * Measures a TCommPort connected to a pseudo-terminal: the CPU time an idle open port costs, the
 * delay until a reply reaches OnReceiveData, and the time StopComm takes. A TaskQueue plays the
 * window's thread, so what the port posts to it runs when the benchmark runs the queue. The port
 * is declared after the queue and the module and is therefore destroyed before them.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/comm_port.h"
#include "serial/task_queue.h"
#include "tests/support/pty_module.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

Milliseconds ProcessCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // RUSAGE_SELF covers all threads of the process, so work on the port's own threads counts as
  // well. The LL factor keeps the sum in 64 bits.
  const auto micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return std::chrono::microseconds(micros);
}

double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  // Rounds down to an existing sample without interpolating: with 60 samples, 0.5 picks index 29
  // and 0.95 picks index 56. There must be at least one sample, since size() - 1 wraps around on
  // an empty list.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

// CPU the process spends while a port is open and the module says nothing.
void BM_IdleOpenPortCpu(benchmark::State& state) {
  constexpr auto kIdle = std::chrono::seconds(10);
  PtyModule module;
  TaskQueue window;
  TCommPort port(window.Poster(), module.Folder());
  port.CommName = PtyModule::kPortName;
  port.StartComm();
  Milliseconds used{};
  for (auto _ : state) {
    const auto before = ProcessCpuTime();
    std::this_thread::sleep_for(kIdle);
    used = ProcessCpuTime() - before;
  }
  // 20 ms of CPU over the 10 s sleep is reported as 2 ms per second.
  state.counters["cpu_ms_per_s"] = used.count() / static_cast<double>(kIdle.count());
}
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(1)->Unit(benchmark::kSecond);

// From the module's last byte to OnReceiveData on the window's thread: the 50 ms that end a
// chunk plus the hand-over.
void BM_ReplyLatency(benchmark::State& state) {
  PtyModule module;
  TaskQueue window;
  TCommPort port(window.Poster(), module.Folder());
  port.CommName = PtyModule::kPortName;
  Clock::time_point received;
  port.OnReceiveData = [&](TCommPort&, const char*, uint16_t) { received = Clock::now(); };
  port.StartComm();
  std::vector<double> samples;
  for (auto _ : state) {
    // The zero time point means "nothing received yet" and is what RunUntil tests, so it must be
    // set before the module sends.
    received = {};
    module.Send("OK+RESET\r\n");
    const auto sent = Clock::now();
    window.RunUntil([&] { return received != Clock::time_point{}; });
    const Milliseconds latency = received - sent;
    state.SetIterationTime(latency.count() / 1000.0);
    samples.push_back(latency.count());
  }
  state.counters["median_ms"] = Percentile(samples, 0.5);
  state.counters["p95_ms"] = Percentile(samples, 0.95);
}
BENCHMARK(BM_ReplyLatency)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// StopComm on an idle port (0) and on one whose transmitter waits on a full line (1).
void BM_StopComm(benchmark::State& state) {
  const bool backedUp = state.range(0) != 0;
  PtyModule module;
  TaskQueue window;
  TCommPort port(window.Poster(), module.Folder());
  port.CommName = PtyModule::kPortName;
  const std::string line(1000, 'L');
  for (auto _ : state) {
    port.StartComm();
    if (backedUp) {
      // Nothing reads the module's side here, so these 200000 bytes fill the line; the pause below
      // gives the transmitter time to get stuck on it.
      for (int i = 0; i < 200; ++i)
        port.WriteCommData(line.data(), static_cast<uint16_t>(line.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto start = Clock::now();
    port.StopComm();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Runs what the port left in the queue and empties the line, so the next round does not start
    // with this round's leftovers.
    window.RunPending();
    module.Drain(std::chrono::milliseconds(0));
  }
}
BENCHMARK(BM_StopComm)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
