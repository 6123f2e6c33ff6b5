#include "station/batch/pool_batch.h"

#include <map>

#include "station/batch/pool_source.h"
#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "station/report/report_file.h"

namespace {

bool HasPort(const std::vector<ResolvedPort>& ports, const std::string& label) {
  for (const ResolvedPort& port : ports) {
    if (port.label == label) return true;
  }
  return false;
}

// What becomes of one claim an earlier run of the station left; the line that says so.
std::string Settle(IdentityPool& pool, const Claim& claim,
                   const std::map<std::string, ClaimOutcome>& reported, bool resume,
                   const std::vector<ResolvedPort>& ports,
                   std::map<std::string, Claim>& resumeOnPort) {
  if (const auto found = reported.find(claim.token); found != reported.end()) {
    const ClaimOutcome& outcome = found->second;
    const IdentityState to = outcome.done   ? IdentityState::kDone
                             : outcome.sent ? IdentityState::kInDoubt
                                            : IdentityState::kFree;
    // The report keeps whether the unit was done and whether a line went out, not why it failed.
    pool.Finish(claim.token, to, "the station's report holds the unit's outcome",
                outcome.done ? std::nullopt : std::optional(CauseKind::kFailed));
    return std::string(StateName(to)) + ", as the report shows";
  }
  if (resume && HasPort(ports, claim.claimant.port) &&
      resumeOnPort.count(claim.claimant.port) == 0) {
    resumeOnPort[claim.claimant.port] = claim;
    return "sent again on " + claim.claimant.port + " first (--resume)";
  }
  pool.Finish(claim.token, IdentityState::kInDoubt,
              "the station started again: a line may have reached the module",
              CauseKind::kStationRestarted);
  return "now in doubt (bleconf-cli pool resolve --release or --retire decides it)";
}

}  // namespace

std::variant<std::unique_ptr<UnitSource>, Failure> OpenPoolSource(
    const PoolBatchArguments& arguments, const std::vector<ResolvedPort>& ports,
    const std::string& reportPath, const ProgressLines& progress) {
  std::map<std::string, Claim> resumeOnPort;
  try {
    std::unique_ptr<IdentityPool> pool = OpenPool(arguments.location, false);
    pool->CheckSchema();
    pool->HoldStation(arguments.station);  // before its leftovers: they may be another run's
    const std::vector<Claim> leftover = pool->ClaimsOf(arguments.station);
    if (!leftover.empty()) {
      const auto reported = ReadClaimOutcomes(reportPath);
      if (const std::string* why = std::get_if<std::string>(&reported)) {
        return Failure{ExitCode::kBadArguments, "--report", *why};
      }
      const auto say = [&progress](const std::string& line) {
        if (progress) progress(line);
      };
      say("bleconf-cli: station " + arguments.station + " holds " +
          std::to_string(leftover.size()) + " identities from an earlier run:");
      for (const Claim& claim : leftover) {
        const std::string fate =
            Settle(*pool, claim, std::get<std::map<std::string, ClaimOutcome>>(reported),
                   arguments.resume, ports, resumeOnPort);
        say("  identity " + std::to_string(claim.identity.id) + " (" +
            Described(claim.identity.values) + ") on " + claim.claimant.port + " since " +
            claim.claimedAt + ": " + fate);
      }
    }
    return std::make_unique<PoolSource>(std::move(pool), arguments.station, arguments.reset,
                                        std::move(resumeOnPort), progress);
  } catch (const PoolUnavailable& away) {
    return Failure{ExitCode::kPoolUnreachable, "--pool",
                   std::string("the pool cannot be reached: ") + away.what()};
  } catch (const PoolRefused& refused) {
    return Failure{ExitCode::kPoolRefused, "--pool", refused.what()};
  }
}
