// The byte buffer record shared by the converters of this library.
#ifndef PENTAQ_SDF_UTIL_BYTEARRAY_H
#define PENTAQ_SDF_UTIL_BYTEARRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A run of bytes. Empty: data null and length 0. Records made by the allocating converters hold a
// zero byte after the last data byte, so their data also reads as text.
typedef struct ByteArray {
  unsigned char* data;
  int32_t length;
} ByteArray;

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_BYTEARRAY_H
