#include "util/hexstringparser2.h"

#include <stdio.h>
#include <string.h>

#include <bit>

#include "util/hex_digits.h"

namespace {

using sdf::hex::digitValue;
using sdf::hex::nibbleDigit;

// Eight characters at once, with the same rules as digitValue (a code of 0x80 or above, or any
// other non-digit, counts as 0), into four bytes in text order. Branch-free and without tables,
// like digitValue. No byte sum below carries into the next byte: every byte of `ascii` and
// `folded` is below 0x80, every added constant at most 0x80.
inline void decodeEight(const char* text, unsigned char* out) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x80 * kOnes;
  uint64_t chars;
  memcpy(&chars, text, sizeof chars);
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
  // Byte k of `chars` is now text[k], whatever the machine's byte order.
  const uint64_t ascii = chars & ~kHighBits;
  // Setting bit 5 maps 'A'-'F' onto 'a'-'f' and nothing else onto them.
  const uint64_t folded = ascii | 0x20 * kOnes;
  const auto from = [](uint64_t bytes, unsigned low) { return bytes + (0x80 - low) * kOnes; };
  // High bit of each byte set where that character is a digit, or a letter digit.
  const uint64_t digit = from(ascii, '0') & ~from(ascii, '9' + 1);
  const uint64_t letter = from(folded, 'a') & ~from(folded, 'f' + 1);
  const uint64_t keep = ~chars & kHighBits;  // no code of 0x80 or above
  const uint64_t digitBits = digit & keep;
  const uint64_t letterBits = letter & keep;
  // 0x80 in a byte -> 0xFF in that byte.
  const uint64_t valid = digitBits | letterBits;
  const uint64_t validMask = valid | (valid - (valid >> 7));
  // '0'-'9' keep their low nibble; 'A'-'F' and 'a'-'f' have 1 to 6 there and gain 9.
  const uint64_t letterOnes = letterBits >> 7;
  const uint64_t values = ((ascii & 0x0F * kOnes) & validMask) + (letterOnes << 3) + letterOnes;
  // Byte 2i becomes (value 2i << 4) | value 2i+1; then the even bytes are packed together.
  uint64_t pairs = ((values << 4) | (values >> 8)) & 0x00FF00FF00FF00FF;
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFF;
  auto four = static_cast<uint32_t>(pairs | (pairs >> 16));
  if constexpr (std::endian::native == std::endian::big) four = __builtin_bswap32(four);
  memcpy(out, &four, sizeof four);
}

inline void printLine(const char* message) {
  printf("%s", message);
  putchar('\n');
}

// Capacity and count share one variable; a negative capacity or a missing count is no room.
inline size_t takeCapacity(int32_t* count) {
  if (count == nullptr) return 0;
  const int32_t capacity = *count;
  *count = 0;
  return capacity > 0 ? static_cast<size_t>(capacity) : 0;
}

}  // namespace

int32_t hexCharToInt2(int64_t c) { return static_cast<int32_t>(digitValue(c)); }

char intToHexChar2(int32_t value) { return sdf::hex::digitOrBlank(value); }

int32_t bytes2Hex(const unsigned char* inBytes, uint32_t inBytesLen, char* outHexStr,
                  int32_t* outHexStrLen) {
  if (inBytes == nullptr) {
    printLine("bytes2Hex inBytes null");
    return HEX_ERR_NULL_INPUT;
  }
  if (outHexStr == nullptr) {
    printLine("bytes2Hex outHexStr null");
    return HEX_ERR_NULL_OUTPUT;
  }
  const size_t capacity = takeCapacity(outHexStrLen);
  memset(outHexStr, 0, capacity);
  if (capacity / 2 < inBytesLen) return HEX_ERR_CAPACITY;

  for (uint32_t i = 0; i < inBytesLen; ++i) {
    outHexStr[2 * static_cast<size_t>(i)] = nibbleDigit(inBytes[i] >> 4);
    outHexStr[2 * static_cast<size_t>(i) + 1] = nibbleDigit(inBytes[i] & 0x0F);
  }
  // capacity fits int32_t, and 2 * inBytesLen <= capacity.
  if (outHexStrLen != nullptr) *outHexStrLen = static_cast<int32_t>(2 * inBytesLen);
  return HEX_OK;
}

int32_t hex2Bytes(const char* inHexStr, uint32_t inHexStrLen, unsigned char* outBytes,
                  int32_t* outBytesLen) {
  if (inHexStr == nullptr) {
    printLine("hex2Bytes inHexStr null");
    return HEX_ERR_NULL_INPUT;
  }
  if (outBytes == nullptr) {
    printLine("hex2Bytes outBytes null");
    return HEX_ERR_NULL_OUTPUT;
  }
  const size_t capacity = takeCapacity(outBytesLen);
  memset(outBytes, 0, capacity);
  const uint32_t pairs = inHexStrLen / 2;
  if (pairs > capacity) return HEX_ERR_CAPACITY;

  uint32_t i = 0;
  for (; i + 4 <= pairs; i += 4) {
    decodeEight(inHexStr + 2 * static_cast<size_t>(i), outBytes + i);
  }
  for (; i < pairs; ++i) {
    // Codes of 0x80 and above are read as 128 to 255: no digits, whatever the sign of char.
    const int64_t high = static_cast<unsigned char>(inHexStr[2 * static_cast<size_t>(i)]);
    const int64_t low = static_cast<unsigned char>(inHexStr[2 * static_cast<size_t>(i) + 1]);
    outBytes[i] = static_cast<unsigned char>((digitValue(high) << 4) | digitValue(low));
  }
  if (outBytesLen != nullptr) *outBytesLen = static_cast<int32_t>(pairs);
  return HEX_OK;
}
