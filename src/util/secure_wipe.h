// Erasing key material in a way the optimiser cannot drop as a dead store.
#ifndef PENTAQ_SDF_UTIL_SECURE_WIPE_H
#define PENTAQ_SDF_UTIL_SECURE_WIPE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets `size` bytes at `p` to zero. Null with size 0 is allowed.
void secure_wipe(void* p, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_SECURE_WIPE_H
