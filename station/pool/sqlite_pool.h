#pragma once

#include <memory>
#include <string>

#include "station/pool/identity_pool.h"

// The pool in a SQLite file, in WAL mode so that several processes on one PC share it; every
// change takes the write lock first (BEGIN IMMEDIATE) and waits for it up to a busy timeout.
std::unique_ptr<IdentityPool> OpenSqlitePool(const std::string& path, bool create);
// The same file opened read-only (SQLITE_OPEN_READONLY): every change through it is refused.
// A missing file is PoolRefused.
std::unique_ptr<IdentityPool> OpenSqlitePoolToRead(const std::string& path);
