#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "station/batch/unit_source.h"

// The rows of a plan as a batch's units, in plan order. A row whose port did not open goes back
// to the front for another port; rows still there when the batch ends are owed (exit 1).
class PlanSource final : public UnitSource {
 public:
  // `earlierDone`: the plan's rows an earlier run with the same report did.
  PlanSource(std::vector<PlanRow> rows, int earlierDone);

  std::optional<BatchUnit> Next(const ResolvedPort& port) override;
  bool MayHaveMore() override;
  void NotStarted(const ResolvedPort& port, BatchUnit unit) override;
  void Finished(const BatchUnit& unit, const UnitResult& result) override;
  std::optional<BatchUnit> Again(const ResolvedPort& port, const BatchUnit& unit) override;
  bool OffersRetry() const override { return false; }
  int EarlierDone() const override { return earlierDone_; }
  std::string LeftText() override;
  std::optional<long> Left() override;
  ExitCode Close() override;

 private:
  std::mutex mutex_;
  std::deque<PlanRow> left_;
  const int earlierDone_;
};
