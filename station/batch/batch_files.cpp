#include "station/batch/batch_files.h"

#include <set>
#include <utility>

#include "platform/file_system.h"
#include "station/batch/plan_source.h"

namespace {

// Who holds a report another run has locked, as the refusal names them.
std::string Holder(const FileLock::Holder& holder) {
  std::string who = "another run";
  // With pid 0 the text stays "another run"; otherwise it reads like "another run (process 412,
  // bleconf-cli)".
  if (holder.pid != 0) {
    who += " (process " + std::to_string(holder.pid);
    if (!holder.program.empty()) who += ", " + holder.program;
    who += ")";
  }
  return who;
}

}  // namespace

std::variant<std::unique_ptr<FileLock>, std::string> LockReport(const std::string& path) {
  auto lock = std::make_unique<FileLock>();
  switch (lock->Lock(path)) {
    case FileLock::Result::kLocked:
      return lock;
    case FileLock::Result::kFailed:
      return "cannot write " + path + ": " + lock->Cause();
    case FileLock::Result::kHeld:
      break;
  }
  // Reached only for kHeld, the one case where HeldBy has a holder to name.
  return path + " is in use by " + Holder(lock->HeldBy()) +
         "; one report belongs to one run at a time: nothing was sent";
}

std::variant<std::unique_ptr<UnitSource>, std::string> PlanRowsLeft(std::vector<PlanRow> rows,
                                                                    const std::string& reportPath,
                                                                    const ProgressLines& progress) {
  auto done = ReadDoneUnits(reportPath);
  if (std::string* why = std::get_if<std::string>(&done)) return std::move(*why);
  const std::set<std::string>& doneKeys = std::get<std::set<std::string>>(done);
  std::vector<PlanRow> left;
  int skipped = 0;
  for (PlanRow& row : rows) {
    if (doneKeys.count(UnitKey(row.values)) != 0) {
      ++skipped;
    } else {
      left.push_back(std::move(row));
    }
  }
  if (progress) {
    progress("bleconf-cli: " + std::to_string(left.size()) + " units to do, " +
             std::to_string(skipped) + " already done by an earlier run");
  }
  return std::make_unique<PlanSource>(std::move(left), skipped);
}

bool ReportHoldsUnits(const std::string& path) {
  std::FILE* report = OpenFile(path, "rb");
  // A report that can't be opened, as before a first run, counts as holding nothing.
  if (report == nullptr) return false;
  // One byte of any kind is enough; the content isn't parsed.
  const bool holds = std::fgetc(report) != EOF;
  std::fclose(report);
  return holds;
}

std::variant<std::unique_ptr<ReportFile>, std::string> OpenReport(const std::string& path) {
  auto report = std::make_unique<ReportFile>();
  if (const std::optional<std::string> reason = report->Open(path)) {
    return "cannot write " + path + ": " + *reason;
  }
  return report;
}
