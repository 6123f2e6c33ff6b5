#pragma once

// The C library gives each thread that allocates a heap (arena) of its own, up to eight per
// core, and keeps what was freed in it for that thread. A server whose workers take turns at
// the same answers holds the freed copies of each in every worker's heap; a few shared heaps
// hold them once.
//
// At most `count` heaps for the rest of the program; call it before the threads start. Where
// the C library has no such setting (not glibc) it does nothing.
void LimitHeapArenas(int count);
