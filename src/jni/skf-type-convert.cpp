#include "jni/skf-type-convert.h"

#include <stddef.h>
#include <stdint.h>

#include "jni/jni_support.h"
#include "jni/jobject-field-setter-and-getter.h"
#include "util/ByteArray.h"
#include "util/strutil.h"

using sdf::jni::LocalRef;

namespace {

constexpr char kMyLongClass[] = "com/zun/korbelin/pentaq/sdf/MyLong";
constexpr char kMyStringClass[] = "com/zun/korbelin/pentaq/sdf/MyString";
constexpr char kMyBooleanClass[] = "com/zun/korbelin/pentaq/sdf/MyBoolean";

// The holder class found by its path, when `holder` is an instance of it; otherwise a null guard
// with an exception pending. A field of one class must not be used on an object of another.
LocalRef<jclass> holderClass(JNIEnv* env, const char* classPath, jobject holder) {
  if (holder == nullptr) {
    sdf::jni::throwNullPointer(env, "holder");
    return {env, nullptr};
  }
  LocalRef<jclass> clazz(env, env->FindClass(classPath));
  if (clazz.get() == nullptr) return clazz;  // exception pending
  if (!env->IsInstanceOf(holder, clazz.get())) {
    sdf::jni::throwIllegalArgument(env, "holder is of the wrong class");
    return {env, nullptr};
  }
  return clazz;
}

constexpr char kDeviceInfoClass[] = "com/zun/korbelin/pentaq/sdf/DeviceInfo";
constexpr char kECCCipherClass[] = "com/zun/korbelin/pentaq/sdf/ECCCipher";
constexpr char kECCrefPrivateKeyClass[] = "com/zun/korbelin/pentaq/sdf/ECCrefPrivateKey";
constexpr char kECCrefPublicKeyClass[] = "com/zun/korbelin/pentaq/sdf/ECCrefPublicKey";
constexpr char kECCSignatureClass[] = "com/zun/korbelin/pentaq/sdf/ECCSignature";
constexpr char kRSArefPublicKeyClass[] = "com/zun/korbelin/pentaq/sdf/RSArefPublicKey";
constexpr char kRSArefPrivateKeyClass[] = "com/zun/korbelin/pentaq/sdf/RSArefPrivateKey";
constexpr char kEnvelopedKeyBlobClass[] = "com/zun/korbelin/pentaq/sdf/EnvelopedKeyBlob";

constexpr char kECCCipherSignature[] = "Lcom/zun/korbelin/pentaq/sdf/ECCCipher;";
constexpr char kECCrefPublicKeySignature[] = "Lcom/zun/korbelin/pentaq/sdf/ECCrefPublicKey;";

// The JNI reads and writes an int element as a signed 32-bit value; the native numbers are the same
// bit patterns, unsigned.
static_assert(sizeof(jint) == sizeof(uint32_t));

// The record class found by its path, when `obj` is an instance of it; otherwise a null guard with
// an exception pending: NullPointerException for a null object or record, IllegalArgumentException
// for an object of another class (whose fields would be read and written at that class's offsets).
LocalRef<jclass> recordClass(JNIEnv* env, const char* classPath, jobject obj, const void* record) {
  if (obj == nullptr || record == nullptr) {
    sdf::jni::throwNullPointer(env, obj == nullptr ? "object" : "record");
    return {env, nullptr};
  }
  LocalRef<jclass> clazz(env, env->FindClass(classPath));
  if (clazz.get() == nullptr) return clazz;  // exception pending
  if (!env->IsInstanceOf(obj, clazz.get())) {
    sdf::jni::throwIllegalArgument(env, "object is of the wrong class");
    return {env, nullptr};
  }
  return clazz;
}

// Reads the fields of one Java object into the members of a native record, in call order. The
// first transfer that leaves a Java exception pending ends the walk: no later field is read and no
// later member written, and the exception stays for the Java caller.
class RecordReader {
 public:
  RecordReader(JNIEnv* env, jclass clazz, jobject obj) : env_(env), clazz_(clazz), obj_(obj) {}

  // "J": the low 32 bits of the long.
  RecordReader& number(const char* name, uint32_t* member) {
    if (stopped()) return *this;
    const jlong value = getJlongFromJobj(env_, clazz_, obj_, name);
    if (!stopped()) *member = static_cast<uint32_t>(value);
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

  RecordReader& cipher(const char* name, ECCCipher_st* member) {
    if (!stopped()) getECCCipherFromJobj(env_, clazz_, obj_, name, member);
    return *this;
  }

  RecordReader& publicKey(const char* name, ECCrefPublicKey_st* member) {
    if (!stopped()) getECCrefPublicKeyFromJobj(env_, clazz_, obj_, name, member);
    return *this;
  }

 private:
  bool stopped() const { return env_->ExceptionCheck(); }

  JNIEnv* env_;
  jclass clazz_;
  jobject obj_;
};

// Writes the members of a native record into the fields of one Java object, in call order, with
// the same stopping rule as RecordReader.
class RecordWriter {
 public:
  RecordWriter(JNIEnv* env, jclass clazz, jobject obj) : env_(env), clazz_(clazz), obj_(obj) {}

  // "J": zero-extended, so the long lies between 0 and 4294967295.
  RecordWriter& number(const char* name, uint32_t member) {
    if (!stopped()) setJlongToJobj(env_, clazz_, obj_, name, static_cast<jlong>(member));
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

  RecordWriter& cipher(const char* name, const ECCCipher_st* member) {
    if (!stopped()) setECCCipherToJobj(env_, clazz_, obj_, name, member);
    return *this;
  }

  RecordWriter& publicKey(const char* name, const ECCrefPublicKey_st* member) {
    if (!stopped()) setECCrefPublicKeyToJobj(env_, clazz_, obj_, name, member);
    return *this;
  }

 private:
  bool stopped() const { return env_->ExceptionCheck(); }

  JNIEnv* env_;
  jclass clazz_;
  jobject obj_;
};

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

// The decrypt method's holder: its JNI calls stay exactly FindClass, GetFieldID, SetLongField and
// DeleteLocalRef, so the class of the holder is the caller's to guarantee (Java's signature does
// for the decrypt method); only a null holder is refused.
void setMyLong(JNIEnv* env, jlong value, jobject holder) {
  if (holder == nullptr) {
    sdf::jni::throwNullPointer(env, "holder");
    return;
  }
  LocalRef<jclass> clazz(env, env->FindClass(kMyLongClass));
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

void getDeviceInfo(JNIEnv* env, jobject obj, DeviceInfo_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kDeviceInfoClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj)
      .bytes("IssuerName", record->IssuerName)
      .bytes("DeviceName", record->DeviceName)
      .bytes("DeviceSerial", record->DeviceSerial)
      .number("DeviceVersion", &record->DeviceVersion)
      .number("StandardVersion", &record->StandardVersion)
      .numbers("AsymAlgAbility", record->AsymAlgAbility)
      .number("SymAlgAbility", &record->SymAlgAbility)
      .number("HashAlgAbility", &record->HashAlgAbility)
      .number("BufferSize", &record->BufferSize);
}

void setDeviceInfo(JNIEnv* env, const DeviceInfo_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kDeviceInfoClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj)
      .bytes("IssuerName", record->IssuerName)
      .bytes("DeviceName", record->DeviceName)
      .bytes("DeviceSerial", record->DeviceSerial)
      .number("DeviceVersion", record->DeviceVersion)
      .number("StandardVersion", record->StandardVersion)
      .numbers("AsymAlgAbility", record->AsymAlgAbility)
      .number("SymAlgAbility", record->SymAlgAbility)
      .number("HashAlgAbility", record->HashAlgAbility)
      .number("BufferSize", record->BufferSize);
}

void getECCCipher(JNIEnv* env, jobject obj, ECCCipher_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kECCCipherClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  // L comes from its own field, never from the length of C.
  RecordReader(env, clazz.get(), obj)
      .bytes("x", record->x)
      .bytes("y", record->y)
      .bytes("M", record->M)
      .number("L", &record->L)
      .bytes("C", record->C);
}

void setECCCipher(JNIEnv* env, const ECCCipher_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kECCCipherClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  // All 128 bytes of C travel, whatever L says.
  RecordWriter(env, clazz.get(), obj)
      .bytes("x", record->x)
      .bytes("y", record->y)
      .bytes("M", record->M)
      .number("L", record->L)
      .bytes("C", record->C);
}

void getECCrefPrivateKey(JNIEnv* env, jobject obj, ECCrefPrivateKey_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kECCrefPrivateKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj).number("bits", &record->bits).bytes("K", record->K);
}

void setECCrefPrivateKey(JNIEnv* env, const ECCrefPrivateKey_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kECCrefPrivateKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj).number("bits", record->bits).bytes("K", record->K);
}

void getECCrefPublicKey(JNIEnv* env, jobject obj, ECCrefPublicKey_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kECCrefPublicKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj)
      .number("bits", &record->bits)
      .bytes("x", record->x)
      .bytes("y", record->y);
}

void setECCrefPublicKey(JNIEnv* env, const ECCrefPublicKey_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kECCrefPublicKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj)
      .number("bits", record->bits)
      .bytes("x", record->x)
      .bytes("y", record->y);
}

void getECCSignature(JNIEnv* env, jobject obj, ECCSignature_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kECCSignatureClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj).bytes("r", record->r).bytes("s", record->s);
}

void setECCSignature(JNIEnv* env, const ECCSignature_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kECCSignatureClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj).bytes("r", record->r).bytes("s", record->s);
}

void getRSArefPublicKey(JNIEnv* env, jobject obj, RSArefPublicKey_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kRSArefPublicKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj)
      .number("bits", &record->bits)
      .bytes("m", record->m)
      .bytes("e", record->e);
}

void setRSArefPublicKey(JNIEnv* env, const RSArefPublicKey_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kRSArefPublicKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj)
      .number("bits", record->bits)
      .bytes("m", record->m)
      .bytes("e", record->e);
}

void getRSArefPrivateKey(JNIEnv* env, jobject obj, RSArefPrivateKey_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kRSArefPrivateKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj)
      .number("bits", &record->bits)
      .bytes("m", record->m)
      .bytes("e", record->e)
      .bytes("d", record->d)
      .rows("prime", record->prime)
      .rows("pexp", record->pexp)
      .bytes("coef", record->coef);
}

void setRSArefPrivateKey(JNIEnv* env, const RSArefPrivateKey_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kRSArefPrivateKeyClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordWriter(env, clazz.get(), obj)
      .number("bits", record->bits)
      .bytes("m", record->m)
      .bytes("e", record->e)
      .bytes("d", record->d)
      .rows("prime", record->prime)
      .rows("pexp", record->pexp)
      .bytes("coef", record->coef);
}

void getEnvelopedKeyBlob(JNIEnv* env, jobject obj, EnvelopedKeyBlob_st* record) {
  LocalRef<jclass> clazz = recordClass(env, kEnvelopedKeyBlobClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  RecordReader(env, clazz.get(), obj)
      .number("Version", &record->Version)
      .number("ulSymmAlgID", &record->ulSymmAlgID)
      .cipher("ECCCipherBlob", &record->ECCCipherBlob)
      .publicKey("PubKey", &record->PubKey)
      .bytes("cbEncryptedPriKey", record->cbEncryptedPriKey);
}

void setEnvelopedKeyBlob(JNIEnv* env, const EnvelopedKeyBlob_st* record, jobject obj) {
  LocalRef<jclass> clazz = recordClass(env, kEnvelopedKeyBlobClass, obj, record);
  if (clazz.get() == nullptr) return;  // exception pending
  // Version is left out on purpose: the Java object keeps its own.
  RecordWriter(env, clazz.get(), obj)
      .number("ulSymmAlgID", record->ulSymmAlgID)
      .cipher("ECCCipherBlob", &record->ECCCipherBlob)
      .publicKey("PubKey", &record->PubKey)
      .bytes("cbEncryptedPriKey", record->cbEncryptedPriKey);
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
