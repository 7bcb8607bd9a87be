/*
 * Simulates a JVM's function table so that native code can run without a VM. The constructor
 * points a JNIEnv at the free functions below, which find the one active fake, announce themselves
 * to enter() and then work on its state. enter() logs the call, records a violation if an
 * exception forbids it, and raises a failure the test has planned. Objects are known by integer
 * ids, and a reference is a number that refs_ maps to an id, which is how use of a deleted
 * reference is noticed.
 */
#include "fake_jni_env.h"

#include <cstdarg>
#include <cstring>
#include <set>

namespace sdf::test {
namespace {

// Set by the constructor and cleared by the destructor. Fakes must not overlap: a second one takes
// over this pointer, and the first destructor to run clears it for both.
FakeJniEnv* current = nullptr;

// What JNI allows while an exception is pending, among the functions of this fake.
const std::set<std::string> kAllowedWithException = {
    "ExceptionCheck",        "ExceptionClear",           "DeleteLocalRef",
    "ReleaseStringUTFChars", "ReleaseByteArrayElements", "ReleaseIntArrayElements"};

FakeJniEnv& fake() { return FakeJniEnv::active(); }

// The class name is ignored and each lookup makes a new empty object, so two lookups of one class
// share no id.
jclass JNICALL FindClass(JNIEnv*, const char*) {
  if (!fake().enter("FindClass")) return nullptr;
  return static_cast<jclass>(fake().newLocal(fake().newObject({})));
}

jfieldID JNICALL GetFieldID(JNIEnv*, jclass, const char* name, const char*) {
  if (!fake().enter("GetFieldID")) return nullptr;
  return fake().fieldId(name);
}

// One fixed non-null id serves every method, since CallObjectMethodV and NewObjectV do not look at
// it.
jmethodID JNICALL GetMethodID(JNIEnv*, jclass, const char*, const char*) {
  if (!fake().enter("GetMethodID")) return nullptr;
  return reinterpret_cast<jmethodID>(uintptr_t{0x77});
}

// Any object counts as an instance of any class. A failure planned here leaves an exception
// pending, but the answer is still JNI_TRUE.
jboolean JNICALL IsInstanceOf(JNIEnv*, jobject, jclass) {
  fake().enter("IsInstanceOf");
  return JNI_TRUE;
}

jobject JNICALL GetObjectField(JNIEnv*, jobject obj, jfieldID field) {
  if (!fake().enter("GetObjectField")) return nullptr;
  auto& fields = fake().at(fake().idOf(obj)).fields;
  auto it = fields.find(fake().fieldName(field));
  // A field that was never set and one holding null (id -1) both read as null. Otherwise each read
  // hands out a fresh local reference, which counts in liveLocalRefs until it is deleted.
  return it == fields.end() || it->second < 0 ? nullptr : fake().newLocal(it->second);
}

void JNICALL SetObjectField(JNIEnv*, jobject obj, jfieldID field, jobject value) {
  fake().enter("SetObjectField");
  // The field keeps the object's id, not the reference, so it stays readable after the caller
  // deletes `value`.
  fake().at(fake().idOf(obj)).fields[fake().fieldName(field)] = fake().idOf(value);
}

void JNICALL SetLongField(JNIEnv*, jobject, jfieldID field, jlong value) {
  fake().enter("SetLongField");
  // Stores are logged by field name in call order, without the object; GetLongField does not
  // consult them.
  fake().longStores_.emplace_back(fake().fieldName(field), value);
}
jlong JNICALL GetLongField(JNIEnv*, jobject, jfieldID) {
  fake().enter("GetLongField");
  return 0;
}
void JNICALL SetBooleanField(JNIEnv*, jobject, jfieldID, jboolean) {
  fake().enter("SetBooleanField");
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  if (!fake().enter("NewStringUTF")) return nullptr;
  FakeJniEnv::Object string;
  string.text = text;
  string.utf8 = text;
  return static_cast<jstring>(fake().newLocal(fake().newObject(string)));
}

const char* JNICALL GetStringUTFChars(JNIEnv*, jstring string, jboolean*) {
  if (!fake().enter("GetStringUTFChars")) return nullptr;
  const std::string& text = fake().at(fake().idOf(string)).text;
  // A separate heap copy with its terminator. heldBuffers_ goes up here and down in the release,
  // so a value above zero at the end of a test means a release is missing.
  char* chars = new char[text.size() + 1];
  std::memcpy(chars, text.c_str(), text.size() + 1);
  ++fake().heldBuffers_;
  return chars;
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) {
  fake().enter("ReleaseStringUTFChars");
  if (chars == nullptr) return fake().violation("ReleaseStringUTFChars of null");
  delete[] chars;
  --fake().heldBuffers_;
}

jsize JNICALL GetStringLength(JNIEnv*, jstring string) {
  fake().enter("GetStringLength");
  return static_cast<jsize>(fake().at(fake().idOf(string)).text.size());
}

// The C++ wrapper CallObjectMethod forwards to this V entry. The name given to enter() has no V,
// so failOn must be given "CallObjectMethod"; likewise "NewObject" for NewObjectV.
jobject JNICALL CallObjectMethodV(JNIEnv*, jobject obj, jmethodID, va_list) {
  if (!fake().enter("CallObjectMethod")) return nullptr;
  // String.getBytes: the string's UTF-8 bytes.
  FakeJniEnv::Object bytes;
  bytes.isArray = true;
  const std::string& utf8 = fake().at(fake().idOf(obj)).utf8;
  bytes.bytes.assign(utf8.begin(), utf8.end());
  return fake().newLocal(fake().newObject(bytes));
}

jobject JNICALL NewObjectV(JNIEnv*, jclass, jmethodID, va_list) {
  if (!fake().enter("NewObject")) return nullptr;
  return fake().newLocal(fake().newObject({}));
}

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
  fake().enter("GetArrayLength");
  const FakeJniEnv::Object& o = fake().at(fake().idOf(array));
  // An array fills just one of the three containers, so the sum is the length of that one.
  return static_cast<jsize>(o.bytes.size() + o.ints.size() + o.elements.size());
}

jbyte* JNICALL GetByteArrayElements(JNIEnv*, jbyteArray array, jboolean*) {
  if (!fake().enter("GetByteArrayElements")) return nullptr;
  const Bytes& bytes = fake().at(fake().idOf(array)).bytes;
  // The extra element stays uninitialised. Writes to this copy reach the array only through a
  // release whose mode is not JNI_ABORT.
  jbyte* elements = new jbyte[bytes.size() + 1];
  std::memcpy(elements, bytes.data(), bytes.size());
  ++fake().heldBuffers_;
  return elements;
}

void JNICALL ReleaseByteArrayElements(JNIEnv*, jbyteArray array, jbyte* elements, jint mode) {
  fake().enter("ReleaseByteArrayElements");
  if (elements == nullptr) return fake().violation("ReleaseByteArrayElements of null");
  Bytes& bytes = fake().at(fake().idOf(array)).bytes;
  // JNI_ABORT drops the caller's changes. Other modes write the whole array back and are counted,
  // so a test can tell whether an input array was released with a needless copy.
  if (mode != JNI_ABORT) {
    std::memcpy(bytes.data(), elements, bytes.size());
    ++fake().copyBackReleases_;
  }
  delete[] elements;
  --fake().heldBuffers_;
}

jint* JNICALL GetIntArrayElements(JNIEnv*, jintArray array, jboolean*) {
  if (!fake().enter("GetIntArrayElements")) return nullptr;
  const std::vector<int32_t>& ints = fake().at(fake().idOf(array)).ints;
  jint* elements = new jint[ints.size() + 1];
  // memcpy counts bytes: 3 elements are 12 bytes, in a buffer of 4.
  std::memcpy(elements, ints.data(), ints.size() * sizeof(jint));
  ++fake().heldBuffers_;
  return elements;
}

void JNICALL ReleaseIntArrayElements(JNIEnv*, jintArray array, jint* elements, jint mode) {
  fake().enter("ReleaseIntArrayElements");
  if (elements == nullptr) return fake().violation("ReleaseIntArrayElements of null");
  std::vector<int32_t>& ints = fake().at(fake().idOf(array)).ints;
  if (mode != JNI_ABORT) {
    std::memcpy(ints.data(), elements, ints.size() * sizeof(jint));
    ++fake().copyBackReleases_;
  }
  delete[] elements;
  --fake().heldBuffers_;
}

jobject JNICALL GetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index) {
  if (!fake().enter("GetObjectArrayElement")) return nullptr;
  // at() throws std::out_of_range for a bad index, a negative one included since the cast makes it
  // huge. That is a C++ exception, not a pending Java one.
  const int id = fake().at(fake().idOf(array)).elements.at(static_cast<size_t>(index));
  return id < 0 ? nullptr : fake().newLocal(id);
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
  fake().enter("SetObjectArrayElement");
  // Stores an id as SetObjectField does, with -1 for null, so the element outlives the local
  // reference it came from.
  fake().at(fake().idOf(array)).elements.at(static_cast<size_t>(index)) = fake().idOf(value);
}

jbyteArray JNICALL NewByteArray(JNIEnv*, jsize length) {
  if (!fake().enter("NewByteArray")) return nullptr;
  FakeJniEnv::Object array;
  array.isArray = true;
  // `length` must not be negative: the cast would turn it into a huge size.
  array.bytes.resize(static_cast<size_t>(length));
  return static_cast<jbyteArray>(fake().newLocal(fake().newObject(array)));
}

// A region outside the array is a violation here: the library checks its bounds itself, so the
// VM's ArrayIndexOutOfBoundsException would only hide a fault. A failure chosen by the test
// raises that exception and copies nothing, as the VM does.
bool regionFits(const char* function, jbyteArray array, jsize start, jsize length) {
  const size_t size = fake().at(fake().idOf(array)).bytes.size();
  // Logged before the bounds check, so rejected regions appear in regions_ too.
  fake().regions_.push_back({function, fake().idOf(array), start, length});
  // The signs are tested first, then the sum is formed in size_t, where two jsize values cannot
  // overflow on a 64-bit machine. For 16 bytes, start 16 with length 0 fits, while start 8 with
  // length 9 gives 17 and does not.
  if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > size) {
    fake().violation(std::string(function) + " outside the array");
    return false;
  }
  return true;
}

void JNICALL GetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length,
                                jbyte* bytes) {
  if (!fake().enter("GetByteArrayRegion")) return;
  if (!regionFits("GetByteArrayRegion", array, start, length)) return;
  // The guard keeps memcpy away from the null pointers that an empty array or an empty caller
  // buffer may have.
  if (length > 0) std::memcpy(bytes, fake().at(fake().idOf(array)).bytes.data() + start, length);
}

void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length,
                                const jbyte* bytes) {
  if (!fake().enter("SetByteArrayRegion")) return;
  if (!regionFits("SetByteArrayRegion", array, start, length)) return;
  if (length > 0) std::memcpy(fake().at(fake().idOf(array)).bytes.data() + start, bytes, length);
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject ref) {
  fake().enter("DeleteLocalRef");
  fake().deleteLocal(ref);
}

jboolean JNICALL ExceptionCheck(JNIEnv*) {
  fake().enter("ExceptionCheck");
  // Read after enter(), so a failure planned for ExceptionCheck itself is already pending and
  // gives JNI_TRUE.
  return fake().exceptionPending() ? JNI_TRUE : JNI_FALSE;
}

void JNICALL ExceptionClear(JNIEnv*) {
  fake().enter("ExceptionClear");
  fake().clearPending();
}

// Weak global references outlive a fake, as they outlive a native call in a JVM: a class that the
// library keeps is still there for the next fake. Their handles are process-wide and never reach
// refs_; a local reference made from one points to a new object, as all classes of the fake are.
std::set<uintptr_t>& weakGlobals() {
  static std::set<uintptr_t> handles;
  return handles;
}

jweak JNICALL NewWeakGlobalRef(JNIEnv*, jobject obj) {
  if (!fake().enter("NewWeakGlobalRef")) return nullptr;
  // Only a null reference has a negative id; it yields null without raising an exception.
  if (fake().idOf(obj) < 0) return nullptr;
  // The shift needs a 64-bit uintptr_t. The high start keeps these handles apart from the small
  // numbers in refs_, which NewLocalRef relies on to tell the two kinds apart.
  static uintptr_t next = uintptr_t{1} << 40;
  weakGlobals().insert(next);
  return reinterpret_cast<jweak>(next++);
}

void JNICALL DeleteWeakGlobalRef(JNIEnv*, jweak ref) {
  fake().enter("DeleteWeakGlobalRef");
  // erase returns 0 for a handle that was never issued and for one already deleted, so a double
  // delete is reported.
  if (weakGlobals().erase(reinterpret_cast<uintptr_t>(ref)) == 0) {
    fake().violation("DeleteWeakGlobalRef of an unknown reference");
  }
}

jobject JNICALL NewLocalRef(JNIEnv*, jobject ref) {
  if (!fake().enter("NewLocalRef")) return nullptr;
  // Weak handles are looked up first, because idOf would report one as an unknown reference.
  if (weakGlobals().count(reinterpret_cast<uintptr_t>(ref)) != 0) {
    return fake().newLocal(fake().newObject({}));
  }
  const int id = fake().idOf(ref);
  return id < 0 ? nullptr : fake().newLocal(id);
}

// The class and message are dropped; only the pending state is kept. Since enter() runs first,
// throwing over an exception already pending is a violation.
jint JNICALL ThrowNew(JNIEnv*, jclass, const char*) {
  fake().enter("ThrowNew");
  fake().throwPending();
  return 0;
}

}  // namespace

FakeJniEnv::FakeJniEnv() {
  table_.FindClass = FindClass;
  table_.GetFieldID = GetFieldID;
  table_.GetMethodID = GetMethodID;
  table_.IsInstanceOf = IsInstanceOf;
  table_.GetObjectField = GetObjectField;
  table_.SetObjectField = SetObjectField;
  table_.SetLongField = SetLongField;
  table_.GetLongField = GetLongField;
  table_.SetBooleanField = SetBooleanField;
  table_.NewStringUTF = NewStringUTF;
  table_.GetStringUTFChars = GetStringUTFChars;
  table_.ReleaseStringUTFChars = ReleaseStringUTFChars;
  table_.GetStringLength = GetStringLength;
  table_.CallObjectMethodV = CallObjectMethodV;
  table_.NewObjectV = NewObjectV;
  table_.GetArrayLength = GetArrayLength;
  table_.GetByteArrayElements = GetByteArrayElements;
  table_.ReleaseByteArrayElements = ReleaseByteArrayElements;
  table_.GetIntArrayElements = GetIntArrayElements;
  table_.ReleaseIntArrayElements = ReleaseIntArrayElements;
  table_.GetObjectArrayElement = GetObjectArrayElement;
  table_.SetObjectArrayElement = SetObjectArrayElement;
  table_.NewByteArray = NewByteArray;
  table_.GetByteArrayRegion = GetByteArrayRegion;
  table_.SetByteArrayRegion = SetByteArrayRegion;
  table_.DeleteLocalRef = DeleteLocalRef;
  table_.ExceptionCheck = ExceptionCheck;
  table_.ExceptionClear = ExceptionClear;
  table_.ThrowNew = ThrowNew;
  table_.NewWeakGlobalRef = NewWeakGlobalRef;
  table_.DeleteWeakGlobalRef = DeleteWeakGlobalRef;
  table_.NewLocalRef = NewLocalRef;
  // env_ points into this object, so the fake must stay where it was built while anyone holds its
  // JNIEnv. A new JNI function needs its slot filled above and its own call to enter().
  env_.functions = &table_;
  current = this;
}

FakeJniEnv::~FakeJniEnv() { current = nullptr; }

// Needs a living fake: a table function called before construction or after destruction would
// dereference null.
FakeJniEnv& FakeJniEnv::active() { return *current; }

// `nth` counts from 0 over all calls of that function on this fake, including those made before
// failOn. A second plan for the same function replaces the first, and a name that no enter() call
// uses never fires.
void FakeJniEnv::failOn(const std::string& function, int nth) { failures_[function] = nth; }

bool FakeJniEnv::enter(const char* function) {
  calls_.push_back(function);
  if (pending_ && kAllowedWithException.count(function) == 0) {
    // The violation is only recorded; the call then goes on as usual, so one run can collect
    // several.
    violations_.push_back(std::string(function) + " with an exception pending");
  }
  // With failOn("NewByteArray", 1) the calls have n = 0, 1, 2: the first passes, the second raises
  // the exception and returns false, the third passes again.
  const int n = callCounts_[function]++;
  auto failure = failures_.find(function);
  if (failure == failures_.end() || failure->second != n) return true;
  pending_ = true;
  return false;
}

int FakeJniEnv::newObject(Object object) {
  objects_.push_back(std::move(object));
  // The id is the object's index in objects_. Nothing here removes objects, so an id stays valid
  // for the life of the fake.
  return static_cast<int>(objects_.size()) - 1;
}

jobject FakeJniEnv::newLocal(int id) {
  // Numbers only go up and are not reused, so a deleted handle stays unknown instead of naming a
  // newer object.
  const uintptr_t ref = nextRef_++;
  refs_[ref] = {id, true};
  return reinterpret_cast<jobject>(ref);
}

jobject FakeJniEnv::newGlobal(int id) {
  const uintptr_t ref = nextRef_++;
  // False marks a reference that is not local: it is left out of liveLocalRefs, and DeleteLocalRef
  // on it is a violation.
  refs_[ref] = {id, false};
  return reinterpret_cast<jobject>(ref);
}

int FakeJniEnv::idOf(jobject ref) const {
  if (ref == nullptr) return -1;
  auto it = refs_.find(reinterpret_cast<uintptr_t>(ref));
  if (it == refs_.end()) {
    const_cast<FakeJniEnv*>(this)->violation("use of a deleted or unknown reference");
    // After recording the violation, the first object's id stands in, so that the caller can carry
    // on and the test can report the misuse.
    return 0;
  }
  return it->second.first;
}

void FakeJniEnv::deleteLocal(jobject ref) {
  auto it = refs_.find(reinterpret_cast<uintptr_t>(ref));
  // The end check must precede the look at the local flag, since an end iterator cannot be
  // dereferenced.
  if (ref == nullptr || it == refs_.end() || !it->second.second) {
    return violation("DeleteLocalRef of a reference that is no live local one");
  }
  refs_.erase(it);
}

int FakeJniEnv::liveLocalRefs() const {
  int live = 0;
  for (const auto& entry : refs_) live += entry.second.second ? 1 : 0;
  return live;
}

// Field ids are process-wide, as the VM's are: an id that the library keeps stays good for the
// next fake.
namespace {
std::vector<std::string>& fieldNames() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

jfieldID FakeJniEnv::fieldId(const char* name) {
  // A repeated lookup appends the name again; both ids lead to the same text, and fields are keyed
  // by that text, so they are interchangeable.
  fieldNames().push_back(name);
  // Ids start at 1 because a null jfieldID means failure. The first name gets 1, and fieldName
  // subtracts 1 to find index 0.
  return reinterpret_cast<jfieldID>(fieldNames().size());
}

const std::string& FakeJniEnv::fieldName(jfieldID field) const {
  // The returned reference points into the vector, so a later fieldId call may invalidate it.
  return fieldNames().at(reinterpret_cast<uintptr_t>(field) - 1);
}

// The builders from here to object() set up a test's inputs. They return non-local references and
// bypass enter(), so they disturb neither the leak count nor the call log.
jbyteArray FakeJniEnv::byteArray(const Bytes& bytes) {
  Object array;
  array.isArray = true;
  array.bytes = bytes;
  return static_cast<jbyteArray>(newGlobal(newObject(array)));
}

jintArray FakeJniEnv::intArray(const std::vector<int32_t>& ints) {
  Object array;
  array.isArray = true;
  array.ints = ints;
  return static_cast<jintArray>(newGlobal(newObject(array)));
}

jobjectArray FakeJniEnv::objectArray(const std::vector<jobject>& elements) {
  Object array;
  array.isArray = true;
  for (jobject element : elements) array.elements.push_back(idOf(element));
  return static_cast<jobjectArray>(newGlobal(newObject(array)));
}

// `text` answers GetStringUTFChars and GetStringLength, `utf8` answers getBytes. They can differ
// because JNI uses modified UTF-8, where the character U+0000 is the two bytes C0 80 instead of a
// single zero.
jstring FakeJniEnv::string(const std::string& text, const std::string& utf8) {
  Object string;
  string.text = text;
  string.utf8 = utf8;
  return static_cast<jstring>(newGlobal(newObject(string)));
}

jobject FakeJniEnv::object() { return newGlobal(newObject({})); }

void FakeJniEnv::setField(jobject obj, const std::string& name, jobject value) {
  at(idOf(obj)).fields[name] = idOf(value);
}

Bytes FakeJniEnv::bytesOf(jobject array) const {
  // Returns a copy, which later writes do not change. A null reference has id -1, which the cast
  // makes huge, so at() throws.
  return objects_.at(static_cast<size_t>(idOf(array))).bytes;
}

// Counts attempts: enter() logs a call before it decides on a failure, so a failed call is found
// as well.
bool FakeJniEnv::called(const std::string& function) const {
  for (const std::string& call : calls_) {
    if (call == function) return true;
  }
  return false;
}

}  // namespace sdf::test
