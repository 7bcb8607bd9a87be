/*
 * Converts between Java strings or byte arrays and C memory, in both directions, over JNI. The
 * paths into C fetch the Java data through a scoped guard, copy it to a malloc'd block or the
 * caller's buffer, and add a zero byte, so binary data can also be read as a C string. Blocks and
 * records returned to the caller are the caller's to free. On failure a Java exception is normally
 * left pending, and since null or 0 can also mean empty input, the exception tells the two apart.
 */
#include "jni/javaTypeConverter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jni/jni_support.h"
#include "util/hexstringconverter.h"
#include "util/strutil.h"

using sdf::jni::ByteArrayElements;
using sdf::jni::LocalRef;
using sdf::jni::UtfChars;

namespace {

// String.getBytes("utf-8") of the string; a null guard with the exception pending on failure.
LocalRef<jbyteArray> utf8BytesOf(JNIEnv* env, jstring string) {
  // Going through String.getBytes gives standard UTF-8; JNI's own string functions use a modified
  // form, which differs for U+0000 and for characters beyond U+FFFF.
  LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
  if (stringClass.get() == nullptr) return {env, nullptr};
  LocalRef<jstring> charsetName(env, env->NewStringUTF("utf-8"));
  if (charsetName.get() == nullptr) return {env, nullptr};
  const jmethodID getBytes =
      env->GetMethodID(stringClass.get(), "getBytes", "(Ljava/lang/String;)[B");
  if (getBytes == nullptr) return {env, nullptr};
  LocalRef<jbyteArray> bytes(
      env, static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes, charsetName.get())));
  // A throwing getBytes is detected by the pending exception, before the result is used in further
  // JNI calls.
  if (env->ExceptionCheck()) return {env, nullptr};
  return bytes;
}

// A new block of the n bytes and a zero byte; n + 1 in size_t, since n may be 2^31 - 1.
unsigned char* terminatedCopy(const jbyte* bytes, jsize n) {
  auto* copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(n) + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, bytes, static_cast<size_t>(n));
  copy[n] = 0;
  return copy;
}

// What jstringGetBytes and jstringGetBytes2 share: the bytes, and the four diagnostic lines.
ByteArray utf8BytesWithDiagnostics(JNIEnv* env, jstring string) {
  LocalRef<jbyteArray> array = utf8BytesOf(env, string);
  if (array.get() == nullptr) return {nullptr, 0};  // exception pending
  const jsize n = env->GetArrayLength(array.get());
  unsigned char* block = nullptr;
  {
    // The inner scope ends the hold on the array's elements before the text is fetched and
    // printed.
    ByteArrayElements elements(env, array.get());
    if (elements.get() == nullptr) return {nullptr, 0};  // exception pending
    // For an empty string no block is allocated, so the result is {nullptr, 0} as on failure, but
    // without an exception.
    if (n > 0) {
      block = terminatedCopy(elements.get(), n);
      if (block == nullptr) {
        sdf::jni::throwOutOfMemory(env, "no memory for the bytes of the string");
        return {nullptr, 0};
      }
    }
  }

  // The text is only printed: it is held until then instead of being copied first.
  UtfChars text(env, string);
  char* hex = parseBytes2HexStr(block, n);
  printf("jstringGetBytes jstr=%s,\n bytearray hex str=%s", text.get() != nullptr ? text.get() : "",
         hex != nullptr ? hex : "");
  putchar('\n');
  free(hex);
  text.reset();
  // The block is null for an empty string; its printed length stops at its first zero byte.
  const size_t printedLength = block != nullptr ? strlen(reinterpret_cast<char*>(block)) : 0;
  // For the characters a, U+0000, b this prints 3 and 1; the returned record still carries length
  // 3.
  printf("jstringGetBytes input length=%d,output length=%d", n, static_cast<int>(printedLength));
  putchar('\n');
  return {block, n};
}

}  // namespace

// Drops the length, so a caller that must handle embedded zero bytes needs jstringGetBytes2
// instead.
unsigned char* jstringGetBytes(JNIEnv* env, jstring string) {
  return utf8BytesWithDiagnostics(env, string).data;
}

ByteArray jstringGetBytes2(JNIEnv* env, jstring string) {
  return utf8BytesWithDiagnostics(env, string);
}

// Counts UTF-8 bytes without a terminator, not Java chars: a string holding only U+00E9 gives 2.
int32_t jstringGetBytesLength(JNIEnv* env, jstring string) {
  LocalRef<jbyteArray> array = utf8BytesOf(env, string);
  if (array.get() == nullptr) return 0;  // exception pending
  return env->GetArrayLength(array.get());
}

ByteArray* stringToHexBytes(JNIEnv* env, jstring string) {
  UtfChars text(env, string);
  if (text.get() == nullptr) return nullptr;  // exception pending
  printf("c_hexData: %s\n", text.get());
  printf("c_hexData: %s", text.get());
  putchar('\n');
  ByteArray* record = parseHexStr2Byte(text.get());
  text.reset();
  if (record == nullptr) {
    sdf::jni::throwOutOfMemory(env, "no memory for the decoded bytes");
    return nullptr;
  }
  // GetStringLength counts UTF-16 units of the hex text, while the record's length counts decoded
  // bytes.
  const jsize inputLength = env->GetStringLength(string);
  printf("stringToHexBytes input length=%d,output length=%d", inputLength, record->length);
  putchar('\n');
  return record;
}

char* stringToCStr(JNIEnv* env, jstring string) {
  UtfChars text(env, string);
  if (text.get() == nullptr) return nullptr;  // exception pending
  auto* copy = static_cast<char*>(malloc(strlen(text.get()) + 1));
  if (copy == nullptr) {
    sdf::jni::throwOutOfMemory(env, "no memory for the text of the string");
    return nullptr;
  }
  str_copy_1(text.get(), copy);
  return copy;
}

// NewStringUTF expects zero-terminated modified UTF-8, and returns null with an exception pending
// if the string cannot be built.
jstring CStr2jstring(JNIEnv* env, const char* text) { return env->NewStringUTF(text); }

// No size is passed, so the destination must hold the whole text and its zero byte. It is emptied
// first, so a null string or a failed fetch leaves "".
void jstring2chararray(JNIEnv* env, jstring string, char* destination) {
  destination[0] = '\0';
  if (string == nullptr) return;
  UtfChars text(env, string);
  if (text.get() == nullptr) return;  // exception pending
  str_copy_1(text.get(), destination);
}

ByteArray* jbyteArray2ByteArray(JNIEnv* env, jbyteArray array) {
  const jsize n = env->GetArrayLength(array);
  ByteArrayElements elements(env, array);
  if (elements.get() == nullptr) return nullptr;  // exception pending
  auto* record = static_cast<ByteArray*>(malloc(sizeof(ByteArray)));
  if (record == nullptr) {
    sdf::jni::throwOutOfMemory(env, "no memory for a byte record");
    return nullptr;
  }
  initByteArray(record);
  if (n > 0) {
    record->data = terminatedCopy(elements.get(), n);
    if (record->data == nullptr) {
      // The record has not reached the caller yet, so it is freed here or it would leak.
      free(record);
      sdf::jni::throwOutOfMemory(env, "no memory for the bytes of an array");
      return nullptr;
    }
    record->length = n;
  }
  return record;
}

// Fills a record the caller owns: data must already have room for len + 1 bytes, 17 for a 16-byte
// array. An empty array or a failure leaves the record unchanged, its old length included.
void jbyteArray2ByteArray2(JNIEnv* env, jbyteArray array, ByteArray* record) {
  const jsize len = env->GetArrayLength(array);
  ByteArrayElements elements(env, array);
  if (elements.get() == nullptr) return;  // exception pending
  if (len > 0) {
    record->length = len;
    memcpy(record->data, elements.get(), static_cast<size_t>(len));
    record->data[len] = 0;
  }
}

jbyteArray ByteArray2jbyteArray(JNIEnv* env, const unsigned char* bytes, int32_t count) {
  const jbyteArray array = env->NewByteArray(count);
  if (array == nullptr) return nullptr;  // exception pending
  // With a count of 0 the source is not touched, so it may be null.
  if (count > 0) env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes));
  return array;
}

void CpyByteArray2jbyteArray(JNIEnv* env, const unsigned char* bytes, jbyteArray array,
                             int32_t count) {
  // The array needs at least count elements, otherwise JNI raises an index exception; elements
  // from count onward keep their values.
  env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes));
}
