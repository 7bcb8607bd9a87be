/*
 * Tests conversions between Java strings or byte arrays and native memory, in both directions. A
 * table of strings gives each text in standard and in modified UTF-8, because some routines use
 * one and some the other. Several routines also print, and their captured output is compared
 * exactly. Returned blocks belong to the caller, so the tests free them; for byte arrays a count
 * of live blocks shows what was allocated and released. Forced allocation failures must end in a
 * null result and a Java exception.
 */
#include "jni/javaTypeConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_ledger.h"
#include "jvm_test.h"

namespace {

using sdf::test::Bytes;
using sdf::test::fromHex;
using sdf::test::JvmStdoutCapture;
using sdf::test::toHex;

constexpr unsigned char kUntouched = 0xA5;

class JavaTypeConverter : public sdf::test::JvmTest {};

// One Java string in both of its encodings; the expected bytes are written out by hand.
struct StringCase {
  const char* name;
  std::u16string chars;
  const char* utf8;          // String.getBytes("utf-8"), hex
  const char* modifiedUtf8;  // GetStringUTFChars, hex
};

// The encodings part in the last three rows. U+0000 is 00 in UTF-8 but C0 80 in modified UTF-8.
// U+1F600 takes four bytes, or its surrogates D83D and DE00 at three bytes each. A lone surrogate
// has no UTF-8 form, so getBytes substitutes '?' (3F), while modified UTF-8 keeps it as ED A0 80.
const StringCase kStrings[] = {
    {"ASCII", u"abc", "616263", "616263"},
    {"empty", u"", "", ""},
    {"non-ASCII", u"\u00E9\u4E2D", "C3A9E4B8AD", "C3A9E4B8AD"},
    {"U+0000", std::u16string(u"a\0b", 3), "610062", "61C08062"},
    {"supplementary", u"x\U0001F600", "78F09F9880", "78EDA0BDEDB880"},
    {"unpaired surrogate", std::u16string(1, u'\xD800'), "3F", "EDA080"},
};

std::string asText(const char* hex) {
  const Bytes bytes = fromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

// The four lines of jstringGetBytes and jstringGetBytes2.
std::string bytesLines(const StringCase& c) {
  const std::string utf8 = asText(c.utf8);
  // The last number is a strlen and stops at the first zero byte: for "a", U+0000, "b" the lengths
  // are 3, 3 and 1. The text itself is printed in its modified form.
  return "hexStrLength=" + std::to_string(utf8.size()) +
         "\njstringGetBytes jstr=" + asText(c.modifiedUtf8) + ",\n bytearray hex str=" + c.utf8 +
         "\njstringGetBytes input length=" + std::to_string(utf8.size()) +
         ",output length=" + std::to_string(std::strlen(utf8.c_str())) + "\n";
}

TEST_F(JavaTypeConverter, Utf8BytesOfAString) {
  for (const StringCase& c : kStrings) {
    SCOPED_TRACE(c.name);
    jstring string = newString(c.chars);
    const Bytes utf8 = fromHex(c.utf8);

    EXPECT_EQ(static_cast<int32_t>(utf8.size()), jstringGetBytesLength(env, string));

    JvmStdoutCapture capture;
    unsigned char* block = jstringGetBytes(env, string);
    EXPECT_EQ(bytesLines(c), capture.text());
    // An empty string gives null and not a block holding just the terminator; free accepts that
    // null. Other blocks carry one zero byte beyond the reported length.
    if (utf8.empty()) {
      EXPECT_EQ(nullptr, block);
    } else {
      ASSERT_NE(nullptr, block);
      EXPECT_EQ(std::string(c.utf8) + "00", toHex(block, utf8.size() + 1));
    }
    free(block);

    JvmStdoutCapture capture2;
    // Returned by value, so just its data is freed, not a record as with freeByteArray.
    const ByteArray value = jstringGetBytes2(env, string);
    EXPECT_EQ(bytesLines(c), capture2.text());
    EXPECT_EQ(static_cast<int32_t>(utf8.size()), value.length);
    if (utf8.empty()) {
      EXPECT_EQ(nullptr, value.data);
    } else {
      ASSERT_NE(nullptr, value.data);
      EXPECT_EQ(std::string(c.utf8) + "00", toHex(value.data, utf8.size() + 1));
    }
    free(value.data);
    env->DeleteLocalRef(string);
  }
}

TEST_F(JavaTypeConverter, TextOfAString) {
  for (const StringCase& c : kStrings) {
    SCOPED_TRACE(c.name);
    jstring string = newString(c.chars);
    const std::string text = asText(c.modifiedUtf8);

    char* copy = stringToCStr(env, string);
    // Unlike jstringGetBytes, this returns a block for the empty string too.
    ASSERT_NE(nullptr, copy);
    // Comparing as a C string loses nothing, since modified UTF-8 contains no zero byte.
    EXPECT_EQ(text, std::string(copy));
    free(copy);

    // The longest text in the table has seven bytes, so the terminator and the untouched byte
    // after it fit.
    char destination[16];
    std::memset(destination, static_cast<char>(kUntouched), sizeof destination);
    jstring2chararray(env, string, destination);
    EXPECT_EQ(text, std::string(destination));
    EXPECT_EQ(static_cast<char>(kUntouched), destination[text.size() + 1]);

    // The way back restores the original UTF-16 units, the lone surrogate included.
    jstring back = CStr2jstring(env, text.c_str());
    EXPECT_EQ(c.chars, charsOf(back));
    env->DeleteLocalRef(back);
    env->DeleteLocalRef(string);
  }
}

TEST_F(JavaTypeConverter, NullStringGivesAnEmptyText) {
  char destination[4] = {'x', 'y', 'z', 'w'};
  // A null string writes the terminator and nothing more, so the 'y' stays.
  jstring2chararray(env, nullptr, destination);
  EXPECT_EQ('\0', destination[0]);
  EXPECT_EQ('y', destination[1]);
}

TEST_F(JavaTypeConverter, StringToHexBytesDecodesTheText) {
  struct Case {
    std::u16string chars;
    const char* bytes;  // data, the zero byte behind it included
    std::string printed;
  };
  // "0aF" holds one whole pair, 0A; the odd F is not decoded. Empty text still gives a readable
  // zero byte in data. The printed input length counts UTF-16 units: the last case shows 3
  // although its four bytes of text decode to two. Its literals are split because "\xA912" would
  // be one hex escape.
  const Case cases[] = {
      {u"0aF", "0A00",
       "c_hexData: 0aF\nc_hexData: 0aF\nstringToHexBytes input length=3,output length=1\n"},
      {u"", "00", "c_hexData: \nc_hexData: \nstringToHexBytes input length=0,output length=0\n"},
      // Three UTF-16 units, four bytes of text: C3 A9 are no digits and decode as 0.
      {u"\u00E912", "001200",
       "c_hexData: \xC3\xA9"
       "12\nc_hexData: \xC3\xA9"
       "12\nstringToHexBytes input length=3,output length=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    jstring string = newString(c.chars);
    JvmStdoutCapture capture;
    ByteArray* record = stringToHexBytes(env, string);
    EXPECT_EQ(c.printed, capture.text());
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.bytes, toHex(record->data, static_cast<size_t>(record->length) + 1));
    freeByteArray(record);
  }
}

TEST_F(JavaTypeConverter, ByteArrayToANewRecord) {
  for (const char* hex : {"", "410042", "FF"}) {
    SCOPED_TRACE(hex);
    const Bytes bytes = fromHex(hex);
    jbyteArray array = newByteArray(bytes);
    const int64_t before = sdf::test::liveBlocks();
    ByteArray* record = jbyteArray2ByteArray(env, array);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), record->length);
    if (bytes.empty()) {
      EXPECT_EQ(nullptr, record->data);
      // One block is the record itself. A non-empty array needs a second one for the data, and
      // freeByteArray must give back both.
      EXPECT_EQ(before + 1, sdf::test::liveBlocks());
    } else {
      ASSERT_NE(nullptr, record->data);
      EXPECT_EQ(std::string(hex) + "00", toHex(record->data, bytes.size() + 1));
      EXPECT_EQ(before + 2, sdf::test::liveBlocks());
    }
    freeByteArray(record);
    EXPECT_EQ(before, sdf::test::liveBlocks());
    EXPECT_EQ(bytes, bytesOf(array));
  }
}

TEST_F(JavaTypeConverter, ByteArrayIntoTheCallersRecord) {
  jbyteArray array = newByteArray(fromHex("0102030405"));
  unsigned char buffer[7];
  std::memset(buffer, kUntouched, sizeof buffer);
  // The length passed in is not used as a capacity: 0 does not stop the copy. The caller must
  // provide the array's length plus one byte; this buffer has one more to reveal an overrun.
  ByteArray record{buffer, 0};
  jbyteArray2ByteArray2(env, array, &record);
  EXPECT_EQ(5, record.length);
  EXPECT_EQ("010203040500A5", toHex(buffer, sizeof buffer));

  // An empty array leaves the record as it was, so 42 stays and the length cannot be used to
  // detect emptiness.
  ByteArray unchanged{buffer, 42};
  jbyteArray2ByteArray2(env, newByteArray({}), &unchanged);
  EXPECT_EQ(42, unchanged.length);
  EXPECT_EQ(buffer, unchanged.data);
}

TEST_F(JavaTypeConverter, FailedAllocationThrowsOutOfMemoryAndLeaksNothing) {
  jbyteArray array = newByteArray(fromHex("0102"));
  jstring string = newStringUtf("abc");
  // Selects which allocation fails. The conversion of a non-empty array makes two, so both are
  // tried; after the second fails, the first block must have been released.
  for (int nth : {0, 1}) {
    SCOPED_TRACE(nth);
    const int64_t before = sdf::test::liveBlocks();
    {
      // Confined to a scope so that the forced failure is over before the exception is examined.
      sdf::test::FailAllocation failure(nth);
      EXPECT_EQ(nullptr, jbyteArray2ByteArray(env, array));
      EXPECT_TRUE(failure.happened());
    }
    expectException("java.lang.OutOfMemoryError");
    EXPECT_EQ(before, sdf::test::liveBlocks());
  }
  {
    sdf::test::FailAllocation failure(0);
    EXPECT_EQ(nullptr, stringToCStr(env, string));
  }
  expectException("java.lang.OutOfMemoryError");
  {
    JvmStdoutCapture capture;
    sdf::test::FailAllocation failure(0);
    EXPECT_EQ(nullptr, jstringGetBytes(env, string));
    // Nothing may be printed when the very first allocation fails.
    EXPECT_EQ("", capture.text());
  }
  expectException("java.lang.OutOfMemoryError");
}

TEST_F(JavaTypeConverter, NativeBytesToANewJavaArray) {
  const Bytes bytes = fromHex("00FF7F80");
  // Count 0 must give an empty array, not null. A negative count gives null and leaves the JVM's
  // own exception pending.
  for (int32_t count : {0, 1, 4}) {
    SCOPED_TRACE(count);
    jbyteArray array = ByteArray2jbyteArray(env, bytes.data(), count);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + count), bytesOf(array));
    env->DeleteLocalRef(array);
  }
  EXPECT_EQ(nullptr, ByteArray2jbyteArray(env, bytes.data(), -1));
  expectException("java.lang.NegativeArraySizeException");
}

TEST_F(JavaTypeConverter, NativeBytesIntoAnExistingJavaArray) {
  const Bytes source = fromHex("010203040506");
  struct Case {
    int32_t count;
    const char* after;
    const char* exception;
  };
  // The source holds six bytes, so count 6 exceeds just the five-element Java array. The copy is
  // refused as a whole: the first five bytes are not written either.
  const Case cases[] = {
      {3, "010203A5A5", nullptr},
      {5, "0102030405", nullptr},
      {0, "A5A5A5A5A5", nullptr},
      {6, "A5A5A5A5A5", "java.lang.ArrayIndexOutOfBoundsException"},
      {-1, "A5A5A5A5A5", "java.lang.ArrayIndexOutOfBoundsException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    jbyteArray array = newByteArray(Bytes(5, kUntouched));
    CpyByteArray2jbyteArray(env, source.data(), array, c.count);
    // Taken before bytesOf, which reads the array through JNI and should not run with an exception
    // pending.
    if (c.exception != nullptr) expectException(c.exception);
    EXPECT_EQ(c.after, toHex(bytesOf(array)));
    env->DeleteLocalRef(array);
  }
}

}  // namespace
