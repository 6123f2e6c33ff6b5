#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "station/batch/unit_source.h"
#include "station/pool/identity_pool.h"
#include "station/wire/event_output.h"

// Identities claimed from a pool as a batch's units: each port claims the lowest free identity
// when it is ready for a module, and every outcome becomes the identity's new state: done, free
// again when nothing was sent, in doubt when a line went out but the unit failed.
//
// A pool that cannot be reached is a pause: an outcome it could not take waits here and is
// given again with backoff (its claim's token makes the second delivery harmless), and no port
// claims a new identity until every waiting outcome is in. The progress output says so.
class PoolSource final : public UnitSource {
 public:
  // `resumeOnPort`: claims a restarted station sends again, by port label, before claiming
  // anything new. `reset`: every unit ends with the module's restart.
  PoolSource(std::unique_ptr<IdentityPool> pool, std::string station, bool reset,
             std::map<std::string, Claim> resumeOnPort, ProgressLines progress);

  bool MayHaveMore() override;
  std::optional<BatchUnit> Next(const ResolvedPort& port) override;
  void NotStarted(const ResolvedPort& port, BatchUnit unit) override;
  void Finished(const BatchUnit& unit, const UnitResult& result) override;
  std::optional<BatchUnit> Again(const ResolvedPort& port, const BatchUnit& unit) override;
  bool OffersRetry() const override { return true; }
  bool Reachable() const override { return !away_; }
  void Stop() override { stopping_ = true; }
  // The pool's free identities; none while it is away. Free identities seen after the pool was
  // found empty (identities added meanwhile) mean it may have more again.
  std::optional<long> Left() override;
  int EarlierDone() const override { return 0; }
  std::string LeftText() override { return {}; }
  ExitCode Close() override;

 private:
  struct Outcome {
    std::string token;
    IdentityState to;
    std::string cause;
    std::int64_t identity;
    std::optional<CauseKind> kind;  // of a failure; none for a unit that was done
  };

  Claimant ClaimantOn(const ResolvedPort& port) const;
  // The unit for a claim: its lines, or none when its values cannot be sent (then the claim is
  // put in doubt with the reason, and the caller goes on to the next).
  // `reachedBefore`: an earlier claim of the identity may have reached a module.
  std::optional<BatchUnit> UnitOf(const Claim& claim, bool reachedBefore);
  // Gives the pool an outcome, or keeps it for later when the pool is away.
  void Deliver(Outcome outcome);
  // The outcome of a try that sent nothing: free, or in doubt when an earlier try may have
  // reached a module.
  Outcome NothingSent(const PoolTicket& ticket, const std::string& why, CauseKind kind);
  // Hands every waiting outcome to the pool, in order; throws PoolUnavailable while it is away.
  // The caller holds mutex_.
  void DeliverWaiting();
  // Runs `call` on the pool until the pool takes it, waiting with backoff while it is away; none
  // when the operator stops the batch meanwhile or the pool refuses (the batch then owes exit 1).
  template <typename Call>
  auto WhenReachable(const std::string& doing, Call call) -> std::optional<decltype(call())>;
  void Say(const std::string& line);
  // The operator stopped the batch (Ctrl+C), or Stop() was called.
  bool Stopped() const;
  // Sleeps `wait`, or less once Stopped().
  void Pause(std::chrono::milliseconds wait) const;

  std::mutex mutex_;  // the pool connection and the fields below
  std::unique_ptr<IdentityPool> pool_;
  const std::string station_;
  const bool reset_;
  std::map<std::string, Claim> resumeOnPort_;
  std::deque<Outcome> waiting_;  // outcomes the pool has not taken yet
  bool empty_ = false;           // the pool had no free identity
  bool refused_ = false;         // the pool refused a call: the batch owes exit 1
  bool claimsRefused_ = false;   // the pool refused a claim: no port claims any more
  const ProgressLines progress_;
  std::atomic<bool> away_ = false;      // the last call found the pool away
  std::atomic<bool> stopping_ = false;  // Stop() was called
};
