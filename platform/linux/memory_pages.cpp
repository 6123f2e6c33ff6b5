#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void ReadyPages(unsigned char* bytes, std::size_t count) {
  if (count == 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes);
  const auto end = start + count;
  const auto pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto firstPage = start & ~(pageBytes - 1);
  // The pages, allocated and mapped for writing in one call (Linux 5.14 and later; on an older
  // system the writes below fault them in one by one instead).
  madvise(reinterpret_cast<void*>(firstPage), end - firstPage, MADV_POPULATE_WRITE);
  // A virtual machine maps each page for the program at its first use as well: a write to each
  // page, of the byte already there, has it do so now.
  for (std::uintptr_t at = start; at < end; at = (at & ~(pageBytes - 1)) + pageBytes) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(at);
    *byte = *byte;
  }
}
