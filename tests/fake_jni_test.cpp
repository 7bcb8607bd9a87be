// Failures that a real JVM cannot be made to produce on demand, through a recording fake JNIEnv:
// each routine must stop, use nothing through the failed result, call nothing that JNI forbids
// with the exception pending, leave that exception for the Java caller, and release what it holds.
// The same fake also shows the order of a routine's JNI operations, which no JVM reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_ledger.h"
#include "com_zun_korbelin_pentaq_sdf_SDF.h"
#include "fake_jni_env.h"
#include "jni/javaTypeConverter.h"
#include "jni/jobject-field-setter-and-getter.h"
#include "jni/skf-type-convert.h"
#include "test_support.h"
#include "util/ByteArray.h"

namespace {

using sdf::test::Bytes;
using sdf::test::FakeJniEnv;
using sdf::test::fromHex;
using sdf::test::StdoutCapture;
using sdf::test::toHex;

constexpr unsigned char kUntouched = 0xA5;

// The JNI rules every failed call must keep, whatever the routine.
void expectCleanFailure(const FakeJniEnv& fake, int64_t liveBlocksBefore) {
  EXPECT_EQ(std::vector<std::string>{}, fake.violations());
  EXPECT_TRUE(fake.exceptionPending()) << "the exception is left for the Java caller";
  EXPECT_FALSE(fake.called("ExceptionClear"));
  EXPECT_EQ(0, fake.liveLocalRefs()) << "local references left behind";
  EXPECT_EQ(0, fake.heldBuffers()) << "elements or text not released";
  EXPECT_EQ(liveBlocksBefore, sdf::test::liveBlocks()) << "native memory leaked";
}

struct FailureCase {
  const char* name;
  const char* failingFunction;
  int nth;
  // Calls the routine and checks its empty result; prints nothing.
  std::function<void(FakeJniEnv&)> call;
};

void runFailureCases(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.failingFunction + " #" + std::to_string(c.nth));
    FakeJniEnv fake;
    fake.failOn(c.failingFunction, c.nth);
    const int64_t before = sdf::test::liveBlocks();
    StdoutCapture capture;
    c.call(fake);
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(fake.called(c.failingFunction)) << "the failure was never reached";
    EXPECT_FALSE(fake.called("SetObjectField"));
    expectCleanFailure(fake, before);
  }
}

TEST(FakeJni, ElementsRequestReturningNull) {
  runFailureCases({
      {"jbyteArray2ByteArray", "GetByteArrayElements", 0,
       [](FakeJniEnv& f) {
         EXPECT_EQ(nullptr, jbyteArray2ByteArray(f.env(), f.byteArray(fromHex("0102"))));
       }},
      {"jbyteArray2ByteArray2", "GetByteArrayElements", 0,
       [](FakeJniEnv& f) {
         unsigned char buffer[3] = {kUntouched, kUntouched, kUntouched};
         ByteArray record{buffer, 0};
         jbyteArray2ByteArray2(f.env(), f.byteArray(fromHex("0102")), &record);
         EXPECT_EQ(0, record.length);
         EXPECT_EQ("A5A5A5", toHex(buffer, 3));
       }},
      {"getByteArrayFromJobj", "GetByteArrayElements", 0,
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "bytes", f.byteArray(fromHex("0102")));
         EXPECT_EQ(nullptr, getByteArrayFromJobj(f.env(), nullptr, obj, "bytes"));
       }},
      {"getIntArrayFromJobj", "GetIntArrayElements", 0,
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "ints", f.intArray({1, 2}));
         int32_t destination[2] = {9, 9};
         EXPECT_EQ(0, getIntArrayFromJobj(f.env(), nullptr, obj, "ints", destination));
         EXPECT_EQ(9, destination[0]);
       }},
      {"getIntArrayFromJobj2", "GetIntArrayElements", 0,
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "ints", f.intArray({1, 2}));
         int32_t destination[2] = {9, 9};
         EXPECT_EQ(0, getIntArrayFromJobj2(f.env(), nullptr, obj, "ints", destination, 2));
         EXPECT_EQ(9, destination[0]);
       }},
      {"getByteArray2DFromJobj, second row", "GetByteArrayElements", 1,
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "matrix",
                    f.objectArray({f.byteArray(fromHex("0102")), f.byteArray(fromHex("0304"))}));
         unsigned char destination[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
         getByteArray2DFromJobj(f.env(), nullptr, obj, "matrix", destination, 2, 2);
         EXPECT_EQ("0102A5A5", toHex(destination, 4));
       }},
      {"jstringGetBytes", "GetByteArrayElements", 0,
       [](FakeJniEnv& f) { EXPECT_EQ(nullptr, jstringGetBytes(f.env(), f.string("ab", "ab"))); }},
      {"jstringGetBytes2", "GetByteArrayElements", 0,
       [](FakeJniEnv& f) {
         const ByteArray value = jstringGetBytes2(f.env(), f.string("ab", "ab"));
         EXPECT_EQ(nullptr, value.data);
         EXPECT_EQ(0, value.length);
       }},
  });
}

TEST(FakeJni, StringLookupsFailing) {
  std::vector<FailureCase> cases;
  for (const char* function : {"FindClass", "NewStringUTF", "GetMethodID", "CallObjectMethod"}) {
    cases.push_back({"jstringGetBytes", function, 0, [](FakeJniEnv& f) {
                       EXPECT_EQ(nullptr, jstringGetBytes(f.env(), f.string("ab", "ab")));
                     }});
    cases.push_back({"jstringGetBytesLength", function, 0, [](FakeJniEnv& f) {
                       EXPECT_EQ(0, jstringGetBytesLength(f.env(), f.string("ab", "ab")));
                     }});
  }
  // The holder class is found (call 0); the lookups of java/lang/String and what follows fail.
  const std::pair<const char*, int> setMyString2Steps[] = {{"GetFieldID", 0},   {"FindClass", 1},
                                                           {"GetMethodID", 0},  {"NewByteArray", 0},
                                                           {"NewStringUTF", 0}, {"NewObject", 0}};
  for (const auto& [function, nth] : setMyString2Steps) {
    cases.push_back({"setMyString2", function, nth, [](FakeJniEnv& f) {
                       const unsigned char bytes[2] = {'h', 'i'};
                       setMyString2(f.env(), bytes, f.object(), 2);
                     }});
  }
  runFailureCases(cases);
}

TEST(FakeJni, TextRequestReturningNull) {
  runFailureCases({
      {"stringToHexBytes", "GetStringUTFChars", 0,
       [](FakeJniEnv& f) { EXPECT_EQ(nullptr, stringToHexBytes(f.env(), f.string("0a", "0a"))); }},
      {"stringToCStr", "GetStringUTFChars", 0,
       [](FakeJniEnv& f) { EXPECT_EQ(nullptr, stringToCStr(f.env(), f.string("ab", "ab"))); }},
      {"jstring2chararray", "GetStringUTFChars", 0,
       [](FakeJniEnv& f) {
         char destination[3] = {'x', 'y', 'z'};
         jstring2chararray(f.env(), f.string("ab", "ab"), destination);
         EXPECT_EQ('\0', destination[0]);
       }},
  });
}

// The bytes are still returned; the text prints as empty.
TEST(FakeJni, TextRequestReturningNullInJstringGetBytes) {
  for (bool asValue : {false, true}) {
    SCOPED_TRACE(asValue ? "jstringGetBytes2" : "jstringGetBytes");
    FakeJniEnv fake;
    fake.failOn("GetStringUTFChars");
    const int64_t before = sdf::test::liveBlocks();
    StdoutCapture capture;
    jstring string = fake.string("abc", "abc");
    unsigned char* block =
        asValue ? jstringGetBytes2(fake.env(), string).data : jstringGetBytes(fake.env(), string);
    EXPECT_EQ(
        "hexStrLength=3\njstringGetBytes jstr=,\n bytearray hex str=616263\n"
        "jstringGetBytes input length=3,output length=3\n",
        capture.text());
    ASSERT_NE(nullptr, block);
    EXPECT_EQ("61626300", toHex(block, 4));
    free(block);
    expectCleanFailure(fake, before);
  }
}

// The exported method, when the VM cannot hand out the elements of the input (the first request)
// or of the output (the second).
TEST(FakeJni, DecryptWhenElementsCannotBeHadOut) {
  for (int nth : {0, 1}) {
    SCOPED_TRACE(nth == 0 ? "input" : "output");
    FakeJniEnv fake;
    fake.failOn("GetByteArrayElements", nth);
    jbyteArray in = fake.byteArray(Bytes(32, 0x11));
    jbyteArray out = fake.byteArray(Bytes(32, kUntouched));
    jobject holder = fake.object();
    const int64_t before = sdf::test::liveBlocks();
    EXPECT_EQ(0, Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(fake.env(), nullptr,
                                                                             in, 32, out, holder));
    EXPECT_FALSE(fake.called("SetLongField")) << "the holder is not written";
    EXPECT_FALSE(fake.called("SetByteArrayRegion"));
    EXPECT_EQ(Bytes(32, kUntouched), fake.bytesOf(out));
    expectCleanFailure(fake, before);
  }
}

// The exported method's JNI operations in their order: the input copied in and released, the
// output handed out, written and released, then the holder's lookup, store and class deletion.
// Between them only queries that change nothing may run (lengths, the exception check). A count
// of -1 makes no region copy.
// Whole blocks go the full way; a length that is not whole blocks is answered from the two
// length queries, with no elements requested, copied or released, whatever the arrays hold.
TEST(FakeJni, DecryptRunsItsJniOperationsInOrder) {
  const std::vector<std::string> copyIn = {"GetByteArrayElements", "ReleaseByteArrayElements"};
  // The class lookup (FindClass the first time, then the kept reference) is checked on its own.
  const std::vector<std::string> holder = {"GetFieldID", "SetLongField", "DeleteLocalRef"};
  struct Case {
    int32_t length;
    bool decrypts;
  };
  for (const Case& c : {Case{32, true}, Case{16, true}, Case{17, false}, Case{20, false}}) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    FakeJniEnv fake;
    jbyteArray in = fake.byteArray(Bytes(32, 0x11));
    jbyteArray out = fake.byteArray(Bytes(32, kUntouched));
    jobject count = fake.object();
    EXPECT_EQ(0, Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(
                     fake.env(), nullptr, in, c.length, out, count));

    ASSERT_FALSE(fake.calls().empty());
    EXPECT_EQ("GetArrayLength", fake.calls().front()) << "the input's length comes first";
    std::vector<std::string> effective;
    for (const std::string& call : fake.calls()) {
      if (call != "GetArrayLength" && call != "ExceptionCheck" && call != "FindClass" &&
          call != "NewLocalRef" && call != "NewWeakGlobalRef") {
        effective.push_back(call);
      }
    }
    std::vector<std::string> expected;
    if (c.decrypts) {
      expected = copyIn;
      expected.insert(expected.end(),
                      {"GetByteArrayElements", "SetByteArrayRegion", "ReleaseByteArrayElements"});
    } else {
      EXPECT_EQ(2, std::count(fake.calls().begin(), fake.calls().end(), "GetArrayLength"));
      EXPECT_EQ(Bytes(32, kUntouched), fake.bytesOf(out));
    }
    expected.insert(expected.end(), holder.begin(), holder.end());
    EXPECT_EQ(expected, effective);
    EXPECT_EQ(0, fake.copyBackReleases()) << "a release copied elements back";
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_EQ(0, fake.liveLocalRefs());
    EXPECT_EQ(0, fake.heldBuffers());
  }
}

// setMyLong finds MyLong by its path once, keeps it as a weak global reference, and later takes
// a local reference from that; the field is looked up on every call.
TEST(FakeJni, SetMyLongFindsTheClassOnceAndTheFieldEveryCall) {
  const std::vector<std::string> tail = {"GetFieldID", "SetLongField", "DeleteLocalRef"};
  std::vector<std::string> firstLookup = {"FindClass", "NewWeakGlobalRef"};
  firstLookup.insert(firstLookup.end(), tail.begin(), tail.end());
  std::vector<std::string> keptLookup = {"NewLocalRef"};
  keptLookup.insert(keptLookup.end(), tail.begin(), tail.end());
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    FakeJniEnv fake;
    setMyLong(fake.env(), int64_t{1} << 40, fake.object());
    // Earlier tests in this process may have made the first call already.
    if (call == 0 && fake.calls() == firstLookup) continue;
    EXPECT_EQ(keptLookup, fake.calls());
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_EQ(0, fake.liveLocalRefs());
  }
}

// The JNI operations of a successful call, in the order the routine must make them. Deletions of
// local references, exception checks and the holder's class check are left out: they may come
// earlier than the operations below require, and change nothing a caller can see.
TEST(FakeJni, JniCallsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(FakeJniEnv&)> call;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"jstringGetBytes",
       [](FakeJniEnv& f) { free(jstringGetBytes(f.env(), f.string("ab", "ab"))); },
       {"FindClass", "NewStringUTF", "GetMethodID", "CallObjectMethod", "GetArrayLength",
        "GetByteArrayElements", "ReleaseByteArrayElements", "GetStringUTFChars",
        "ReleaseStringUTFChars"}},
      {"stringToHexBytes",
       [](FakeJniEnv& f) { freeByteArray(stringToHexBytes(f.env(), f.string("0a", "0a"))); },
       {"GetStringUTFChars", "ReleaseStringUTFChars", "GetStringLength"}},
      {"getByteArrayFromJobj",
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "bytes", f.byteArray(fromHex("0102")));
         freeByteArray(getByteArrayFromJobj(f.env(), nullptr, obj, "bytes"));
       },
       {"GetFieldID", "GetObjectField", "GetArrayLength", "GetByteArrayElements",
        "ReleaseByteArrayElements"}},
      {"setByteArrayToJobj",
       [](FakeJniEnv& f) {
         const unsigned char bytes[2] = {1, 2};
         setByteArrayToJobj(f.env(), nullptr, f.object(), "bytes", bytes, 2);
       },
       {"GetFieldID", "NewByteArray", "SetByteArrayRegion", "SetObjectField"}},
      // Both matrix routines check the outer array's length before the first row.
      {"getByteArray2DFromJobj",
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "matrix",
                    f.objectArray({f.byteArray(fromHex("0102")), f.byteArray(fromHex("03"))}));
         unsigned char destination[4];
         getByteArray2DFromJobj(f.env(), nullptr, obj, "matrix", destination, 2, 2);
       },
       {"GetFieldID", "GetObjectField", "GetArrayLength", "GetObjectArrayElement", "GetArrayLength",
        "GetByteArrayElements", "ReleaseByteArrayElements", "GetObjectArrayElement",
        "GetArrayLength", "GetByteArrayElements", "ReleaseByteArrayElements"}},
      {"setByteArray2DFromJobj",
       [](FakeJniEnv& f) {
         jobject obj = f.object();
         f.setField(obj, "matrix",
                    f.objectArray({f.byteArray(fromHex("AA")), f.byteArray(fromHex("BB"))}));
         const unsigned char source[4] = {1, 2, 3, 4};
         setByteArray2DFromJobj(f.env(), nullptr, obj, "matrix", source, 2, 2);
       },
       {"GetFieldID", "GetObjectField", "GetArrayLength", "NewByteArray", "SetByteArrayRegion",
        "SetObjectArrayElement", "NewByteArray", "SetByteArrayRegion", "SetObjectArrayElement",
        "SetObjectField"}},
      {"setMyString2",
       [](FakeJniEnv& f) {
         const unsigned char bytes[2] = {'h', 'i'};
         setMyString2(f.env(), bytes, f.object(), 2);
       },
       {"FindClass", "GetFieldID", "FindClass", "GetMethodID", "NewByteArray", "NewStringUTF",
        "SetByteArrayRegion", "NewObject", "SetObjectField"}},
      // A deletion of null would show as a violation.
      {"freeJobject of null", [](FakeJniEnv& f) { freeJobject(f.env(), nullptr); }, {}},
      {"freeJobject",
       [](FakeJniEnv& f) { freeJobject(f.env(), f.env()->NewStringUTF("x")); },
       {"NewStringUTF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    StdoutCapture capture;
    c.call(fake);
    std::vector<std::string> calls;
    for (const std::string& call : fake.calls()) {
      if (call != "DeleteLocalRef" && call != "ExceptionCheck" && call != "IsInstanceOf") {
        calls.push_back(call);
      }
    }
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(0, fake.copyBackReleases()) << "a release copied elements back";
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_FALSE(fake.exceptionPending());
    EXPECT_EQ(0, fake.liveLocalRefs());
    EXPECT_EQ(0, fake.heldBuffers());
  }
}

TEST(Memcpy2D, CopiesFromTheContiguousMatrix) {
  unsigned char matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<unsigned char>(i);
  struct Case {
    int32_t row, column, rowWidth, count;
    const char* copied;  // the destination afterwards
  };
  const Case cases[] = {
      {1, 2, 4, 3, "060708A5"}, {0, 0, 4, 4, "00010203"}, {3, 3, 4, 1, "0FA5A5A5"},
      {2, 0, 5, 2, "0A0BA5A5"}, {1, 2, 4, 0, "A5A5A5A5"}, {1, 2, 4, -1, "A5A5A5A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    unsigned char destination[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    memcpy2D(destination, reinterpret_cast<unsigned char**>(matrix), c.row, c.column, c.rowWidth,
             c.count);
    EXPECT_EQ(c.copied, toHex(destination, 4));
  }
}

}  // namespace
