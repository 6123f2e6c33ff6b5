#pragma once

#include <memory>
#include <string>

#include "station/pool/identity_pool.h"

// Whether a pool's location is a PostgreSQL URI (postgresql:// or postgres://) rather than a
// SQLite file's path.
bool IsPostgresUri(const std::string& location);

// A pool's location as texts show it: a PostgreSQL URI as libpq reads it, without its password
// (only its scheme when libpq cannot be loaded to read it), a SQLite file's path as it is.
std::string ShownPoolLocation(const std::string& location);

// A pool by its location: a postgresql:// (or postgres://) URI, or else a SQLite file's path.
// `create`: a missing SQLite file is made (for init); otherwise it is PoolRefused. Throws
// PoolUnavailable when the pool cannot be reached.
std::unique_ptr<IdentityPool> OpenPool(const std::string& location, bool create);

// A pool by its location, to read only: SQLite opened read-only (a missing file is
// PoolRefused), PostgreSQL with every transaction read-only, so that nothing done through it
// can change the pool. Its schema is checked (CheckSchema) before it is returned.
std::unique_ptr<IdentityPool> OpenPoolToRead(const std::string& location);
