// Shared by the fuzz targets: a failed check names itself and aborts, which libFuzzer reports as
// a crash and saves the input that caused it.
#ifndef PENTAQ_SDF_FUZZ_FUZZ_CHECK_H
#define PENTAQ_SDF_FUZZ_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

#endif  // PENTAQ_SDF_FUZZ_FUZZ_CHECK_H
