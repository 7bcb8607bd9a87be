// A JNIEnv for native tests of failures that a real JVM cannot be made to produce on demand (an
// elements or text request returning null, a lookup of a platform class failing). It records
// every call, can fail a chosen call as the VM would (null result, exception pending), and
// checks what JNI requires: no function but the allowed ones with an exception pending, no
// release of a null buffer, no deletion of a reference that is not a live local one.
//
// Only the functions this library uses are provided; any other is a null pointer, so calling it
// crashes the test. One fake at a time, on one thread.
#ifndef PENTAQ_SDF_TESTS_FAKE_JNI_ENV_H
#define PENTAQ_SDF_TESTS_FAKE_JNI_ENV_H

#include <jni.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace sdf::test {

class FakeJniEnv {
 public:
  FakeJniEnv();
  ~FakeJniEnv();
  FakeJniEnv(const FakeJniEnv&) = delete;
  FakeJniEnv& operator=(const FakeJniEnv&) = delete;

  JNIEnv* env() { return &env_; }

  // The call number `nth` (0 = the first) of the JNI function `function` fails.
  void failOn(const std::string& function, int nth = 0);

  // Objects that the test owns (no local references): arrays, strings, plain objects.
  jbyteArray byteArray(const Bytes& bytes);
  jintArray intArray(const std::vector<int32_t>& ints);
  jobjectArray objectArray(const std::vector<jobject>& elements);
  // A string with its modified UTF-8 text and its UTF-8 bytes.
  jstring string(const std::string& text, const std::string& utf8);
  jobject object();
  // Sets an object field of `obj` that GetObjectField then reads.
  void setField(jobject obj, const std::string& name, jobject value);
  Bytes bytesOf(jobject array) const;

  const std::vector<std::string>& calls() const { return calls_; }
  // The region copies in their order: which copy, of which array, and the part it moved.
  struct Region {
    std::string function;
    int array;  // object id
    jsize start, length;
    bool operator==(const Region&) const = default;
  };
  const std::vector<Region>& regions() const { return regions_; }
  // The SetLongField calls in their order: the field's name and the value.
  const std::vector<std::pair<std::string, jlong>>& longStores() const { return longStores_; }
  bool called(const std::string& function) const;
  // Local references made by the fake and not deleted.
  int liveLocalRefs() const;
  // Element and text buffers handed out and not released.
  int heldBuffers() const { return heldBuffers_; }
  // Element releases that copied the buffer back into the array (any mode but JNI_ABORT).
  int copyBackReleases() const { return copyBackReleases_; }
  const std::vector<std::string>& violations() const { return violations_; }
  bool exceptionPending() const { return pending_; }

  struct Object {
    Bytes bytes;
    std::vector<int32_t> ints;
    std::vector<int> elements;  // object ids
    bool isArray = false;
    std::string text, utf8;
    std::map<std::string, int> fields;  // object ids, -1 for null
  };

  // Used by the JNI functions of the fake.
  static FakeJniEnv& active();
  bool enter(const char* function);  // records the call; false when it is to fail
  int idOf(jobject ref) const;       // the object a reference points to, -1 for null
  jobject newLocal(int id);
  jobject newGlobal(int id);
  int newObject(Object object);
  Object& at(int id) { return objects_[static_cast<size_t>(id)]; }
  void deleteLocal(jobject ref);
  void violation(const std::string& what) { violations_.push_back(what); }
  jfieldID fieldId(const char* name);
  const std::string& fieldName(jfieldID field) const;
  void throwPending() { pending_ = true; }
  void clearPending() { pending_ = false; }
  int heldBuffers_ = 0;
  int copyBackReleases_ = 0;
  std::vector<Region> regions_;
  std::vector<std::pair<std::string, jlong>> longStores_;

 private:
  JNIEnv env_;
  JNINativeInterface_ table_{};
  std::vector<Object> objects_;
  std::map<uintptr_t, std::pair<int, bool>> refs_;  // reference -> (object id, is local)
  uintptr_t nextRef_ = 0x1000;
  std::vector<std::string> calls_;
  std::map<std::string, int> callCounts_;
  std::map<std::string, int> failures_;
  std::vector<std::string> violations_;
  bool pending_ = false;
};

}  // namespace sdf::test

#endif  // PENTAQ_SDF_TESTS_FAKE_JNI_ENV_H
