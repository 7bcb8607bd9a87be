// An example native method on the library's internal interface: it reads a DeviceInfo into its
// native record, hex-encodes the device serial, and hands the text back through a MyString.
// It is built into a library of its own for the tests; the shipped library does not carry it.

#include <stdint.h>

#include "com_zun_korbelin_pentaq_sdf_example_DeviceSerial.h"
#include "jni/jni_support.h"
#include "jni/sdf-records.h"
#include "jni/skf-type-convert.h"
#include "util/hexstringparser2.h"

// Stores the 32 upper-case digits of info.DeviceSerial in serial.value and returns 0. Null
// arguments throw NullPointerException; a failure of the JNI leaves its exception pending and
// returns -1.
JNIEXPORT jint JNICALL Java_com_zun_korbelin_pentaq_sdf_example_DeviceSerial_hexOf(JNIEnv* env,
                                                                                   jclass,
                                                                                   jobject info,
                                                                                   jobject serial) {
  if (info == nullptr || serial == nullptr) {
    sdf::jni::throwNullPointer(env, info == nullptr ? "info" : "serial");
    return -1;
  }
  DeviceInfo_st record{};
  getDeviceInfo(env, info, &record);
  if (env->ExceptionCheck()) return -1;

  char digits[2 * sizeof record.DeviceSerial + 1] = {};
  int32_t capacity = sizeof digits - 1;
  if (bytes2Hex(record.DeviceSerial, sizeof record.DeviceSerial, digits, &capacity) != HEX_OK) {
    return -1;  // cannot happen: the buffer holds two digits per byte
  }
  setMyString(env, digits, serial);
  return env->ExceptionCheck() ? -1 : 0;
}
