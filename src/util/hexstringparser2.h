// Hexadecimal codec into caller-owned buffers.
//
// Text holds two characters per byte, high nibble first. Decoding accepts 0-9, A-F and a-f and
// counts every other character (the zero character and codes of 0x80 and above included) as 0;
// encoding writes 0-9 and upper-case A-F.
//
// Both conversions take the address of a count that holds the output buffer's capacity on entry
// and the produced length on return, and answer with one of the result codes below. The caller
// guarantees that the count address is valid and that the buffer really holds `capacity` bytes:
// all of them are zeroed before converting. A negative capacity is treated as 0.
#ifndef PENTAQ_SDF_UTIL_HEXSTRINGPARSER2_H
#define PENTAQ_SDF_UTIL_HEXSTRINGPARSER2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HEX_OK = 0,
  HEX_ERR_CAPACITY = 9001,     // buffer zeroed over its capacity, count 0
  HEX_ERR_NULL_INPUT = 9002,   // message printed; buffer and count untouched
  HEX_ERR_NULL_OUTPUT = 9003,  // message printed; buffer and count untouched
};

// Value of one hexadecimal digit, 0 to 15; 0 for any character that is no digit.
int32_t hexCharToInt2(int64_t c);

// Upper-case digit for a value of 0 to 15; a blank for any other value.
char intToHexChar2(int32_t value);

// Writes 2 * inBytesLen digits to outHexStr, without a terminator (the zeroed rest of the
// capacity terminates a shorter text). 9001 when capacity / 2 < inBytesLen.
int32_t bytes2Hex(const unsigned char* inBytes, uint32_t inBytesLen, char* outHexStr,
                  int32_t* outHexStrLen);

// Decodes inHexStrLen / 2 pairs of characters into outBytes; an odd last character is not read,
// and a zero character decodes as 0 rather than ending the text. 9001 when the pairs exceed the
// capacity.
int32_t hex2Bytes(const char* inHexStr, uint32_t inHexStrLen, unsigned char* outBytes,
                  int32_t* outBytesLen);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_HEXSTRINGPARSER2_H
