// Small RAII guards and throwers shared by the JNI code of this library (C++ only).
//
// Failure rule: a JNI request that fails leaves a Java exception pending. The caller returns at
// once, uses nothing through the failed result, and calls no JNI function that is not allowed
// with an exception pending; the guards below only call functions that are.
#ifndef PENTAQ_SDF_JNI_JNI_SUPPORT_H
#define PENTAQ_SDF_JNI_JNI_SUPPORT_H

#include <jni.h>
#include <stdio.h>

namespace sdf::jni {

// Owns one local reference and deletes it when it goes out of scope.
template <typename T>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  LocalRef(LocalRef&& other) noexcept : env_(other.env_), ref_(other.release()) {}
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  LocalRef& operator=(LocalRef&&) = delete;
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  T get() const { return ref_; }
  // Hands the reference to the caller; the guard no longer deletes it.
  T release() {
    T ref = ref_;
    ref_ = nullptr;
    return ref;
  }

 private:
  JNIEnv* env_;
  T ref_;
};

// The elements of a primitive array, released with JNI_ABORT when the guard ends: nothing is
// copied back, so the array keeps whatever other threads write into it meanwhile. Code that
// changes an array publishes its bytes with a region copy (Set<Type>ArrayRegion) instead, which
// writes exactly the part it means to.
template <typename Array, typename Element, Element* (JNIEnv::*Get)(Array, jboolean*),
          void (JNIEnv::*Release)(Array, Element*, jint)>
class ArrayElements {
 public:
  ArrayElements(JNIEnv* env, Array array)
      : env_(env), array_(array), elements_((env->*Get)(array, nullptr)) {}
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;
  ~ArrayElements() {
    if (elements_ != nullptr) (env_->*Release)(array_, elements_, JNI_ABORT);
  }
  Element* get() const { return elements_; }
  unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(elements_); }

 private:
  JNIEnv* env_;
  Array array_;
  Element* elements_;
};

using ByteArrayElements = ArrayElements<jbyteArray, jbyte, &JNIEnv::GetByteArrayElements,
                                        &JNIEnv::ReleaseByteArrayElements>;
using IntArrayElements =
    ArrayElements<jintArray, jint, &JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements>;

// The modified UTF-8 text of a string, released when the guard ends (or at reset()).
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring string)
      : env_(env), string_(string), chars_(env->GetStringUTFChars(string, nullptr)) {}
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;
  ~UtfChars() { reset(); }
  const char* get() const { return chars_; }
  void reset() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
    chars_ = nullptr;
  }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_;
};

// Throws a new exception of the given class; a failure to find the class leaves its own
// exception pending instead.
inline void throwNew(JNIEnv* env, const char* className, const char* message) {
  LocalRef<jclass> exceptionClass(env, env->FindClass(className));
  if (exceptionClass.get() != nullptr) env->ThrowNew(exceptionClass.get(), message);
}

inline void throwNullPointer(JNIEnv* env, const char* message) {
  throwNew(env, "java/lang/NullPointerException", message);
}

inline void throwOutOfMemory(JNIEnv* env, const char* message) {
  throwNew(env, "java/lang/OutOfMemoryError", message);
}

inline void throwIllegalArgument(JNIEnv* env, const char* message) {
  throwNew(env, "java/lang/IllegalArgumentException", message);
}

inline void throwArrayIndexOutOfBounds(JNIEnv* env, const char* message) {
  throwNew(env, "java/lang/ArrayIndexOutOfBoundsException", message);
}

// NullPointerException "<fieldName> is null", for a field that must hold an array.
inline void throwNullField(JNIEnv* env, const char* fieldName) {
  char message[192];  // longer than any name built by the callers, which truncate at 160
  (void)snprintf(message, sizeof message, "%s is null", fieldName);  // a cut name will do
  throwNullPointer(env, message);
}

}  // namespace sdf::jni

#endif  // PENTAQ_SDF_JNI_JNI_SUPPORT_H
