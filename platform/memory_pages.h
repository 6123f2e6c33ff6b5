#pragma once

#include <cstddef>

// Has the system give the memory `bytes`..`bytes + count` its pages now, ready to be written,
// instead of one page at a time at each first write: one call instead of a fault a page, and
// every page written once from the calling thread, so that a later first write from another
// thread waits for nothing. The memory's contents are left as they are (it must be writable and
// written by nobody else meanwhile). Linux only.
void ReadyPages(unsigned char* bytes, std::size_t count);
