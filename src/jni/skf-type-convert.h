// Conversions between the library's Java holder and record classes and native values.
#ifndef PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H
#define PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores `value` in the `value` field of a com.zun.korbelin.pentaq.sdf.MyLong holder. The class
// is looked up by its path on every call and its reference deleted before return.
void setMyLong(JNIEnv* env, jlong value, jobject holder);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_SKF_TYPE_CONVERT_H
