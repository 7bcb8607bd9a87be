// Calls every bridge routine 100,000 times inside one local frame of the harness's capacity: a
// routine that kept a single local reference per call would make -Xcheck:jni report "WARNING:
// JNI local refs" (and, in the end, exhaust the frame).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "jni/javaTypeConverter.h"
#include "jni/jobject-field-setter-and-getter.h"
#include "jni/skf-type-convert.h"
#include "jvm_test.h"
#include "util/ByteArray.h"

namespace {

using sdf::test::fromHex;

// A leak of one reference per call reaches 1,000 by the first check in repeat, far above the
// frame's 64.
constexpr int kCalls = 100000;

// GoogleTest builds a new fixture for each test, so a field one test overwrites, such as "bytes"
// in FailurePaths, is fresh in the next.
class ManyCallsInOneFrame : public sdf::test::JvmTest {
 protected:
  void SetUp() override {
    // Has to run first: it sets env and pushes the frame that holds every reference made below.
    JvmTest::SetUp();
    clazz = findClass("sdf/fixtures/Fields");
    obj = newObject("sdf/fixtures/Fields");
    // The arrays passed here and in the next two lines keep their local references until the frame
    // is popped. Together with the seven members, SetUp uses 10 of the 64 places.
    setObjectField(obj, "bytes", "[B", newByteArray(fromHex("010203")));
    setObjectField(obj, "ints", "[I", newIntArray({1, 2, 3}));
    setObjectField(obj, "matrix", "[[B", newByteMatrix({fromHex("0102"), fromHex("0304")}));
    longHolder = newObject("com/zun/korbelin/pentaq/sdf/MyLong");
    stringHolder = newObject("com/zun/korbelin/pentaq/sdf/MyString");
    booleanHolder = newObject("com/zun/korbelin/pentaq/sdf/MyBoolean");
    // Three characters but four bytes in UTF-8, as the last one, U+00E9, takes two.
    string = newStringUtf("ab\xC3\xA9");
    array = newByteArray(fromHex("0A0B"));
  }

  // Runs `call` kCalls times and fails if the JVM complained or an exception was left. Stops at
  // the first complaint: a leak slows every later JNI call down.
  void repeat(const char* name, const std::function<void()>& call) {
    SCOPED_TRACE(name);
    sdf::test::JvmStdoutCapture capture;
    // A pending exception ends the loop, since the next call would enter JNI with it still set.
    for (int i = 0; i < kCalls && !env->ExceptionCheck(); ++i) {
      call();
      // Looks at the output after calls 1,000, 2,000 and so on up to 100,000, because a check
      // after every call would be costly.
      if (i % 1000 == 999 && capture.jvmComplained()) break;
    }
    // The streamed part is evaluated only when the check fails, and it then clears the exception
    // too.
    EXPECT_FALSE(env->ExceptionCheck()) << takeException().className;
    // Called for its side effect: this is what fails the test when the JVM has printed a report.
    capture.text();
  }

  // Local references owned by the harness's frame; JvmTest::TearDown releases them, so there is no
  // TearDown here.
  jclass clazz = nullptr;
  jobject obj = nullptr, longHolder = nullptr, stringHolder = nullptr, booleanHolder = nullptr;
  jstring string = nullptr;
  jbyteArray array = nullptr;
};

// Each native result is released in the same call that made it. The JVM does not watch the native
// heap, so memory left behind here would grow without any report.
TEST_F(ManyCallsInOneFrame, StringAndArrayConverters) {
  repeat("jstringGetBytes", [&] { free(jstringGetBytes(env, string)); });
  repeat("jstringGetBytes2", [&] { free(jstringGetBytes2(env, string).data); });
  repeat("jstringGetBytesLength", [&] { jstringGetBytesLength(env, string); });
  repeat("stringToHexBytes", [&] { freeByteArray(stringToHexBytes(env, string)); });
  repeat("stringToCStr", [&] { free(stringToCStr(env, string)); });
  repeat("jstring2chararray", [&] {
    char text[8];
    jstring2chararray(env, string, text);
  });
  repeat("jbyteArray2ByteArray", [&] { freeByteArray(jbyteArray2ByteArray(env, array)); });
  repeat("CpyByteArray2jbyteArray", [&] {
    const unsigned char bytes[2] = {1, 2};
    // `array` was made with two bytes, so a copy of 2 fills it exactly.
    CpyByteArray2jbyteArray(env, bytes, array, 2);
  });
  // These hand their new reference to the caller, who deletes it.
  repeat("CStr2jstring", [&] { env->DeleteLocalRef(CStr2jstring(env, "x")); });
  repeat("ByteArray2jbyteArray", [&] {
    const unsigned char bytes[2] = {1, 2};
    env->DeleteLocalRef(ByteArray2jbyteArray(env, bytes, 2));
  });
}

// Values read are discarded, because these loops look only for leaked references and stray
// exceptions.
TEST_F(ManyCallsInOneFrame, FieldAccessors) {
  const unsigned char bytes[4] = {1, 2, 3, 4};
  const int32_t ints[3] = {7, 8, 9};
  repeat("setJstringToJobj", [&] { setJstringToJobj(env, clazz, obj, "text", "t"); });
  // The getter returns a new local reference; if it were not deleted, the test itself would cause
  // the warning.
  repeat("getJstringFromJobj",
         [&] { env->DeleteLocalRef(getJstringFromJobj(env, clazz, obj, "text")); });
  repeat("setByteToJobj / getByteFromJobj", [&] {
    setByteToJobj(env, clazz, obj, "b", 3);
    getByteFromJobj(env, clazz, obj, "b");
  });
  repeat("setJlongToJobj / getJlongFromJobj", [&] {
    setJlongToJobj(env, clazz, obj, "l", 3);
    getJlongFromJobj(env, clazz, obj, "l");
  });
  repeat("setJbooleanToJobj", [&] { setJbooleanToJobj(env, clazz, obj, "flag", 1); });
  repeat("setByteArrayToJobj", [&] { setByteArrayToJobj(env, clazz, obj, "bytes", bytes, 4); });
  repeat("getByteArrayFromJobj",
         [&] { freeByteArray(getByteArrayFromJobj(env, clazz, obj, "bytes")); });
  repeat("setIntArrayToJobj", [&] { setIntArrayToJobj(env, clazz, obj, "ints", ints, 3); });
  repeat("getIntArrayFromJobj", [&] {
    int32_t out[3];
    // This call is given no length, so `out` must have room for the whole field, which has three
    // ints both from SetUp and in `ints`.
    getIntArrayFromJobj(env, clazz, obj, "ints", out);
    getIntArrayFromJobj2(env, clazz, obj, "ints", out, 3);
  });
  repeat("setByteArray2DFromJobj",
         [&] { setByteArray2DFromJobj(env, clazz, obj, "matrix", bytes, 2, 2); });
  repeat("getByteArray2DFromJobj", [&] {
    unsigned char out[4];
    getByteArray2DFromJobj(env, clazz, obj, "matrix", out, 2, 2);
  });
}

TEST_F(ManyCallsInOneFrame, Holders) {
  // Has no terminating zero; setMyString2 gets the length 3 instead.
  const unsigned char utf8[3] = {'a', 0xC3, 0xA9};
  repeat("setMyLong / getMyLong", [&] {
    setMyLong(env, 1, longHolder);
    getMyLong(env, longHolder);
  });
  repeat("setMyString", [&] { setMyString(env, "s", stringHolder); });
  repeat("setMyString2", [&] { setMyString2(env, utf8, stringHolder, 3); });
  repeat("setMyBoolean", [&] { setMyBoolean(env, 1, booleanHolder); });
  // Every round makes a new string reference, so the loop stays within the frame only if
  // freeJobject deletes it.
  repeat("freeJobject", [&] { freeJobject(env, env->NewStringUTF("x")); });
}

TEST_F(ManyCallsInOneFrame, FailurePaths) {
  setObjectField(obj, "bytes", "[B", nullptr);
  // repeat cannot serve here, as it stops at the first exception, while these calls must raise one
  // each time. takeException clears it before the next round and leaves no reference of its own
  // behind.
  auto failing = [&](const char* name, const std::function<void()>& call) {
    SCOPED_TRACE(name);
    for (int i = 0; i < kCalls; ++i) {
      call();
      if (takeException().className.empty()) {
        ADD_FAILURE() << "no exception";
        // Stops at the first call without an exception, so that one fault does not record up to
        // 100,000 failures.
        break;
      }
    }
  };
  failing("null array field", [&] { getByteArrayFromJobj(env, clazz, obj, "bytes"); });
  failing("missing field", [&] { getJlongFromJobj(env, clazz, obj, "nope"); });
  // longHolder is a MyLong, not the MyString that the other test passes to setMyString.
  failing("foreign holder", [&] { setMyString(env, "x", longHolder); });
}

}  // namespace
