/*
 * Sets the cap through mallopt, if M_ARENA_MAX exists at compile time.
 */
#include <malloc.h>

#include "platform/heap_arenas.h"

void LimitHeapArenas(int count) {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, count);
#else
  (void)count;
#endif
}
