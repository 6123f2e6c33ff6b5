#pragma once

#include <string>

// A shared library loaded while the program runs, for one that only some runs need (the
// PostgreSQL client library, say): a program that never needs it never pays for loading it.
// Linux builds only; a Windows build links such libraries in. A library once loaded stays
// loaded until the program ends, so what was found in it stays usable.
struct SharedLibrary;

// What a load or a lookup found: the library or the function's address, or nullptr with the
// loader's reason.
template <typename Found>
struct LoaderResult {
  Found* found = nullptr;
  std::string cause;  // why nothing was found; empty when something was
};

// Loads the library `name` (a file name such as "libpq.so.5", looked for as the system's loader
// looks for the program's own libraries).
LoaderResult<SharedLibrary> LoadSharedLibrary(const std::string& name);

// The address of the function `symbol` in `library`.
LoaderResult<void> SharedLibraryFunction(SharedLibrary* library, const char* symbol);
