// The floor of the decrypt method: the JNI calls the shipped method makes, in its order, with a
// copy in place of the cipher and of the key decoding. Only the benchmark loads this library.
//
// The holder's class is found with FindClass on every call, the lookup the method made before it
// kept the class as a weak global reference; the floor stays that fixed mark.
#include <jni.h>
#include <string.h>

#include "com_zun_korbelin_pentaq_sdf_bench_JniFloor.h"

namespace {

// The method's stack copy of the input (one byte more, zeroed) for inputs that fit it.
constexpr size_t kStackCopyBytes = 4096;

void setCount(JNIEnv* env, jlong value, jobject count) {
  const jclass clazz = env->FindClass("com/zun/korbelin/pentaq/sdf/MyLong");
  if (clazz == nullptr) return;  // exception pending
  const jfieldID field = env->GetFieldID(clazz, "value", "J");
  if (field != nullptr) env->SetLongField(count, field, value);
  env->DeleteLocalRef(clazz);
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zun_korbelin_pentaq_sdf_bench_JniFloor_copy(
    JNIEnv* env, jclass, jbyteArray in, jint length, jbyteArray out, jobject count) {
  const jsize inLength = env->GetArrayLength(in);
  if (length < 0 || length > inLength || length > env->GetArrayLength(out) || length % 16 != 0 ||
      static_cast<size_t>(inLength) + 1 > kStackCopyBytes) {
    setCount(env, -1, count);
    return 0;
  }
  unsigned char workingCopy[kStackCopyBytes];
  memset(workingCopy, 0, static_cast<size_t>(inLength) + 1);
  {
    const jsize copied = env->GetArrayLength(in);
    jbyte* inElements = env->GetByteArrayElements(in, nullptr);
    if (inElements == nullptr) return 0;  // exception pending
    memcpy(workingCopy, inElements, static_cast<size_t>(copied));
    env->ReleaseByteArrayElements(in, inElements, JNI_ABORT);
  }
  if (env->ExceptionCheck()) return 0;
  jbyte* outElements = env->GetByteArrayElements(out, nullptr);
  if (outElements == nullptr) return 0;  // exception pending
  memcpy(outElements, workingCopy, static_cast<size_t>(length));
  env->SetByteArrayRegion(out, 0, length, outElements);
  env->ReleaseByteArrayElements(out, outElements, JNI_ABORT);
  setCount(env, length, count);
  return 0;
}
