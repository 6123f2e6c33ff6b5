#include "station/batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "station/batch/source_unit.h"

namespace {

constexpr auto kDevicePoll = std::chrono::milliseconds(100);
// A device node that has just appeared may not yet carry its final permissions.
constexpr auto kDeviceSettle = std::chrono::milliseconds(500);

// What the operator chose between two units of a port.
enum class NextStep { kNext, kRetry, kEnd };

// What the ports share: the source, the counts, the operator's keyboard.
class Batch {
 public:
  Batch(const BatchSetup& setup, UnitSource& source, EventPrinter& printer, ReportFile& report,
        std::FILE* progress, std::istream& input)
      : setup_(setup),
        source_(source),
        printer_(printer),
        report_(report),
        progress_(progress),
        input_(input) {}

  ExitCode Run() {
    std::vector<std::thread> workers;
    for (const ResolvedPort& port : setup_.ports) workers.emplace_back(&Batch::Work, this, port);
    for (std::thread& worker : workers) worker.join();
    // The other ports' lines since may have pushed the stop of a port out of sight.
    if (setup_.ports.size() > 1) {
      for (const std::string& stop : stopped_) Progress(stop);
    }
    const ExitCode owed = source_.Close();
    Worst(owed);
    return worst_;
  }

 private:
  void Work(const ResolvedPort& port) {
    PortLink link(port.devicePath);
    RunUnitsOn(port, link);
    link.Close();
  }

  // The port's units, one after the other. The link stays open from one unit to the next only
  // when the next starts at once: the quiet that ended a unit is then the quiet before the next
  // one's first line. A prompt or an adapter swap in between may bring another module (or
  // adapter): the port is closed meanwhile, and the next unit opens it and waits a whole quiet
  // window.
  void RunUnitsOn(const ResolvedPort& port, PortLink& link) {
    BatchUnit last;               // the port's last unit
    bool lastFailedSent = false;  // it failed with lines sent: it may be retried
    bool retried = false;         // it was a retry (the operator's or an automatic one)
    int failedInRow = 0;          // units failed since the last one done, retries not counted
    for (bool first = true;; first = false) {
      if (InterruptRequested()) return;
      const bool offer = lastFailedSent && source_.OffersRetry();
      if (!offer && !source_.MayHaveMore()) return;
      NextStep step = NextStep::kNext;
      if (!first) {
        const bool retryAtOnce = offer && setup_.retrySame && !retried;
        if (!retryAtOnce && setup_.between != Between::kNone) link.Close();
        step = WaitBetween(port, offer, retryAtOnce);
        if (step == NextStep::kEnd || InterruptRequested()) return;
      }
      std::optional<BatchUnit> unit;
      if (step == NextStep::kRetry) unit = source_.Again(port, last);
      if (!unit && !InterruptRequested()) {  // or the next values
        if (StopsHere(port, failedInRow)) return;
        unit = source_.Next(port);
      }
      if (!unit) return;
      const int quietBeforeMs = first && setup_.resumed
                                    ? std::max(PortLink::kReplyGapMs, setup_.pacing.replyTimeoutMs)
                                    : PortLink::kReplyGapMs;
      const std::optional<UnitResult> result = RunOne(port, link, *unit, quietBeforeMs);
      if (!result) return;
      retried = step == NextStep::kRetry;
      const bool done = result->code == ExitCode::kDone;
      if (done) {
        failedInRow = 0;
      } else if (!retried) {
        ++failedInRow;
      }
      lastFailedSent = !done && result->sent;
      last = std::move(*unit);
    }
  }

  // Whether the port takes no new unit because its units failed too often in a row; says so.
  bool StopsHere(const ResolvedPort& port, int failedInRow) {
    const int limit = setup_.stopAfterFailedInRow;
    if (limit <= 0 || failedInRow < limit) return false;
    const std::string stop = "bleconf-cli: " + port.label + ": stopped after " +
                             std::to_string(failedInRow) +
                             " failed units in a row; the module on it may be faulty";
    Progress(stop + (setup_.ports.size() > 1 ? " (the other ports go on)" : ""));
    std::lock_guard lock(mutex_);
    stopped_.push_back(stop);
    return true;
  }

  void Worst(ExitCode code) {
    std::lock_guard lock(mutex_);
    if (ToInt(code) > ToInt(worst_)) worst_ = code;
  }

  void Progress(const std::string& line) {
    std::lock_guard lock(progressMutex_);
    std::fprintf(progress_, "%s\n", line.c_str());
    std::fflush(progress_);
  }

  // `offerRetry`: the last unit failed with lines sent and may be run again on the same
  // module; `retryAtOnce`: without asking.
  NextStep WaitBetween(const ResolvedPort& port, bool offerRetry, bool retryAtOnce) {
    if (retryAtOnce) return NextStep::kRetry;
    switch (setup_.between) {
      case Between::kNone:
        return NextStep::kNext;
      case Between::kEnter: {
        std::lock_guard lock(inputMutex_);
        if (!offerRetry && !source_.MayHaveMore()) return NextStep::kEnd;
        Progress(port.label + (offerRetry ? ": put the next module on, then press Enter; or r "
                                            "and Enter to retry this module with the same "
                                            "values (Ctrl-D ends)"
                                          : ": put the next module on, then press Enter "
                                            "(Ctrl-D ends)"));
        std::string line;
        if (!std::getline(input_, line)) return NextStep::kEnd;
        const bool retry = offerRetry && (line == "r" || line == "R");
        return retry ? NextStep::kRetry : NextStep::kNext;
      }
      case Between::kDevice:
        Progress(port.label + ": waiting for the adapter to go and come back");
        while (DeviceExists(port.devicePath)) std::this_thread::sleep_for(kDevicePoll);
        while (!DeviceExists(port.devicePath)) std::this_thread::sleep_for(kDevicePoll);
        std::this_thread::sleep_for(kDeviceSettle);
        return NextStep::kNext;
    }
    return NextStep::kNext;
  }

  // None when the port cannot be opened: the unit goes back to the source.
  std::optional<UnitResult> RunOne(const ResolvedPort& port, PortLink& link, BatchUnit unit,
                                   int quietBeforeMs) {
    const std::string name = UnitName(unit);
    SourceUnitEnd end = RunSourceUnit(port, link, std::move(unit), quietBeforeMs, setup_.pacing,
                                      source_, printer_, report_);
    if (!end.result) {
      Progress("bleconf-cli: " + port.label + ": " + end.notOpened +
               "\n  (this port leaves the batch; " + name + " stays to do)");
      Worst(ExitCode::kOpenFailed);
      return std::nullopt;
    }
    const UnitResult& result = *end.result;
    const bool done = result.code == ExitCode::kDone;
    const bool recorded = !end.notRecorded;

    int doneCount = 0, failedCount = 0;
    {
      std::lock_guard lock(mutex_);
      (done ? done_ : failed_) += 1;
      doneCount = done_;
      failedCount = failed_;
    }
    Worst(result.code);
    if (!recorded) Worst(ExitCode::kFailed);
    Progress(UnitEndLine(port, name, end, doneCount, failedCount, source_));
    return std::move(end.result);
  }

  const BatchSetup& setup_;
  UnitSource& source_;
  EventPrinter& printer_;
  ReportFile& report_;
  std::FILE* progress_;
  std::istream& input_;

  std::mutex mutex_;  // guards the fields below
  int done_ = 0;
  int failed_ = 0;
  ExitCode worst_ = ExitCode::kDone;
  std::vector<std::string> stopped_;  // why each port that stopped for its failures stopped

  std::mutex inputMutex_;     // one prompt at a time
  std::mutex progressMutex_;  // whole progress lines
};

}  // namespace

ExitCode RunBatch(const BatchSetup& setup, UnitSource& source, EventPrinter& printer,
                  ReportFile& report, std::FILE* progress, std::istream& input) {
  return Batch(setup, source, printer, report, progress, input).Run();
}
