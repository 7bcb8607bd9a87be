// The library's one exported entry point: SM4-CBC decryption under the deployed key and IV.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "com_zun_korbelin_pentaq_sdf_SDF.h"
#include "crypto/sm4.h"
#include "jni/javaTypeConverter.h"
#include "jni/jni_support.h"
#include "jni/skf-type-convert.h"
#include "sdf_decrypt_settings.h"
#include "util/ByteArray.h"
#include "util/hexstringparser2.h"
#include "util/secure_wipe.h"

namespace {

constexpr uint32_t kSettingDigits = 32;
constexpr int32_t kSettingBytes = 16;
constexpr jint kBlockBytes = 16;  // SM4's block: CBC decrypts whole blocks only

// Inputs whose working copy fits this many bytes keep it on the stack, which saves the
// allocator's round trip on the small messages where it shows; larger ones go to the heap.
constexpr size_t kStackCopyBytes = 4096;

// The decoded key and IV of one call, wiped when the call ends.
struct DecodedSettings {
  unsigned char iv[kSettingBytes] = {};
  unsigned char key[kSettingBytes] = {};
  DecodedSettings() {
    int32_t ivCapacity = kSettingBytes;
    hex2Bytes(decryptIvHex, kSettingDigits, iv, &ivCapacity);
    int32_t keyCapacity = kSettingBytes;
    hex2Bytes(decryptKeyHex, kSettingDigits, key, &keyCapacity);
  }
  DecodedSettings(const DecodedSettings&) = delete;
  DecodedSettings& operator=(const DecodedSettings&) = delete;
  ~DecodedSettings() { secure_wipe(this, sizeof *this); }
};

// A block from calloc, freed when the call ends.
class HeapCopy {
 public:
  HeapCopy() = default;
  HeapCopy(const HeapCopy&) = delete;
  HeapCopy& operator=(const HeapCopy&) = delete;
  ~HeapCopy() { free(bytes_); }
  unsigned char* allocate(size_t size) {
    bytes_ = static_cast<unsigned char*>(calloc(size, 1));
    return bytes_;
  }

 private:
  unsigned char* bytes_ = nullptr;
};

}  // namespace

// Decrypts in[0, length) into out[0, length) and stores the byte count, or -1, in the holder.
// Always returns 0. Null arguments throw NullPointerException; a length that is not a multiple of
// 16 or lies outside either array stores -1 and touches neither array. Only out[0, length) is
// ever written: the output's elements are released without copy-back, and the plaintext is
// published by the region copy.
JNIEXPORT jint JNICALL Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(
    JNIEnv* env, jclass, jbyteArray in, jint length, jbyteArray out, jobject count) {
  if (in == nullptr) {
    sdf::jni::throwNullPointer(env, "in");
    return 0;
  }
  if (out == nullptr) {
    sdf::jni::throwNullPointer(env, "out");
    return 0;
  }
  if (count == nullptr) {
    sdf::jni::throwNullPointer(env, "count");
    return 0;
  }

  // Answered before anything is copied: a length that cannot be decrypted (not whole blocks) or
  // lies outside either array costs two length queries, whatever the arrays hold.
  const jsize inLength = env->GetArrayLength(in);
  if (length < 0 || length > inLength || length > env->GetArrayLength(out) ||
      length % kBlockBytes != 0) {
    setMyLong(env, -1, count);
    return 0;
  }

  // One byte more than the input, zeroed; sized in size_t since the array may hold 2^31 - 1.
  const size_t copyBytes = static_cast<size_t>(inLength) + 1;
  unsigned char stackCopy[kStackCopyBytes];
  HeapCopy heapCopy;
  unsigned char* workingCopy = stackCopy;
  if (copyBytes <= sizeof stackCopy) {
    memset(stackCopy, 0, copyBytes);
  } else {
    workingCopy = heapCopy.allocate(copyBytes);
    if (workingCopy == nullptr) {
      sdf::jni::throwOutOfMemory(env, "no memory for the working copy");
      return 0;
    }
  }
  ByteArray copyRecord{workingCopy, 0};
  jbyteArray2ByteArray2(env, in, &copyRecord);
  if (env->ExceptionCheck()) return 0;  // the input elements were not handed out

  int32_t decrypted;
  {
    sdf::jni::ByteArrayElements outElements(env, out);
    if (outElements.get() == nullptr) return 0;  // exception pending
    const DecodedSettings settings;
    decrypted =
        SM4_Decrypt_CBC(settings.key, settings.iv, workingCopy, length, outElements.bytes());
    // The region copy must not see a negative count (a rejected call wrote nothing).
    if (decrypted >= 0) env->SetByteArrayRegion(out, 0, decrypted, outElements.get());
  }
  setMyLong(env, decrypted, count);
  return 0;
}
