// The device-interface record converters, in a real JVM. The Java objects are built and read back
// through plain JNI calls here, and the expected records follow from the transfer rules applied by
// this file's own model (RecordType below), not from the converters.
#include <jni.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jni/skf-type-convert.h"
#include "jvm_test.h"
#include "test_support.h"

namespace {

using sdf::test::Bytes;
using sdf::test::randomBytes;
using sdf::test::toHex;

// ---------------------------------------------------------------------------------------------
// The records, as this test sees them: one row per field, in transfer order.

enum class Kind { kNumber, kBytes, kInts, kRows, kNested };

struct RecordType;

struct Field {
  const char* name;
  Kind kind;
  size_t offset;
  size_t width;                        // bytes of a kBytes field or of one row; elements of kInts
  const RecordType* nested = nullptr;  // kNested only
};

constexpr size_t kRowCount = 2;

struct RecordType {
  const char* className;
  size_t size;
  std::vector<Field> fields;
  void (*get)(JNIEnv*, jobject, void*);
  void (*set)(JNIEnv*, const void*, jobject);
  const char* unwrittenBySet = nullptr;  // a number field that the set leaves alone
};

#define SDF_FIELD(record, member, kind, width) \
  Field { #member, kind, offsetof(record, member), width }

const RecordType kECCCipher{
    "com/zun/korbelin/pentaq/sdf/ECCCipher",
    sizeof(ECCCipher_st),
    {SDF_FIELD(ECCCipher_st, x, Kind::kBytes, 64), SDF_FIELD(ECCCipher_st, y, Kind::kBytes, 64),
     SDF_FIELD(ECCCipher_st, M, Kind::kBytes, 32), SDF_FIELD(ECCCipher_st, L, Kind::kNumber, 0),
     SDF_FIELD(ECCCipher_st, C, Kind::kBytes, 128)},
    [](JNIEnv* env, jobject obj, void* r) {
      getECCCipher(env, obj, static_cast<ECCCipher_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setECCCipher(env, static_cast<const ECCCipher_st*>(r), obj);
    }};

const RecordType kECCrefPublicKey{
    "com/zun/korbelin/pentaq/sdf/ECCrefPublicKey",
    sizeof(ECCrefPublicKey_st),
    {SDF_FIELD(ECCrefPublicKey_st, bits, Kind::kNumber, 0),
     SDF_FIELD(ECCrefPublicKey_st, x, Kind::kBytes, 64),
     SDF_FIELD(ECCrefPublicKey_st, y, Kind::kBytes, 64)},
    [](JNIEnv* env, jobject obj, void* r) {
      getECCrefPublicKey(env, obj, static_cast<ECCrefPublicKey_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setECCrefPublicKey(env, static_cast<const ECCrefPublicKey_st*>(r), obj);
    }};

const RecordType kDeviceInfo{"com/zun/korbelin/pentaq/sdf/DeviceInfo",
                             sizeof(DeviceInfo_st),
                             {SDF_FIELD(DeviceInfo_st, IssuerName, Kind::kBytes, 40),
                              SDF_FIELD(DeviceInfo_st, DeviceName, Kind::kBytes, 16),
                              SDF_FIELD(DeviceInfo_st, DeviceSerial, Kind::kBytes, 16),
                              SDF_FIELD(DeviceInfo_st, DeviceVersion, Kind::kNumber, 0),
                              SDF_FIELD(DeviceInfo_st, StandardVersion, Kind::kNumber, 0),
                              SDF_FIELD(DeviceInfo_st, AsymAlgAbility, Kind::kInts, 2),
                              SDF_FIELD(DeviceInfo_st, SymAlgAbility, Kind::kNumber, 0),
                              SDF_FIELD(DeviceInfo_st, HashAlgAbility, Kind::kNumber, 0),
                              SDF_FIELD(DeviceInfo_st, BufferSize, Kind::kNumber, 0)},
                             [](JNIEnv* env, jobject obj, void* r) {
                               getDeviceInfo(env, obj, static_cast<DeviceInfo_st*>(r));
                             },
                             [](JNIEnv* env, const void* r, jobject obj) {
                               setDeviceInfo(env, static_cast<const DeviceInfo_st*>(r), obj);
                             }};

const RecordType kECCrefPrivateKey{
    "com/zun/korbelin/pentaq/sdf/ECCrefPrivateKey",
    sizeof(ECCrefPrivateKey_st),
    {SDF_FIELD(ECCrefPrivateKey_st, bits, Kind::kNumber, 0),
     SDF_FIELD(ECCrefPrivateKey_st, K, Kind::kBytes, 64)},
    [](JNIEnv* env, jobject obj, void* r) {
      getECCrefPrivateKey(env, obj, static_cast<ECCrefPrivateKey_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setECCrefPrivateKey(env, static_cast<const ECCrefPrivateKey_st*>(r), obj);
    }};

const RecordType kECCSignature{"com/zun/korbelin/pentaq/sdf/ECCSignature",
                               sizeof(ECCSignature_st),
                               {SDF_FIELD(ECCSignature_st, r, Kind::kBytes, 64),
                                SDF_FIELD(ECCSignature_st, s, Kind::kBytes, 64)},
                               [](JNIEnv* env, jobject obj, void* r) {
                                 getECCSignature(env, obj, static_cast<ECCSignature_st*>(r));
                               },
                               [](JNIEnv* env, const void* r, jobject obj) {
                                 setECCSignature(env, static_cast<const ECCSignature_st*>(r), obj);
                               }};

const RecordType kRSArefPublicKey{
    "com/zun/korbelin/pentaq/sdf/RSArefPublicKey",
    sizeof(RSArefPublicKey_st),
    {SDF_FIELD(RSArefPublicKey_st, bits, Kind::kNumber, 0),
     SDF_FIELD(RSArefPublicKey_st, m, Kind::kBytes, 256),
     SDF_FIELD(RSArefPublicKey_st, e, Kind::kBytes, 256)},
    [](JNIEnv* env, jobject obj, void* r) {
      getRSArefPublicKey(env, obj, static_cast<RSArefPublicKey_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setRSArefPublicKey(env, static_cast<const RSArefPublicKey_st*>(r), obj);
    }};

const RecordType kRSArefPrivateKey{
    "com/zun/korbelin/pentaq/sdf/RSArefPrivateKey",
    sizeof(RSArefPrivateKey_st),
    {SDF_FIELD(RSArefPrivateKey_st, bits, Kind::kNumber, 0),
     SDF_FIELD(RSArefPrivateKey_st, m, Kind::kBytes, 256),
     SDF_FIELD(RSArefPrivateKey_st, e, Kind::kBytes, 256),
     SDF_FIELD(RSArefPrivateKey_st, d, Kind::kBytes, 256),
     SDF_FIELD(RSArefPrivateKey_st, prime, Kind::kRows, 128),
     SDF_FIELD(RSArefPrivateKey_st, pexp, Kind::kRows, 128),
     SDF_FIELD(RSArefPrivateKey_st, coef, Kind::kBytes, 128)},
    [](JNIEnv* env, jobject obj, void* r) {
      getRSArefPrivateKey(env, obj, static_cast<RSArefPrivateKey_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setRSArefPrivateKey(env, static_cast<const RSArefPrivateKey_st*>(r), obj);
    }};

const RecordType kEnvelopedKeyBlob{
    "com/zun/korbelin/pentaq/sdf/EnvelopedKeyBlob",
    sizeof(EnvelopedKeyBlob_st),
    {SDF_FIELD(EnvelopedKeyBlob_st, Version, Kind::kNumber, 0),
     SDF_FIELD(EnvelopedKeyBlob_st, ulSymmAlgID, Kind::kNumber, 0),
     {"ECCCipherBlob", Kind::kNested, offsetof(EnvelopedKeyBlob_st, ECCCipherBlob), 0, &kECCCipher},
     {"PubKey", Kind::kNested, offsetof(EnvelopedKeyBlob_st, PubKey), 0, &kECCrefPublicKey},
     SDF_FIELD(EnvelopedKeyBlob_st, cbEncryptedPriKey, Kind::kBytes, 64)},
    [](JNIEnv* env, jobject obj, void* r) {
      getEnvelopedKeyBlob(env, obj, static_cast<EnvelopedKeyBlob_st*>(r));
    },
    [](JNIEnv* env, const void* r, jobject obj) {
      setEnvelopedKeyBlob(env, static_cast<const EnvelopedKeyBlob_st*>(r), obj);
    },
    "Version"};

#undef SDF_FIELD

const RecordType* const kAllRecords[] = {&kDeviceInfo,       &kECCCipher,       &kECCrefPrivateKey,
                                         &kECCrefPublicKey,  &kECCSignature,    &kRSArefPublicKey,
                                         &kRSArefPrivateKey, &kEnvelopedKeyBlob};

std::string signatureOf(const Field& field) {
  switch (field.kind) {
    case Kind::kNumber:
      return "J";
    case Kind::kBytes:
      return "[B";
    case Kind::kInts:
      return "[I";
    case Kind::kRows:
      return "[[B";
    case Kind::kNested:
      return std::string("L") + field.nested->className + ";";
  }
  return {};
}

size_t nativeWidth(const Field& field) {
  switch (field.kind) {
    case Kind::kNumber:
      return 4;
    case Kind::kBytes:
      return field.width;
    case Kind::kInts:
      return 4 * field.width;
    case Kind::kRows:
      return kRowCount * field.width;
    case Kind::kNested:
      return field.nested->size;
  }
  return 0;
}

uint32_t load32(const unsigned char* p) {
  uint32_t value;
  memcpy(&value, p, 4);
  return value;
}

void store32(unsigned char* p, uint32_t value) { memcpy(p, &value, 4); }

// ---------------------------------------------------------------------------------------------
// Plain JNI access to the Java side, by field description.

class Java {
 public:
  explicit Java(JNIEnv* env) : values_(env) {}

  JNIEnv* env() const { return values_.env; }

  jobject newInstance(const char* className) const { return values_.newObject(className); }

  jfieldID fieldId(jobject obj, const Field& field) const {
    return values_.fieldId(obj, field.name, signatureOf(field).c_str());
  }

  jlong getLong(jobject obj, const Field& f) const {
    return env()->GetLongField(obj, fieldId(obj, f));
  }
  void setLong(jobject obj, const Field& f, jlong v) const {
    env()->SetLongField(obj, fieldId(obj, f), v);
  }
  // A local reference for the caller.
  jobject getObject(jobject obj, const Field& f) const {
    return env()->GetObjectField(obj, fieldId(obj, f));
  }
  void setObject(jobject obj, const Field& f, jobject value) const {
    env()->SetObjectField(obj, fieldId(obj, f), value);
  }

  Bytes getBytes(jobject obj, const Field& f) const {
    auto array = static_cast<jbyteArray>(getObject(obj, f));
    Bytes bytes = values_.bytesOf(array);
    env()->DeleteLocalRef(array);
    return bytes;
  }
  void setBytes(jobject obj, const Field& f, const Bytes& bytes) const {
    setAndDelete(obj, f, values_.newByteArray(bytes));
  }

  std::vector<jint> getInts(jobject obj, const Field& f) const {
    auto array = static_cast<jintArray>(getObject(obj, f));
    std::vector<jint> ints = values_.intsOf(array);
    env()->DeleteLocalRef(array);
    return ints;
  }
  void setInts(jobject obj, const Field& f, const std::vector<jint>& ints) const {
    setAndDelete(obj, f, values_.newIntArray(ints));
  }

  std::vector<Bytes> getRows(jobject obj, const Field& f) const {
    auto outer = static_cast<jobjectArray>(getObject(obj, f));
    std::vector<Bytes> rows;
    for (jsize i = 0; i < env()->GetArrayLength(outer); ++i) {
      auto row = static_cast<jbyteArray>(env()->GetObjectArrayElement(outer, i));
      rows.push_back(values_.bytesOf(row));
      env()->DeleteLocalRef(row);
    }
    env()->DeleteLocalRef(outer);
    return rows;
  }
  void setRows(jobject obj, const Field& f, const std::vector<Bytes>& rows) const {
    setAndDelete(obj, f, values_.newByteMatrix({rows.begin(), rows.end()}));
  }

 private:
  // Every local reference made here is deleted again, so that the tests themselves stay within
  // any frame capacity.
  void setAndDelete(jobject obj, const Field& f, jobject value) const {
    setObject(obj, f, value);
    env()->DeleteLocalRef(value);
  }

  mutable sdf::test::JniValues values_;
};

// A native record with guard bytes on both sides, so that a store outside it shows.
class GuardedRecord {
 public:
  static constexpr size_t kGuard = 64;

  GuardedRecord(size_t size, std::mt19937_64& rng)
      : size_(size), buffer_(randomBytes(rng, kGuard + size + kGuard)), initial_(buffer_) {}

  void* record() { return buffer_.data() + kGuard; }
  Bytes contents() const {
    return Bytes(buffer_.begin() + kGuard, buffer_.begin() + kGuard + size_);
  }
  void assign(const Bytes& contents) {
    std::copy(contents.begin(), contents.end(), buffer_.begin() + kGuard);
  }
  bool guardsIntact() const {
    return std::equal(buffer_.begin(), buffer_.begin() + kGuard, initial_.begin()) &&
           std::equal(buffer_.end() - kGuard, buffer_.end(), initial_.end() - kGuard);
  }

 private:
  size_t size_;
  Bytes buffer_;
  Bytes initial_;
};

std::string simpleName(const RecordType* type) {
  const std::string path = type->className;
  return path.substr(path.rfind('/') + 1);
}

void PrintTo(const RecordType* type, std::ostream* os) { *os << simpleName(type); }

// How long the arrays of a Java object are, relative to their native fields.
enum class Shape { kEmpty, kShort, kExact, kLong };

const char* nameOf(Shape shape) {
  switch (shape) {
    case Shape::kEmpty:
      return "empty";
    case Shape::kShort:
      return "short";
    case Shape::kExact:
      return "exact";
    case Shape::kLong:
      return "long";
  }
  return "";
}

void PrintTo(Shape shape, std::ostream* os) { *os << nameOf(shape); }

size_t lengthFor(Shape shape, size_t width) {
  switch (shape) {
    case Shape::kEmpty:
      return 0;
    case Shape::kShort:
      return width / 2 + 1;  // also 1 of the 2 AsymAlgAbility numbers
    case Shape::kExact:
      return width;
    case Shape::kLong:
      return width + 37;
  }
  return 0;
}

// Fills every field of `obj` with random content shaped by `shape`: new arrays of the shape's
// lengths, "prime"/"pexp" with 3 rows when long, and longs with high bits set. Nested objects are
// filled in place.
void fillJava(const Java& java, jobject obj, const RecordType& type, Shape shape,
              std::mt19937_64& rng) {
  for (const Field& f : type.fields) {
    switch (f.kind) {
      case Kind::kNumber:
        java.setLong(obj, f, static_cast<jlong>(rng()));
        break;
      case Kind::kBytes:
        java.setBytes(obj, f, randomBytes(rng, lengthFor(shape, f.width)));
        break;
      case Kind::kInts: {
        std::vector<jint> ints(lengthFor(shape, f.width));
        for (auto& i : ints) i = static_cast<jint>(rng());
        java.setInts(obj, f, ints);
        break;
      }
      case Kind::kRows: {
        // At least the 2 rows the record has; a long shape adds a third that must not be read.
        std::vector<Bytes> rows(shape == Shape::kLong ? 3 : kRowCount);
        for (auto& row : rows) row = randomBytes(rng, lengthFor(shape, f.width));
        java.setRows(obj, f, rows);
        break;
      }
      case Kind::kNested: {
        jobject nested = java.getObject(obj, f);
        fillJava(java, nested, *f.nested, shape, rng);
        java.env()->DeleteLocalRef(nested);
        break;
      }
    }
  }
}

// What a get of `obj` must make of `record` by the transfer rules: the leading bytes of each field
// from its array, at most its width; the low 32 bits of each long; at most 2 int patterns; at most
// 128 bytes of each of the first 2 rows.
void applyGet(const Java& java, jobject obj, const RecordType& type, unsigned char* record) {
  for (const Field& f : type.fields) {
    unsigned char* member = record + f.offset;
    switch (f.kind) {
      case Kind::kNumber:
        store32(member, static_cast<uint32_t>(java.getLong(obj, f)));
        break;
      case Kind::kBytes: {
        const Bytes bytes = java.getBytes(obj, f);
        memcpy(member, bytes.data(), std::min(bytes.size(), f.width));
        break;
      }
      case Kind::kInts: {
        const std::vector<jint> ints = java.getInts(obj, f);
        for (size_t i = 0; i < std::min(ints.size(), f.width); ++i) {
          store32(member + 4 * i, static_cast<uint32_t>(ints[i]));
        }
        break;
      }
      case Kind::kRows: {
        const std::vector<Bytes> rows = java.getRows(obj, f);
        for (size_t i = 0; i < kRowCount; ++i) {
          memcpy(member + i * f.width, rows[i].data(), std::min(rows[i].size(), f.width));
        }
        break;
      }
      case Kind::kNested: {
        jobject nested = java.getObject(obj, f);
        applyGet(java, nested, *f.nested, member);
        java.env()->DeleteLocalRef(nested);
        break;
      }
    }
  }
}

// Checks that `obj` holds what a set of `record` must leave: arrays of the full native widths
// with the native bytes, longs zero-extended, int patterns, rows 0 and 1 of 128 bytes.
void expectSetResult(const Java& java, jobject obj, const RecordType& type,
                     const unsigned char* record) {
  for (const Field& f : type.fields) {
    SCOPED_TRACE(f.name);
    const unsigned char* member = record + f.offset;
    if (type.unwrittenBySet != nullptr && strcmp(f.name, type.unwrittenBySet) == 0) continue;
    switch (f.kind) {
      case Kind::kNumber:
        EXPECT_EQ(java.getLong(obj, f), static_cast<jlong>(load32(member)));
        break;
      case Kind::kBytes:
        EXPECT_EQ(toHex(java.getBytes(obj, f)), toHex(member, f.width));
        break;
      case Kind::kInts: {
        std::vector<jint> expected(f.width);
        for (size_t i = 0; i < f.width; ++i)
          expected[i] = static_cast<jint>(load32(member + 4 * i));
        EXPECT_EQ(java.getInts(obj, f), expected);
        break;
      }
      case Kind::kRows: {
        const std::vector<Bytes> rows = java.getRows(obj, f);
        ASSERT_GE(rows.size(), kRowCount);
        for (size_t i = 0; i < kRowCount; ++i) {
          EXPECT_EQ(toHex(rows[i]), toHex(member + i * f.width, f.width)) << "row " << i;
        }
        break;
      }
      case Kind::kNested: {
        jobject nested = java.getObject(obj, f);
        expectSetResult(java, nested, *f.nested, member);
        java.env()->DeleteLocalRef(nested);
        break;
      }
    }
  }
}

// Runs the test body in a local frame of its own, large enough for what the helpers above keep.
class RecordConverterTest : public sdf::test::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    ASSERT_EQ(env->PushLocalFrame(512), JNI_OK);
  }
  void TearDown() override {
    env->PopLocalFrame(nullptr);
    JvmTest::TearDown();
  }

  Java java() { return Java(env); }

  // The class of the pending exception, cleared; "" when none is pending.
  std::string pendingException() { return takeException().className; }

  // Runs the get converter of `type` on `obj`, whose field number `broken` has been made to fail:
  // the fields before it must be transferred, the ones after it untouched, and nothing stored
  // outside the record. The broken field itself may be partly written (a first row before a
  // missing second one).
  void expectGetStopsAt(const RecordType& type, jobject obj, size_t broken, const char* exception) {
    GuardedRecord record(type.size, rng);
    Bytes expected = record.contents();
    RecordType leading = type;
    leading.fields.resize(broken);
    applyGet(java(), obj, leading, expected.data());

    type.get(env, obj, record.record());
    EXPECT_EQ(pendingException(), exception);
    EXPECT_TRUE(record.guardsIntact());
    const Field& f = type.fields[broken];
    const Bytes result = record.contents();
    std::copy_n(result.begin() + f.offset, nativeWidth(f), expected.begin() + f.offset);
    EXPECT_EQ(toHex(result), toHex(expected));
  }

  std::mt19937_64 rng{20240917};
};

// ---------------------------------------------------------------------------------------------

class RoundTrip : public RecordConverterTest,
                  public ::testing::WithParamInterface<const RecordType*> {};

// A random record set into a fresh object gives every Java field its full-width value; the get
// that follows yields the record again, and stores nothing outside it. The enveloped key blob's
// Version is the exception both ways: the set leaves the Java value, the get takes its low bits.
TEST_P(RoundTrip, SetThenGetYieldsTheRecord) {
  const RecordType& type = *GetParam();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes original = randomBytes(rng, type.size);
    jobject obj = java().newInstance(type.className);
    const jlong javaVersion = 0x123456789ALL;
    if (type.unwrittenBySet != nullptr) java().setLong(obj, type.fields[0], javaVersion);

    type.set(env, original.data(), obj);
    ASSERT_EQ(pendingException(), "");
    expectSetResult(java(), obj, type, original.data());

    GuardedRecord back(type.size, rng);
    type.get(env, obj, back.record());
    ASSERT_EQ(pendingException(), "");
    EXPECT_TRUE(back.guardsIntact());
    Bytes expected = original;
    if (type.unwrittenBySet != nullptr) {
      EXPECT_EQ(java().getLong(obj, type.fields[0]), javaVersion);
      store32(expected.data() + type.fields[0].offset, static_cast<uint32_t>(javaVersion));
    }
    EXPECT_EQ(toHex(back.contents()), toHex(expected));
    env->DeleteLocalRef(obj);
  }
}

INSTANTIATE_TEST_SUITE_P(AllRecords, RoundTrip, ::testing::ValuesIn(kAllRecords),
                         [](const auto& info) { return simpleName(info.param); });

class GetShapes : public RecordConverterTest,
                  public ::testing::WithParamInterface<std::tuple<const RecordType*, Shape>> {};

// Whatever the arrays' lengths, a get writes each native field only as far as its Java value
// reaches and never past its width, and nothing outside the record.
TEST_P(GetShapes, WritesEachFieldAsFarAsItsJavaValueReaches) {
  const auto& [type, shape] = GetParam();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    jobject obj = java().newInstance(type->className);
    fillJava(java(), obj, *type, shape, rng);

    GuardedRecord record(type->size, rng);
    Bytes expected = record.contents();
    applyGet(java(), obj, *type, expected.data());

    type->get(env, obj, record.record());
    ASSERT_EQ(pendingException(), "");
    EXPECT_TRUE(record.guardsIntact());
    EXPECT_EQ(toHex(record.contents()), toHex(expected));
    env->DeleteLocalRef(obj);
  }
}

INSTANTIATE_TEST_SUITE_P(AllRecords, GetShapes,
                         ::testing::Combine(::testing::ValuesIn(kAllRecords),
                                            ::testing::Values(Shape::kEmpty, Shape::kShort,
                                                              Shape::kExact, Shape::kLong)),
                         [](const auto& info) {
                           return simpleName(std::get<0>(info.param)) + "_" +
                                  nameOf(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Numbers: the low 32 bits in a get, zero-extension in a set, int elements as bit patterns.

TEST_F(RecordConverterTest, GetStoresTheLow32BitsOfEachLong) {
  const struct {
    jlong java;
    uint32_t native;
  } kCases[] = {{(1LL << 32) + 5, 5},
                {-1, 4294967295u},
                {1LL << 32, 0},
                {4294967295LL, 4294967295u},
                {INT64_MIN, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.java));
    jobject obj = java().newInstance(kRSArefPublicKey.className);
    java().setLong(obj, kRSArefPublicKey.fields[0], c.java);
    RSArefPublicKey_st key;
    memset(&key, 0xA5, sizeof key);
    getRSArefPublicKey(env, obj, &key);
    EXPECT_EQ(key.bits, c.native);
    env->DeleteLocalRef(obj);
  }
}

TEST_F(RecordConverterTest, SetZeroExtendsNumbersButKeepsIntPatterns) {
  DeviceInfo_st info{};
  info.DeviceVersion = 4294967295u;
  info.StandardVersion = 2147483648u;
  info.AsymAlgAbility[0] = 4294967295u;
  info.AsymAlgAbility[1] = 2147483648u;
  info.BufferSize = 1;
  jobject obj = java().newInstance(kDeviceInfo.className);
  setDeviceInfo(env, &info, obj);
  ASSERT_EQ(pendingException(), "");
  EXPECT_EQ(java().getLong(obj, kDeviceInfo.fields[3]), 4294967295LL);
  EXPECT_EQ(java().getLong(obj, kDeviceInfo.fields[4]), 2147483648LL);
  EXPECT_EQ(java().getInts(obj, kDeviceInfo.fields[5]), (std::vector<jint>{-1, INT32_MIN}));
  EXPECT_EQ(java().getLong(obj, kDeviceInfo.fields[8]), 1);

  // And back: the int -1 is the native number 4294967295.
  DeviceInfo_st back{};
  getDeviceInfo(env, obj, &back);
  ASSERT_EQ(pendingException(), "");
  EXPECT_EQ(back.AsymAlgAbility[0], 4294967295u);
  EXPECT_EQ(back.DeviceVersion, 4294967295u);
}

// ---------------------------------------------------------------------------------------------
// Arrays: the set replaces them with new full-width ones; "prime" keeps its outer array.

TEST_F(RecordConverterTest, SetReplacesArraysAndFillsNestedObjectsInPlace) {
  jobject blob = java().newInstance(kEnvelopedKeyBlob.className);
  const Field& cipherField = kEnvelopedKeyBlob.fields[2];
  const Field& keyField = kEnvelopedKeyBlob.fields[3];
  const Field& cField = kECCCipher.fields[4];
  jobject cipherBefore = java().getObject(blob, cipherField);
  jobject keyBefore = java().getObject(blob, keyField);
  java().setBytes(cipherBefore, cField, Bytes(3, 0x11));  // a short array that must be replaced
  jobject cBefore = java().getObject(cipherBefore, cField);

  EnvelopedKeyBlob_st record;
  const Bytes content = randomBytes(rng, sizeof record);
  memcpy(&record, content.data(), sizeof record);
  record.ECCCipherBlob.L = 5;  // all 128 bytes of C travel whatever L says
  setEnvelopedKeyBlob(env, &record, blob);
  ASSERT_EQ(pendingException(), "");

  jobject cipherAfter = java().getObject(blob, cipherField);
  jobject keyAfter = java().getObject(blob, keyField);
  EXPECT_TRUE(env->IsSameObject(cipherAfter, cipherBefore));
  EXPECT_TRUE(env->IsSameObject(keyAfter, keyBefore));
  jobject cAfter = java().getObject(cipherAfter, cField);
  EXPECT_FALSE(env->IsSameObject(cAfter, cBefore));
  EXPECT_EQ(toHex(bytesOf(static_cast<jbyteArray>(cBefore))), "111111");
  EXPECT_EQ(toHex(java().getBytes(cipherAfter, cField)), toHex(record.ECCCipherBlob.C, 128));
}

TEST_F(RecordConverterTest, SetReplacesTwoRowsOfAThreeRowPrime) {
  jobject key = java().newInstance(kRSArefPrivateKey.className);
  const Field& primeField = kRSArefPrivateKey.fields[4];
  java().setRows(key, primeField, {Bytes(7, 1), Bytes(200, 2), Bytes(9, 3)});
  auto outerBefore = static_cast<jobjectArray>(java().getObject(key, primeField));
  jobject thirdBefore = env->GetObjectArrayElement(outerBefore, 2);

  RSArefPrivateKey_st record;
  const Bytes content = randomBytes(rng, sizeof record);
  memcpy(&record, content.data(), sizeof record);
  setRSArefPrivateKey(env, &record, key);
  ASSERT_EQ(pendingException(), "");

  auto outerAfter = static_cast<jobjectArray>(java().getObject(key, primeField));
  EXPECT_TRUE(env->IsSameObject(outerAfter, outerBefore));
  ASSERT_EQ(env->GetArrayLength(outerAfter), 3);
  EXPECT_TRUE(env->IsSameObject(env->GetObjectArrayElement(outerAfter, 2), thirdBefore));
  const std::vector<Bytes> rows = java().getRows(key, primeField);
  EXPECT_EQ(toHex(rows[0]), toHex(record.prime[0], 128));
  EXPECT_EQ(toHex(rows[1]), toHex(record.prime[1], 128));
  EXPECT_EQ(toHex(rows[2]), toHex(Bytes(9, 3)));
}

// A short array changes only the leading part of its field: the 5-byte IssuerName case.
TEST_F(RecordConverterTest, ShortArrayChangesOnlyAPrefix) {
  jobject obj = java().newInstance(kDeviceInfo.className);
  java().setBytes(obj, kDeviceInfo.fields[0], Bytes{1, 2, 3, 4, 5});
  java().setInts(obj, kDeviceInfo.fields[5], {-7});
  DeviceInfo_st info;
  memset(&info, 0xEE, sizeof info);
  getDeviceInfo(env, obj, &info);
  ASSERT_EQ(pendingException(), "");
  EXPECT_EQ(toHex(info.IssuerName, 40), "0102030405" + std::string(70, 'E'));
  EXPECT_EQ(info.AsymAlgAbility[0], static_cast<uint32_t>(-7));
  EXPECT_EQ(info.AsymAlgAbility[1], 0xEEEEEEEEu);
}

// ---------------------------------------------------------------------------------------------
// Failures: the converter stops at the failing field with the exception pending; the fields before
// it keep their new values and the ones after it are not touched.

struct FailureCase {
  const char* name;
  const RecordType* type;
  bool get;                 // the get converter, else the set converter
  const char* brokenField;  // made to fail by `breakIt`
  void (*breakIt)(const Java& java, jobject obj, const Field& field);
  const char* exception;
};

void setNull(const Java& java, jobject obj, const Field& field) {
  java.setObject(obj, field, nullptr);
}
void oneRow(const Java& java, jobject obj, const Field& field) {
  java.setRows(obj, field, {Bytes(128, 9)});
}
void noRows(const Java& java, jobject obj, const Field& field) { java.setRows(obj, field, {}); }
void nullSecondRow(const Java& java, jobject obj, const Field& field) {
  java.setRows(obj, field, {Bytes(128, 9), Bytes(128, 9)});
  auto outer = static_cast<jobjectArray>(java.getObject(obj, field));
  java.env()->SetObjectArrayElement(outer, 1, nullptr);
  java.env()->DeleteLocalRef(outer);
}

const FailureCase kFailureCases[] = {
    {"get_null_byte_array", &kDeviceInfo, true, "DeviceSerial", setNull,
     "java.lang.NullPointerException"},
    {"get_null_int_array", &kDeviceInfo, true, "AsymAlgAbility", setNull,
     "java.lang.NullPointerException"},
    {"get_null_prime", &kRSArefPrivateKey, true, "prime", setNull,
     "java.lang.NullPointerException"},
    {"get_prime_of_one_row", &kRSArefPrivateKey, true, "prime", oneRow,
     "java.lang.ArrayIndexOutOfBoundsException"},
    {"get_pexp_of_no_rows", &kRSArefPrivateKey, true, "pexp", noRows,
     "java.lang.ArrayIndexOutOfBoundsException"},
    {"get_pexp_with_a_null_row", &kRSArefPrivateKey, true, "pexp", nullSecondRow,
     "java.lang.NullPointerException"},
    {"get_null_nested_cipher", &kEnvelopedKeyBlob, true, "ECCCipherBlob", setNull,
     "java.lang.NullPointerException"},
    {"get_null_nested_key", &kEnvelopedKeyBlob, true, "PubKey", setNull,
     "java.lang.NullPointerException"},
    {"set_null_prime", &kRSArefPrivateKey, false, "prime", setNull,
     "java.lang.NullPointerException"},
    {"set_prime_of_one_row", &kRSArefPrivateKey, false, "prime", oneRow,
     "java.lang.ArrayIndexOutOfBoundsException"},
    {"set_null_nested_key", &kEnvelopedKeyBlob, false, "PubKey", setNull,
     "java.lang.NullPointerException"},
    {"set_null_pexp", &kRSArefPrivateKey, false, "pexp", setNull, "java.lang.NullPointerException"},
    {"set_null_nested_cipher", &kEnvelopedKeyBlob, false, "ECCCipherBlob", setNull,
     "java.lang.NullPointerException"},
};

class Failures : public RecordConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, StopAtTheFailingFieldWithTheExceptionPending) {
  const FailureCase& c = GetParam();
  const RecordType& type = *c.type;
  jobject obj = java().newInstance(type.className);
  fillJava(java(), obj, type, Shape::kExact, rng);
  size_t broken = 0;
  while (strcmp(type.fields[broken].name, c.brokenField) != 0) ++broken;
  c.breakIt(java(), obj, type.fields[broken]);

  if (c.get) {
    expectGetStopsAt(type, obj, broken, c.exception);
  } else {
    const Bytes source = randomBytes(rng, type.size);
    // The Java values of the fields after the broken one, which must stay.
    std::vector<Bytes> after;
    for (size_t i = broken + 1; i < type.fields.size(); ++i) {
      if (type.fields[i].kind == Kind::kBytes)
        after.push_back(java().getBytes(obj, type.fields[i]));
    }

    type.set(env, source.data(), obj);
    EXPECT_EQ(pendingException(), c.exception);
    RecordType leading = type;
    leading.fields.resize(broken);
    expectSetResult(java(), obj, leading, source.data());
    for (size_t i = broken + 1, k = 0; i < type.fields.size(); ++i) {
      if (type.fields[i].kind == Kind::kBytes) {
        EXPECT_EQ(toHex(java().getBytes(obj, type.fields[i])), toHex(after[k++]))
            << type.fields[i].name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The order in which a get transfers the fields shows when one of them fails: a null in each
// array or nested field in turn, of every record, ends the get exactly there.
TEST_F(RecordConverterTest, GetStopsAtEachNullFieldInTransferOrder) {
  for (const RecordType* type : kAllRecords) {
    for (size_t broken = 0; broken < type->fields.size(); ++broken) {
      if (type->fields[broken].kind == Kind::kNumber) continue;
      SCOPED_TRACE(simpleName(type) + "." + type->fields[broken].name);
      jobject obj = java().newInstance(type->className);
      fillJava(java(), obj, *type, Shape::kExact, rng);
      setNull(java(), obj, type->fields[broken]);
      expectGetStopsAt(*type, obj, broken, "java.lang.NullPointerException");
      env->DeleteLocalRef(obj);
    }
  }
}

// A null object or record from the caller: NullPointerException, and the record untouched.
TEST_F(RecordConverterTest, NullArgumentsRaiseNullPointerException) {
  for (const RecordType* type : kAllRecords) {
    SCOPED_TRACE(type->className);
    GuardedRecord record(type->size, rng);
    const Bytes before = record.contents();
    type->get(env, nullptr, record.record());
    EXPECT_EQ(pendingException(), "java.lang.NullPointerException");
    EXPECT_EQ(toHex(record.contents()), toHex(before));
    EXPECT_TRUE(record.guardsIntact());

    type->set(env, record.record(), nullptr);
    EXPECT_EQ(pendingException(), "java.lang.NullPointerException");

    jobject obj = java().newInstance(type->className);
    type->get(env, obj, nullptr);
    EXPECT_EQ(pendingException(), "java.lang.NullPointerException");
    type->set(env, nullptr, obj);
    EXPECT_EQ(pendingException(), "java.lang.NullPointerException");
    env->DeleteLocalRef(obj);
  }
}

// An object of another class would have its fields read and written at another class's offsets.
TEST_F(RecordConverterTest, ObjectOfAnotherClassRaisesIllegalArgumentException) {
  jobject signature = java().newInstance(kECCSignature.className);
  DeviceInfo_st info;
  memset(&info, 0x5A, sizeof info);
  getDeviceInfo(env, signature, &info);
  EXPECT_EQ(pendingException(), "java.lang.IllegalArgumentException");
  setDeviceInfo(env, &info, signature);
  EXPECT_EQ(pendingException(), "java.lang.IllegalArgumentException");
  for (unsigned char b : java().getBytes(signature, kECCSignature.fields[0])) EXPECT_EQ(b, 0);
}

// The nested-field converters: the class argument names where the field is looked up.
TEST_F(RecordConverterTest, NestedConvertersLookTheFieldUpInTheGivenClass) {
  jobject blob = java().newInstance(kEnvelopedKeyBlob.className);
  jclass blobClass = env->FindClass(kEnvelopedKeyBlob.className);
  jclass deviceInfoClass = env->FindClass(kDeviceInfo.className);
  jclass objectClass = env->FindClass("java/lang/Object");
  ECCCipher_st cipher;
  const Bytes content = randomBytes(rng, sizeof cipher);
  memcpy(&cipher, content.data(), sizeof cipher);

  setECCCipherToJobj(env, blobClass, blob, "ECCCipherBlob", &cipher);
  ASSERT_EQ(pendingException(), "");
  ECCCipher_st back;
  memset(&back, 0, sizeof back);
  getECCCipherFromJobj(env, blobClass, blob, "ECCCipherBlob", &back);
  ASSERT_EQ(pendingException(), "");
  EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(&back), sizeof back), toHex(content));

  // A class without the field, one the object does not belong to, a field of the other nested
  // type, and nulls.
  ECCrefPublicKey_st key;
  memset(&key, 0x77, sizeof key);
  getECCrefPublicKeyFromJobj(env, objectClass, blob, "PubKey", &key);
  EXPECT_EQ(pendingException(), "java.lang.NoSuchFieldError");
  getECCrefPublicKeyFromJobj(env, deviceInfoClass, blob, "PubKey", &key);
  EXPECT_EQ(pendingException(), "java.lang.IllegalArgumentException");
  getECCrefPublicKeyFromJobj(env, blobClass, blob, "ECCCipherBlob", &key);
  EXPECT_EQ(pendingException(), "java.lang.NoSuchFieldError");
  setECCrefPublicKeyToJobj(env, nullptr, blob, "PubKey", &key);
  EXPECT_EQ(pendingException(), "java.lang.NullPointerException");
  setECCrefPublicKeyToJobj(env, blobClass, nullptr, "PubKey", &key);
  EXPECT_EQ(pendingException(), "java.lang.NullPointerException");
  for (size_t i = 0; i < sizeof key; ++i) {
    ASSERT_EQ(reinterpret_cast<unsigned char*>(&key)[i], 0x77) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Local references: every converter deletes what it makes, so that 100,000 calls in one native
// frame stay within the frame's capacity; a single reference kept per call would make -Xcheck:jni
// print "WARNING: JNI local refs" on standard output.

TEST_F(RecordConverterTest, HundredThousandCallsOfEachConverterInOneFrame) {
  // A frame of its own with a small capacity, so a leak of a single reference per call shows.
  ASSERT_EQ(env->PushLocalFrame(16), JNI_OK);
  jclass blobClass = env->FindClass(kEnvelopedKeyBlob.className);
  std::vector<jobject> objects;
  for (const RecordType* type : kAllRecords) objects.push_back(java().newInstance(type->className));
  jobject blob = objects.back();
  // Large enough for any record; zeroed, so every set and get is well defined.
  std::vector<unsigned char> record(sizeof(RSArefPrivateKey_st));

  struct Call {
    std::string name;
    std::function<void()> run;
  };
  std::vector<Call> calls;
  for (size_t k = 0; k < std::size(kAllRecords); ++k) {
    const RecordType* type = kAllRecords[k];
    jobject obj = objects[k];
    calls.push_back(
        {"get" + simpleName(type), [&, type, obj] { type->get(env, obj, record.data()); }});
    calls.push_back(
        {"set" + simpleName(type), [&, type, obj] { type->set(env, record.data(), obj); }});
  }
  auto* cipher = reinterpret_cast<ECCCipher_st*>(record.data());
  auto* key = reinterpret_cast<ECCrefPublicKey_st*>(record.data());
  calls.push_back({"getECCCipherFromJobj",
                   [&] { getECCCipherFromJobj(env, blobClass, blob, "ECCCipherBlob", cipher); }});
  calls.push_back({"setECCCipherToJobj",
                   [&] { setECCCipherToJobj(env, blobClass, blob, "ECCCipherBlob", cipher); }});
  calls.push_back({"getECCrefPublicKeyFromJobj",
                   [&] { getECCrefPublicKeyFromJobj(env, blobClass, blob, "PubKey", key); }});
  calls.push_back({"setECCrefPublicKeyToJobj",
                   [&] { setECCrefPublicKeyToJobj(env, blobClass, blob, "PubKey", key); }});
  ASSERT_EQ(calls.size(), 20u);

  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    sdf::test::JvmStdoutCapture capture;
    int done = 0;
    // Stops at the first complaint: a leak slows every later JNI call down.
    for (; done < 100000 && !env->ExceptionCheck(); ++done) {
      call.run();
      if (done % 1000 == 999 && capture.jvmComplained()) break;
    }
    EXPECT_EQ(pendingException(), "");
    EXPECT_EQ(done, 100000);
    capture.text();
  }
  env->PopLocalFrame(nullptr);
}

// Run with a class path that lacks the library's jar: the record classes cannot be found.
class WithoutLibraryClassesForRecords : public sdf::test::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    jclass found = env->FindClass(kDeviceInfo.className);
    if (found != nullptr) GTEST_SKIP() << "needs a class path without the library's jar";
    takeException();
  }
};

TEST_F(WithoutLibraryClassesForRecords, ConvertersLeaveNoClassDefFoundErrorAndTheRecord) {
  jobject obj = newObject("sdf/fixtures/Fields");
  ASSERT_NE(nullptr, obj);
  std::mt19937_64 rng{7};
  for (const RecordType* type : kAllRecords) {
    SCOPED_TRACE(simpleName(type));
    GuardedRecord record(type->size, rng);
    const Bytes before = record.contents();
    type->get(env, obj, record.record());
    expectException("java.lang.NoClassDefFoundError");
    EXPECT_EQ(toHex(record.contents()), toHex(before));
    EXPECT_TRUE(record.guardsIntact());
    type->set(env, record.record(), obj);
    expectException("java.lang.NoClassDefFoundError");
  }
}

}  // namespace
