// Conversions between Java strings or byte arrays and native memory.
//
// Each routine runs on the calling Java thread with that thread's environment. String and array
// arguments must be valid, non-null references unless said otherwise. When the virtual machine
// fails a request, or native memory runs out (OutOfMemoryError), the routine stops with the Java
// exception pending, uses nothing through the failed result and returns its empty result: null,
// 0 or an empty ByteArray value; the caller tells this from an empty result by the pending
// exception. Local references made inside a routine are deleted before it returns, except the
// Java string or array that it hands back.
//
// UTF-8 bytes are those of String.getBytes("utf-8"); text is the modified UTF-8 of
// GetStringUTFChars. The two differ for U+0000 and for characters outside the BMP.
#ifndef PENTAQ_SDF_JNI_JAVATYPECONVERTER_H
#define PENTAQ_SDF_JNI_JAVATYPECONVERTER_H

#include <jni.h>
#include <stdint.h>

#include "util/ByteArray.h"

#ifdef __cplusplus
extern "C" {
#endif

// The string's n UTF-8 bytes and a zero byte in a new block (release with free); null when n is 0.
// Prints four lines: "hexStrLength=<n>", "jstringGetBytes jstr=<text>,", " bytearray hex
// str=<the bytes in hex>" and "jstringGetBytes input length=<n>,output length=<bytes before the
// first zero byte>". When the text cannot be obtained it prints as empty (with an exception
// pending).
unsigned char* jstringGetBytes(JNIEnv* env, jstring string);

// As jstringGetBytes, with the same lines, returning the block as data and n as length. The value
// is no heap record: release only its data, with free.
ByteArray jstringGetBytes2(JNIEnv* env, jstring string);

// The number of the string's UTF-8 bytes.
int32_t jstringGetBytesLength(JNIEnv* env, jstring string);

// Decodes the string's text as hexadecimal digits (see parseHexStr2Byte) into a new record
// (release with freeByteArray). Prints "c_hexData: <text>" twice, then "stringToHexBytes input
// length=<UTF-16 length>,output length=<bytes>". Null, printing nothing, when the text cannot be
// obtained.
ByteArray* stringToHexBytes(JNIEnv* env, jstring string);

// The string's text and a terminator in a new block (release with free).
char* stringToCStr(JNIEnv* env, jstring string);

// A new Java string of the terminated modified UTF-8 text; the caller owns the reference.
jstring CStr2jstring(JNIEnv* env, const char* text);

// Copies the string's text and a terminator to `destination`, which must have room for them. A
// null string, or a text that cannot be obtained, stores an empty text.
void jstring2chararray(JNIEnv* env, jstring string, char* destination);

// The array's n bytes in a new record (release with freeByteArray): data holds them and a zero
// byte; data null and length 0 for an empty array. The array reference stays the caller's.
ByteArray* jbyteArray2ByteArray(JNIEnv* env, jbyteArray array);

// Copies the elements of `array` to record->data, which must hold array length + 1 bytes, then a
// zero byte, and sets record->length to the array length. An empty array leaves the record as it
// is. When the virtual machine cannot hand out the elements, the record is left as it is and the
// Java exception stays pending.
void jbyteArray2ByteArray2(JNIEnv* env, jbyteArray array, ByteArray* record);

// A new Java byte array of `count` bytes copied from `bytes`; the caller owns the reference. A
// negative count throws NegativeArraySizeException and gives null.
jbyteArray ByteArray2jbyteArray(JNIEnv* env, const unsigned char* bytes, int32_t count);

// Writes `count` bytes to elements 0 to count - 1 of `array`; later elements keep their values.
// A count outside the array throws ArrayIndexOutOfBoundsException and writes nothing.
void CpyByteArray2jbyteArray(JNIEnv* env, const unsigned char* bytes, jbyteArray array,
                             int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_JAVATYPECONVERTER_H
