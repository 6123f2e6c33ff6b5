#include "station/batch/pool_source.h"

#include <algorithm>
#include <thread>

#include "platform/console.h"
#include "platform/file_lock.h"
#include "station/batch/unit_cause.h"
#include "station/pool/pool_keys.h"

namespace {

constexpr auto kFirstWait = std::chrono::milliseconds(250);
constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// Cuts to tenths instead of rounding: 250 ms gives 2 tenths and "0.2 s", while 1000 ms gives 10
// tenths and "1 s".
std::string Seconds(std::chrono::milliseconds wait) {
  const long long tenths = wait.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

}  // namespace

PoolSource::PoolSource(std::unique_ptr<IdentityPool> pool, std::string station, bool reset,
                       std::map<std::string, Claim> resumeOnPort, ProgressLines progress)
    : pool_(std::move(pool)),
      station_(std::move(station)),
      reset_(reset),
      resumeOnPort_(std::move(resumeOnPort)),
      progress_(std::move(progress)) {}

bool PoolSource::Stopped() const {
  return stopping_ || InterruptRequested();
}

// Sleeps in 50 ms steps so that a stop is noticed between steps; the first wait of 250 ms is five
// of them.
void PoolSource::Pause(std::chrono::milliseconds wait) const {
  for (auto slept = std::chrono::milliseconds(0); slept < wait && !Stopped();
       slept += kInterruptPoll) {
    std::this_thread::sleep_for(kInterruptPoll);
  }
}

bool PoolSource::MayHaveMore() {
  std::lock_guard lock(mutex_);
  return !empty_ && !claimsRefused_;
}

std::optional<BatchUnit> PoolSource::Next(const ResolvedPort& port) {
  std::optional<Claim> resumed;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = resumeOnPort_.find(port.label); found != resumeOnPort_.end()) {
      resumed = found->second;
      resumeOnPort_.erase(found);
    }
  }
  // The lock is released by here, because WhenReachable takes mutex_ itself and a std::mutex
  // cannot be locked twice by one thread.
  if (resumed) {
    const std::string token = NewClaimToken();
    const std::optional<Claim> claim = WhenReachable("resuming a claim", [&] {
      return pool_->Reclaim(resumed->identity.id, ClaimantOn(port), token,
                            "sent again by the restarted station");
    });
    if (claim) {
      if (std::optional<BatchUnit> unit = UnitOf(*claim, true)) return unit;
    }
  }
  while (!Stopped()) {
    // Made outside the retried call, so each attempt at this claim carries the same token.
    const std::string token = NewClaimToken();
    // Two layers of optional: the outer is empty when the batch stopped or the pool refused, the
    // inner when the pool had no identity to give.
    const std::optional<std::optional<Claim>> claim = WhenReachable("claiming an identity", [&] {
      DeliverWaiting();  // no new identity before every outcome is in
      try {
        return pool_->ClaimNext(ClaimantOn(port), token);
      } catch (const PoolRefused&) {
        claimsRefused_ = true;  // asking again will not change it: no port claims any more
        throw;
      }
    });
    if (!claim) return std::nullopt;  // stopped, or refused: claimsRefused_ is set
    if (!*claim) {
      std::lock_guard lock(mutex_);
      empty_ = true;
      return std::nullopt;
    }
    if (std::optional<BatchUnit> unit = UnitOf(**claim, false)) return unit;
  }
  return std::nullopt;
}

void PoolSource::NotStarted(const ResolvedPort&, BatchUnit unit) {
  Deliver(
      NothingSent(*unit.ticket, "the port did not open: nothing was sent", CauseKind::kOpenFailed));
}

void PoolSource::Finished(const BatchUnit& unit, const UnitResult& result) {
  if (result.code == ExitCode::kDone) {
    Deliver({unit.ticket->claim, IdentityState::kDone, "the unit was done", unit.ticket->identity,
             std::nullopt});
  } else if (result.sent) {
    Deliver({unit.ticket->claim, IdentityState::kInDoubt,
             "the unit failed after a line was sent: " + result.failure, unit.ticket->identity,
             CauseKindOf(result.code)});
  } else {
    Deliver(NothingSent(*unit.ticket, "the unit failed before any line was sent: " + result.failure,
                        CauseKindOf(result.code)));
  }
}

std::optional<BatchUnit> PoolSource::Again(const ResolvedPort& port, const BatchUnit& unit) {
  const std::string token = NewClaimToken();
  const std::optional<Claim> claim = WhenReachable("claiming the identity again", [&] {
    DeliverWaiting();  // its failure must be in before it can be claimed again
    return pool_->Reclaim(unit.ticket->identity, ClaimantOn(port), token,
                          "the operator retries the same module");
  });
  if (!claim) return std::nullopt;
  return UnitOf(*claim, true);
}

std::optional<long> PoolSource::Left() {
  std::lock_guard lock(mutex_);
  try {
    const long free = pool_->Status().counts[IdentityState::kFree];
    // A pool found empty that has been given identities since has more again.
    if (free > 0) empty_ = false;
    return free;
  } catch (const PoolUnavailable&) {
    return std::nullopt;
  } catch (const PoolRefused&) {
    return std::nullopt;
  }
}

ExitCode PoolSource::Close() {
  std::size_t waiting = 0;
  {
    std::lock_guard lock(mutex_);
    waiting = waiting_.size();
  }
  // The lambda returns true only because WhenReachable needs a value to hand back. The call is
  // made before Stopped() is looked at, so a stopped batch still gets one try at delivery.
  if (waiting > 0 && !WhenReachable("giving the pool the last results", [&] {
        DeliverWaiting();
        return true;
      })) {
    std::lock_guard lock(mutex_);
    Say("bleconf-cli: " + std::to_string(waiting_.size()) +
        " results are in the report only; the next start of station " + station_ +
        " with the same report gives them to the pool");
    return ExitCode::kFailed;
  }
  std::lock_guard lock(mutex_);
  // refused_ stays set once the pool refused something, so the batch fails even if everything
  // later went in.
  return refused_ ? ExitCode::kFailed : ExitCode::kDone;
}

Claimant PoolSource::ClaimantOn(const ResolvedPort& port) const {
  return {station_, port.label, port.serialNumber,
          static_cast<std::int64_t>(FileLock::OwnProcessId())};
}

std::optional<BatchUnit> PoolSource::UnitOf(const Claim& claim, bool reachedBefore) {
  UnitValues values = claim.identity.values;
  values.reset = reset_;
  auto planned = LinesOfUnit(values);
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
    Say("bleconf-cli: identity " + std::to_string(claim.identity.id) + " (" +
        Described(claim.identity.values) + ") cannot be sent: " + refusal->message +
        "; it is put in doubt");
    Deliver({claim.token, IdentityState::kInDoubt, "its values cannot be sent: " + refusal->message,
             claim.identity.id, CauseKind::kValuesRefused});
    return std::nullopt;
  }
  BatchUnit unit;
  unit.row.values = std::move(values);
  unit.row.lines = std::move(std::get<std::vector<UnitLine>>(planned));
  unit.ticket = PoolTicket{claim.identity.id, claim.token, reachedBefore};
  return unit;
}

PoolSource::Outcome PoolSource::NothingSent(const PoolTicket& ticket, const std::string& why,
                                            CauseKind kind) {
  if (ticket.reachedBefore) {
    return {ticket.claim, IdentityState::kInDoubt,
            why + "; an earlier try may have reached a module", ticket.identity, kind};
  }
  return {ticket.claim, IdentityState::kFree, why, ticket.identity, kind};
}

void PoolSource::Deliver(Outcome outcome) {
  std::lock_guard lock(mutex_);
  // Queued before the attempt, so an outcome survives a pool that is away and goes in after the
  // older ones.
  waiting_.push_back(std::move(outcome));
  try {
    DeliverWaiting();
  } catch (const PoolUnavailable& away) {
    Say("bleconf-cli: the pool is unreachable (" + std::string(away.what()) +
        "): " + std::to_string(waiting_.size()) +
        " results wait in the report and here; no new identity is claimed until it is back");
  }
}

void PoolSource::DeliverWaiting() {
  while (!waiting_.empty()) {
    const Outcome& outcome = waiting_.front();
    try {
      pool_->Finish(outcome.token, outcome.to, outcome.cause, outcome.kind);
    } catch (const PoolRefused& refused) {
      Say("bleconf-cli: the pool refuses the result of identity " +
          std::to_string(outcome.identity) + " (" + std::string(StateName(outcome.to)) +
          "): " + refused.what());
      refused_ = true;
    }
    waiting_.pop_front();
  }
}

// The call runs with mutex_ held, so it may use DeliverWaiting but not Deliver. The lock is let go
// before the pause, which lets other ports queue outcomes meanwhile.
template <typename Call>
auto PoolSource::WhenReachable(const std::string& doing, Call call)
    -> std::optional<decltype(call())> {
  auto wait = kFirstWait;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      try {
        auto result = call();
        away_ = false;
        return result;
      } catch (const PoolUnavailable& away) {
        away_ = true;
        Say("bleconf-cli: the pool is unreachable while " + doing + " (" + away.what() +
            "); no new identity is claimed; trying again in " + Seconds(wait) +
            (waiting_.empty() ? "" : " (" + std::to_string(waiting_.size()) + " results waiting)"));
      } catch (const PoolRefused& refused) {
        Say("bleconf-cli: the pool refuses " + doing + ": " + refused.what());
        refused_ = true;  // the batch ends with exit 1; the other ports go on
        return std::nullopt;
      }
    }
    if (Stopped()) return std::nullopt;
    Pause(wait);
    if (Stopped()) return std::nullopt;
    // The waits run 250 ms, 500 ms, 1 s, 2 s, 4 s, then 5 s each time.
    wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestWait);
  }
}

void PoolSource::Say(const std::string& line) {
  if (progress_) progress_(line);
}
