/*
 * Starts one JVM before the first test, gives each test a JNIEnv and a local frame, and turns JNI
 * failures into GoogleTest failures. main registers JvmEnvironment, whose SetUp fills the shared
 * pointer jvm; JvmTest::SetUp then obtains env from it, and the JniValues helpers work through
 * that env. A helper that fails goes through takeException, which clears the pending exception so
 * that later JNI calls are allowed again. References the helpers return die when JvmTest::TearDown
 * pops the frame, so none may be kept beyond its test.
 */
#include "jvm_test.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sdf::test {
namespace {

JavaVM* jvm = nullptr;

// rfind from position 0 can match only at the start, so this is a prefix test: "WARNING: JNI local
// refs" counts and "a WARNING" does not. "FATAL ERROR" counts anywhere in the line.
bool isJvmReport(const std::string& line) {
  return line.rfind("WARNING", 0) == 0 || line.find("FATAL ERROR") != std::string::npos;
}

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* override = std::getenv("SDF_TEST_CLASS_PATH");
    // The options below hold bare pointers into this string, so it must stay alive until
    // JNI_CreateJavaVM has returned.
    const std::string classPath =
        "-Djava.class.path=" + std::string(override != nullptr ? override : SDF_TEST_CLASS_PATH);
    JavaVMOption options[] = {
        {const_cast<char*>("-Xcheck:jni"), nullptr},
        {const_cast<char*>(classPath.c_str()), nullptr},
        {const_cast<char*>("-Xmx512m"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    // An option the JVM does not know makes the start fail instead of being ignored.
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    // This env is valid for the current thread only and is not kept; the thread stays attached, so
    // JvmTest::SetUp can ask GetEnv for it again.
    ASSERT_EQ(JNI_OK, JNI_CreateJavaVM(&jvm, reinterpret_cast<void**>(&env), &args));
  }
  void TearDown() override {
    if (jvm != nullptr) jvm->DestroyJavaVM();
    jvm = nullptr;
  }
};

}  // namespace

JavaVM* testJvm() { return jvm; }

std::string JvmStdoutCapture::text() {
  // The text is returned whole, reports included, so a caller that compares it sees those lines
  // too.
  std::string captured = capture_.text();
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    if (isJvmReport(line)) {
      std::fprintf(stderr, "%s\n", line.c_str());
      ADD_FAILURE() << "the JVM reported: " << line;
    }
  }
  return captured;
}

// Looser than text(): "WARNING" counts anywhere in the new output, not just at the start of a
// line. It records no test failure itself.
bool JvmStdoutCapture::jvmComplained() {
  const std::string fresh = capture_.takeNew();
  return fresh.find("WARNING") != std::string::npos ||
         fresh.find("FATAL ERROR") != std::string::npos;
}

void JvmTest::SetUp() {
  ASSERT_NE(nullptr, jvm) << "no JVM";
  ASSERT_EQ(JNI_OK, jvm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10));
  ASSERT_EQ(0, env->PushLocalFrame(kLocalFrameCapacity));
}

void JvmTest::TearDown() {
  // GoogleTest calls TearDown even after a fatal failure in SetUp; env is still null if there was
  // no JVM.
  if (env == nullptr) return;
  // Taking the exception also clears it, so it cannot leak into the next test, which shares this
  // thread's env.
  const JavaException left = takeException();
  EXPECT_EQ("", left.className) << "exception left pending: " << left.message;
  env->PopLocalFrame(nullptr);
}

// Takes the JNI form of a name, with slashes ("java/lang/Class") or an array descriptor ("[B"),
// unlike the dotted names expectException compares.
jclass JniValues::findClass(const char* classPath) {
  jclass clazz = env->FindClass(classPath);
  if (clazz == nullptr) {
    const JavaException e = takeException();
    ADD_FAILURE() << "no class " << classPath << ": " << e.className << " " << e.message;
  }
  return clazz;
}

jobject JniValues::newObject(const char* classPath) {
  jclass clazz = findClass(classPath);
  if (clazz == nullptr) return nullptr;
  jmethodID constructor = env->GetMethodID(clazz, "<init>", "()V");
  if (constructor == nullptr) {
    ADD_FAILURE() << classPath
                  << " has no constructor without arguments: " << takeException().className;
    return nullptr;
  }
  jobject obj = env->NewObject(clazz, constructor);
  // NewObject returns null when the constructor throws, so the caller gets null along with the
  // recorded failure.
  if (env->ExceptionCheck()) ADD_FAILURE() << "constructor threw " << takeException().className;
  env->DeleteLocalRef(clazz);
  return obj;
}

// The length is passed explicitly, so embedded zeros and unpaired surrogates arrive unchanged.
jstring JniValues::newString(const std::u16string& utf16) {
  jstring string = env->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                                  static_cast<jsize>(utf16.size()));
  if (string == nullptr) ADD_FAILURE() << "NewString: " << takeException().className;
  return string;
}

// Modified UTF-8 differs from UTF-8 in two cases: U+0000 is the bytes C0 80, and a character above
// U+FFFF is a surrogate pair of three bytes each.
jstring JniValues::newStringUtf(const char* modifiedUtf8) {
  jstring string = env->NewStringUTF(modifiedUtf8);
  if (string == nullptr) ADD_FAILURE() << "NewStringUTF: " << takeException().className;
  return string;
}

jbyteArray JniValues::newByteArray(const Bytes& bytes) {
  const jsize n = static_cast<jsize>(bytes.size());
  jbyteArray array = env->NewByteArray(n);
  if (array == nullptr) {
    ADD_FAILURE() << "NewByteArray: " << takeException().className;
    return nullptr;
  }
  env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

jintArray JniValues::newIntArray(const std::vector<int32_t>& ints) {
  const jsize n = static_cast<jsize>(ints.size());
  jintArray array = env->NewIntArray(n);
  if (array == nullptr) {
    ADD_FAILURE() << "NewIntArray: " << takeException().className;
    return nullptr;
  }
  env->SetIntArrayRegion(array, 0, n, ints.data());
  return array;
}

jobjectArray JniValues::newByteMatrix(const std::vector<std::optional<Bytes>>& rows) {
  jclass rowClass = findClass("[B");
  if (rowClass == nullptr) return nullptr;
  jobjectArray matrix = env->NewObjectArray(static_cast<jsize>(rows.size()), rowClass, nullptr);
  env->DeleteLocalRef(rowClass);
  if (matrix == nullptr) {
    ADD_FAILURE() << "NewObjectArray: " << takeException().className;
    return nullptr;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // NewObjectArray filled the matrix with null, so a missing row needs no store.
    if (!rows[i]) continue;
    jbyteArray row = newByteArray(*rows[i]);
    env->SetObjectArrayElement(matrix, static_cast<jsize>(i), row);
    if (env->ExceptionCheck())
      ADD_FAILURE() << "SetObjectArrayElement: " << takeException().className;
    // The matrix keeps the row alive. Without this, 100 rows would hold 100 references at once,
    // more than the 64 of a test's frame.
    env->DeleteLocalRef(row);
  }
  return matrix;
}

Bytes JniValues::bytesOf(jbyteArray array) {
  if (array == nullptr) {
    ADD_FAILURE() << "null byte array";
    return {};
  }
  Bytes bytes(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                          reinterpret_cast<jbyte*>(bytes.data()));
  return bytes;
}

std::vector<int32_t> JniValues::intsOf(jintArray array) {
  if (array == nullptr) {
    ADD_FAILURE() << "null int array";
    return {};
  }
  std::vector<int32_t> ints(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetIntArrayRegion(array, 0, static_cast<jsize>(ints.size()), ints.data());
  return ints;
}

std::u16string JniValues::charsOf(jstring string) {
  if (string == nullptr) {
    ADD_FAILURE() << "null string";
    return {};
  }
  std::u16string chars(static_cast<size_t>(env->GetStringLength(string)), u'\0');
  env->GetStringRegion(string, 0, static_cast<jsize>(chars.size()),
                       reinterpret_cast<jchar*>(chars.data()));
  return chars;
}

jfieldID JniValues::fieldId(jobject obj, const char* name, const char* signature) {
  jclass clazz = env->GetObjectClass(obj);
  jfieldID field = env->GetFieldID(clazz, name, signature);
  // A field ID is not a reference and stays valid while the class is loaded, which obj ensures.
  env->DeleteLocalRef(clazz);
  if (field == nullptr) ADD_FAILURE() << "no field " << name << ": " << takeException().className;
  return field;
}

// Null means either a field that holds null or a missing field; only the latter has recorded a
// failure.
jobject JniValues::objectField(jobject obj, const char* name, const char* signature) {
  jfieldID field = fieldId(obj, name, signature);
  return field != nullptr ? env->GetObjectField(obj, field) : nullptr;
}

void JniValues::setObjectField(jobject obj, const char* name, const char* signature,
                               jobject value) {
  jfieldID field = fieldId(obj, name, signature);
  if (field != nullptr) env->SetObjectField(obj, field, value);
}

JavaException JniValues::takeException() {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return {};
  // Must come before the lookups below: JNI allows hardly any call while an exception is pending.
  env->ExceptionClear();
  JavaException result;
  // The five references made below go with this frame, so the caller's frame does not grow.
  // `thrown` was made before the push and is deleted separately at the end.
  if (env->PushLocalFrame(16) != 0) {
    // A failed push leaves an OutOfMemoryError of its own pending.
    env->ExceptionClear();
    return {"(unknown)", "no room to describe it"};
  }
  auto text = [this](jobject string) {
    std::string value;
    if (string == nullptr) return value;
    const char* chars = env->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    if (chars != nullptr) value = chars;
    env->ReleaseStringUTFChars(static_cast<jstring>(string), chars);
    return value;
  };
  jclass thrownClass = env->GetObjectClass(thrown);
  jclass classClass = env->FindClass("java/lang/Class");
  jclass throwableClass = env->FindClass("java/lang/Throwable");
  // getName is a method of Class and is called on the thrown object's class, giving a dotted name
  // such as "java.lang.Error".
  jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  jmethodID getMessage = env->GetMethodID(throwableClass, "getMessage", "()Ljava/lang/String;");
  jobject name = env->CallObjectMethod(thrownClass, getName);
  if (env->ExceptionCheck()) env->ExceptionClear();
  jobject message = env->CallObjectMethod(thrown, getMessage);
  // An exception class may override getMessage and throw from it; the message then stays empty.
  if (env->ExceptionCheck()) env->ExceptionClear();
  result.className = text(name);
  result.message = text(message);
  env->PopLocalFrame(nullptr);
  env->DeleteLocalRef(thrown);
  // An empty className means that nothing was pending, so a real exception must never come back
  // with one.
  if (result.className.empty()) result.className = "(unnamed)";
  return result;
}

std::string JniValues::expectException(const char* className) {
  const JavaException e = takeException();
  // The names must be equal, so a subclass of the expected exception fails the check.
  EXPECT_EQ(className, e.className) << e.message;
  return e.message;
}

}  // namespace sdf::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new sdf::test::JvmEnvironment);
  return RUN_ALL_TESTS();
}
