/*
 * Deals a plan's rows out one at a time from a queue guarded by a mutex; rows that could not be
 * started come back to it, and Close judges by what is left.
 */
#include "cli/plan_source.h"

PlanSource::PlanSource(std::vector<PlanRow> rows, int earlierDone)
    : left_(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())),
      earlierDone_(earlierDone) {}

std::optional<PlanRow> PlanSource::Next(const ResolvedPort&) {
  std::lock_guard lock(mutex_);
  if (left_.empty()) return std::nullopt;
  PlanRow row = std::move(left_.front());
  left_.pop_front();
  return row;
}

// True only for the moment of the call: NotStarted can refill an empty queue afterwards.
bool PlanSource::MayHaveMore() {
  std::lock_guard lock(mutex_);
  return !left_.empty();
}

void PlanSource::NotStarted(const ResolvedPort&, PlanRow row) {
  std::lock_guard lock(mutex_);
  // Put at the front, so this row is the next one handed out.
  left_.push_front(std::move(row));
}

// A failed row is done by a rerun with the same report; nothing to keep here.
void PlanSource::Finished(const PlanRow&, const UnitResult&) {}

std::optional<PlanRow> PlanSource::Again(const ResolvedPort&, const PlanRow& row) {
  return row;
}

std::string PlanSource::LeftText() {
  std::lock_guard lock(mutex_);
  return ", left " + std::to_string(left_.size());
}

// Looks only at rows still queued; a unit that was taken and then failed does not change this
// result.
ExitCode PlanSource::Close() {
  std::lock_guard lock(mutex_);
  return left_.empty() ? ExitCode::kDone : ExitCode::kFailed;
}
