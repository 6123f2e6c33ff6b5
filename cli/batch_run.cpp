#include "cli/batch_run.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/codepage.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDevicePoll = std::chrono::milliseconds(100);
// A device node that has just appeared may not yet carry its final permissions.
constexpr auto kDeviceSettle = std::chrono::milliseconds(500);

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[40];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
  return full;
}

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
    for (const ResolvedPort& port : setup_.ports) workers.emplace_back(&Batch::Work, this, port);
    for (std::thread& worker : workers) worker.join();
    if (worst_ == ExitCode::kDone && !left_.empty()) return ExitCode::kFailed;
    return worst_;
  }

 private:
  void Work(const ResolvedPort& port) {
    for (bool first = true;; first = false) {
      if (!RowsLeft() || InterruptRequested()) return;
      if (!first && !WaitBetween(port)) return;
      if (InterruptRequested()) return;  // the operator stopped the batch meanwhile
      std::optional<PlanRow> row = Take();
      if (!row) return;
      if (!RunOne(port, *row)) return;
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
    left_.push_front(std::move(row));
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

  // False when the port leaves the batch (the operator ended the input).
  bool WaitBetween(const ResolvedPort& port) {
    switch (setup_.between) {
      case Between::kNone:
        return true;
      case Between::kEnter: {
        std::lock_guard lock(inputMutex_);
        if (!RowsLeft()) return false;
        Progress(port.label + ": put the next module on, then press Enter (Ctrl-D ends)");
        std::string line;
        return static_cast<bool>(std::getline(input_, line));
      }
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
  bool RunOne(const ResolvedPort& port, PlanRow row) {
    const std::string time = UtcNow();
    const Clock::time_point start = Clock::now();
    PortLink link(port.devicePath);
    if (const std::optional<std::string> failure = link.Open()) {
      Progress("bleconf-cli: " + port.label + ": " + Cp936ToUtf8(*failure) +
               "\n  (this port leaves the batch; " + RowName(row) + " stays to do)");
      printer_.Json({{"event", "open failed"},
                     {"port", port.label},
                     {"message", Cp936ToUtf8(*failure)},
                     {"exit_code", ToInt(ExitCode::kOpenFailed)}});
      GiveBack(std::move(row));
      Worst(ExitCode::kOpenFailed);
      return false;
    }
    const UnitOutcome outcome =
        RunUnit(link, row.lines, setup_.pacing, start,
                [this, &port](const UnitEvent& event) { printer_.Event(port.label, event); });
    link.Close();

    nlohmann::json events = nlohmann::json::array();
    for (const UnitEvent& event : outcome.events) events.push_back(EventJson(event));
    const bool done = outcome.code == ExitCode::kDone;
    nlohmann::json unit = {
        {"time", time},
        {"port", port.label},
        {"device", port.devicePath},
        {"adapter_serial",
         port.serialNumber.empty() ? nlohmann::json(nullptr) : nlohmann::json(port.serialNumber)},
        {"row", row.row},
        {"values", ValuesJson(row.values)},
        {"events", events},
        {"result", done ? "done" : "failed"},
        {"exit_code", ToInt(outcome.code)},
    };
    if (!done) unit["failure"] = outcome.failure;
    const bool recorded = report_.Append(unit);
    nlohmann::json summary = unit;
    summary.erase("events");
    summary["event"] = "unit";
    printer_.Json(summary);

    int doneCount = 0, failedCount = 0, leftCount = 0;
    {
      std::lock_guard lock(mutex_);
      (done ? done_ : failed_) += 1;
      doneCount = done_;
      failedCount = failed_;
      leftCount = static_cast<int>(left_.size());
    }
    Worst(outcome.code);
    if (!recorded) Worst(ExitCode::kFailed);
    Progress(port.label + ": " + RowName(row) + ": " + (done ? "done" : outcome.failure) +
             (recorded ? "" : " (NOT RECORDED: the report cannot be written)") + "   [done " +
             std::to_string(doneCount + setup_.skipped) + ", failed " +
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
