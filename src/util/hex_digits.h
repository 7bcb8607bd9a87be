// The hexadecimal digit rule that both hex codecs follow, for their sources only: 0-9, A-F and a-f
// are digits, every other character counts as 0; output digits are upper case.
//
// Branch-free: the codecs decode key material, so the time they take must not depend on its value
// through branches or table lookups.
#ifndef PENTAQ_SDF_UTIL_HEX_DIGITS_H
#define PENTAQ_SDF_UTIL_HEX_DIGITS_H

#include <stdint.h>

namespace sdf::hex {

// All ones when low <= value <= high, else 0. Unsigned arithmetic: any value, the extremes of
// int64_t included, wraps instead of overflowing.
inline uint64_t maskIfBetween(uint64_t value, uint64_t low, uint64_t high) {
  const uint64_t offset = value - low;
  return ((offset | (high - low - offset)) >> 63) - 1;
}

// Value of one digit, 0 to 15; 0 for any character that is no digit.
inline unsigned digitValue(int64_t character) {
  const uint64_t c = static_cast<uint64_t>(character);
  return static_cast<unsigned>(((c - '0') & maskIfBetween(c, '0', '9')) |
                               ((c - 'A' + 10) & maskIfBetween(c, 'A', 'F')) |
                               ((c - 'a' + 10) & maskIfBetween(c, 'a', 'f')));
}

// Upper-case digit of a nibble (0 to 15).
inline char nibbleDigit(unsigned nibble) {
  const int32_t v = static_cast<int32_t>(nibble);
  return static_cast<char>('0' + v + (((9 - v) >> 31) & ('A' - '9' - 1)));
}

// Upper-case digit of a value of 0 to 15; a blank for any other value.
inline char digitOrBlank(int64_t value) {
  return value >= 0 && value <= 15 ? nibbleDigit(static_cast<unsigned>(value)) : ' ';
}

}  // namespace sdf::hex

#endif  // PENTAQ_SDF_UTIL_HEX_DIGITS_H
