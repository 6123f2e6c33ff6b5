#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station/batch/unit_job.h"
#include "station/plan/plan.h"
#include "station/wire/port_catalog.h"

// An identity a pool lent to a unit: its id and the claim that holds it.
struct PoolTicket {
  std::int64_t identity = 0;
  std::string claim;
  // An earlier claim of this identity may have reached a module (the operator retries it, or a
  // restarted station sends it again): a try that sends nothing leaves it in doubt, not free.
  bool reachedBefore = false;
};

// One unit of a batch: a plan's row, or a pool's identity with the claim that holds it.
struct BatchUnit {
  PlanRow row;
  std::optional<PoolTicket> ticket;  // when the values come from a pool
};

// Where a batch's units come from and where their outcomes go: the rows of a plan, or the
// identities of a pool. Called from every port's thread at once.
class UnitSource {
 public:
  virtual ~UnitSource() = default;

  // The next unit for the port; none when nothing is left for it (or the batch stops).
  virtual std::optional<BatchUnit> Next(const ResolvedPort& port) = 0;
  // False once it is sure no unit is left, so that no port asks for another module (until Left
  // finds more, where the store can be given more).
  virtual bool MayHaveMore() = 0;
  // The port could not be opened: nothing of the unit was sent, and it is to do again.
  virtual void NotStarted(const ResolvedPort& port, BatchUnit unit) = 0;
  // The unit ran to its end, done or failed; its record is already in the report.
  virtual void Finished(const BatchUnit& unit, const UnitResult& result) = 0;
  // The same unit once more for the same module, after it failed with lines sent (the
  // operator's retry); none when the source cannot give it.
  virtual std::optional<BatchUnit> Again(const ResolvedPort& port, const BatchUnit& unit) = 0;
  // Whether the operator may be offered a retry with the same values.
  virtual bool OffersRetry() const = 0;
  // False while the source's store (the pool) cannot be reached: Next waits for it meanwhile.
  virtual bool Reachable() const { return true; }
  // From now on a call that waits for the store gives up (as at the operator's Ctrl+C).
  virtual void Stop() {}
  // How many units are left to give, as far as the source can tell now; none when it cannot.
  virtual std::optional<long> Left() { return std::nullopt; }
  // Units an earlier run did, counted as done in the progress line.
  virtual int EarlierDone() const = 0;
  // How the progress line ends: what is left, as ", left 12"; empty when not counted.
  virtual std::string LeftText() = 0;
  // Once every port has ended: what the source still owes (rows never done, results the pool
  // has not taken yet); kDone when nothing.
  virtual ExitCode Close() = 0;
};
