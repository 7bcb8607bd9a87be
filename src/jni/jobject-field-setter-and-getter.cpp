/*
 * Moves values between named fields of Java objects and native memory, looking up the field by
 * name and type signature on each call, so nothing is cached between calls. Array getters share
 * one helper that turns a missing field or a null array into a pending exception, then copy out
 * while guards hold the reference and its elements. Setters for strings and flat arrays build the
 * new Java object first and store it last, so a failed build leaves the field's old value in
 * place. The two-dimensional setter instead changes the existing outer array row by row. The last
 * routine uses no JNI and only computes an offset into a matrix.
 */
#include "jni/jobject-field-setter-and-getter.h"

#include <stdio.h>
#include <string.h>

#include "jni/javaTypeConverter.h"
#include "jni/jni_support.h"

using sdf::jni::ByteArrayElements;
using sdf::jni::IntArrayElements;
using sdf::jni::LocalRef;

namespace {

// The array that an array field holds; a null guard with an exception pending when the field
// cannot be found or holds null.
template <typename ArrayT>
LocalRef<ArrayT> arrayField(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            const char* signature) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, signature);
  // The lookup matches name and signature together, so a field of that name but another type also
  // ends here. A guard over null deletes nothing.
  if (field == nullptr) return {env, nullptr};
  LocalRef<ArrayT> array(env, static_cast<ArrayT>(env->GetObjectField(obj, field)));
  if (array.get() == nullptr) sdf::jni::throwNullField(env, fieldName);
  // Moving the guard out empties the source, so the reference is deleted once, by the caller's
  // guard.
  return array;
}

// Whether an outer array holds at least `rows` rows; throws when it does not.
bool holdsRows(JNIEnv* env, jobjectArray outer, const char* fieldName, int32_t rows) {
  const jsize length = env->GetArrayLength(outer);
  // A row count of 0 or less passes even for an empty outer array; the callers' loops then do
  // nothing.
  if (rows <= length) return true;
  char message[200];
  // A message cut short by a very long field name is still a message.
  (void)snprintf(message, sizeof message, "%s holds %d rows, fewer than %d", fieldName,
                 static_cast<int>(length), static_cast<int>(rows));
  sdf::jni::throwArrayIndexOutOfBounds(env, message);
  return false;
}

// Shared by both int array getters. A result of 0 stands for failure, an empty array or no
// capacity; only the pending exception marks the failure.
int32_t copyIntArrayField(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                          int32_t* destination, int32_t capacity) {
  LocalRef<jintArray> array = arrayField<jintArray>(env, clazz, obj, fieldName, "[I");
  if (array.get() == nullptr) return 0;  // exception pending
  const jsize n = env->GetArrayLength(array.get());
  IntArrayElements elements(env, array.get());
  if (elements.get() == nullptr) return 0;  // exception pending
  // The smaller of the two counts, never negative: 5 elements with capacity 2 give 2, 2 elements
  // with capacity 8 give 2, and capacity -1 gives 0.
  const int32_t copied = n < capacity ? n : (capacity > 0 ? capacity : 0);
  if (copied > 0) memcpy(destination, elements.get(), static_cast<size_t>(copied) * sizeof(jint));
  return copied;
}

}  // namespace

jstring getJstringFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "Ljava/lang/String;");
  if (field == nullptr) return nullptr;  // exception pending
  // Returned without a guard, which would delete the reference before the caller could use it.
  return static_cast<jstring>(env->GetObjectField(obj, field));
}

void setJstringToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                      const char* text) {
  // Tested before the lookup, so null text is reported even when the field does not exist.
  if (text == nullptr) {
    sdf::jni::throwNullPointer(env, "text");
    return;
  }
  const jfieldID field = env->GetFieldID(clazz, fieldName, "Ljava/lang/String;");
  if (field == nullptr) return;  // exception pending
  LocalRef<jstring> string(env, CStr2jstring(env, text));
  if (string.get() == nullptr) return;  // exception pending
  env->SetObjectField(obj, field, string.get());
}

jbyte getByteFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "B");
  if (field == nullptr) return 0;  // exception pending
  // A stored 0 looks like the failure result; callers tell them apart by the pending exception.
  return env->GetByteField(obj, field);
}

void setByteToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jbyte value) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "B");
  if (field == nullptr) return;  // exception pending
  env->SetByteField(obj, field, value);
}

jlong getJlongFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "J");
  if (field == nullptr) return 0;  // exception pending
  return env->GetLongField(obj, field);
}

void setJlongToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jlong value) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "J");
  if (field == nullptr) return;  // exception pending
  env->SetLongField(obj, field, value);
}

void setJbooleanToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                       jboolean value) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "Z");
  if (field == nullptr) return;  // exception pending
  env->SetBooleanField(obj, field, value);
}

ByteArray* getByteArrayFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName) {
  LocalRef<jbyteArray> array = arrayField<jbyteArray>(env, clazz, obj, fieldName, "[B");
  if (array.get() == nullptr) return nullptr;  // exception pending
  // The record has its own copy of the bytes, so it stays valid after the guard deletes the array
  // reference.
  return jbyteArray2ByteArray(env, array.get());
}

void setByteArrayToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                        const unsigned char* bytes, int32_t count) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "[B");
  if (field == nullptr) return;  // exception pending
  LocalRef<jbyteArray> array(env, ByteArray2jbyteArray(env, bytes, count));
  if (array.get() == nullptr) return;  // exception pending
  env->SetObjectField(obj, field, array.get());
}

int32_t getIntArrayFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            int32_t* destination) {
  // With the largest capacity no array is cut. The copied count is dropped, so the result is 0 on
  // success and on failure alike.
  copyIntArrayField(env, clazz, obj, fieldName, destination, INT32_MAX);
  return 0;
}

int32_t getIntArrayFromJobj2(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                             int32_t* destination, int32_t capacity) {
  return copyIntArrayField(env, clazz, obj, fieldName, destination, capacity);
}

void setIntArrayToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                       const int32_t* source, int32_t count) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "[I");
  if (field == nullptr) return;  // exception pending
  LocalRef<jintArray> array(env, env->NewIntArray(count));
  if (array.get() == nullptr) return;  // exception pending
  // Skipped for an empty array, so `source` is not read then.
  if (count > 0) env->SetIntArrayRegion(array.get(), 0, count, source);
  env->SetObjectField(obj, field, array.get());
}

void getByteArray2DFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            unsigned char* destination, int32_t rows, int32_t cols) {
  LocalRef<jobjectArray> outer = arrayField<jobjectArray>(env, clazz, obj, fieldName, "[[B");
  if (outer.get() == nullptr) return;  // exception pending
  if (!holdsRows(env, outer.get(), fieldName, rows)) return;
  // A negative width counts as 0: nothing is copied, yet the rows are still visited and a null one
  // still throws.
  const size_t width = cols > 0 ? static_cast<size_t>(cols) : 0;
  for (int32_t i = 0; i < rows; ++i) {
    // The guard ends with each pass, so row references do not pile up however many rows there are.
    LocalRef<jbyteArray> row(env,
                             static_cast<jbyteArray>(env->GetObjectArrayElement(outer.get(), i)));
    // A null element can be a null row or a failed request; this check separates them, so that no
    // second exception is thrown over a pending one.
    if (env->ExceptionCheck()) return;
    if (row.get() == nullptr) {
      // At most 159 characters fit here, and " is null" adds 8, which stays within the 192 bytes
      // of throwNullField's message.
      char name[160];
      (void)snprintf(name, sizeof name, "%s[%d]", fieldName, static_cast<int>(i));
      sdf::jni::throwNullField(env, name);
      return;
    }
    const size_t length = static_cast<size_t>(env->GetArrayLength(row.get()));
    // Declared after `row`, so it is destroyed first: the elements are released while the array
    // reference still exists.
    ByteArrayElements elements(env, row.get());
    if (elements.get() == nullptr) return;  // exception pending
    // With cols 128, row 1 starts at byte 128; if it holds 100 bytes, bytes 228 to 255 keep their
    // values, and if it holds 130, the last 2 are dropped.
    memcpy(destination + static_cast<size_t>(i) * width, elements.get(),
           length < width ? length : width);
  }
}

void setByteArray2DFromJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName,
                            const unsigned char* source, int32_t rows, int32_t cols) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "[[B");
  if (field == nullptr) return;  // exception pending
  // Looked up here and not through arrayField, because the field ID is needed again for the final
  // store.
  LocalRef<jobjectArray> outer(env, static_cast<jobjectArray>(env->GetObjectField(obj, field)));
  if (outer.get() == nullptr) {
    sdf::jni::throwNullField(env, fieldName);
    return;
  }
  if (!holdsRows(env, outer.get(), fieldName, rows)) return;
  for (int32_t i = 0; i < rows; ++i) {
    // A fresh array per row, so code that still holds an old row array does not see its contents
    // change.
    LocalRef<jbyteArray> row(env, env->NewByteArray(cols));
    if (row.get() == nullptr) return;  // exception pending
    if (cols > 0) {
      env->SetByteArrayRegion(row.get(), 0, cols,
                              reinterpret_cast<const jbyte*>(
                                  source + static_cast<size_t>(i) * static_cast<size_t>(cols)));
    }
    // The change shows at once through the Java object's own outer array; a failure at row i
    // leaves rows 0 to i - 1 already replaced.
    env->SetObjectArrayElement(outer.get(), i, row.get());
    if (env->ExceptionCheck()) return;
  }
  env->SetObjectField(obj, field, outer.get());
}

void memcpy2D(void* destination, unsigned char** matrix, int32_t row, int32_t column,
              int32_t rowWidth, int32_t count) {
  // A negative count would become a huge size in the cast below.
  if (count <= 0) return;
  // The offset in 64 bits: row * rowWidth of two 32-bit counts may not fit 32.
  const int64_t offset = static_cast<int64_t>(row) * rowWidth + column;
  // The cast makes the offset count bytes, not pointers: row 2, rowWidth 128 and column 5 give
  // byte 261.
  memcpy(destination, reinterpret_cast<const unsigned char*>(matrix) + offset,
         static_cast<size_t>(count));
}
