// The floor of the decrypt method: the least a call with its arguments can do. Two length
// queries, the message read and written by region copies through a buffer of the call's own (the
// stack for small messages, the heap for large ones, as the method has them), a copy in place of
// the cipher, and the holder's SetLongField with the field found once. Only the benchmark loads
// this library.
#include <jni.h>
#include <stdlib.h>
#include <string.h>

#include "com_zun_korbelin_pentaq_sdf_bench_JniFloor.h"

namespace {

constexpr jint kStackChunkBytes = 4096;
constexpr jint kHeapChunkBytes = 64 * 1024;

// MyLong's "value", found by the first call; the holder of every call keeps the class loaded.
jfieldID savedValueField = nullptr;

jfieldID valueField(JNIEnv* env) {
  jfieldID field = __atomic_load_n(&savedValueField, __ATOMIC_ACQUIRE);
  if (field != nullptr) return field;
  const jclass clazz = env->FindClass("com/zun/korbelin/pentaq/sdf/MyLong");
  if (clazz == nullptr) return nullptr;  // exception pending
  field = env->GetFieldID(clazz, "value", "J");
  env->DeleteLocalRef(clazz);
  if (field != nullptr) __atomic_store_n(&savedValueField, field, __ATOMIC_RELEASE);
  return field;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_zun_korbelin_pentaq_sdf_bench_JniFloor_copy(
    JNIEnv* env, jclass, jbyteArray in, jint length, jbyteArray out, jobject count) {
  const jfieldID field = valueField(env);
  if (field == nullptr) return 0;  // exception pending
  if (length < 0 || length > env->GetArrayLength(in) || length > env->GetArrayLength(out) ||
      length % 16 != 0) {
    env->SetLongField(count, field, -1);
    return 0;
  }
  // Two buffers: one the region copy reads into, one the stand-in for the cipher writes.
  unsigned char stackBuffers[2 * kStackChunkBytes];
  unsigned char* buffers = stackBuffers;
  jint chunkBytes = kStackChunkBytes;
  if (length > kStackChunkBytes) {
    chunkBytes = length < kHeapChunkBytes ? length : kHeapChunkBytes;
    buffers = static_cast<unsigned char*>(malloc(2 * static_cast<size_t>(chunkBytes)));
    if (buffers == nullptr) return 0;  // the benchmark checks the count
  }
  unsigned char* const ciphertext = buffers;
  unsigned char* const plaintext = buffers + chunkBytes;
  for (jint done = 0; done < length;) {
    const jint n = length - done < chunkBytes ? length - done : chunkBytes;
    env->GetByteArrayRegion(in, done, n, reinterpret_cast<jbyte*>(ciphertext));
    memcpy(plaintext, ciphertext, static_cast<size_t>(n));
    env->SetByteArrayRegion(out, done, n, reinterpret_cast<const jbyte*>(plaintext));
    done += n;
  }
  if (buffers != stackBuffers) free(buffers);
  env->SetLongField(count, field, length);
  return 0;
}
