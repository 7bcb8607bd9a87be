/*
 * Checks the conversions between hex text and bytes, in both directions and digit by digit. The
 * text-to-bytes tests compare the count of live heap blocks before and after, so a leaked record
 * or data block shows as a difference. Standard output is captured because printing is part of
 * what is checked: parsing must print nothing, while formatting prints its byte count. Parsed
 * records go back through freeByteArray, formatted text through plain free.
 */
#include "util/hexstringconverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "alloc_ledger.h"
#include "test_support.h"
#include "util/ByteArray.h"

namespace {

using sdf::test::FailAllocation;
using sdf::test::liveBlocks;
using sdf::test::StdoutCapture;
using sdf::test::toHex;

TEST(ParseHexStr2Byte, DecodesPairsIntoANewRecord) {
  struct Case {
    const char* text;
    int32_t length;
    const char* bytes;  // data[0, length], the zero byte behind the data included, as hex
  };
  // A character that is no hex digit counts as zero instead of stopping the parse, so "G1" gives
  // 01 and "1G" gives 10. An unpaired last digit is dropped: "ABC" gives AB alone.
  const Case cases[] = {
      {"0aFf", 2, "0AFF00"},
      {"G1", 1, "0100"},
      {"1G", 1, "1000"},
      {"ABC", 1, "AB00"},
      {"", 0, "00"},
      {"7", 0, "00"},
      {"0123456789abcdefABCDEF", 11, "0123456789ABCDEFABCDEF00"},
      {"\xB1\xC6", 1, "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int64_t before = liveBlocks();
    StdoutCapture capture;
    ByteArray* record = parseHexStr2Byte(c.text);
    EXPECT_EQ("", capture.text());
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->data);
    EXPECT_EQ(c.length, record->length);
    EXPECT_EQ(c.bytes, toHex(record->data, static_cast<size_t>(record->length) + 1));
    EXPECT_EQ(before + 2, liveBlocks()) << "the record and its data";
    freeByteArray(record);
    EXPECT_EQ(before, liveBlocks());
  }
}

TEST(ParseHexStr2Byte, FailedAllocationGivesNullAndLeaksNothing) {
  // A successful parse makes two blocks, so failing the second one (1) checks that the first is
  // released.
  for (int nth : {0, 1}) {
    SCOPED_TRACE(nth);
    const int64_t before = liveBlocks();
    FailAllocation failure(nth);
    EXPECT_EQ(nullptr, parseHexStr2Byte("0102"));
    EXPECT_TRUE(failure.happened());
    EXPECT_EQ(before, liveBlocks());
  }
}

TEST(ParseBytes2HexStr, PrintsTheByteCountAndReturnsANewText) {
  struct Case {
    std::string bytes;
    const char* text;
    const char* printed;
  };
  // The explicit length 3 is needed: built from the bare literal, the string would end at its
  // leading zero byte and be empty.
  const Case cases[] = {
      {std::string("\x00\x9F\xA0", 3), "009FA0", "hexStrLength=3\n"},
      {"\x01\x23\x45\x67\x89\xAB\xCD\xEF", "0123456789ABCDEF", "hexStrLength=8\n"},
      {"", "", "hexStrLength=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StdoutCapture capture;
    char* text = parseBytes2HexStr(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(c.printed, capture.text());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(c.text, std::string(text));
    free(text);
  }
}

TEST(ParseBytes2HexStr, ReadsNoBytesForACountOfZeroOrLess) {
  // The null source makes a read of even one byte likely to crash.
  for (int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    StdoutCapture capture;
    char* text = parseBytes2HexStr(nullptr, count);
    EXPECT_EQ("hexStrLength=" + std::to_string(count) + "\n", capture.text());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ('\0', text[0]);
    free(text);
  }
}

TEST(ParseBytes2HexStr, FailedAllocationGivesNull) {
  const unsigned char bytes[] = {1, 2};
  const int64_t before = liveBlocks();
  StdoutCapture capture;
  FailAllocation failure(0);
  EXPECT_EQ(nullptr, parseBytes2HexStr(bytes, 2));
  EXPECT_TRUE(failure.happened());
  // The count is printed even when no text can be returned.
  EXPECT_EQ("hexStrLength=2\n", capture.text());
  EXPECT_EQ(before, liveBlocks());
}

TEST(HexDigit, SingleCharacterRules) {
  for (int c = -128; c < 128; ++c) {
    int32_t expected = 0;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    EXPECT_EQ(expected, hexCharToInt(static_cast<char>(c))) << "character " << c;
  }
  const char digits[] = "0123456789ABCDEF";
  for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(digits[v], intToHexChar(v)) << v;
  // Values above 15 are not masked to their low four bits, which would turn 16 into '0' and 255
  // into 'F'. 0x80000000 would be negative as a signed 32-bit number, so a signed check of only
  // the upper bound would miss it.
  for (uint32_t v : {16u, 255u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(' ', intToHexChar(v)) << v;
}

}  // namespace
