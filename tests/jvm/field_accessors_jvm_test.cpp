/*
 * Exercises native getters and setters for Java object fields against a fixture object in a
 * running JVM. What a setter stored is read back through direct JNI access, and what a getter
 * returns is compared with a value stored directly, so a mistake shared by both sides cannot
 * cancel out. Failures are reported as pending Java exceptions, and the tests take each one before
 * making further JNI calls. Destination buffers are prefilled, which shows exactly how far a
 * getter wrote.
 */
#include "jni/jobject-field-setter-and-getter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jvm_test.h"
#include "util/ByteArray.h"

namespace {

using sdf::test::Bytes;
using sdf::test::fromHex;
using sdf::test::toHex;

// None of the matrix rows read in these tests contains this byte, so finding it in a destination
// means that the position was not written.
constexpr unsigned char kUntouched = 0xA5;
// Slash-separated, the form JNI class lookup takes; the exception names further down use dots.
constexpr char kFields[] = "sdf/fixtures/Fields";

// GoogleTest builds a new fixture for each test, so a field changed in one test is not seen by the
// next.
class FieldAccessors : public sdf::test::JvmTest {
 protected:
  void SetUp() override {
    // Must come first: the two lookups below are helpers of the base class and depend on its
    // set-up.
    JvmTest::SetUp();
    clazz = findClass(kFields);
    obj = newObject(kFields);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use obj without
    // checking it.
    ASSERT_NE(nullptr, obj);
  }
  jclass clazz = nullptr;
  jobject obj = nullptr;
};

TEST_F(FieldAccessors, StringField) {
  // The bytes C3 A9 are one character, U+00E9: six bytes of text become five UTF-16 units.
  setJstringToJobj(env, clazz, obj, "text", "h\xC3\xA9llo");
  jobject stored = objectField(obj, "text", "Ljava/lang/String;");
  EXPECT_EQ(u"h\u00E9llo", charsOf(static_cast<jstring>(stored)));
  jstring read = getJstringFromJobj(env, clazz, obj, "text");
  // The getter hands back the very string held by the field, not a copy. IsSameObject is needed
  // because two references to one object need not compare equal as pointers.
  EXPECT_TRUE(env->IsSameObject(stored, read));

  setObjectField(obj, "text", "Ljava/lang/String;", nullptr);
  EXPECT_EQ(nullptr, getJstringFromJobj(env, clazz, obj, "text"));

  // Null text raises an exception, whereas a null field is a normal value that the getter returns
  // as null.
  setJstringToJobj(env, clazz, obj, "text", nullptr);
  EXPECT_EQ("text", expectException("java.lang.NullPointerException"));
}

TEST_F(FieldAccessors, ByteField) {
  for (jbyte value : {jbyte{-1}, jbyte{0}, jbyte{127}, jbyte{-128}}) {
    SCOPED_TRACE(value);
    setByteToJobj(env, clazz, obj, "b", value);
    EXPECT_EQ(value, env->GetByteField(obj, fieldId(obj, "b", "B")));
    // Writing the complement directly gives the getter something other than what the setter left:
    // -128 becomes 127. The cast is needed because ~ promotes a jbyte to int.
    env->SetByteField(obj, fieldId(obj, "b", "B"), static_cast<jbyte>(~value));
    EXPECT_EQ(static_cast<jbyte>(~value), getByteFromJobj(env, clazz, obj, "b"));
  }
}

TEST_F(FieldAccessors, LongField) {
  // The low 32 bits of 1 << 40 are all zero, so a value cut to 32 bits anywhere on the way would
  // read as 0.
  for (jlong value : {jlong{1} << 40, jlong{-1}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(value);
    setJlongToJobj(env, clazz, obj, "l", value);
    EXPECT_EQ(value, env->GetLongField(obj, fieldId(obj, "l", "J")));
    env->SetLongField(obj, fieldId(obj, "l", "J"), ~value);
    EXPECT_EQ(~value, getJlongFromJobj(env, clazz, obj, "l"));
  }
}

TEST_F(FieldAccessors, BooleanField) {
  setJbooleanToJobj(env, clazz, obj, "flag", JNI_TRUE);
  EXPECT_EQ(JNI_TRUE, env->GetBooleanField(obj, fieldId(obj, "flag", "Z")));
  // Follows the true case, so the setter has to change the field and cannot pass by leaving it at
  // false.
  setJbooleanToJobj(env, clazz, obj, "flag", JNI_FALSE);
  EXPECT_EQ(JNI_FALSE, env->GetBooleanField(obj, fieldId(obj, "flag", "Z")));
}

TEST_F(FieldAccessors, ByteArrayFieldToANewRecord) {
  // "410042" has a zero byte in the middle, so a length taken by searching for a terminator would
  // be 1 instead of 3.
  for (const char* hex : {"", "410042", "00"}) {
    SCOPED_TRACE(hex);
    setObjectField(obj, "bytes", "[B", newByteArray(fromHex(hex)));
    ByteArray* record = getByteArrayFromJobj(env, clazz, obj, "bytes");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(hex) / 2), record->length);
    // An empty array gives a record with null data. Otherwise the block holds one zero byte beyond
    // the length, so "410042" is compared as four bytes, 41004200.
    if (record->length == 0) {
      EXPECT_EQ(nullptr, record->data);
    } else {
      EXPECT_EQ(std::string(hex) + "00",
                toHex(record->data, static_cast<size_t>(record->length) + 1));
    }
    // The record belongs to the caller and has to be released even when its data is null.
    freeByteArray(record);
  }
}

TEST_F(FieldAccessors, ByteArrayFieldFromNativeBytes) {
  jbyteArray before = newByteArray(fromHex("AABBCC"));
  setObjectField(obj, "bytes", "[B", before);
  const Bytes source = fromHex("0102");
  // Count 0 must store an array without elements. In both rounds the array that was there first is
  // compared, and its bytes are checked at the end, which shows that the setter replaces the array
  // and does not write into it.
  for (int32_t count : {2, 0}) {
    SCOPED_TRACE(count);
    setByteArrayToJobj(env, clazz, obj, "bytes", source.data(), count);
    jobject stored = objectField(obj, "bytes", "[B");
    EXPECT_FALSE(env->IsSameObject(before, stored)) << "a new array is stored";
    EXPECT_EQ(Bytes(source.begin(), source.begin() + count),
              bytesOf(static_cast<jbyteArray>(stored)));
  }
  EXPECT_EQ(fromHex("AABBCC"), bytesOf(before));
}

TEST_F(FieldAccessors, IntArrayField) {
  setObjectField(obj, "ints", "[I", newIntArray({7, -1, INT32_MIN}));
  // The getter is told no capacity and copies the whole array, so the caller must provide enough
  // room. Three elements are copied here and the last two nines stay.
  int32_t destination[5] = {9, 9, 9, 9, 9};
  // The result is 0 on success and also for a null or missing field; a pending exception is what
  // tells them apart.
  EXPECT_EQ(0, getIntArrayFromJobj(env, clazz, obj, "ints", destination));
  EXPECT_EQ((std::vector<int32_t>{7, -1, INT32_MIN, 9, 9}),
            std::vector<int32_t>(destination, destination + 5));

  setObjectField(obj, "ints", "[I", newIntArray({}));
  int32_t untouched[1] = {9};
  EXPECT_EQ(0, getIntArrayFromJobj(env, clazz, obj, "ints", untouched));
  EXPECT_EQ(9, untouched[0]);
}

TEST_F(FieldAccessors, IntArrayFieldIntoABoundedDestination) {
  setObjectField(obj, "ints", "[I", newIntArray({1, 2, 3}));
  struct Case {
    int32_t capacity;
    int32_t copied;
    std::vector<int32_t> after;
  };
  // The number copied is the smaller of the array's three elements and the capacity, with a
  // negative capacity treated as zero. Unlike getIntArrayFromJobj, this variant returns that
  // number.
  const Case cases[] = {
      {2, 2, {1, 2, 9, 9}}, {3, 3, {1, 2, 3, 9}},  {4, 3, {1, 2, 3, 9}},
      {0, 0, {9, 9, 9, 9}}, {-1, 0, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    int32_t destination[4] = {9, 9, 9, 9};
    EXPECT_EQ(c.copied, getIntArrayFromJobj2(env, clazz, obj, "ints", destination, c.capacity));
    EXPECT_EQ(c.after, std::vector<int32_t>(destination, destination + 4));
  }
}

TEST_F(FieldAccessors, IntArrayFieldFromNativeInts) {
  // Five elements at first, so reading three afterwards means a new array was stored: the length
  // of a Java array cannot change.
  setObjectField(obj, "ints", "[I", newIntArray({5, 5, 5, 5, 5}));
  const int32_t source[] = {1, -2, INT32_MAX, 4};
  setIntArrayToJobj(env, clazz, obj, "ints", source, 3);
  EXPECT_EQ((std::vector<int32_t>{1, -2, INT32_MAX}),
            intsOf(static_cast<jintArray>(objectField(obj, "ints", "[I"))));
  setIntArrayToJobj(env, clazz, obj, "ints", source, 0);
  EXPECT_EQ(std::vector<int32_t>{}, intsOf(static_cast<jintArray>(objectField(obj, "ints", "[I"))));
}

TEST_F(FieldAccessors, ByteMatrixFieldIntoRows) {
  setObjectField(obj, "matrix", "[[B",
                 newByteMatrix({fromHex("0102030405"), fromHex("06"), fromHex("0707")}));
  unsigned char destination[10];
  std::memset(destination, kUntouched, sizeof destination);
  // Two rows, four bytes apart. The first row has five bytes and is cut to 01020304; the second
  // has one, so 06 lands at offset 4 and the rest of its slot keeps the fill. The third row is not
  // asked for, and the two bytes beyond 2 * 4 stay as they were.
  getByteArray2DFromJobj(env, clazz, obj, "matrix", destination, 2, 4);
  EXPECT_EQ("0102030406A5A5A5A5A5", toHex(destination, sizeof destination));

  std::memset(destination, kUntouched, sizeof destination);
  // With three columns the rows start at offsets 0, 3 and 6: 010203, then 06 and two unwritten
  // bytes, then 0707 and one. Byte 9 lies outside the 3 * 3 area.
  getByteArray2DFromJobj(env, clazz, obj, "matrix", destination, 3, 3);
  EXPECT_EQ("01020306A5A50707A5A5", toHex(destination, sizeof destination));
}

TEST_F(FieldAccessors, ByteMatrixFieldWithoutTheRows) {
  struct Case {
    const char* name;
    // std::nullopt stands for a null row in the Java array.
    std::vector<std::optional<Bytes>> rows;
    int32_t wantedRows;
    const char* after;
    const char* exception;
    const char* message;
  };
  // The number of rows is checked before anything is copied, so the first case leaves the
  // destination alone although row 0 exists. A null row is noticed when its turn comes, by which
  // time row 0 has already been written.
  const Case cases[] = {
      {"fewer rows than asked",
       {fromHex("0102")},
       2,
       "A5A5A5A5",
       "java.lang.ArrayIndexOutOfBoundsException",
       "matrix holds 1 rows, fewer than 2"},
      {"a null row",
       {fromHex("0102"), std::nullopt},
       2,
       "0102A5A5",
       "java.lang.NullPointerException",
       "matrix[1] is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setObjectField(obj, "matrix", "[[B", newByteMatrix(c.rows));
    unsigned char destination[4];
    std::memset(destination, kUntouched, sizeof destination);
    getByteArray2DFromJobj(env, clazz, obj, "matrix", destination, c.wantedRows, 2);
    EXPECT_EQ(c.message, expectException(c.exception));
    EXPECT_EQ(c.after, toHex(destination, sizeof destination));
  }
}

TEST_F(FieldAccessors, ByteMatrixFieldFromNativeRows) {
  jobjectArray outer = newByteMatrix({fromHex("AA"), fromHex("BB"), fromHex("CC")});
  setObjectField(obj, "matrix", "[[B", outer);
  // Taken before the call, so that the third row can be compared by identity afterwards and not
  // just by content.
  jobject lastRow = env->GetObjectArrayElement(outer, 2);
  const Bytes source = fromHex("010203040506");
  // Row i is taken from source + 3 * i, giving 010203 and 040506. The old rows held one byte each,
  // so they have to be replaced by new arrays.
  setByteArray2DFromJobj(env, clazz, obj, "matrix", source.data(), 2, 3);

  jobject stored = objectField(obj, "matrix", "[[B");
  EXPECT_TRUE(env->IsSameObject(outer, stored)) << "the same outer array is stored back";
  auto row = [&](jsize i) {
    jobject element = env->GetObjectArrayElement(outer, i);
    return bytesOf(static_cast<jbyteArray>(element));
  };
  EXPECT_EQ(fromHex("010203"), row(0));
  EXPECT_EQ(fromHex("040506"), row(1));
  jobject third = env->GetObjectArrayElement(outer, 2);
  EXPECT_TRUE(env->IsSameObject(lastRow, third)) << "rows from `rows` on are kept";

  // No rows: nothing replaced, the outer array stored back.
  setObjectField(obj, "matrix", "[[B", outer);
  jobject firstRow = env->GetObjectArrayElement(outer, 0);
  setByteArray2DFromJobj(env, clazz, obj, "matrix", source.data(), 0, 3);
  EXPECT_TRUE(env->IsSameObject(outer, objectField(obj, "matrix", "[[B")));
  EXPECT_TRUE(env->IsSameObject(firstRow, env->GetObjectArrayElement(outer, 0)));
}

TEST_F(FieldAccessors, ByteMatrixFieldFromNativeRowsNeedsTheOuterArray) {
  const Bytes source = fromHex("0102030405060708");
  jobjectArray outer = newByteMatrix({fromHex("AA")});
  setObjectField(obj, "matrix", "[[B", outer);
  // Two rows are asked of an outer array with one. The size is checked first, so the existing row
  // AA is still in place after the exception.
  setByteArray2DFromJobj(env, clazz, obj, "matrix", source.data(), 2, 2);
  EXPECT_EQ("matrix holds 1 rows, fewer than 2",
            expectException("java.lang.ArrayIndexOutOfBoundsException"));
  EXPECT_EQ(fromHex("AA"), bytesOf(static_cast<jbyteArray>(env->GetObjectArrayElement(outer, 0))));

  // The setter fills an outer array that must already exist; it does not create one for a null
  // field.
  setObjectField(obj, "matrix", "[[B", nullptr);
  setByteArray2DFromJobj(env, clazz, obj, "matrix", source.data(), 1, 2);
  EXPECT_EQ("matrix is null", expectException("java.lang.NullPointerException"));
}

TEST_F(FieldAccessors, NullArrayFieldThrowsNamingTheField) {
  int32_t ints[2] = {9, 9};
  unsigned char matrix[2] = {kUntouched, kUntouched};
  // No array field has been set on this new object, and the tests rely on them starting out as
  // null.
  EXPECT_EQ(nullptr, getByteArrayFromJobj(env, clazz, obj, "bytes"));
  EXPECT_EQ("bytes is null", expectException("java.lang.NullPointerException"));
  EXPECT_EQ(0, getIntArrayFromJobj(env, clazz, obj, "ints", ints));
  EXPECT_EQ("ints is null", expectException("java.lang.NullPointerException"));
  EXPECT_EQ(0, getIntArrayFromJobj2(env, clazz, obj, "ints", ints, 2));
  EXPECT_EQ("ints is null", expectException("java.lang.NullPointerException"));
  getByteArray2DFromJobj(env, clazz, obj, "matrix", matrix, 1, 2);
  EXPECT_EQ("matrix is null", expectException("java.lang.NullPointerException"));
  EXPECT_EQ(9, ints[0]);
  EXPECT_EQ(kUntouched, matrix[0]);
}

// Every accessor, with a field name or signature that the class does not have.
TEST_F(FieldAccessors, MissingFieldLeavesNoSuchFieldErrorAndTouchesNothing) {
  const unsigned char bytes[4] = {1, 2, 3, 4};
  const int32_t ints[2] = {1, 2};
  int32_t intsOut[2] = {9, 9};
  unsigned char bytesOut[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  struct Case {
    const char* name;
    // Setters return nothing, so their lambdas use the comma operator to yield true.
    std::function<bool()> call;  // whether the result is the empty one
  };
  // JNI looks a field up by name and signature together, so a wrong type fails just as an unknown
  // name does: "l" is a long asked for as a byte, and "notALong" is an int.
  const Case cases[] = {
      {"getJstringFromJobj",
       [&] { return getJstringFromJobj(env, clazz, obj, "nope") == nullptr; }},
      {"setJstringToJobj", [&] { return setJstringToJobj(env, clazz, obj, "nope", "x"), true; }},
      {"getByteFromJobj", [&] { return getByteFromJobj(env, clazz, obj, "l") == 0; }},
      {"setByteToJobj", [&] { return setByteToJobj(env, clazz, obj, "nope", 1), true; }},
      {"getJlongFromJobj", [&] { return getJlongFromJobj(env, clazz, obj, "notALong") == 0; }},
      {"setJlongToJobj", [&] { return setJlongToJobj(env, clazz, obj, "notALong", 1), true; }},
      {"setJbooleanToJobj", [&] { return setJbooleanToJobj(env, clazz, obj, "b", 1), true; }},
      {"getByteArrayFromJobj",
       [&] { return getByteArrayFromJobj(env, clazz, obj, "ints") == nullptr; }},
      {"setByteArrayToJobj",
       [&] { return setByteArrayToJobj(env, clazz, obj, "nope", bytes, 4), true; }},
      {"getIntArrayFromJobj",
       [&] { return getIntArrayFromJobj(env, clazz, obj, "bytes", intsOut) == 0; }},
      {"getIntArrayFromJobj2",
       [&] { return getIntArrayFromJobj2(env, clazz, obj, "bytes", intsOut, 2) == 0; }},
      {"setIntArrayToJobj",
       [&] { return setIntArrayToJobj(env, clazz, obj, "nope", ints, 2), true; }},
      {"getByteArray2DFromJobj",
       [&] { return getByteArray2DFromJobj(env, clazz, obj, "bytes", bytesOut, 2, 2), true; }},
      {"setByteArray2DFromJobj",
       [&] { return setByteArray2DFromJobj(env, clazz, obj, "nope", bytes, 2, 2), true; }},
  };
  // With both arrays filled, the empty results below must come from the failed lookup and not from
  // a null field.
  setObjectField(obj, "bytes", "[B", newByteArray(fromHex("0102")));
  setObjectField(obj, "ints", "[I", newIntArray({5}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.call());
    expectException("java.lang.NoSuchFieldError");
  }
  EXPECT_EQ(9, intsOut[0]);
  EXPECT_EQ(kUntouched, bytesOut[0]);
  // These fields still have their initial values, so no setter fell back to another field.
  EXPECT_EQ(nullptr, objectField(obj, "text", "Ljava/lang/String;"));
  EXPECT_EQ(0, env->GetLongField(obj, fieldId(obj, "l", "J")));
  EXPECT_EQ(0, env->GetIntField(obj, fieldId(obj, "notALong", "I")));
}

}  // namespace
