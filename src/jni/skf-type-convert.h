// Conversions between the library's Java holder and record classes and native values.
//
// Holders are com.zun.korbelin.pentaq.sdf.MyLong ("value", long), MyString ("value", String) and
// MyBoolean ("value", boolean), or subclasses of them; the library fills or reads the holder its
// caller passes and never creates one. Each routine looks its class up by path on every call and
// deletes every local reference it makes before it returns; setMyLong alone finds MyLong's field
// once for the life of the loaded library. A null holder throws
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

// Record converters. A get converter reads the Java object `obj` of the record's class into the
// caller's native record; a set converter writes the native record into the existing Java object.
// The Java class is com.zun.korbelin.pentaq.sdf.<record name without _st>, looked up on every call;
// the fields move one by one in the record's member order.
//
// Get: a byte array fills the leading bytes of its native field, at most the field's width; the
// rest of the field keeps its content. A long gives its low 32 bits. An int array gives at most as
// many numbers as the native array holds, as 32-bit patterns. An array of byte arrays gives, for
// each native row, at most the row's width from the Java row of the same index. Nothing is cleared
// first, and nothing is stored outside the record.
//
// Set: every array field of the Java object is replaced by a new array of the native width (for an
// array of byte arrays: its leading elements, one per native row, in the array the field already
// holds); a number is stored zero-extended in its long field; an int array element receives the
// 32-bit pattern of its number. The record is only read.
//
// Failures: a null `obj` or record raises NullPointerException; so does a null array field or
// nested object that a get reads, a null nested object or array of byte arrays that a set fills,
// and a null row. An object of another class raises IllegalArgumentException, too few rows
// ArrayIndexOutOfBoundsException, a missing class or field the JVM's own error. The converter
// stops at the failing field with the exception pending (a field of rows may be written up to the
// failing row); the fields before it keep their new values, the later ones are not touched. Every
// local reference is deleted before return, so the converters may run in a loop of any length
// within one native frame.

void getDeviceInfo(JNIEnv* env, jobject obj, DeviceInfo_st* record);
void setDeviceInfo(JNIEnv* env, const DeviceInfo_st* record, jobject obj);
void getECCCipher(JNIEnv* env, jobject obj, ECCCipher_st* record);
void setECCCipher(JNIEnv* env, const ECCCipher_st* record, jobject obj);
void getECCrefPrivateKey(JNIEnv* env, jobject obj, ECCrefPrivateKey_st* record);
void setECCrefPrivateKey(JNIEnv* env, const ECCrefPrivateKey_st* record, jobject obj);
void getECCrefPublicKey(JNIEnv* env, jobject obj, ECCrefPublicKey_st* record);
void setECCrefPublicKey(JNIEnv* env, const ECCrefPublicKey_st* record, jobject obj);
void getECCSignature(JNIEnv* env, jobject obj, ECCSignature_st* record);
void setECCSignature(JNIEnv* env, const ECCSignature_st* record, jobject obj);
void getRSArefPublicKey(JNIEnv* env, jobject obj, RSArefPublicKey_st* record);
void setRSArefPublicKey(JNIEnv* env, const RSArefPublicKey_st* record, jobject obj);
void getRSArefPrivateKey(JNIEnv* env, jobject obj, RSArefPrivateKey_st* record);
void setRSArefPrivateKey(JNIEnv* env, const RSArefPrivateKey_st* record, jobject obj);

// The Java field "Version" is neither read by the set converter nor written: it keeps its value,
// and the record's Version is ignored. The nested ECCCipher and ECCrefPublicKey objects are filled
// in place, as setECCCipherToJobj and setECCrefPublicKeyToJobj do.
void getEnvelopedKeyBlob(JNIEnv* env, jobject obj, EnvelopedKeyBlob_st* record);
void setEnvelopedKeyBlob(JNIEnv* env, const EnvelopedKeyBlob_st* record, jobject obj);

// Nested-field converters: convert the ECCCipher or ECCrefPublicKey object that the field
// `fieldName` of `obj` holds, with getECCCipher, setECCCipher, getECCrefPublicKey or
// setECCrefPublicKey. `clazz` is used only to look that field up: the class of `obj` or one that
// declares the field. The set direction fills the nested object in place, so the field keeps
// referring to the same object. Failures as above; a null nested object raises
// NullPointerException naming the field.
void getECCCipherFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                          ECCCipher_st* record);
void getECCrefPublicKeyFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                                ECCrefPublicKey_st* record);
void setECCCipherToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                        const ECCCipher_st* record);
void setECCrefPublicKeyToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                              const ECCrefPublicKey_st* record);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H
