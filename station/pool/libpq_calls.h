#pragma once

#include <libpq-fe.h>

// The libpq functions the PostgreSQL pool calls, one list for the table below and for each way
// of filling it.
#define BLECONF_LIBPQ_FUNCTIONS(FUNCTION) \
  FUNCTION(PQclear)                       \
  FUNCTION(PQconnectdbParams)             \
  FUNCTION(PQconninfoFree)                \
  FUNCTION(PQconninfoParse)               \
  FUNCTION(PQdescribePrepared)            \
  FUNCTION(PQerrorMessage)                \
  FUNCTION(PQexec)                        \
  FUNCTION(PQexecParams)                  \
  FUNCTION(PQfinish)                      \
  FUNCTION(PQfreemem)                     \
  FUNCTION(PQgetisnull)                   \
  FUNCTION(PQgetlength)                   \
  FUNCTION(PQgetvalue)                    \
  FUNCTION(PQnfields)                     \
  FUNCTION(PQnparams)                     \
  FUNCTION(PQntuples)                     \
  FUNCTION(PQprepare)                     \
  FUNCTION(PQreset)                       \
  FUNCTION(PQresultErrorField)            \
  FUNCTION(PQresultErrorMessage)          \
  FUNCTION(PQresultStatus)                \
  FUNCTION(PQsetNoticeProcessor)          \
  FUNCTION(PQsslAttribute)                \
  FUNCTION(PQstatus)

// The pool reaches libpq only through this table, each function as libpq-fe.h declares it, so
// that a program loads libpq only when it opens a PostgreSQL pool: on Linux libpq.so.5 is loaded
// then (libpq_loaded.cpp); a Windows build has libpq linked in (libpq_linked.cpp).
struct LibpqCalls {
#define BLECONF_LIBPQ_POINTER(name) decltype(&::name) name;
  BLECONF_LIBPQ_FUNCTIONS(BLECONF_LIBPQ_POINTER)
#undef BLECONF_LIBPQ_POINTER
};

// The table, filled at the first call. Throws PoolRefused, with the system's reason, when libpq
// cannot be loaded or lacks one of the functions; the next call tries again.
const LibpqCalls& Libpq();
