#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/pool/identity_pool.h"
#include "station/pool/pool_connection.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_rules.h"

// The pool's operations other than its changes of state, each one SQL text over a connection
// (pool_connection.h) that both back ends run: the schema and its steps, the status, the
// identities and events as `pool export` and the line's downloads read them, the identity that
// holds a key, the claims a token or a station holds, and keying the identities anew. What
// differs between the back ends is named in a PoolDialect.

struct PoolDialect {
  // The key column of a table, made by the back end as rows are added.
  const char* key;
  // A whole number of 64 bits.
  const char* bigInteger;
  // One row and column: 1 when the table pool_schema is there, else 0.
  const char* schemaTableCount;
  // One row and column: how many columns of the table events are named $1.
  const char* eventColumnCount;
  // Run first in each of Init's transactions, so that two programs running init at once step the
  // schema up once; empty where the transaction's own lock does that.
  const char* initLock;
  // After a query's rows, within a transaction: what locks those rows until it ends; empty where
  // the transaction holds the whole pool.
  const char* lockRows;
  // After an ORDER BY of texts: the order of their bytes, whatever the server's collation.
  const char* byteOrder;
};

// Creates the schema, or brings an older one up to kPoolSchemaVersion, one step a version, each
// step one transaction. `shown`: the pool as messages name it.
InitOutcome InitSchema(PoolConnection& connection, const PoolDialect& dialect,
                       const std::string& shown);
// The schema's version; 0 when there is none (the file or database is no pool).
int SchemaVersion(PoolConnection& connection, const PoolDialect& dialect);

PoolStatus ReadStatus(PoolConnection& connection, const PoolDialect& dialect);

// The identities, each with its state and last claim, and the events, by id: where `where` is
// a condition on their columns, only those it holds for. The same texts and row readers serve
// `pool export` (IdentityPool::Export, Events) and the line's downloads, so the two give the
// same rows.
std::string IdentityRecordsSql(std::string_view where = {});
IdentityRecord IdentityRecordAt(const PoolRow& row);
std::string PoolEventsSql(std::string_view where = {});
PoolEvent PoolEventAt(const PoolRow& row);
std::vector<IdentityRecord> ReadIdentities(PoolConnection& connection);
std::vector<PoolEvent> ReadEvents(PoolConnection& connection);

// The columns a claim is read from by ClaimAt, in this order.
inline constexpr const char* kClaimColumns =
    "id, name, mac, uuid, major, minor, claim_token, station, port, adapter_serial, process, "
    "claimed_at";
Claim ClaimAt(const PoolRow& row);
// The claim held under `token`; none when no identity is claimed under it.
std::optional<Claim> ClaimUnder(PoolConnection& connection, const std::string& token);
// The identities `station` holds, by id.
std::vector<Claim> ClaimsOf(PoolConnection& connection, const std::string& station);

// The identity whose `column` (id or claim_token) is `value`; none when no identity has it.
std::optional<Standing> StandingWhere(PoolConnection& connection, const char* column,
                                      const std::string& value);
// The identity that holds any part of `key`, if one does.
std::optional<HeldIdentity> HolderOf(PoolConnection& connection, const IdentityKey& key);

// A number a query gives as text; 0 for NULL.
std::int64_t NumberAt(const PoolRow& row, std::size_t column);
