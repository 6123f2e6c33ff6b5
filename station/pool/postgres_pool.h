#pragma once

#include <memory>
#include <string>

#include "station/pool/identity_pool.h"

// The pool in a PostgreSQL database, for a line of stations. The URI is libpq's: the password
// comes the way libpq finds it (PGPASSWORD, ~/.pgpass, a service file), never from here.
std::unique_ptr<IdentityPool> OpenPostgresPool(const std::string& uri);
// The same, with every transaction of the session read-only (default_transaction_read_only,
// set again whenever the connection is made again): every change through it is refused.
std::unique_ptr<IdentityPool> OpenPostgresPoolToRead(const std::string& uri);
