// The receive path at full speed: 1 MB written into a pseudo terminal without pauses goes
// through the port component's workers, the hand-over to the window's thread, the receive
// handler (log box and receive history) and the repaints of the shown window. A pseudo
// terminal has no baud pacing, so the figure is what the window side can take.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "bench/window/shown_form.h"
#include "tests/support/pty_module.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBurstBytes = 1 << 20;

std::string Burst() {
  std::string bytes;
  bytes.reserve(kBurstBytes);
  while (bytes.size() < kBurstBytes) bytes += kReplyLine;
  bytes.resize(kBurstBytes);
  return bytes;
}

void BM_ReceiveBurst(benchmark::State& state) {
  const std::string burst = Burst();
  std::size_t chunks = 0;
  for (auto _ : state) {
    PtyModule module;
    ShownForm shown(module.Folder());
    TForm1& form = shown.Form();
    form.Comm1.CommName = PtyModule::kPortName;
    form.Comm1.StartComm();

    // Counts what reaches the handler, and ends the loop after the last byte.
    QEventLoop loop;
    std::size_t received = 0;
    chunks = 0;
    Clock::time_point finished;
    const auto handler = form.Comm1.OnReceiveData;
    form.Comm1.OnReceiveData = [&](TCommPort& sender, const char* buffer, uint16_t length) {
      handler(sender, buffer, length);
      received += length;
      ++chunks;
      if (received >= kBurstBytes) {
        finished = Clock::now();
        loop.quit();
      }
    };
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);

    const auto start = Clock::now();
    std::thread sender([&] { module.Send(burst); });
    loop.exec();
    sender.join();
    form.Comm1.StopComm();
    if (received < kBurstBytes) {
      state.SkipWithError("the burst did not arrive whole within 2 minutes");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(finished - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBurstBytes));
  state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_ReceiveBurst)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
