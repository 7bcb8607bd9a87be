// Conversions between Java strings or byte arrays and native memory.
#ifndef PENTAQ_SDF_JNI_JAVATYPECONVERTER_H
#define PENTAQ_SDF_JNI_JAVATYPECONVERTER_H

#include <jni.h>

#include "util/ByteArray.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies the elements of `array` to record->data, which must hold array length + 1 bytes, then a
// zero byte, and sets record->length to the array length. An empty array leaves the record as it
// is. When the virtual machine cannot hand out the elements, the record is left as it is and the
// Java exception stays pending.
void jbyteArray2ByteArray2(JNIEnv* env, jbyteArray array, ByteArray* record);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_JNI_JAVATYPECONVERTER_H
