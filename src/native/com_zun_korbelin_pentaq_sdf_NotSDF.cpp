// The library's one exported entry point: SM4-CBC decryption under the key and IV of the settings
// block that the stamp tool wrote into the library file (native/settings_block.h).

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "com_zun_korbelin_pentaq_sdf_SDF.h"
#include "crypto/sm4.h"
#include "jni/jni_support.h"
#include "jni/skf-type-convert.h"
#include "native/settings_block.h"
#include "util/hexstringparser2.h"
#include "util/secure_wipe.h"

namespace {

constexpr int32_t kSettingBytes = 16;
constexpr jint kBlockBytes = 16;  // SM4's block: CBC decrypts whole blocks only

// The message passes through a buffer of the call's own, one chunk at a time, so that native
// memory and time follow the length decrypted, not the arrays. Messages that fit the stack
// buffer make no allocation; larger ones go through one heap buffer, which costs one round trip
// to the allocator per call and keeps a 256 MiB message to 64 KiB of native memory. Both sizes
// are whole blocks.
constexpr jint kStackChunkBytes = 4096;
constexpr jint kHeapChunkBytes = 64 * 1024;
static_assert(kStackChunkBytes % kBlockBytes == 0 && kHeapChunkBytes % kBlockBytes == 0);

// The decoded key and the chaining value of one call, wiped when the call ends. `chain` starts as
// the decoded IV and then holds the last ciphertext block of the chunk before. The settings are
// unmasked into `text`, one after the other, and the text is wiped once decoded: between calls
// neither the digits nor the bytes exist in the clear.
struct CallSettings {
  unsigned char chain[kSettingBytes] = {};
  unsigned char key[kSettingBytes] = {};
  char text[kDecryptSettingDigits] = {};
  explicit CallSettings(const DecryptSettingsBlock& block) {
    unmaskDecryptSetting(block.iv, text);
    int32_t ivCapacity = kSettingBytes;
    hex2Bytes(text, kDecryptSettingDigits, chain, &ivCapacity);
    unmaskDecryptSetting(block.key, text);
    int32_t keyCapacity = kSettingBytes;
    hex2Bytes(text, kDecryptSettingDigits, key, &keyCapacity);
    secure_wipe(text, sizeof text);
  }
  CallSettings(const CallSettings&) = delete;
  CallSettings& operator=(const CallSettings&) = delete;
  ~CallSettings() { secure_wipe(this, sizeof *this); }
};

// The working buffer of one call: the stack buffer, or a heap buffer when the message is larger
// and the allocation succeeds. Whatever part held text is wiped when the call ends.
class WorkingBuffer {
 public:
  explicit WorkingBuffer(jint length) {  // cppcheck-suppress uninitMemberVar ; copies write first
    if (length > kStackChunkBytes) {
      const jint heapBytes = length < kHeapChunkBytes ? length : kHeapChunkBytes;
      heap_ = static_cast<unsigned char*>(malloc(static_cast<size_t>(heapBytes)));
      // Without the heap buffer the call still completes, in stack-sized chunks.
      if (heap_ != nullptr) capacity_ = heapBytes;
    }
  }
  WorkingBuffer(const WorkingBuffer&) = delete;
  WorkingBuffer& operator=(const WorkingBuffer&) = delete;
  ~WorkingBuffer() {
    secure_wipe(data(), static_cast<size_t>(used_));
    free(heap_);
  }
  unsigned char* data() { return heap_ != nullptr ? heap_ : stack_; }
  jint capacity() const { return capacity_; }
  // Notes that the first `bytes` bytes have been written.
  void use(jint bytes) {
    if (bytes > used_) used_ = bytes;
  }

 private:
  unsigned char stack_[kStackChunkBytes];
  unsigned char* heap_ = nullptr;
  jint capacity_ = kStackChunkBytes;
  jint used_ = 0;
};

}  // namespace

// Decrypts in[0, length) into out[0, length) and stores the byte count, or -1, in the holder.
// Always returns 0. Null arguments throw NullPointerException; a length that is not a multiple of
// 16 or lies outside either array stores -1 and touches neither array, and so does every call of
// a library whose settings block was never stamped. Only out[0, length) is ever written, with
// region copies; no elements of either array are requested.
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

  // Answered before anything is copied: a key-less library, or a length that cannot be decrypted
  // (not whole blocks) or lies outside either array, costs at most two length queries, whatever
  // the arrays hold. The block is read on every call: it is written in the file, after the link.
  const DecryptSettingsBlock& block = decryptSettings();
  if (!decryptSettingsStamped(block) || length < 0 || length > env->GetArrayLength(in) ||
      length > env->GetArrayLength(out) || length % kBlockBytes != 0) {
    setMyLong(env, -1, count);
    return 0;
  }

  jint decrypted = 0;
  {
    WorkingBuffer buffer(length);
    CallSettings settings(block);
    unsigned char* chunk = buffer.data();
    while (decrypted < length) {
      const jint left = length - decrypted;
      const jint n = left < buffer.capacity() ? left : buffer.capacity();
      env->GetByteArrayRegion(in, decrypted, n, reinterpret_cast<jbyte*>(chunk));
      if (env->ExceptionCheck()) return 0;
      buffer.use(n);
      // The next chunk chains from this one's last ciphertext block, which the decryption in
      // place overwrites; in == out is safe as each chunk is read whole before it is written.
      unsigned char nextChain[kSettingBytes];
      memcpy(nextChain, chunk + n - kBlockBytes, sizeof nextChain);
      if (SM4_Decrypt_CBC(settings.key, settings.chain, chunk, n, chunk) != n) {
        decrypted = -1;  // not reached: n is whole blocks and no pointer is null
        break;
      }
      memcpy(settings.chain, nextChain, sizeof nextChain);
      env->SetByteArrayRegion(out, decrypted, n, reinterpret_cast<const jbyte*>(chunk));
      if (env->ExceptionCheck()) return 0;
      decrypted += n;
    }
  }
  setMyLong(env, decrypted, count);
  return 0;
}
