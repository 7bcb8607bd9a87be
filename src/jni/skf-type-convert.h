// Conversions between the library's Java holder and record classes and native values.
//
// Holders are com.zun.korbelin.pentaq.sdf.MyLong ("value", long), MyString ("value", String) and
// MyBoolean ("value", boolean), or subclasses of them; the library fills or reads the holder its
// caller passes and never creates one. Each routine looks its class up by path on every call and
// deletes every local reference it makes before it returns. A null holder throws
// NullPointerException "holder", an object of another class IllegalArgumentException; a failed
// lookup leaves its own exception pending. In each case the holder is not touched and a get
// routine returns 0.
#ifndef PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H
#define PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H

#include <jni.h>
#include <stdint.h>

#include "jni/sdf-records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Deletes a local reference; a null reference is ignored.
void freeJobject(JNIEnv* env, jobject ref);

// The whole 64-bit value of a MyLong holder.
jlong getMyLong(JNIEnv* env, jobject holder);

// Stores `value` in a MyLong holder, which the caller guarantees to be one. A null holder throws
// NullPointerException "holder".
void setMyLong(JNIEnv* env, jlong value, jobject holder);

// Stores a new string of the terminated modified UTF-8 text in a MyString holder. Null text
// throws NullPointerException "text".
void setMyString(JNIEnv* env, const char* text, jobject holder);

// Stores a new string decoded by Java from `count` bytes of standard UTF-8 (zero bytes inside
// the count become U+0000; an empty string for a count of 0) in a MyString holder. A negative
// count throws IllegalArgumentException, null bytes with a positive count NullPointerException.
void setMyString2(JNIEnv* env, const unsigned char* bytes, jobject holder, int32_t count);

// Stores the 8-bit `value`, as it comes, in a MyBoolean holder.
void setMyBoolean(JNIEnv* env, jboolean value, jobject holder);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H
