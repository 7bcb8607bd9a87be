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
#include "crypto/sm4.h"
#include "decrypt_settings_text.h"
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

jint decrypt(FakeJniEnv& fake, jbyteArray in, jint length, jbyteArray out, jobject count) {
  return Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(fake.env(), nullptr, in,
                                                                     length, out, count);
}

// The holder's field, found by a first call in this process: the calls of the method under test
// then hold no lookup.
void findTheHolderFieldOnce() {
  FakeJniEnv fake;
  setMyLong(fake.env(), 0, fake.object());
  ASSERT_FALSE(fake.exceptionPending());
}

// The plaintext of `ciphertext` under the build's settings, decrypted whole.
Bytes decryptedWhole(const Bytes& ciphertext) {
  const Bytes key = fromHex(settingText(decryptSettings().key));
  const Bytes iv = fromHex(settingText(decryptSettings().iv));
  Bytes plaintext(ciphertext.size());
  EXPECT_EQ(static_cast<int32_t>(ciphertext.size()),
            SM4_Decrypt_CBC(key.data(), iv.data(), ciphertext.data(),
                            static_cast<int32_t>(ciphertext.size()), plaintext.data()));
  return plaintext;
}

Bytes patterned(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
  return bytes;
}

// The exported method when a region copy fails (a VM would throw ArrayIndexOutOfBoundsException):
// the first or a later read of the input, or a write of the output. The call stops at once with
// the exception pending, writes no count, and frees its buffer; the output keeps what earlier
// chunks published and nothing after.
TEST(FakeJni, DecryptWhenARegionCopyFails) {
  findTheHolderFieldOnce();
  constexpr jint kLength = 3 * 65536;
  struct Case {
    const char* function;
    int nth;
    size_t publishedBytes;
  };
  for (const Case& c : {Case{"GetByteArrayRegion", 0, 0}, Case{"GetByteArrayRegion", 2, 2 * 65536},
                        Case{"SetByteArrayRegion", 0, 0}, Case{"SetByteArrayRegion", 1, 65536}}) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    FakeJniEnv fake;
    fake.failOn(c.function, c.nth);
    const Bytes ciphertext = patterned(kLength);
    jbyteArray in = fake.byteArray(ciphertext);
    jbyteArray out = fake.byteArray(Bytes(kLength, kUntouched));
    jobject holder = fake.object();
    const int64_t before = sdf::test::liveBlocks();
    EXPECT_EQ(0, decrypt(fake, in, kLength, out, holder));
    EXPECT_FALSE(fake.called("SetLongField")) << "the holder is not written";
    Bytes expected = decryptedWhole(ciphertext);
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(c.publishedBytes), expected.end(),
              kUntouched);
    EXPECT_EQ(expected, fake.bytesOf(out));
    expectCleanFailure(fake, before);
  }
}

// A whole-block call makes exactly these JNI calls: the two length queries, then for each chunk a
// read of the input's region and a write of the output's, each followed by an exception check,
// then the holder's SetLongField. No elements are requested; nothing is released.
// A length that is not whole blocks is answered from the two length queries alone.
TEST(FakeJni, DecryptRunsItsJniOperationsInOrder) {
  findTheHolderFieldOnce();
  const std::vector<std::string> lengths = {"GetArrayLength", "GetArrayLength"};
  const std::vector<std::string> chunk = {"GetByteArrayRegion", "ExceptionCheck",
                                          "SetByteArrayRegion", "ExceptionCheck"};
  struct Case {
    int32_t length;
    int chunks;
  };
  for (const Case& c : {Case{32, 1}, Case{16, 1}, Case{0, 0}, Case{17, -1}, Case{20, -1},
                        Case{2 * 65536 + 16, 3}}) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    FakeJniEnv fake;
    const size_t size = std::max<size_t>(32, static_cast<size_t>(c.length));
    jbyteArray in = fake.byteArray(patterned(size));
    jbyteArray out = fake.byteArray(Bytes(size, kUntouched));
    jobject count = fake.object();
    EXPECT_EQ(0, decrypt(fake, in, c.length, out, count));

    std::vector<std::string> expected = lengths;
    for (int i = 0; i < c.chunks; ++i) expected.insert(expected.end(), chunk.begin(), chunk.end());
    expected.push_back("SetLongField");
    EXPECT_EQ(expected, fake.calls());
    const int64_t stored = c.chunks < 0 ? -1 : c.length;
    EXPECT_EQ((std::vector<std::pair<std::string, jlong>>{{"value", stored}}), fake.longStores());
    if (c.chunks <= 0) {
      EXPECT_EQ(Bytes(size, kUntouched), fake.bytesOf(out));
    }
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_EQ(0, fake.liveLocalRefs());
  }
}

// The chunks a call moves: the message whole when it fits the stack buffer, else 64 KiB at a time
// (a last short chunk for the rest), read from `in` and written to `out` at the same offsets, and
// nothing past the length. Chunked, the plaintext equals the message decrypted whole, in place
// (in == out) and out of place, and the bytes past the length keep their values. When the heap
// buffer cannot be had, the call goes through the stack buffer, 4 KiB at a time.
TEST(FakeJni, DecryptMovesTheMessageInChunks) {
  findTheHolderFieldOnce();
  struct Case {
    jint length;
    bool allocationFails;
    std::vector<jsize> chunks;
  };
  const Case cases[] = {
      {16, false, {16}},
      {4096, false, {4096}},
      {4112, false, {4112}},
      {65536, false, {65536}},
      {65536 + 16, false, {65536, 16}},
      {3 * 65536 + 4096, false, {65536, 65536, 65536, 4096}},
      {4112, true, {4096, 16}},
      {3 * 4096 + 32, true, {4096, 4096, 4096, 32}},
  };
  for (const Case& c : cases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.length << " bytes" << (inPlace ? ", in place" : "")
                                      << (c.allocationFails ? ", no heap buffer" : ""));
      FakeJniEnv fake;
      // Arrays 48 bytes longer than the message, so that a copy past the length shows.
      const Bytes ciphertext = patterned(static_cast<size_t>(c.length) + 48);
      jbyteArray in = fake.byteArray(ciphertext);
      jbyteArray out = inPlace ? in : fake.byteArray(Bytes(ciphertext.size(), kUntouched));
      jobject count = fake.object();
      const int64_t before = sdf::test::liveBlocks();
      {
        sdf::test::FailAllocation noHeap(c.allocationFails ? 0 : -1);
        EXPECT_EQ(0, decrypt(fake, in, c.length, out, count));
        EXPECT_EQ(c.allocationFails, noHeap.happened());
      }
      EXPECT_EQ(before, sdf::test::liveBlocks()) << "the heap buffer was not freed";

      std::vector<FakeJniEnv::Region> expected;
      jsize offset = 0;
      for (jsize n : c.chunks) {
        expected.push_back({"GetByteArrayRegion", fake.idOf(in), offset, n});
        expected.push_back({"SetByteArrayRegion", fake.idOf(out), offset, n});
        offset += n;
      }
      EXPECT_EQ(c.length, offset) << "the table's chunks do not add up";
      ASSERT_EQ(expected.size(), fake.regions().size());
      for (size_t i = 0; i < expected.size(); ++i) {
        const FakeJniEnv::Region& r = fake.regions()[i];
        EXPECT_TRUE(expected[i] == r) << "region " << i << ": " << r.function << " of " << r.array
                                      << " at " << r.start << ", " << r.length;
      }
      const Bytes message(ciphertext.begin(), ciphertext.begin() + c.length);
      Bytes expectedOut = decryptedWhole(message);
      const Bytes past =
          inPlace ? Bytes(ciphertext.begin() + c.length, ciphertext.end()) : Bytes(48, kUntouched);
      expectedOut.insert(expectedOut.end(), past.begin(), past.end());
      EXPECT_EQ(expectedOut, fake.bytesOf(out));
      if (!inPlace) {
        EXPECT_EQ(ciphertext, fake.bytesOf(in)) << "the input was written";
      }
      EXPECT_EQ((std::vector<std::pair<std::string, jlong>>{{"value", c.length}}),
                fake.longStores());
      EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    }
  }
}

// setMyLong finds MyLong by its path and its field once, keeping the class as a weak global
// reference; every later call is the SetLongField alone.
TEST(FakeJni, SetMyLongFindsTheFieldOnce) {
  const std::vector<std::string> firstLookup = {"FindClass", "GetFieldID", "NewWeakGlobalRef",
                                                "DeleteLocalRef", "SetLongField"};
  const std::vector<std::string> kept = {"SetLongField"};
  const jlong values[] = {int64_t{1} << 40, -1, 0};
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    FakeJniEnv fake;
    setMyLong(fake.env(), values[call], fake.object());
    // Earlier tests in this process may have made the first call already.
    if (call == 0 && fake.calls() != kept) {
      EXPECT_EQ(firstLookup, fake.calls());
    } else {
      EXPECT_EQ(kept, fake.calls());
    }
    EXPECT_EQ((std::vector<std::pair<std::string, jlong>>{{"value", values[call]}}),
              fake.longStores());
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_FALSE(fake.exceptionPending());
    EXPECT_EQ(0, fake.liveLocalRefs());
  }
}

// A lookup that fails leaves its exception pending and stores nothing; a weak reference that
// cannot be made only misses the saving: the value is stored, its OutOfMemoryError is cleared,
// and the next call looks the field up again. Only a process in which no call has found the field
// yet can show these (ctest runs each test in a process of its own).
TEST(FakeJni, SetMyLongBeforeTheFieldIsKept) {
  {
    FakeJniEnv probe;
    probe.failOn("FindClass");
    setMyLong(probe.env(), 7, probe.object());
    if (!probe.called("FindClass"))
      GTEST_SKIP() << "an earlier test in this process kept the field";
    EXPECT_TRUE(probe.longStores().empty());
    expectCleanFailure(probe, sdf::test::liveBlocks());
  }
  {
    FakeJniEnv fake;
    fake.failOn("GetFieldID");
    setMyLong(fake.env(), 7, fake.object());
    EXPECT_TRUE(fake.longStores().empty());
    expectCleanFailure(fake, sdf::test::liveBlocks());
  }
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call == 0 ? "the weak reference fails" : "the call after");
    FakeJniEnv fake;
    if (call == 0) fake.failOn("NewWeakGlobalRef");
    setMyLong(fake.env(), 7 + call, fake.object());
    EXPECT_TRUE(fake.called("FindClass")) << "the field was kept without its class";
    EXPECT_EQ((std::vector<std::pair<std::string, jlong>>{{"value", 7 + call}}), fake.longStores());
    EXPECT_FALSE(fake.exceptionPending());
    EXPECT_EQ(std::vector<std::string>{}, fake.violations());
    EXPECT_EQ(0, fake.liveLocalRefs());
  }
  FakeJniEnv fake;
  setMyLong(fake.env(), 9, fake.object());
  EXPECT_EQ(std::vector<std::string>{"SetLongField"}, fake.calls());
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
