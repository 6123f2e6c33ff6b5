#include "station/pool/libpq_calls.h"

#include <string>

#include "platform/shared_library.h"
#include "station/pool/identity_pool.h"

// libpq.so.5, loaded when the first PostgreSQL pool is opened: a station on a SQLite pool or a
// plan never loads it, nor the TLS, Kerberos and LDAP libraries it brings along.

namespace {

constexpr const char* kLibpq = "libpq.so.5";

// `function` set to the address of `name` in libpq.
template <typename Function>
void Find(SharedLibrary* libpq, const char* name, Function& function) {
  const LoaderResult<void> address = SharedLibraryFunction(libpq, name);
  if (address.found == nullptr) {
    throw PoolRefused(std::string(kLibpq) + " lacks " + name +
                      ", which the PostgreSQL pool needs: " + address.cause);
  }
  function = reinterpret_cast<Function>(address.found);
}

LibpqCalls Loaded() {
  const LoaderResult<SharedLibrary> loaded = LoadSharedLibrary(kLibpq);
  if (loaded.found == nullptr) {
    throw PoolRefused(std::string("cannot load ") + kLibpq +
                      " for the PostgreSQL pool: " + loaded.cause);
  }
  SharedLibrary* libpq = loaded.found;
  LibpqCalls calls{};
#define BLECONF_LIBPQ_FIND(name) Find(libpq, #name, calls.name);
  BLECONF_LIBPQ_FUNCTIONS(BLECONF_LIBPQ_FIND)
#undef BLECONF_LIBPQ_FIND
  return calls;
}

}  // namespace

const LibpqCalls& Libpq() {
  // A throw leaves the table unset, to be loaded again at the next call.
  static const LibpqCalls calls = Loaded();
  return calls;
}
