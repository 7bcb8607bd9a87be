// Byte and text copies into memory that the caller supplies.
//
// Texts end in a zero byte (the terminator); lengths count bytes before it. The copies take the
// source first and no destination capacity: the caller guarantees room for what is written.
// Nothing here allocates, prints or reports a failure.
#ifndef PENTAQ_SDF_UTIL_STRUTIL_H
#define PENTAQ_SDF_UTIL_STRUTIL_H

#include <stdint.h>

#include "util/ByteArray.h"

#ifdef __cplusplus
extern "C" {
#endif

// The smaller of a and b.
uint64_t min(uint64_t a, uint64_t b);

// Number of bytes before the terminator.
uint64_t lenOfUChar(const unsigned char* text);
uint64_t lenOfChar(const char* text);

// Copies the n bytes of `source` and a terminator to `destination` (room for n + 1 bytes);
// returns n.
uint64_t str_copy_1(const char* source, char* destination);

// Copies `count` bytes when count > 0; otherwise touches nothing. Writes no terminator.
void str_copy_2(const void* source, void* destination, int32_t count);

// Copies record->length bytes of record->data, zero bytes included, when the length is at least
// 1; otherwise (and for a null record) reads nothing and touches nothing. Writes no terminator.
void str_copy_3(const ByteArray* record, void* destination);

// `list` holds non-empty texts back to back, each with its terminator, closed by an empty text
// (so an empty list is one zero byte). Writes every text followed by `separator`, and no
// terminator: the destination needs the total of (length + 1) over the texts.
void str_replace_zero(const char* list, char* destination, char separator);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_STRUTIL_H
