#include "jni/javaTypeConverter.h"

#include <string.h>

#include "jni/jni_support.h"

void jbyteArray2ByteArray2(JNIEnv* env, jbyteArray array, ByteArray* record) {
  const jsize len = env->GetArrayLength(array);
  sdf::jni::ByteArrayElements elements(env, array);
  if (elements.get() == nullptr) return;  // exception pending
  if (len > 0) {
    record->length = len;
    memcpy(record->data, elements.get(), static_cast<size_t>(len));
    record->data[len] = 0;
  }
}
