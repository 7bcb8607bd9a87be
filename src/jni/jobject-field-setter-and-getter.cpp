#include "jni/jobject-field-setter-and-getter.h"

void setJlongToJobj(JNIEnv* env, jclass clazz, jobject obj, const char* fieldName, jlong value) {
  const jfieldID field = env->GetFieldID(clazz, fieldName, "J");
  if (field == nullptr) return;  // exception pending
  env->SetLongField(obj, field, value);
}
