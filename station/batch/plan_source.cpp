/*
 * Hands out a plan's rows one at a time to ports that run in parallel, with one mutex guarding the
 * queue they share. Next takes from the front, NotStarted puts an unopened port's row back there,
 * and Close reports failure if rows are still queued.
 */
#include "station/batch/plan_source.h"

PlanSource::PlanSource(std::vector<PlanRow> rows, int earlierDone)
    : left_(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())),
      earlierDone_(earlierDone) {}

std::optional<BatchUnit> PlanSource::Next(const ResolvedPort&) {
  std::lock_guard lock(mutex_);
  if (left_.empty()) return std::nullopt;
  // No ticket: RunSourceUnit then records the plan's row number instead of a pool claim.
  BatchUnit unit{std::move(left_.front()), std::nullopt};
  left_.pop_front();
  return unit;
}

bool PlanSource::MayHaveMore() {
  std::lock_guard lock(mutex_);
  return !left_.empty();
}

void PlanSource::NotStarted(const ResolvedPort&, BatchUnit unit) {
  std::lock_guard lock(mutex_);
  left_.push_front(std::move(unit.row));
}

// A failed row is done by a rerun with the same report; nothing to keep here.
void PlanSource::Finished(const BatchUnit&, const UnitResult&) {}

// Only copies the unit and leaves left_ alone, so it needs no lock.
std::optional<BatchUnit> PlanSource::Again(const ResolvedPort&, const BatchUnit& unit) {
  return unit;
}

std::string PlanSource::LeftText() {
  std::lock_guard lock(mutex_);
  return ", left " + std::to_string(left_.size());
}

std::optional<long> PlanSource::Left() {
  std::lock_guard lock(mutex_);
  return static_cast<long>(left_.size());
}

ExitCode PlanSource::Close() {
  std::lock_guard lock(mutex_);
  return left_.empty() ? ExitCode::kDone : ExitCode::kFailed;
}
