// Whether a line costs more as the log and the receive history grow: the same work timed
// with 1,000 and with 100,000 lines already in place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/window/shown_form.h"
#include "platform/qt/window_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

// The middle sample: steadier than the mean on a machine that other work shares.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// One AddLog on a log box holding range(0) lines, with the repaint it causes.
void BM_AddLog(benchmark::State& state) {
  ShownForm shown;
  shown.FillLog(static_cast<int>(state.range(0)));
  double callUs = 0;
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    shown.Form().AddLog(kReplyLine);
    const auto called = Clock::now();
    ProcessPendingMessages();
    const auto painted = Clock::now();
    callUs += Microseconds(called - start).count();
    samples.push_back(Microseconds(painted - start).count());
    state.SetIterationTime(samples.back() / 1e6);
  }
  state.counters["call_us"] = callUs / static_cast<double>(state.iterations());
  state.counters["median_us"] = Median(samples);
}
BENCHMARK(BM_AddLog)
    ->ArgName("lines")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One received chunk through the receive handler with range(0) chunks already in the receive
// history; the log box is emptied before each (untimed), so only the history grows.
void BM_ReceiveIntoHistory(benchmark::State& state) {
  ShownForm shown;
  shown.FillHistory(static_cast<int>(state.range(0)));
  const std::string chunk = kReplyLine;
  std::vector<double> samples;
  for (auto _ : state) {
    shown.Form().Memo1DblClick();
    ProcessPendingMessages();
    const auto start = Clock::now();
    shown.Form().Comm1ReceiveData(shown.Form().Comm1, chunk.data(),
                                  static_cast<uint16_t>(chunk.size()));
    samples.push_back(Microseconds(Clock::now() - start).count());
    state.SetIterationTime(samples.back() / 1e6);
  }
  state.counters["median_us"] = Median(samples);
  state.counters["worst_us"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK(BM_ReceiveIntoHistory)
    ->ArgName("chunks")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
