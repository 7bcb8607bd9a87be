#include "jni/skf-type-convert.h"

#include "jni/jni_support.h"
#include "jni/jobject-field-setter-and-getter.h"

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
