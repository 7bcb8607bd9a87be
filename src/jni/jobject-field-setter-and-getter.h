// Readers and writers of named fields of Java objects, by field type.
//
// The class reference is used only to look the field up, on every call; the object is the one
// read or written. A failed lookup leaves its Java exception pending and touches no field.
#ifndef PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H
#define PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the `long` field `fieldName` of `obj`.
void setJlongToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jlong value);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_JOBJECT_FIELD_SETTER_AND_GETTER_H
