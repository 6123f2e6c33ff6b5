/*
 * Configures many modules over several ports at once, with one thread per port. Each thread takes
 * the next row from a shared queue, runs it as one unit, appends the unit's record to the report
 * and prints a progress line, then waits for the next module to be put on. A port that cannot be
 * opened puts its row back and leaves, so another port can still do it. The queue, the counts and
 * the worst exit code sit behind one mutex, while the keyboard and the progress output have their
 * own. The result is read once the threads have been joined.
 */
#include "cli/batch_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace {

// How often a port looks whether its adapter's device node is there.
constexpr auto kDevicePoll = std::chrono::milliseconds(100);
// A device node that has just appeared may not yet carry its final permissions.
constexpr auto kDeviceSettle = std::chrono::milliseconds(500);

std::string RowName(const PlanRow& row) {
  std::string name = "row " + std::to_string(row.row);
  if (row.values.name) name += " (" + *row.values.name + ")";
  return name;
}

// What the ports share: the rows left, the counts, the operator's keyboard.
class Batch {
 public:
  Batch(const BatchSetup& setup, EventPrinter& printer, ReportFile& report, std::FILE* progress,
        std::istream& input)
      : setup_(setup),
        printer_(printer),
        report_(report),
        progress_(progress),
        input_(input),
        left_(setup.rows.begin(), setup.rows.end()) {}

  ExitCode Run() {
    std::vector<std::thread> workers;
    // std::thread keeps its own copy of the port, so the reference Work receives stays valid for
    // the whole life of the thread.
    for (const ResolvedPort& port : setup_.ports) workers.emplace_back(&Batch::Work, this, port);
    for (std::thread& worker : workers) worker.join();
    // Rows can be left with no unit failed, for instance when the operator ends the input at a
    // prompt; that must not count as done. The fields are read without the lock because the
    // workers have ended.
    if (worst_ == ExitCode::kDone && !left_.empty()) return ExitCode::kFailed;
    return worst_;
  }

 private:
  void Work(const ResolvedPort& port) {
    for (bool first = true;; first = false) {
      if (!RowsLeft() || InterruptRequested()) return;
      // The row is taken after the wait, not before, so a port waiting for its module holds no row
      // back from the others. Take can therefore still find the queue empty.
      if (!first && !WaitBetween(port)) return;
      if (InterruptRequested()) return;  // the operator stopped the batch meanwhile
      std::optional<PlanRow> row = Take();
      if (!row) return;
      // The longer silence applies to a port's first unit of a resumed run; later units get the
      // plain reply gap.
      const int quietBeforeMs = first && setup_.resumed
                                    ? std::max(PortLink::kReplyGapMs, setup_.pacing.replyTimeoutMs)
                                    : PortLink::kReplyGapMs;
      if (!RunOne(port, *row, quietBeforeMs)) return;
    }
  }

  bool RowsLeft() {
    std::lock_guard lock(mutex_);
    return !left_.empty();
  }

  std::optional<PlanRow> Take() {
    std::lock_guard lock(mutex_);
    if (left_.empty()) return std::nullopt;
    PlanRow row = std::move(left_.front());
    left_.pop_front();
    return row;
  }

  void GiveBack(PlanRow row) {
    std::lock_guard lock(mutex_);
    // Back at the front, so it is the next row taken and the plan's order is kept as far as
    // possible.
    left_.push_front(std::move(row));
  }

  void Worst(ExitCode code) {
    std::lock_guard lock(mutex_);
    // Codes rank by their number: after a 3, a 1 changes nothing and a 5 replaces it.
    if (ToInt(code) > ToInt(worst_)) worst_ = code;
  }

  void Progress(const std::string& line) {
    std::lock_guard lock(progressMutex_);
    std::fprintf(progress_, "%s\n", line.c_str());
    std::fflush(progress_);
  }

  // False when the port leaves the batch (the operator ended the input).
  bool WaitBetween(const ResolvedPort& port) {
    switch (setup_.between) {
      case Between::kNone:
        return true;
      case Between::kEnter: {
        // Held through the prompt and the read, so one Enter answers one port. Rows may run out
        // while a port waits for this lock, hence the second look at the queue. Locks nest in this
        // order: inputMutex_ first, then mutex_ or progressMutex_.
        std::lock_guard lock(inputMutex_);
        if (!RowsLeft()) return false;
        Progress(port.label + ": put the next module on, then press Enter (Ctrl-D ends)");
        std::string line;
        return static_cast<bool>(std::getline(input_, line));
      }
      // Both changes are awaited: looking just for presence would succeed at once with the
      // finished module still in place.
      case Between::kDevice:
        Progress(port.label + ": waiting for the adapter to go and come back");
        while (DeviceExists(port.devicePath)) std::this_thread::sleep_for(kDevicePoll);
        while (!DeviceExists(port.devicePath)) std::this_thread::sleep_for(kDevicePoll);
        std::this_thread::sleep_for(kDeviceSettle);
        return true;
    }
    return true;
  }

  // False when the port cannot be opened: the row goes back for another port.
  bool RunOne(const ResolvedPort& port, PlanRow row, int quietBeforeMs) {
    const UnitResult result =
        RunUnitJob({port, row.row, row.values, row.lines, quietBeforeMs}, setup_.pacing, printer_);
    // No line has been sent, so the row is neither counted as failed nor recorded in the report.
    if (!result.opened) {
      Progress("bleconf-cli: " + port.label + ": " + result.failure +
               "\n  (this port leaves the batch; " + RowName(row) + " stays to do)");
      GiveBack(std::move(row));
      Worst(result.code);
      return false;
    }
    const bool done = result.code == ExitCode::kDone;
    // Failed units are recorded too. When the record cannot be written the port carries on, but
    // the batch can no longer end in kDone.
    const std::optional<std::string> notRecorded = report_.Append(result.record);
    const bool recorded = !notRecorded;

    // Copied under the lock, so the figures belong to one moment and printing does not hold up the
    // other ports.
    int doneCount = 0, failedCount = 0, leftCount = 0;
    {
      std::lock_guard lock(mutex_);
      (done ? done_ : failed_) += 1;
      doneCount = done_;
      failedCount = failed_;
      leftCount = static_cast<int>(left_.size());
    }
    Worst(result.code);
    if (!recorded) Worst(ExitCode::kFailed);
    // Rows skipped at the start count as done here: 3 skipped and 2 done in this run show as done
    // 5.
    Progress(
        port.label + ": " + RowName(row) + ": " + (done ? "done" : result.failure) +
        (recorded ? "" : " (NOT RECORDED: the report cannot be written: " + *notRecorded + ")") +
        "   [done " + std::to_string(doneCount + setup_.skipped) + ", failed " +
        std::to_string(failedCount) + ", left " + std::to_string(leftCount) + "]");
    return true;
  }

  const BatchSetup& setup_;
  EventPrinter& printer_;
  ReportFile& report_;
  std::FILE* progress_;
  std::istream& input_;

  std::mutex mutex_;  // guards the fields below
  std::deque<PlanRow> left_;
  int done_ = 0;
  int failed_ = 0;
  ExitCode worst_ = ExitCode::kDone;

  std::mutex inputMutex_;     // one prompt at a time
  std::mutex progressMutex_;  // whole progress lines
};

}  // namespace

ExitCode RunBatch(const BatchSetup& setup, EventPrinter& printer, ReportFile& report,
                  std::FILE* progress, std::istream& input) {
  return Batch(setup, printer, report, progress, input).Run();
}
