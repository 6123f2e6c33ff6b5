#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "station/identity/unit_values.h"
#include "station/pool/cause_kind.h"

// The identity pool: the names, MACs and iBeacon triples a line hands out, each to one module
// only, shared by every station and process that configures modules from it. Two back ends
// behind one interface: a SQLite file (one station, or several processes on one PC) and a
// PostgreSQL database (a line of stations).

// Where an identity stands. Every change is one transaction and one row of the event table.
//   free      may be claimed
//   claimed   held by one station, port, adapter and process while its unit runs
//   done      every line acknowledged (reply pacing) or handed to the port (window pacing)
//   in_doubt  a line may have reached a module but the unit did not finish: never handed out
//             again by itself; the operator retries it or resolves it
//   retired   never to be used
enum class IdentityState { kFree, kClaimed, kDone, kInDoubt, kRetired };

std::string_view StateName(IdentityState state);
std::optional<IdentityState> StateFromName(std::string_view name);

// The pool cannot be reached just now (server away, file busy beyond the busy timeout): the
// same call may succeed later. The message ends in the back end's own reason.
class PoolUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pool refuses the request, and asking again will not change that: not a pool, made by a
// newer bleconf-cli, a duplicate identity, an identity not in the state the change needs.
class PoolRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One identity: only the values the pool holds for it (reset is never part of one).
struct PoolIdentity {
  std::int64_t id = 0;
  UnitValues values;
};

// Who holds a claim.
struct Claimant {
  std::string station;
  std::string port;           // the port as bleconf-cli names it (ttyUSB0, COM5, a path)
  std::string adapterSerial;  // the adapter's USB serial number; empty when unknown
  std::int64_t process = 0;   // the station program's process id
};

// An identity held by a claimant. The token is the caller's, unique per claim: it names the
// claim in every later change, so that a change repeated after a lost connection is applied
// once.
struct Claim {
  PoolIdentity identity;
  std::string token;
  Claimant claimant;
  std::string claimedAt;  // UTC, as "2026-12-15T14:03:07.125Z"
};

// One identity as the audit shows it: its state and its last claim.
struct IdentityRecord {
  PoolIdentity identity;
  IdentityState state = IdentityState::kFree;
  std::optional<Claimant> claimant;  // none when never claimed
  std::string claimedAt;             // of the last claim; empty when never claimed
  std::string finishedAt;            // when the last claim ended; empty while it holds
};

// One change of state.
struct PoolEvent {
  std::int64_t id = 0;
  std::int64_t identity = 0;
  std::string at;
  std::optional<IdentityState> from;  // none: the identity was added
  IdentityState to = IdentityState::kFree;
  std::string cause;
  // The code of the failure's kind (CauseCode) on the end of a unit that did not pass; empty on
  // every other event.
  std::string kind;
  std::optional<Claimant> claimant;  // of the claim the change concerns
};

struct StationStatus {
  std::string station;
  int claimed = 0;
  int done = 0;
  int inDoubt = 0;
  std::string firstDone;  // the first and last time a unit of the station was done
  std::string lastDone;
};

struct PoolStatus {
  std::map<IdentityState, int> counts;  // every state, zero included
  std::vector<StationStatus> stations;  // by name
};

enum class InitOutcome { kCreated, kMigrated, kUpToDate };

// One row a query gives: its columns as the back end writes them as text (numbers in decimal),
// none for NULL.
using PoolRow = std::vector<std::optional<std::string>>;

// The pool's schema version this program writes. A pool of an older version is brought up to
// it by `pool init`; a newer one is refused.
constexpr int kPoolSchemaVersion = 5;
// The oldest schema `pool resolve` works on: one whose step to this version is refused because
// it holds two spellings of one identity, until the operator retires one of them.
constexpr int kResolvableSchemaVersion = 1;

// The refusal of a pool made by a newer bleconf-cli; `pool` as messages show it.
std::string NewerSchemaMessage(const std::string& pool, int version);
// What every start checks: throws PoolRefused unless the pool's schema `version` (0 or less:
// none, the file or database is no pool) is from `oldest` to kPoolSchemaVersion.
void RequireSchema(const std::string& pool, int version, int oldest = kPoolSchemaVersion);

class IdentityPool {
 public:
  virtual ~IdentityPool() = default;

  // Creates the schema, or brings an older one up to kPoolSchemaVersion, one step a version,
  // each step one transaction.
  virtual InitOutcome Init() = 0;
  // Throws PoolRefused unless the schema is there at kPoolSchemaVersion (or from `oldest` on,
  // for pool resolve). Run at every start.
  virtual void CheckSchema(int oldest = kPoolSchemaVersion) = 0;

  // Adds identities as free, all or none, in one transaction: a name, a MAC (compared by its
  // hexadecimal digits) or a UUID/major/minor triple the pool already holds, or that two of
  // them share, refuses the whole call (PoolRefused naming it). Returns their ids in order.
  virtual std::vector<std::int64_t> Add(const std::vector<UnitValues>& identities,
                                        const std::string& cause) = 0;

  // Takes the free identity with the lowest id for the claimant, atomically: no two callers
  // ever get the same one. None when nothing is free. A call repeated with a token already
  // used returns that claim (the first call's answer was lost).
  virtual std::optional<Claim> ClaimNext(const Claimant& claimant, const std::string& token) = 0;

  // Claims a known identity again under a new token: one in doubt whose last claim was the
  // same station's (the operator retries the module), or one the station still holds (a
  // restarted station resumes it). Otherwise PoolRefused.
  virtual Claim Reclaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                        const std::string& cause) = 0;

  // Ends the claim named by the token: to done, back to free (nothing was sent) or in doubt.
  // Repeating a change already made does nothing; a claim no longer held under the token is
  // PoolRefused. `kind` is what the failure of a claim that ends other than done is counted
  // under (none: "failed"); a claim that ends done has none.
  virtual void Finish(const std::string& token, IdentityState to, const std::string& cause,
                      std::optional<CauseKind> kind) = 0;

  // Makes this connection the one running program of the station for as long as it lives, so
  // that a second program started with the same station name cannot take the first one's
  // claims for leftovers. PoolRefused, naming the holder where the system tells, when another
  // program holds the station. SQLite: a lock file beside the pool, per station; PostgreSQL:
  // an advisory lock of the session.
  virtual void HoldStation(const std::string& station) = 0;

  // The identities a station holds, by id.
  virtual std::vector<Claim> ClaimsOf(const std::string& station) = 0;

  // The operator's decision on identities in doubt: to free or retired, all or none (an id
  // that is not in doubt refuses the call, naming the lowest such id). An id given twice is
  // decided once.
  virtual void Resolve(const std::vector<std::int64_t>& ids, IdentityState to,
                       const std::string& cause) = 0;

  virtual PoolStatus Status() = 0;
  virtual std::vector<IdentityRecord> Export() = 0;  // by id
  virtual std::vector<PoolEvent> Events() = 0;       // in order

  // Runs one query that only reads, its parameters written $1, $2, ... in `sql` (each given
  // one is used, as text), and passes each row to `row` as it is read, so that no result is
  // held whole. The same SQL text runs on every back end. Throws as the other calls do
  // (PoolRefused with the back end's reason for a query it refuses).
  virtual void Select(std::string_view sql, const std::vector<std::string>& parameters,
                      const std::function<void(const PoolRow&)>& row) = 0;
};
