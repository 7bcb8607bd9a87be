/*
 * Checks a hex decoder, an encoder and their one-digit helpers by comparing the returned code, the
 * reported count and the bytes left in the caller's buffer. The count argument goes in as the
 * capacity and comes back as the number of items written, so the table tests load it afresh for
 * each case. They also fill the buffer with a marker first, which makes a skipped byte or a write
 * past the capacity visible. Stdout is captured there too: null pointers must print one line, the
 * ordinary cases nothing.
 */
#include "util/hexstringparser2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using sdf::test::StdoutCapture;
using sdf::test::toHex;

// Differs from 00, which the codecs write as padding, so a cleared byte can be told from an
// unwritten one. Comparisons with a char buffer cast it to char first, because where char is
// signed 0xA5 reads back as -91, not 165.
constexpr unsigned char kUntouched = 0xA5;

struct DecodeCase {
  const char* name;
  std::string text;  // may hold zero characters
  int32_t capacity;
  const char* bytes;  // expected content of the whole capacity, as hex
  int32_t count;
  int32_t result;
};

TEST(Hex2Bytes, DecodesIntoTheCallersBuffer) {
  // A pair gives first * 16 + second and a non-digit counts as 0, so "g1" is 01 and "1g" is 10. 34
  // characters make 17 pairs, too many for 16 bytes: the result is 9001, the count 0 and the whole
  // capacity is cleared. B1 and C6 are '1' and 'F' with the top bit set; a decoder that dropped
  // that bit would give 1F. The text with a zero character is split into two literals because
  // "\02" would be one octal escape.
  const DecodeCase cases[] = {
      {"mixed case", "0aFf", 2, "0AFF", 2, 0},
      {"non-digit first", "g1", 1, "01", 1, 0},
      {"non-digit second", "1g", 1, "10", 1, 0},
      {"odd length leaves the last character unread", "abc", 1, "AB", 1, 0},
      {"exactly fills the capacity", std::string(32, '7'), 16, "77777777777777777777777777777777",
       16, 0},
      {"one pair too many", std::string(34, '7'), 16, "00000000000000000000000000000000", 0, 9001},
      {"empty text", "", 4, "00000000", 0, 0},
      {"single character", "F", 4, "00000000", 0, 0},
      {"short result is followed by zeros", "12", 4, "12000000", 1, 0},
      {"zero character decodes as 0, not the end",
       std::string("1\0"
                   "2F",
                   4),
       2, "102F", 2, 0},
      {"codes of 0x80 and above are no digits", "\xB1\xC6", 1, "00", 1, 0},
      {"every digit", "0123456789abcdefABCDEF", 11, "0123456789ABCDEFABCDEF", 11, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice the largest capacity in the table, so buffer[c.capacity] is a valid element to
    // inspect.
    unsigned char buffer[32];
    std::memset(buffer, kUntouched, sizeof buffer);
    int32_t count = c.capacity;
    StdoutCapture capture;
    EXPECT_EQ(c.result,
              hex2Bytes(c.text.data(), static_cast<uint32_t>(c.text.size()), buffer, &count));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.bytes, toHex(buffer, static_cast<size_t>(c.capacity)));
    EXPECT_EQ(kUntouched, buffer[c.capacity]) << "wrote past the capacity";
  }
}

// Every character code at every position of a 16-character text (texts are decoded several
// characters at a time), and a tail after the last whole group, against the one-digit rule.
TEST(Hex2Bytes, EveryCharacterAtEveryPositionFollowsTheDigitRule) {
  for (size_t length : {size_t{16}, size_t{22}}) {
    for (size_t position = 0; position < length; ++position) {
      for (int code = 0; code < 256; ++code) {
        std::string text = std::string("0123456789abcdefABCDEF").substr(0, length);
        text[position] = static_cast<char>(code);
        // Stays zero from index length / 2 on. For 16 characters, bytes 8 to 10 must therefore
        // come back as 00, although the decode buffer starts uninitialised.
        unsigned char expected[11] = {};
        for (size_t i = 0; i < length / 2; ++i) {
          expected[i] = static_cast<unsigned char>(
              (hexCharToInt2(static_cast<unsigned char>(text[2 * i])) << 4) |
              hexCharToInt2(static_cast<unsigned char>(text[2 * i + 1])));
        }
        unsigned char buffer[11];
        int32_t count = sizeof buffer;
        // ASSERT stops at the first mismatch; with 38 positions and 256 codes each, a broken digit
        // rule could otherwise report thousands of failures.
        ASSERT_EQ(0, hex2Bytes(text.data(), static_cast<uint32_t>(length), buffer, &count));
        ASSERT_EQ(static_cast<int32_t>(length / 2), count);
        ASSERT_EQ(toHex(expected, sizeof expected), toHex(buffer, sizeof buffer))
            << "code " << code << " at " << position << " of " << length;
      }
    }
  }
}

struct EncodeCase {
  const char* name;
  std::string bytes;
  int32_t capacity;
  std::string text;  // expected content of the whole capacity
  int32_t count;
  int32_t result;
};

TEST(Bytes2Hex, EncodesIntoTheCallersBuffer) {
  // Three bytes need six characters. Capacity 7 leaves a zero behind the text, 6 leaves no
  // terminator, and 5 gives 9001 with a cleared buffer instead of partial text. The count excludes
  // the terminator. Capacity zero is an error just when there is something to write.
  const EncodeCase cases[] = {
      {"room for a terminator", std::string("\x00\x9F\xA0", 3), 7, std::string("009FA0\0", 7), 6,
       0},
      {"text fills the buffer, unterminated", std::string("\x00\x9F\xA0", 3), 6, "009FA0", 6, 0},
      {"one character short", std::string("\x00\x9F\xA0", 3), 5, std::string(5, '\0'), 0, 9001},
      {"no bytes", "", 4, std::string(4, '\0'), 0, 0},
      {"upper case digits", "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 16, "0123456789ABCDEF", 16, 0},
      {"capacity zero, nothing to write", "", 0, "", 0, 0},
      {"capacity zero", "\x01", 0, "", 0, 9001},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    std::memset(buffer, static_cast<char>(kUntouched), sizeof buffer);
    int32_t count = c.capacity;
    StdoutCapture capture;
    EXPECT_EQ(c.result, bytes2Hex(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                  static_cast<uint32_t>(c.bytes.size()), buffer, &count));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(c.count, count);
    // Built with an explicit length, since the text may fill the capacity without a terminator.
    EXPECT_EQ(c.text, std::string(buffer, static_cast<size_t>(c.capacity)));
    EXPECT_EQ(static_cast<char>(kUntouched), buffer[c.capacity]) << "wrote past the capacity";
  }
}

TEST(HexCodec, NullPointersPrintOneLineAndTouchNothing) {
  struct Case {
    const char* name;
    bool decode;
    bool nullInput;
    bool nullOutput;
    int32_t result;
    const char* printed;
  };
  // The rows with both pointers null fix the order of the checks: the input is tested first, so
  // 9002 wins over 9003.
  const Case cases[] = {
      {"hex2Bytes, null text", true, true, false, 9002, "hex2Bytes inHexStr null\n"},
      {"hex2Bytes, null buffer", true, false, true, 9003, "hex2Bytes outBytes null\n"},
      {"hex2Bytes, both null", true, true, true, 9002, "hex2Bytes inHexStr null\n"},
      {"bytes2Hex, null bytes", false, true, false, 9002, "bytes2Hex inBytes null\n"},
      {"bytes2Hex, null buffer", false, false, true, 9003, "bytes2Hex outHexStr null\n"},
      {"bytes2Hex, both null", false, true, true, 9002, "bytes2Hex inBytes null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char buffer[8];
    std::memset(buffer, kUntouched, sizeof buffer);
    const unsigned char input[4] = {'1', '2', '3', '4'};
    // Enough for either direction (four bytes encode to eight characters), so the null pointer
    // alone decides the result. The count must still be 8 afterwards, unlike after a 9001, which
    // sets it to 0.
    int32_t count = 8;
    StdoutCapture capture;
    int32_t result;
    if (c.decode) {
      result = hex2Bytes(c.nullInput ? nullptr : reinterpret_cast<const char*>(input), 4,
                         c.nullOutput ? nullptr : buffer, &count);
    } else {
      result = bytes2Hex(c.nullInput ? nullptr : input, 4,
                         c.nullOutput ? nullptr : reinterpret_cast<char*>(buffer), &count);
    }
    EXPECT_EQ(c.printed, capture.text());
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(8, count);
    for (unsigned char b : buffer) EXPECT_EQ(kUntouched, b);
  }
}

TEST(HexCodec, OutOfContractCapacityWritesNothing) {
  unsigned char buffer[4];
  std::memset(buffer, kUntouched, sizeof buffer);
  // A negative capacity gives 9001 and resets the count, but the buffer is not cleared as it is
  // for a capacity that is merely too small. A null count pointer gives the same code.
  int32_t count = -5;
  EXPECT_EQ(9001, hex2Bytes("12", 2, buffer, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(9001, hex2Bytes("12", 2, buffer, nullptr));
  EXPECT_EQ(9001, bytes2Hex(buffer, 1, reinterpret_cast<char*>(buffer), nullptr));
  for (unsigned char b : buffer) EXPECT_EQ(kUntouched, b);
}

TEST(HexDigits, SingleCharacterRules) {
  // Starts below zero to cover characters that were sign-extended: B1 in a signed char arrives as
  // -79 and must give 0.
  for (int64_t c = -256; c < 256; ++c) {
    int32_t expected = 0;
    if (c >= '0' && c <= '9') expected = static_cast<int32_t>(c - '0');
    if (c >= 'A' && c <= 'F') expected = static_cast<int32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') expected = static_cast<int32_t>(c - 'a' + 10);
    EXPECT_EQ(expected, hexCharToInt2(c)) << "character " << c;
  }
  EXPECT_EQ(0, hexCharToInt2(INT64_MIN));
  EXPECT_EQ(0, hexCharToInt2(INT64_MAX));
  // The low 32 bits of this value are exactly '5', so narrowing the argument before the range
  // check would return 5.
  EXPECT_EQ(0, hexCharToInt2('5' + (int64_t{1} << 32)));

  const char digits[] = "0123456789ABCDEF";
  for (int32_t v = 0; v < 16; ++v) EXPECT_EQ(digits[v], intToHexChar2(v)) << v;
  // Values outside 0 to 15 give a space; 16 must not wrap to '0', nor 255 be masked to 'F'.
  for (int32_t v : {16, -1, 255, INT32_MIN, INT32_MAX}) EXPECT_EQ(' ', intToHexChar2(v)) << v;
}

}  // namespace
