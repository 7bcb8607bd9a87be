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

// The hexadecimal digit rule written the plain way, as the reference the codecs are checked
// against: 0-9, A-F and a-f have their values, every other character counts as 0.
inline int referenceDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

#endif  // PENTAQ_SDF_FUZZ_FUZZ_CHECK_H
