/*
 * Converts between hex text and bytes in fresh heap blocks that the caller owns, taking each digit
 * through the shared branch-free rule.
 */
#include "util/hexstringconverter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "util/hex_digits.h"

// A negative char widens to a huge unsigned value, falls in no digit range and gives 0.
int32_t hexCharToInt(char c) { return static_cast<int32_t>(sdf::hex::digitValue(c)); }

char intToHexChar(uint32_t value) { return sdf::hex::digitOrBlank(value); }

ByteArray* parseHexStr2Byte(const char* text) {
  const size_t pairs = strlen(text) / 2;
  if (pairs > INT32_MAX) return nullptr;
  ByteArray* record = static_cast<ByteArray*>(malloc(sizeof(ByteArray)));
  if (record == nullptr) return nullptr;
  unsigned char* data = static_cast<unsigned char*>(malloc(pairs + 1));
  if (data == nullptr) {
    free(record);
    return nullptr;
  }
  for (size_t i = 0; i < pairs; ++i) {
    // "3a" gives 16 * 3 + 10 = 58; "g1" gives 1, as the bad digit counts as 0.
    data[i] =
        static_cast<unsigned char>(16 * hexCharToInt(text[2 * i]) + hexCharToInt(text[2 * i + 1]));
  }
  data[pairs] = 0;
  record->data = data;
  record->length = static_cast<int32_t>(pairs);
  return record;
}

char* parseBytes2HexStr(const unsigned char* bytes, int32_t count) {
  printf("hexStrLength=%d\n", count);
  // 2 * count + 1 is computed in size_t: for a count near 2^31 it does not fit 32 bits.
  const size_t byteCount = count > 0 ? static_cast<size_t>(count) : 0;
  // The zeroed extra byte is the terminator, since the loop writes digits only.
  char* text = static_cast<char*>(calloc(2 * byteCount + 1, 1));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < byteCount; ++i) {
    text[2 * i] = intToHexChar(bytes[i] >> 4);
    text[2 * i + 1] = intToHexChar(bytes[i] & 0x0F);
  }
  return text;
}
