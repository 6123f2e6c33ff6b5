// Double-clicking the status bar with 1 MB of receive history: the time until the message
// dialog has painted, and until the handler returns once the dialog is dismissed at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <chrono>

#include "bench/window/shown_form.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Accepts the first dialog that paints, from the event loop right after that paint.
class DismissWhenPainted : public QObject {
 public:
  DismissWhenPainted() { qApp->installEventFilter(this); }
  ~DismissWhenPainted() override { qApp->removeEventFilter(this); }
  Clock::time_point painted;

  bool eventFilter(QObject* receiver, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (event->type() == QEvent::Paint && widget && painted == Clock::time_point{}) {
      if (auto* dialog = qobject_cast<QDialog*>(widget->window())) {
        painted = Clock::now();
        QTimer::singleShot(0, dialog, &QDialog::accept);
      }
    }
    return false;
  }
};

void BM_ShowHistory(benchmark::State& state) {
  constexpr std::size_t kHistoryBytes = 1 << 20;
  ShownForm shown;
  const std::size_t entry = std::string(kReplyLine).size() + 1;
  shown.FillHistory(static_cast<int>(kHistoryBytes / entry));
  double shownMs = 0;
  for (auto _ : state) {
    DismissWhenPainted dismiss;
    const auto start = Clock::now();
    shown.Form().StatusBar1DblClick();
    const auto returned = Clock::now();
    if (dismiss.painted == Clock::time_point{}) {
      state.SkipWithError("the dialog never painted");
      break;
    }
    shownMs += Milliseconds(dismiss.painted - start).count();
    state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
  }
  state.counters["history_bytes"] = static_cast<double>(RxHistory.size());
  state.counters["painted_ms"] = shownMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowHistory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
