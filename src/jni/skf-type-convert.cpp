#include "jni/skf-type-convert.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "jni/jni_support.h"
#include "jni/jobject-field-setter-and-getter.h"
#include "util/ByteArray.h"
#include "util/strutil.h"

using sdf::jni::LocalRef;

namespace {

constexpr char kMyLongClass[] = "com/zun/korbelin/pentaq/sdf/MyLong";
constexpr char kMyStringClass[] = "com/zun/korbelin/pentaq/sdf/MyString";
constexpr char kMyBooleanClass[] = "com/zun/korbelin/pentaq/sdf/MyBoolean";

// The class found by its path, when `obj` is an instance of it; otherwise a null guard with an
// exception pending: NullPointerException naming `role` for a null object, and
// IllegalArgumentException when `obj` is of another class, whose fields would be read and written
// at that class's offsets.
LocalRef<jclass> classOfInstance(JNIEnv* env, const char* classPath, jobject obj,
                                 const char* role) {
  if (obj == nullptr) {
    sdf::jni::throwNullPointer(env, role);
    return {env, nullptr};
  }
  LocalRef<jclass> clazz(env, env->FindClass(classPath));
  if (clazz.get() == nullptr) return clazz;  // exception pending
  if (!env->IsInstanceOf(obj, clazz.get())) {
    char message[64];
    (void)snprintf(message, sizeof message, "%s is of the wrong class", role);
    sdf::jni::throwIllegalArgument(env, message);
    return {env, nullptr};
  }
  return clazz;
}

LocalRef<jclass> holderClass(JNIEnv* env, const char* classPath, jobject holder) {
  return classOfInstance(env, classPath, holder, "holder");
}

constexpr char kECCCipherSignature[] = "Lcom/zun/korbelin/pentaq/sdf/ECCCipher;";
constexpr char kECCrefPublicKeySignature[] = "Lcom/zun/korbelin/pentaq/sdf/ECCrefPublicKey;";

// The JNI reads and writes an int element as a signed 32-bit value; the native numbers are the same
// bit patterns, unsigned.
static_assert(sizeof(jint) == sizeof(uint32_t));

// Whether a field travels both ways or is only read from Java.
enum class Access { kBoth, kGetOnly };

// Reads the fields of one Java object into the members of a native record, in the order of the
// record's description. The first transfer that leaves a Java exception pending ends the walk: no
// later field is read and no later member written, and the exception stays for the Java caller.
class RecordReader {
 public:
  RecordReader(JNIEnv* env, jclass clazz, jobject obj) : env_(env), clazz_(clazz), obj_(obj) {}

  // "J": the low 32 bits of the long.
  RecordReader& number(const char* name, uint32_t& member, Access = Access::kBoth) {
    if (stopped()) return *this;
    const jlong value = getJlongFromJobj(env_, clazz_, obj_, name);
    if (!stopped()) member = static_cast<uint32_t>(value);
    return *this;
  }

  // "[B": the leading bytes of the member, as many as the Java array holds but at most N.
  template <size_t N>
  RecordReader& bytes(const char* name, unsigned char (&member)[N]) {
    if (stopped()) return *this;
    ByteArray* copy = getByteArrayFromJobj(env_, clazz_, obj_, name);
    if (copy == nullptr) return *this;  // exception pending
    // A longer Java array is cut to the field's width.
    const ByteArray fitting{copy->data, copy->length < static_cast<int32_t>(N)
                                            ? copy->length
                                            : static_cast<int32_t>(N)};
    str_copy_3(&fitting, member);
    freeByteArray(copy);
    return *this;
  }

  // "[I": elements i to member[i] as 32-bit patterns, at most N of them.
  template <size_t N>
  RecordReader& numbers(const char* name, uint32_t (&member)[N]) {
    if (stopped()) return *this;
    getIntArrayFromJobj2(env_, clazz_, obj_, name, reinterpret_cast<jint*>(member),
                         static_cast<jint>(N));
    return *this;
  }

  // "[[B": row i of the Java array of arrays to the leading bytes of member[i], at most Cols
  // bytes; rows after the Rows-th are not read.
  template <size_t Rows, size_t Cols>
  RecordReader& rows(const char* name, unsigned char (&member)[Rows][Cols]) {
    if (stopped()) return *this;
    getByteArray2DFromJobj(env_, clazz_, obj_, name, &member[0][0], static_cast<jint>(Rows),
                           static_cast<jint>(Cols));
    return *this;
  }

  RecordReader& cipher(const char* name, ECCCipher_st& member) {
    if (!stopped()) getECCCipherFromJobj(env_, clazz_, obj_, name, &member);
    return *this;
  }

  RecordReader& publicKey(const char* name, ECCrefPublicKey_st& member) {
    if (!stopped()) getECCrefPublicKeyFromJobj(env_, clazz_, obj_, name, &member);
    return *this;
  }

 private:
  bool stopped() const { return env_->ExceptionCheck(); }

  JNIEnv* env_;
  jclass clazz_;
  jobject obj_;
};

// Writes the members of a native record into the fields of one Java object, in the order of the
// record's description and with the same stopping rule as RecordReader. Fields marked get-only
// are left as the Java object has them.
class RecordWriter {
 public:
  RecordWriter(JNIEnv* env, jclass clazz, jobject obj) : env_(env), clazz_(clazz), obj_(obj) {}

  // "J": zero-extended, so the long lies between 0 and 4294967295.
  RecordWriter& number(const char* name, const uint32_t& member, Access access = Access::kBoth) {
    if (access == Access::kBoth && !stopped()) {
      setJlongToJobj(env_, clazz_, obj_, name, static_cast<jlong>(member));
    }
    return *this;
  }

  // "[B": a new array of all N bytes, whatever they hold.
  template <size_t N>
  RecordWriter& bytes(const char* name, const unsigned char (&member)[N]) {
    if (!stopped()) setByteArrayToJobj(env_, clazz_, obj_, name, member, static_cast<jint>(N));
    return *this;
  }

  // "[I": a new array of N elements holding the numbers' 32-bit patterns.
  template <size_t N>
  RecordWriter& numbers(const char* name, const uint32_t (&member)[N]) {
    if (!stopped()) {
      setIntArrayToJobj(env_, clazz_, obj_, name, reinterpret_cast<const jint*>(member),
                        static_cast<jint>(N));
    }
    return *this;
  }

  // "[[B": elements 0 to Rows - 1 of the array of arrays that the field holds become new arrays of
  // Cols bytes; later elements keep theirs.
  template <size_t Rows, size_t Cols>
  RecordWriter& rows(const char* name, const unsigned char (&member)[Rows][Cols]) {
    if (!stopped()) {
      setByteArray2DFromJobj(env_, clazz_, obj_, name, &member[0][0], static_cast<jint>(Rows),
                             static_cast<jint>(Cols));
    }
    return *this;
  }

  RecordWriter& cipher(const char* name, const ECCCipher_st& member) {
    if (!stopped()) setECCCipherToJobj(env_, clazz_, obj_, name, &member);
    return *this;
  }

  RecordWriter& publicKey(const char* name, const ECCrefPublicKey_st& member) {
    if (!stopped()) setECCrefPublicKeyToJobj(env_, clazz_, obj_, name, &member);
    return *this;
  }

 private:
  bool stopped() const { return env_->ExceptionCheck(); }

  JNIEnv* env_;
  jclass clazz_;
  jobject obj_;
};

// Each record's Java class and its fields in transfer order, said once for both directions:
// walk(fields, record) runs with a RecordReader over a record to fill, or a RecordWriter over a
// const record.
template <typename Record>
struct RecordFields;

template <>
struct RecordFields<DeviceInfo_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/DeviceInfo";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.bytes("IssuerName", r.IssuerName)
        .bytes("DeviceName", r.DeviceName)
        .bytes("DeviceSerial", r.DeviceSerial)
        .number("DeviceVersion", r.DeviceVersion)
        .number("StandardVersion", r.StandardVersion)
        .numbers("AsymAlgAbility", r.AsymAlgAbility)
        .number("SymAlgAbility", r.SymAlgAbility)
        .number("HashAlgAbility", r.HashAlgAbility)
        .number("BufferSize", r.BufferSize);
  }
};

template <>
struct RecordFields<ECCCipher_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/ECCCipher";
  // L travels in its own field, never taken from the length of C; all 128 bytes of C travel,
  // whatever L says.
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.bytes("x", r.x).bytes("y", r.y).bytes("M", r.M).number("L", r.L).bytes("C", r.C);
  }
};

template <>
struct RecordFields<ECCrefPrivateKey_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/ECCrefPrivateKey";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.number("bits", r.bits).bytes("K", r.K);
  }
};

template <>
struct RecordFields<ECCrefPublicKey_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/ECCrefPublicKey";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.number("bits", r.bits).bytes("x", r.x).bytes("y", r.y);
  }
};

template <>
struct RecordFields<ECCSignature_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/ECCSignature";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.bytes("r", r.r).bytes("s", r.s);
  }
};

template <>
struct RecordFields<RSArefPublicKey_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/RSArefPublicKey";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.number("bits", r.bits).bytes("m", r.m).bytes("e", r.e);
  }
};

template <>
struct RecordFields<RSArefPrivateKey_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/RSArefPrivateKey";
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.number("bits", r.bits)
        .bytes("m", r.m)
        .bytes("e", r.e)
        .bytes("d", r.d)
        .rows("prime", r.prime)
        .rows("pexp", r.pexp)
        .bytes("coef", r.coef);
  }
};

template <>
struct RecordFields<EnvelopedKeyBlob_st> {
  static constexpr const char* kClass = "com/zun/korbelin/pentaq/sdf/EnvelopedKeyBlob";
  // Version is only read: the set direction leaves the Java object its own.
  template <typename Fields, typename R>
  static void walk(Fields&& f, R& r) {
    f.number("Version", r.Version, Access::kGetOnly)
        .number("ulSymmAlgID", r.ulSymmAlgID)
        .cipher("ECCCipherBlob", r.ECCCipherBlob)
        .publicKey("PubKey", r.PubKey)
        .bytes("cbEncryptedPriKey", r.cbEncryptedPriKey);
  }
};

// The record's class, when neither the object nor the record is null and the object is of that
// class; otherwise a null guard with an exception pending ("object" or "record" named).
template <typename Record>
LocalRef<jclass> recordClass(JNIEnv* env, jobject obj, const Record* record) {
  if (obj != nullptr && record == nullptr) {
    sdf::jni::throwNullPointer(env, "record");
    return {env, nullptr};
  }
  return classOfInstance(env, RecordFields<Record>::kClass, obj, "object");
}

template <typename Record>
void getRecord(JNIEnv* env, jobject obj, Record* record) {
  LocalRef<jclass> clazz = recordClass(env, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordFields<Record>::walk(RecordReader(env, clazz.get(), obj), *record);
}

template <typename Record>
void setRecord(JNIEnv* env, const Record* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordFields<Record>::walk(RecordWriter(env, clazz.get(), obj), *record);
}

// The nested object that the field `fieldName` (of type `signature`) of `obj` holds, or a null
// guard with an exception pending: NullPointerException for a null argument or a null nested
// object ("<field name> is null"), IllegalArgumentException when `obj` is not an instance of
// `clazz`, NoSuchFieldError for a missing field.
LocalRef<jobject> nestedObject(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                               const char* signature) {
  if (clazz == nullptr || obj == nullptr || fieldName == nullptr) {
    sdf::jni::throwNullPointer(env, clazz == nullptr ? "class"
                                    : obj == nullptr ? "object"
                                                     : "fieldName");
    return {env, nullptr};
  }
  if (!env->IsInstanceOf(obj, clazz)) {
    sdf::jni::throwIllegalArgument(env, "object is of the wrong class");
    return {env, nullptr};
  }
  const jfieldID field = env->GetFieldID(clazz, fieldName, signature);
  if (field == nullptr) return {env, nullptr};  // exception pending
  LocalRef<jobject> nested(env, env->GetObjectField(obj, field));
  if (nested.get() == nullptr) sdf::jni::throwNullField(env, fieldName);
  return nested;
}

}  // namespace

void freeJobject(JNIEnv* env, jobject ref) {
  if (ref != nullptr) env->DeleteLocalRef(ref);
}

jlong getMyLong(JNIEnv* env, jobject holder) {
  LocalRef<jclass> clazz = holderClass(env, kMyLongClass, holder);
  if (clazz.get() == nullptr) return 0;  // exception pending
  return getJlongFromJobj(env, clazz.get(), holder, "value");
}

namespace {

// MyLong, as this copy of the library's class loader names it. FindClass costs more than the rest
// of a short decryption and does not scale over threads, so the class is found once and kept
// as a weak global reference: it does not keep the class, and with it the class loader, alive,
// and while the loader lives (as long as this copy of the library does) the name stands for
// the same class. A cleared reference (which only a collected loader leaves) is looked up anew.
// Read and replaced with atomic operations only; constant-initialized, so no guard is needed.
jweak cachedMyLongClass = nullptr;

LocalRef<jclass> myLongClass(JNIEnv* env) {
  const jweak cached = __atomic_load_n(&cachedMyLongClass, __ATOMIC_ACQUIRE);
  if (cached != nullptr) {
    LocalRef<jclass> clazz(env, static_cast<jclass>(env->NewLocalRef(cached)));
    if (clazz.get() != nullptr) return clazz;
  }
  LocalRef<jclass> clazz(env, env->FindClass(kMyLongClass));
  if (clazz.get() == nullptr) return clazz;  // exception pending
  const jweak fresh = env->NewWeakGlobalRef(clazz.get());
  if (fresh == nullptr) {
    env->ExceptionClear();  // only a missed saving: the next call looks the class up again
    return clazz;
  }
  jweak expected = cached;
  if (__atomic_compare_exchange_n(&cachedMyLongClass, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    if (cached != nullptr) env->DeleteWeakGlobalRef(cached);
  } else {
    env->DeleteWeakGlobalRef(fresh);  // another thread saved one first
  }
  return clazz;
}

}  // namespace

// The decrypt method's holder: its JNI calls are the class lookup above, GetFieldID, SetLongField
// and DeleteLocalRef, so the class of the holder is the caller's to guarantee (Java's signature
// does for the decrypt method); only a null holder is refused.
void setMyLong(JNIEnv* env, jlong value, jobject holder) {
  if (holder == nullptr) {
    sdf::jni::throwNullPointer(env, "holder");
    return;
  }
  LocalRef<jclass> clazz = myLongClass(env);
  if (clazz.get() == nullptr) return;  // exception pending
  setJlongToJobj(env, clazz.get(), holder, "value", value);
}

void setMyString(JNIEnv* env, const char* text, jobject holder) {
  LocalRef<jclass> clazz = holderClass(env, kMyStringClass, holder);
  if (clazz.get() == nullptr) return;  // exception pending
  setJstringToJobj(env, clazz.get(), holder, "value", text);
}

void setMyString2(JNIEnv* env, const unsigned char* bytes, jobject holder, int32_t count) {
  if (count < 0) {
    sdf::jni::throwIllegalArgument(env, "count is negative");
    return;
  }
  if (bytes == nullptr && count > 0) {
    sdf::jni::throwNullPointer(env, "bytes");
    return;
  }
  LocalRef<jclass> clazz = holderClass(env, kMyStringClass, holder);
  if (clazz.get() == nullptr) return;  // exception pending
  const jfieldID field = env->GetFieldID(clazz.get(), "value", "Ljava/lang/String;");
  if (field == nullptr) return;  // exception pending
  LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
  if (stringClass.get() == nullptr) return;  // exception pending
  const jmethodID constructor =
      env->GetMethodID(stringClass.get(), "<init>", "([BLjava/lang/String;)V");
  if (constructor == nullptr) return;  // exception pending
  LocalRef<jbyteArray> utf8(env, env->NewByteArray(count));
  if (utf8.get() == nullptr) return;  // exception pending
  LocalRef<jstring> charsetName(env, env->NewStringUTF("utf-8"));
  if (charsetName.get() == nullptr) return;  // exception pending
  if (count > 0) {
    env->SetByteArrayRegion(utf8.get(), 0, count, reinterpret_cast<const jbyte*>(bytes));
  }
  LocalRef<jobject> string(
      env, env->NewObject(stringClass.get(), constructor, utf8.get(), charsetName.get()));
  if (env->ExceptionCheck()) return;
  env->SetObjectField(holder, field, string.get());
}

void setMyBoolean(JNIEnv* env, jboolean value, jobject holder) {
  LocalRef<jclass> clazz = holderClass(env, kMyBooleanClass, holder);
  if (clazz.get() == nullptr) return;  // exception pending
  setJbooleanToJobj(env, clazz.get(), holder, "value", value);
}

void getDeviceInfo(JNIEnv* env, jobject obj, DeviceInfo_st* record) { getRecord(env, obj, record); }

void setDeviceInfo(JNIEnv* env, const DeviceInfo_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getECCCipher(JNIEnv* env, jobject obj, ECCCipher_st* record) { getRecord(env, obj, record); }

void setECCCipher(JNIEnv* env, const ECCCipher_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getECCrefPrivateKey(JNIEnv* env, jobject obj, ECCrefPrivateKey_st* record) {
  getRecord(env, obj, record);
}

void setECCrefPrivateKey(JNIEnv* env, const ECCrefPrivateKey_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getECCrefPublicKey(JNIEnv* env, jobject obj, ECCrefPublicKey_st* record) {
  getRecord(env, obj, record);
}

void setECCrefPublicKey(JNIEnv* env, const ECCrefPublicKey_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getECCSignature(JNIEnv* env, jobject obj, ECCSignature_st* record) {
  getRecord(env, obj, record);
}

void setECCSignature(JNIEnv* env, const ECCSignature_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getRSArefPublicKey(JNIEnv* env, jobject obj, RSArefPublicKey_st* record) {
  getRecord(env, obj, record);
}

void setRSArefPublicKey(JNIEnv* env, const RSArefPublicKey_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getRSArefPrivateKey(JNIEnv* env, jobject obj, RSArefPrivateKey_st* record) {
  getRecord(env, obj, record);
}

void setRSArefPrivateKey(JNIEnv* env, const RSArefPrivateKey_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getEnvelopedKeyBlob(JNIEnv* env, jobject obj, EnvelopedKeyBlob_st* record) {
  getRecord(env, obj, record);
}

void setEnvelopedKeyBlob(JNIEnv* env, const EnvelopedKeyBlob_st* record, jobject obj) {
  setRecord(env, record, obj);
}

void getECCCipherFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                          ECCCipher_st* record) {
  LocalRef<jobject> nested = nestedObject(env, clazz, obj, fieldName, kECCCipherSignature);
  if (nested.get() == nullptr) return;  // exception pending
  getECCCipher(env, nested.get(), record);
}

void getECCrefPublicKeyFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                                ECCrefPublicKey_st* record) {
  LocalRef<jobject> nested = nestedObject(env, clazz, obj, fieldName, kECCrefPublicKeySignature);
  if (nested.get() == nullptr) return;  // exception pending
  getECCrefPublicKey(env, nested.get(), record);
}

void setECCCipherToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                        const ECCCipher_st* record) {
  LocalRef<jobject> nested = nestedObject(env, clazz, obj, fieldName, kECCCipherSignature);
  if (nested.get() == nullptr) return;  // exception pending
  setECCCipher(env, record, nested.get());
}

void setECCrefPublicKeyToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                              const ECCrefPublicKey_st* record) {
  LocalRef<jobject> nested = nestedObject(env, clazz, obj, fieldName, kECCrefPublicKeySignature);
  if (nested.get() == nullptr) return;  // exception pending
  setECCrefPublicKey(env, record, nested.get());
}
