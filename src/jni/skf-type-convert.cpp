#include "jni/skf-type-convert.h"

#include "jni/jni_support.h"
#include "jni/jobject-field-setter-and-getter.h"

using sdf::jni::LocalRef;

void setMyLong(JNIEnv* env, jlong value, jobject holder) {
  LocalRef<jclass> clazz(env, env->FindClass("com/zun/korbelin/pentaq/sdf/MyLong"));
  if (clazz.get() == nullptr) return;  // exception pending
  setJlongToJobj(env, clazz.get(), holder, "value", value);
}
