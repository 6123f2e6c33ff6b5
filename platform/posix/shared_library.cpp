#include "platform/shared_library.h"

#include <dlfcn.h>

// dlopen's handle stands for the library; it is never closed (dlclose), so that the functions
// found in it stay where they are.

namespace {

// The loader's reason for the failure it just had.
std::string LoaderReason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "the loader gave no reason";
}

}  // namespace

LoaderResult<SharedLibrary> LoadSharedLibrary(const std::string& name) {
  // RTLD_LOCAL: its names serve only those who ask for them here, never another library's.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, LoaderReason()};
  return {static_cast<SharedLibrary*>(handle), {}};
}

LoaderResult<void> SharedLibraryFunction(SharedLibrary* library, const char* symbol) {
  dlerror();  // clears an earlier reason: the one read below is this lookup's
  void* address = dlsym(static_cast<void*>(library), symbol);
  if (address == nullptr) return {nullptr, LoaderReason()};
  return {address, {}};
}
