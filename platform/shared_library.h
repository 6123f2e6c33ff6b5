#pragma once

#include <string>

// A shared library loaded while the program runs, for one that only some runs need (the
// PostgreSQL client library, say): a program that never needs it never pays for loading it.
// Linux builds only; a Windows build links such libraries in. A library once loaded stays
// loaded until the program ends, so what was found in it stays usable.
struct SharedLibrary;

// Loads the library `name` (a file name such as "libpq.so.5", looked for as the system's loader
// looks for the program's own libraries). nullptr when it cannot, with the loader's reason in
// `cause`.
SharedLibrary* LoadSharedLibrary(const std::string& name, std::string& cause);

// The address of the function `symbol` in `library`; nullptr when the library has none, with
// the loader's reason in `cause`.
void* SharedLibraryFunction(SharedLibrary* library, const char* symbol, std::string& cause);
