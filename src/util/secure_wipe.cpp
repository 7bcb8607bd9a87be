#include "util/secure_wipe.h"

#include <string.h>

void secure_wipe(void* p, size_t size) {
  if (p == nullptr || size == 0) return;
  explicit_bzero(p, size);
}
