// Readers and writers of named fields of Java objects, by field type.
//
// Every field routine takes the environment, the class in which the field is looked up, the
// object, and the field name, in that order. The field is looked up with the routine's signature
// on every call; the class and object must be valid, non-null references and the object an
// instance of the class. When a lookup or another request fails (no such field: NoSuchFieldError;
// native memory exhausted: OutOfMemoryError), the routine stops with the exception pending,
// touches no field and returns its empty result (null, 0). A get routine that finds null in an
// array field throws NullPointerException "<field name> is null" and returns its empty result.
// Local references made inside a routine are deleted before it returns, except the one that
// getJstringFromJobj hands back.
#ifndef PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H
#define PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H

#include <jni.h>
#include <stdint.h>

#include "util/ByteArray.h"

#ifdef __cplusplus
extern "C" {
#endif

// String field ("Ljava/lang/String;"): a local reference the caller owns (null for a null field).
jstring getJstringFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName);

// Stores a new string of the terminated modified UTF-8 text. Null text throws
// NullPointerException "text".
void setJstringToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                      const char* text);

// byte field ("B").
jbyte getByteFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName);
void setByteToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jbyte value);

// long field ("J").
jlong getJlongFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName);
void setJlongToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jlong value);

// boolean field ("Z"): the value is stored as it comes, not reduced to 0 or 1.
void setJbooleanToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                       jboolean value);

// byte[] field ("[B"): the bytes in a new record, as jbyteArray2ByteArray makes it (release with
// freeByteArray); null on failure.
ByteArray* getByteArrayFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName);

// Stores a new byte[] of `count` bytes copied from `bytes` (an empty one for a count of 0).
void setByteArrayToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                        const unsigned char* bytes, int32_t count);

// int[] field ("[I"): copies every element to `destination`, which must have room for them all.
// Returns 0.
int32_t getIntArrayFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            int32_t* destination);

// As getIntArrayFromJobj, but copies at most `capacity` elements (none for a capacity of 0 or
// less). Returns the number copied; later destination elements keep their values.
int32_t getIntArrayFromJobj2(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                             int32_t* destination, int32_t capacity);

// Stores a new int[] of `count` elements copied from `source`.
void setIntArrayToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                       const int32_t* source, int32_t count);

// byte[][] field ("[[B") into a contiguous rows x cols matrix: row i goes to byte i * cols, cut
// to cols bytes; after a shorter row the rest of that destination row keeps its bytes. Writes
// nothing beyond rows x cols bytes. An array with fewer than rows rows throws
// ArrayIndexOutOfBoundsException and writes nothing; a null row i throws NullPointerException
// "<field name>[i] is null" after rows 0 to i - 1 are written.
void getByteArray2DFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            unsigned char* destination, int32_t rows, int32_t cols);

// Replaces rows 0 to rows - 1 of the byte[][] that the field holds by new arrays of cols bytes
// taken from the contiguous matrix `source`, then stores that same outer array into the field
// again; later rows keep theirs. A null field throws NullPointerException, an outer array with
// fewer than rows rows ArrayIndexOutOfBoundsException, both before anything is replaced.
void setByteArray2DFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            const unsigned char* source, int32_t rows, int32_t cols);

// Copies `count` bytes from offset row * rowWidth + column of the contiguous matrix that starts
// at `matrix` (no row pointer is followed) to `destination`; nothing for a count of 0 or less.
void memcpy2D(void* destination, unsigned char** matrix, int32_t row, int32_t column,
              int32_t rowWidth, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H
