#include "station/pool/libpq_calls.h"

// The Windows build links libpq in (a static library): the table holds its functions from the
// start, and nothing can fail.

const LibpqCalls& Libpq() {
#define BLECONF_LIBPQ_LINKED(name) &::name,
  static const LibpqCalls calls = {BLECONF_LIBPQ_FUNCTIONS(BLECONF_LIBPQ_LINKED)};
#undef BLECONF_LIBPQ_LINKED
  return calls;
}
