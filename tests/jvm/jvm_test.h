// GoogleTest support for suites that call the library with a real JVM's environment.
//
// The test binary starts one JVM in its own process (JNI_CreateJavaVM, under -Xcheck:jni) with
// the class path of the project's jar and the fixture classes of tests/jvm/fixtures; the
// environment variable SDF_TEST_CLASS_PATH replaces that class path. Run the binary through
// tests/run_clean_jvm.sh: -Xcheck:jni reports on the process's output, never to the test.
//
// Derive each test fixture from JvmTest: every test runs inside its own local frame of
// kLocalFrameCapacity references, so a routine that leaks local references in a loop makes the
// JVM print "WARNING: JNI local refs: ...". Its helpers (JniValues) make Java values and read
// them back through JNI directly, independently of the routines under test; they fail the test
// on any JNI failure of their own.
#ifndef PENTAQ_SDF_TESTS_JVM_JVM_TEST_H
#define PENTAQ_SDF_TESTS_JVM_JVM_TEST_H

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace sdf::test {

// The JVM of this process, started before the first test.
JavaVM* testJvm();

struct JavaException {
  std::string className;  // empty when none was pending
  std::string message;    // empty when the exception has none
};

// A StdoutCapture whose text() also fails the test, and passes the lines on to the process's
// standard error, when the captured text holds a report of the JVM (a line beginning with
// "WARNING" or containing "FATAL ERROR"), which would otherwise be swallowed by the capture.
class JvmStdoutCapture {
 public:
  std::string text();
  // Whether the output so far holds "WARNING" or "FATAL ERROR"; text() still reports it.
  bool jvmComplained();

 private:
  StdoutCapture capture_;
};

// Java values made through plain JNI, and read back, independently of the routines under test;
// any JNI failure of their own fails the test. The references they return are local ones.
class JniValues {
 public:
  explicit JniValues(JNIEnv* jniEnv = nullptr) : env(jniEnv) {}

  jclass findClass(const char* classPath);
  jobject newObject(const char* classPath);  // with the class's no-argument constructor
  jstring newString(const std::u16string& utf16);
  jstring newStringUtf(const char* modifiedUtf8);
  jbyteArray newByteArray(const Bytes& bytes);
  jintArray newIntArray(const std::vector<int32_t>& ints);
  // A byte[][] of the given rows; std::nullopt stores a null row.
  jobjectArray newByteMatrix(const std::vector<std::optional<Bytes>>& rows);

  // Contents read back through JNI.
  Bytes bytesOf(jbyteArray array);
  std::vector<int32_t> intsOf(jintArray array);
  std::u16string charsOf(jstring string);

  // Fields of `obj`, found in the object's own class.
  jfieldID fieldId(jobject obj, const char* name, const char* signature);
  jobject objectField(jobject obj, const char* name, const char* signature);
  void setObjectField(jobject obj, const char* name, const char* signature, jobject value);

  // The pending exception, cleared; an empty className when none is pending.
  JavaException takeException();
  // Expects a pending exception of exactly this class (binary name, "java.lang.Error"), clears
  // it and returns its message.
  std::string expectException(const char* className);

  JNIEnv* env;
};

class JvmTest : public ::testing::Test, protected JniValues {
 protected:
  static constexpr jint kLocalFrameCapacity = 64;

  void SetUp() override;
  void TearDown() override;
};

}  // namespace sdf::test

#endif  // PENTAQ_SDF_TESTS_JVM_JVM_TEST_H
