// Hexadecimal codec that allocates its results.
//
// Text holds two characters per byte, high nibble first, with no separators. Decoding takes 0-9,
// A-F and a-f and counts every other character as 0; encoding writes 0-9 and upper-case A-F. Bad
// input is no error. A failed allocation gives a null result.
#ifndef PENTAQ_SDF_UTIL_HEXSTRINGCONVERTER_H
#define PENTAQ_SDF_UTIL_HEXSTRINGCONVERTER_H

#include <stdint.h>

#include "util/ByteArray.h"

#ifdef __cplusplus
extern "C" {
#endif

// Value of one hexadecimal digit, 0 to 15; 0 for any character that is no digit.
int32_t hexCharToInt(char c);

// Upper-case digit of a value of 0 to 15; a blank for any other value.
char intToHexChar(uint32_t value);

// Decodes the (length of text) / 2 pairs of `text`; an odd last character is not read. Returns a
// new record whose data holds the bytes and a zero byte after them (data is never null, even for
// no bytes); release it with freeByteArray. Null when memory runs out, or when the text is so
// long that its byte count does not fit the record's 32-bit length.
ByteArray* parseHexStr2Byte(const char* text);

// Prints "hexStrLength=<count>" and a newline, then returns a new text of the 2 * count digits of
// `bytes` and a terminator; release it with free. `bytes` is not read when count is 0 or less,
// and a negative count gives an empty text. Null when memory runs out.
char* parseBytes2HexStr(const unsigned char* bytes, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_HEXSTRINGCONVERTER_H
