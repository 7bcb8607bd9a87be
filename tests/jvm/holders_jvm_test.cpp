/*
 * Tests native routines that read or fill the `value` field of small Java holder objects carrying
 * a long, a string or a boolean. Stored values are checked by direct JNI access. Bad arguments and
 * unsuitable holders must leave a pending Java exception and an unchanged object. A second fixture
 * runs the same routines where the holder classes cannot be loaded, and skips itself in any other
 * process.
 */
#include "jni/skf-type-convert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jvm_test.h"

namespace {

using sdf::test::Bytes;
using sdf::test::fromHex;

constexpr char kMyLong[] = "com/zun/korbelin/pentaq/sdf/MyLong";
constexpr char kMyString[] = "com/zun/korbelin/pentaq/sdf/MyString";
constexpr char kMyBoolean[] = "com/zun/korbelin/pentaq/sdf/MyBoolean";

class Holders : public sdf::test::JvmTest {
 protected:
  // Suits objects whose `value` is a String; with another type the signature would not match and
  // the lookup would fail.
  jstring stringValue(jobject holder) {
    return static_cast<jstring>(objectField(holder, "value", "Ljava/lang/String;"));
  }
};

TEST_F(Holders, MyLongKeepsAll64Bits) {
  // The subclass must be accepted as well, so the holder check cannot demand the exact class.
  for (const char* classPath : {kMyLong, "sdf/fixtures/LongSubclass"}) {
    jobject holder = newObject(classPath);
    for (jlong value : {jlong{1} << 40, jlong{-1}, INT64_MIN, INT64_MAX}) {
      SCOPED_TRACE(std::string(classPath) + " " + std::to_string(value));
      setMyLong(env, value, holder);
      EXPECT_EQ(value, env->GetLongField(holder, fieldId(holder, "value", "J")));
      // Makes getMyLong read something other than what setMyLong left, for instance 0 after -1.
      env->SetLongField(holder, fieldId(holder, "value", "J"), ~value);
      EXPECT_EQ(~value, getMyLong(env, holder));
    }
  }
}

TEST_F(Holders, MyStringFromText) {
  struct Case {
    const char* text;
    std::u16string chars;
  };
  // A raw zero byte ends the text, while the pair C0 80 stands for a U+0000 inside it and gives
  // one character. That expected string is built by count because the literal u"\0" would convert
  // to an empty string.
  const Case cases[] = {
      {"abc", u"abc"},
      {"", u""},
      {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D"},
      {"ab\0cd", u"ab"},                       // the text ends at its first zero byte
      {"\xC0\x80", std::u16string(1, u'\0')},  // U+0000 in modified UTF-8
  };
  // One holder serves all cases, so each call has to replace the previous text; the empty text
  // must overwrite "abc".
  jobject holder = newObject(kMyString);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setMyString(env, c.text, holder);
    EXPECT_EQ(c.chars, charsOf(stringValue(holder)));
  }
}

TEST_F(Holders, MyStringFromUtf8Bytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t count;
    std::u16string chars;
  };
  // Here the count decides the length: 61 00 00 62 gives four characters, and with count 2 the
  // third byte of "abc" is ignored. F0 9F 98 80 is standard UTF-8 and becomes a surrogate pair,
  // whereas modified UTF-8 would spell it as two three-byte sequences.
  const Case cases[] = {
      {"no bytes", {}, 0, u""},
      {"zero bytes inside the count", fromHex("61000062"), 4, std::u16string(u"a\0\0b", 4)},
      {"a four-byte sequence", fromHex("F09F9880"), 4, u"\U0001F600"},
      {"two-byte and three-byte sequences", fromHex("C3A9E4B8AD"), 5, u"\u00E9\u4E2D"},
      {"only count bytes", fromHex("616263"), 2, u"ab"},
  };
  jobject holder = newObject(kMyString);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // data() of an empty vector may be null, so a real address is passed and the case tests count
    // 0 alone.
    const unsigned char none = 0;
    setMyString2(env, c.bytes.empty() ? &none : c.bytes.data(), holder, c.count);
    jstring stored = stringValue(holder);
    ASSERT_NE(nullptr, stored) << "an empty string, not null";
    EXPECT_EQ(c.chars, charsOf(stored));
  }
}

TEST_F(Holders, EveryCallStoresANewString) {
  jobject holder = newObject(kMyString);
  setMyString(env, "first", holder);
  jstring first = stringValue(holder);
  // The six letters of "second" without a terminator, so the routine has to stop at the count.
  const Bytes second = fromHex("7365636F6E64");
  setMyString2(env, second.data(), holder, 6);
  EXPECT_FALSE(env->IsSameObject(first, stringValue(holder)));
  EXPECT_EQ(u"first", charsOf(first));
  EXPECT_EQ(u"second", charsOf(stringValue(holder)));
}

TEST_F(Holders, MyStringRefusesBadArguments) {
  jobject holder = newObject(kMyString);
  // The stored string is compared by identity after three refused calls, which would reveal even a
  // replacement with equal text.
  setMyString(env, "kept", holder);
  jstring kept = stringValue(holder);
  const unsigned char bytes[1] = {'x'};

  setMyString(env, nullptr, holder);
  EXPECT_EQ("text", expectException("java.lang.NullPointerException"));
  setMyString2(env, bytes, holder, -1);
  EXPECT_EQ("count is negative", expectException("java.lang.IllegalArgumentException"));
  setMyString2(env, nullptr, holder, 1);
  EXPECT_EQ("bytes", expectException("java.lang.NullPointerException"));
  EXPECT_TRUE(env->IsSameObject(kept, stringValue(holder)));
}

TEST_F(Holders, MyBoolean) {
  jobject holder = newObject(kMyBoolean);
  setMyBoolean(env, 1, holder);
  EXPECT_EQ(JNI_TRUE, env->GetBooleanField(holder, fieldId(holder, "value", "Z")));
  setMyBoolean(env, 0, holder);
  EXPECT_EQ(JNI_FALSE, env->GetBooleanField(holder, fieldId(holder, "value", "Z")));
}

TEST_F(Holders, FreeJobjectIgnoresNull) {
  freeJobject(env, nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
}

// Each holder routine, given a null holder or an object of another class.
TEST_F(Holders, NullOrForeignHolderIsRefused) {
  const unsigned char bytes[1] = {'x'};
  using Call = std::function<void(jobject)>;
  struct Case {
    const char* name;
    Call call;
    const char* foreignClass;  // a class that is no holder of this kind
  };
  // setMyLong is left out because it does not test the holder's class; its null check has a test
  // of its own.
  const Case cases[] = {
      {"getMyLong", [&](jobject h) { EXPECT_EQ(0, getMyLong(env, h)); }, kMyString},
      {"setMyString", [&](jobject h) { setMyString(env, "x", h); }, kMyLong},
      {"setMyString2", [&](jobject h) { setMyString2(env, bytes, h, 1); }, kMyLong},
      {"setMyBoolean", [&](jobject h) { setMyBoolean(env, 1, h); }, kMyLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(nullptr);
    EXPECT_EQ("holder", expectException("java.lang.NullPointerException"));

    jobject foreign = newObject(c.foreignClass);
    // Compares pointers, not text. That works because the table stores the kMyLong array itself.
    // The 77 makes a stray write visible, which the initial 0 might hide.
    if (c.foreignClass == kMyLong) env->SetLongField(foreign, fieldId(foreign, "value", "J"), 77);
    c.call(foreign);
    expectException("java.lang.IllegalArgumentException");
    if (c.foreignClass == kMyLong) {
      EXPECT_EQ(77, env->GetLongField(foreign, fieldId(foreign, "value", "J")));
    } else {
      EXPECT_EQ(nullptr, stringValue(foreign));
    }
    // Frees the reference within the loop instead of letting references pile up until the native
    // frame ends.
    env->DeleteLocalRef(foreign);
  }
}

// setMyLong keeps the decrypt method's JNI calls as they are, so it checks only for null.
TEST_F(Holders, SetMyLongRefusesANullHolder) {
  setMyLong(env, 5, nullptr);
  EXPECT_EQ("holder", expectException("java.lang.NullPointerException"));
}

// Run in a process whose class path lacks the library's jar (see tests/CMakeLists.txt): the
// holder classes cannot be found there.
class WithoutLibraryClasses : public sdf::test::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    jclass found = env->FindClass(kMyLong);
    if (found != nullptr) GTEST_SKIP() << "needs a class path without the library's jar";
    // A failed FindClass leaves an exception pending, and it has to be taken before the test body
    // makes further JNI calls.
    takeException();
  }
};

TEST_F(WithoutLibraryClasses, HolderRoutinesLeaveNoClassDefFoundError) {
  // No real holder can be created without the library's classes, so an unrelated object stands in.
  // The class lookup fails before the object is judged, hence NoClassDefFoundError and not
  // IllegalArgumentException.
  jobject holder = newObject("sdf/fixtures/Fields");
  ASSERT_NE(nullptr, holder);
  const unsigned char bytes[1] = {'x'};
  const std::function<void()> calls[] = {
      [&] { EXPECT_EQ(0, getMyLong(env, holder)); }, [&] { setMyLong(env, 5, holder); },
      [&] { setMyString(env, "x", holder); },        [&] { setMyString2(env, bytes, holder, 1); },
      [&] { setMyBoolean(env, 1, holder); },
  };
  for (const auto& call : calls) {
    call();
    expectException("java.lang.NoClassDefFoundError");
  }
  // Neither field was set, so the failed calls wrote nothing here.
  EXPECT_EQ(0, env->GetLongField(holder, fieldId(holder, "l", "J")));
  EXPECT_EQ(nullptr, objectField(holder, "text", "Ljava/lang/String;"));
}

}  // namespace
