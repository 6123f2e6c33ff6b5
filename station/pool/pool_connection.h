#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/pool/identity_pool.h"

// A value given to a statement, as text (numbers in decimal); none for NULL.
using PoolValue = std::optional<std::string>;

// What the pool's queries (pool_queries.h) need of a back end's connection: a statement run with
// its parameters, its rows read one at a time, and a transaction. Every statement is one SQL text
// that both back ends read, its parameters written $1, $2, ...; each back end keeps only its own
// dialect (pool_queries.h, PoolDialect).
class PoolConnection {
 public:
  virtual ~PoolConnection() = default;

  // Runs one statement with `parameters` ($1 the first; every one given must be used) and passes
  // each row it gives to `row`, when there is one, as it is read. The row passed is the same
  // object each time, its values replaced. Throws PoolUnavailable or PoolRefused with the back
  // end's reason.
  virtual void Rows(std::string_view sql, const std::vector<PoolValue>& parameters,
                    const std::function<void(const PoolRow&)>& row) = 0;

  void Exec(std::string_view sql, const std::vector<PoolValue>& parameters = {}) {
    Rows(sql, parameters, nullptr);
  }

  // A transaction: SQLite takes the write lock at its start (BEGIN IMMEDIATE), so that two
  // processes never both read the same free identity; PostgreSQL locks the rows it changes.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  // Never throws: it runs while a failure is on its way up.
  virtual void Rollback() noexcept = 0;
};

// A transaction begun when made, rolled back when it goes without Commit (a refusal, a lost
// connection).
class PoolTransaction {
 public:
  explicit PoolTransaction(PoolConnection& connection) : connection_(connection) {
    connection_.Begin();
  }
  // One its caller began otherwise (PostgreSQL's read-only one, say).
  enum Begun { kBegun };
  PoolTransaction(PoolConnection& connection, Begun) : connection_(connection) {}
  ~PoolTransaction() {
    if (!done_) connection_.Rollback();
  }
  PoolTransaction(const PoolTransaction&) = delete;
  PoolTransaction& operator=(const PoolTransaction&) = delete;

  void Commit() {
    connection_.Commit();
    done_ = true;
  }

 private:
  PoolConnection& connection_;
  bool done_ = false;
};
