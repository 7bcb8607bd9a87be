#include "util/secure_wipe.h"

#include <string.h>

// The empty assembly statement takes the buffer's address and claims to read memory, so the
// compiler must assume the zeros are used and cannot drop the memset as a dead store. This
// stands in for explicit_bzero, which older C libraries lack and whose fortified form (the one
// _FORTIFY_SOURCE calls) needs glibc 2.25.
void secure_wipe(void* p, size_t size) {
  if (p == nullptr || size == 0) return;
  memset(p, 0, size);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
