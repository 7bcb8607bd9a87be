/*
 * Runs the byte-array and string helpers on small buffers and compares exact results. The
 * life-cycle tests read the live-block count before and after a release, so a leaked block shows
 * up as a difference. The copy and join tests fill the destination with a marker, call the helper,
 * then compare the whole buffer as hex, which checks both what was written and where writing
 * stopped.
 */
#include "util/strutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_ledger.h"
#include "test_support.h"
#include "util/ByteArray.h"

namespace {

using sdf::test::liveBlocks;
using sdf::test::toHex;

// None of the source bytes in the copy and join tests has this value, so an A5 in the result means
// the helper left that position alone.
constexpr unsigned char kUntouched = 0xA5;

TEST(ByteArrayLifeCycle, InitEmptiesTheRecord) {
  // Starts with a non-null pointer and a non-zero length so that both assignments are observable;
  // the pointer is never followed or freed.
  ByteArray record{reinterpret_cast<unsigned char*>(&record), 7};
  initByteArray(&record);
  EXPECT_EQ(nullptr, record.data);
  EXPECT_EQ(0, record.length);
}

TEST(ByteArrayLifeCycle, FreeReleasesDataAndRecord) {
  const int64_t before = liveBlocks();
  auto* record = static_cast<ByteArray*>(malloc(sizeof(ByteArray)));
  record->data = static_cast<unsigned char*>(malloc(4));
  record->length = 3;
  freeByteArray(record);
  EXPECT_EQ(before, liveBlocks());
}

TEST(ByteArrayLifeCycle, FreeOfAnEmptiedRecordReleasesOnlyTheRecord) {
  const int64_t before = liveBlocks();
  auto* record = static_cast<ByteArray*>(malloc(sizeof(ByteArray)));
  initByteArray(record);
  // Shows that the record itself is counted, so the final comparison cannot pass merely because
  // allocations go unnoticed.
  ASSERT_EQ(before + 1, liveBlocks());
  freeByteArray(record);
  EXPECT_EQ(before, liveBlocks());
}

TEST(ByteArrayLifeCycle, FreeOfNullDoesNothing) {
  const int64_t before = liveBlocks();
  freeByteArray(nullptr);
  EXPECT_EQ(before, liveBlocks());
}

TEST(Min, ComparesWithoutSign) {
  // Read as signed, UINT64_MAX would be -1 and would win over 1; both argument orders are tried.
  EXPECT_EQ(1u, min(UINT64_MAX, 1));
  EXPECT_EQ(1u, min(1, UINT64_MAX));
  EXPECT_EQ(42u, min(42, 42));
  EXPECT_EQ(uint64_t{1} << 63, min(UINT64_MAX, uint64_t{1} << 63));
}

TEST(TextLength, CountsBytesBeforeTheTerminator) {
  // The first three bytes encode one UTF-8 character, so a count of characters would give 2
  // instead of 4. The 0x42 after the first zero must not be counted.
  const unsigned char bytes[] = {0xE4, 0xB8, 0xAD, 0x41, 0x00, 0x42, 0x00};
  EXPECT_EQ(4u, lenOfUChar(bytes));
  EXPECT_EQ(4u, lenOfChar(reinterpret_cast<const char*>(bytes)));
  EXPECT_EQ(0u, lenOfUChar(reinterpret_cast<const unsigned char*>("")));
  EXPECT_EQ(0u, lenOfChar(""));
}

TEST(StrCopy1, CopiesTheTextAndATerminator) {
  struct Case {
    const char* source;
    const char* expected;  // the destination afterwards, as hex
  };
  const Case cases[] = {
      {"", "00A5A5A5A5A5"},
      {"ab", "616200A5A5A5"},
      {"\xE4\xB8\xAD", "E4B8AD00A5A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    unsigned char destination[6];
    std::memset(destination, kUntouched, sizeof destination);
    // The result leaves out the terminator: "ab" returns 2 although three bytes are written.
    EXPECT_EQ(std::strlen(c.source), str_copy_1(c.source, reinterpret_cast<char*>(destination)));
    EXPECT_EQ(c.expected, toHex(destination, sizeof destination));
  }
}

TEST(StrCopy2, CopiesExactlyCountBytes) {
  const unsigned char source[] = {0x41, 0x00, 0x42, 0x43};
  struct Case {
    int32_t count;
    const char* expected;
  };
  // A count of 3 copies the embedded zero and the byte after it, and adds no terminator. Zero and
  // negative counts must write nothing, rather than turn into huge unsigned sizes.
  const Case cases[] = {
      {3, "410042A5"}, {1, "41A5A5A5"}, {0, "A5A5A5A5"}, {-1, "A5A5A5A5"}, {INT32_MIN, "A5A5A5A5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    unsigned char destination[4];
    std::memset(destination, kUntouched, sizeof destination);
    str_copy_2(source, destination, c.count);
    EXPECT_EQ(c.expected, toHex(destination, sizeof destination));
  }
}

TEST(StrCopy3, CopiesTheRecordsLengthZeroBytesIncluded) {
  unsigned char data[] = {0x41, 0x00, 0x42, 0x00};
  struct Case {
    const char* name;
    ByteArray record;
    const char* expected;
  };
  // The length alone decides how much is copied, so null data is acceptable when the length is
  // zero or negative.
  const Case cases[] = {
      {"zero byte inside the data", {data, 3}, "410042A5"},
      {"length 0", {data, 0}, "A5A5A5A5"},
      {"negative length", {data, -3}, "A5A5A5A5"},
      {"length 0 and null data", {nullptr, 0}, "A5A5A5A5"},
      {"negative length and null data", {nullptr, -1}, "A5A5A5A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char destination[4];
    std::memset(destination, kUntouched, sizeof destination);
    str_copy_3(&c.record, destination);
    EXPECT_EQ(c.expected, toHex(destination, sizeof destination));
  }
  unsigned char destination[1] = {kUntouched};
  str_copy_3(nullptr, destination);
  EXPECT_EQ(kUntouched, destination[0]);
}

TEST(StrReplaceZero, JoinsTheListWithTheSeparator) {
  struct Case {
    const char* name;
    std::string list;
    char separator;
    const char* expected;  // the whole destination afterwards, as hex
  };
  // Each list needs an explicit size, because constructing from the literal alone would stop at
  // the first zero. The separator replaces the zero after every text, including the last: "ab" and
  // "xyz" give 61 62 2C 78 79 7A 2C. The empty text that ends the list writes nothing, so the
  // eighth byte stays A5 and the output has no terminator of its own.
  const Case cases[] = {
      {"two texts", std::string("ab\0xyz\0\0", 8), ',', "61622C78797A2CA5"},
      {"one text", std::string("q\0\0", 3), ';', "713BA5A5A5A5A5A5"},
      {"empty list", std::string("\0", 1), ',', "A5A5A5A5A5A5A5A5"},
      {"separator zero", std::string("a\0b\0\0", 5), '\0', "61006200A5A5A5A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char destination[8];
    std::memset(destination, kUntouched, sizeof destination);
    str_replace_zero(c.list.data(), reinterpret_cast<char*>(destination), c.separator);
    EXPECT_EQ(c.expected, toHex(destination, sizeof destination));
  }
}

}  // namespace
