// The byte buffer record shared by the converters of this library, and its life cycle.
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

// Empties the record: data null, length 0. Frees nothing.
void initByteArray(ByteArray* record);

// Frees record->data (when not null) and then the record itself; a null record is ignored. Only
// for records that are heap blocks themselves, with heap data: those that jbyteArray2ByteArray,
// getByteArrayFromJobj, stringToHexBytes and parseHexStr2Byte return.
void freeByteArray(ByteArray* record);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_BYTEARRAY_H
