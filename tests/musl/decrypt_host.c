// decrypt_host [--unstamped] LIBRARY DIR: loads LIBRARY, a libPentaqSDFClient built for musl (or
// glibc: nothing here is musl's own), without a JVM's loader in between, and calls its
// decrypt method through a JNIEnv of this program's own, as a JVM would; there is no JVM for musl
// to test with, and the C++ fake of the other suites needs a C++ library that musl lacks here.
// DIR holds <size>.cipher and <size>.plain, ciphertexts made by another implementation (OpenSSL)
// under the key and IV the library was built with. Checks, for each:
//  - the whole ciphertext: the count is its length and the output is the plaintext;
//  - the ciphertext at the front of larger arrays: only out[0, length) is written;
// and on the smallest of at least 64 bytes the lengths the method refuses (the count is -1 and
// the output untouched) and the null arguments (a NullPointerException naming the argument).
// Every call must leave no exception pending unless one is expected, call no JNI function while
// one is (other than those allowed), release every array's elements without copy-back, and
// delete every local reference it made. With --unstamped, LIBRARY is one whose settings block was
// never stamped: every call, of the whole ciphertext, of length 0 and of the refused lengths,
// must report -1 and write nothing. Prints one line per failure and a summary; exits 1 on any
// failure. The arrays' elements are handed out as copies, as HotSpot does.
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <jni.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef jint(JNICALL* DecryptMethod)(JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jobject);

// ---------------------------------------------------------------------------------------------
// The objects this JNIEnv knows. A reference is the object's address; each object starts with
// its kind, so that a reference of the wrong kind is caught.
// ---------------------------------------------------------------------------------------------

enum Kind { kClass = 0x51a55, kByteArray = 0xa77a4, kHolder = 0x401de };

struct FakeClass {
  enum Kind kind;
  const char* name;
};

struct FakeArray {
  enum Kind kind;
  jsize length;
  jbyte* bytes;
};

struct FakeHolder {
  enum Kind kind;
  jlong value;
};

static struct FakeClass knownClasses[] = {
    {kClass, "com/zun/korbelin/pentaq/sdf/SDF"},    {kClass, "com/zun/korbelin/pentaq/sdf/MyLong"},
    {kClass, "java/lang/NullPointerException"},     {kClass, "java/lang/OutOfMemoryError"},
    {kClass, "java/lang/IllegalArgumentException"},
};
#define SDF_CLASS (&knownClasses[0])
#define MYLONG_CLASS (&knownClasses[1])

static char myLongValueField;  // its address is MyLong.value's field ID

// What the calls of one case did.
static struct {
  const char* caseName;
  int failures;
  const struct FakeClass* pendingClass;  // the pending exception, if any
  char pendingMessage[256];
  long liveLocalRefs;
  long liveElements;
} state;

static long liveWeakRefs;  // across cases: the method may keep one
static int casesRun;
static int casesFailed;

static void failure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printf("FAIL %s: ", state.caseName);
  vprintf(format, arguments);
  putchar('\n');
  va_end(arguments);
  state.failures++;
}

// JNI allows only a few functions while an exception is pending; the library must call no other.
static void noExceptionPending(const char* function) {
  if (state.pendingClass != NULL) {
    failure("%s called with %s pending", function, state.pendingClass->name);
  }
}

static struct FakeClass* asClass(jobject ref, const char* function) {
  struct FakeClass* clazz = (struct FakeClass*)ref;
  if (clazz == NULL || clazz->kind != kClass) {
    failure("%s given something that is not a class", function);
    return NULL;
  }
  return clazz;
}

static struct FakeArray* asArray(jobject ref, const char* function) {
  struct FakeArray* array = (struct FakeArray*)ref;
  if (array == NULL || array->kind != kByteArray) {
    failure("%s given something that is not a byte[]", function);
    return NULL;
  }
  return array;
}

// ---------------------------------------------------------------------------------------------
// The JNI functions the decrypt method may call.
// ---------------------------------------------------------------------------------------------

static jsize JNICALL getArrayLength(JNIEnv* env, jarray ref) {
  (void)env;
  noExceptionPending("GetArrayLength");
  struct FakeArray* array = asArray(ref, "GetArrayLength");
  return array == NULL ? 0 : array->length;
}

static jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray ref, jboolean* isCopy) {
  (void)env;
  noExceptionPending("GetByteArrayElements");
  struct FakeArray* array = asArray(ref, "GetByteArrayElements");
  if (array == NULL) return NULL;
  // One byte more, so that an empty array still gets an address of its own.
  jbyte* copy = malloc((size_t)array->length + 1);
  if (copy == NULL) {
    failure("no memory for a copy of %d bytes", (int)array->length);
    return NULL;
  }
  memcpy(copy, array->bytes, (size_t)array->length);
  if (isCopy != NULL) *isCopy = JNI_TRUE;
  state.liveElements++;
  return copy;
}

static void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray ref, jbyte* elements,
                                             jint mode) {
  (void)env;
  struct FakeArray* array = asArray(ref, "ReleaseByteArrayElements");
  if (array == NULL || elements == NULL) return;
  if (mode != JNI_ABORT) {
    // The library writes its results with region copies only; a copy-back would write the
    // whole array over what other threads stored meanwhile.
    failure("ReleaseByteArrayElements with mode %d, not JNI_ABORT", (int)mode);
    memcpy(array->bytes, elements, (size_t)array->length);
  }
  if (mode != JNI_COMMIT) {
    free(elements);
    state.liveElements--;
  }
}

static void JNICALL getByteArrayRegion(JNIEnv* env, jbyteArray ref, jsize start, jsize length,
                                       jbyte* bytes) {
  (void)env;
  noExceptionPending("GetByteArrayRegion");
  struct FakeArray* array = asArray(ref, "GetByteArrayRegion");
  if (array == NULL) return;
  if (start < 0 || length < 0 || start > array->length || length > array->length - start) {
    failure("GetByteArrayRegion(%d, %d) outside a byte[%d]", (int)start, (int)length,
            (int)array->length);
    return;
  }
  if (length > 0) memcpy(bytes, array->bytes + start, (size_t)length);
}

static void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray ref, jsize start, jsize length,
                                       const jbyte* bytes) {
  (void)env;
  noExceptionPending("SetByteArrayRegion");
  struct FakeArray* array = asArray(ref, "SetByteArrayRegion");
  if (array == NULL) return;
  if (start < 0 || length < 0 || start > array->length || length > array->length - start) {
    failure("SetByteArrayRegion(%d, %d) outside a byte[%d]", (int)start, (int)length,
            (int)array->length);
    return;
  }
  if (length > 0) memcpy(array->bytes + start, bytes, (size_t)length);
}

static jboolean JNICALL exceptionCheck(JNIEnv* env) {
  (void)env;
  return state.pendingClass != NULL ? JNI_TRUE : JNI_FALSE;
}

static void JNICALL exceptionClear(JNIEnv* env) {
  (void)env;
  state.pendingClass = NULL;
}

static jclass JNICALL findClass(JNIEnv* env, const char* name) {
  (void)env;
  noExceptionPending("FindClass");
  for (size_t i = 0; i < sizeof knownClasses / sizeof knownClasses[0]; ++i) {
    if (strcmp(knownClasses[i].name, name) == 0) {
      state.liveLocalRefs++;
      return (jclass)&knownClasses[i];
    }
  }
  failure("FindClass(\"%s\"), a class the method has no use for", name);
  return NULL;
}

static jobject JNICALL newLocalRef(JNIEnv* env, jobject ref) {
  (void)env;
  noExceptionPending("NewLocalRef");
  if (ref == NULL) return NULL;
  state.liveLocalRefs++;
  return ref;
}

static void JNICALL deleteLocalRef(JNIEnv* env, jobject ref) {
  (void)env;
  if (ref != NULL) state.liveLocalRefs--;
}

static jweak JNICALL newWeakGlobalRef(JNIEnv* env, jobject ref) {
  (void)env;
  noExceptionPending("NewWeakGlobalRef");
  if (ref == NULL) return NULL;
  liveWeakRefs++;
  return ref;
}

static void JNICALL deleteWeakGlobalRef(JNIEnv* env, jweak ref) {
  (void)env;
  if (ref != NULL) liveWeakRefs--;
}

static jfieldID JNICALL getFieldID(JNIEnv* env, jclass ref, const char* name, const char* sig) {
  (void)env;
  noExceptionPending("GetFieldID");
  struct FakeClass* clazz = asClass(ref, "GetFieldID");
  if (clazz == MYLONG_CLASS && strcmp(name, "value") == 0 && strcmp(sig, "J") == 0) {
    return (jfieldID)&myLongValueField;
  }
  failure("GetFieldID(%s, %s, %s): no such field", clazz ? clazz->name : "?", name, sig);
  return NULL;
}

static void JNICALL setLongField(JNIEnv* env, jobject ref, jfieldID field, jlong value) {
  (void)env;
  noExceptionPending("SetLongField");
  struct FakeHolder* holder = (struct FakeHolder*)ref;
  if (holder == NULL || holder->kind != kHolder || field != (jfieldID)&myLongValueField) {
    failure("SetLongField on something other than MyLong.value");
    return;
  }
  holder->value = value;
}

static jint JNICALL throwNew(JNIEnv* env, jclass ref, const char* message) {
  (void)env;
  noExceptionPending("ThrowNew");
  struct FakeClass* clazz = asClass(ref, "ThrowNew");
  if (clazz == NULL) return -1;
  state.pendingClass = clazz;
  snprintf(state.pendingMessage, sizeof state.pendingMessage, "%s", message ? message : "");
  return 0;
}

// Every other function stays null: a call to one crashes the host, which fails the test.
static JNIEnv makeEnv(void) {
  static struct JNINativeInterface_ functions;
  functions.GetArrayLength = getArrayLength;
  functions.GetByteArrayElements = getByteArrayElements;
  functions.ReleaseByteArrayElements = releaseByteArrayElements;
  functions.GetByteArrayRegion = getByteArrayRegion;
  functions.SetByteArrayRegion = setByteArrayRegion;
  functions.ExceptionCheck = exceptionCheck;
  functions.ExceptionClear = exceptionClear;
  functions.FindClass = findClass;
  functions.NewLocalRef = newLocalRef;
  functions.DeleteLocalRef = deleteLocalRef;
  functions.NewWeakGlobalRef = newWeakGlobalRef;
  functions.DeleteWeakGlobalRef = deleteWeakGlobalRef;
  functions.GetFieldID = getFieldID;
  functions.SetLongField = setLongField;
  functions.ThrowNew = throwNew;
  return &functions;
}

// ---------------------------------------------------------------------------------------------
// The cases.
// ---------------------------------------------------------------------------------------------

static JNIEnv environment;
static DecryptMethod decrypt;

static const jbyte kUntouched = (jbyte)0xA5;
static const jlong kNoCount = 0x5eed;

static struct FakeArray newArray(jsize length) {
  struct FakeArray array = {kByteArray, length, malloc((size_t)length + 1)};
  if (array.bytes == NULL) {
    fprintf(stderr, "decrypt_host: no memory for %d bytes\n", (int)length);
    exit(2);
  }
  memset(array.bytes, kUntouched, (size_t)length);
  return array;
}

static void startCase(const char* name) {
  memset(&state, 0, sizeof state);
  state.caseName = name;
  casesRun++;
}

// Checks what every call must leave behind, then counts the case.
static void endCase(const char* expectedException, const char* expectedMessage) {
  if (expectedException == NULL && state.pendingClass != NULL) {
    failure("%s pending: %s", state.pendingClass->name, state.pendingMessage);
  } else if (expectedException != NULL &&
             (state.pendingClass == NULL || strcmp(state.pendingClass->name, expectedException))) {
    failure("%s expected, got %s", expectedException,
            state.pendingClass ? state.pendingClass->name : "no exception");
  } else if (expectedMessage != NULL && strstr(state.pendingMessage, expectedMessage) == NULL) {
    failure("the message '%s' does not name '%s'", state.pendingMessage, expectedMessage);
  }
  if (state.liveLocalRefs != 0) failure("%ld local references left", state.liveLocalRefs);
  if (state.liveElements != 0) failure("%ld array elements not released", state.liveElements);
  if (liveWeakRefs > 1) failure("%ld weak global references kept", liveWeakRefs);
  if (state.failures > 0) casesFailed++;
}

static int allUntouched(const jbyte* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != kUntouched) return 0;
  }
  return 1;
}

static unsigned char* readFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  struct stat status;
  if (file == NULL || fstat(fileno(file), &status) != 0) {
    fprintf(stderr, "decrypt_host: cannot read %s\n", path);
    exit(2);
  }
  *size = (size_t)status.st_size;
  unsigned char* bytes = malloc(*size + 1);
  if (bytes == NULL || fread(bytes, 1, *size, file) != *size) {
    fprintf(stderr, "decrypt_host: cannot read %s\n", path);
    exit(2);
  }
  fclose(file);
  return bytes;
}

// The whole ciphertext in arrays of its size, then at the front of arrays `slack` bytes larger.
static void decryptsTheCiphertext(const unsigned char* ciphertext, const unsigned char* plaintext,
                                  jsize length, jsize slack, const char* name) {
  struct FakeArray in = newArray(length + slack);
  struct FakeArray out = newArray(length + slack);
  memcpy(in.bytes, ciphertext, (size_t)length);
  struct FakeHolder count = {kHolder, kNoCount};
  startCase(name);
  decrypt(&environment, (jclass)SDF_CLASS, (jbyteArray)&in, length, (jbyteArray)&out,
          (jobject)&count);
  if (count.value != length) failure("count %lld, not %d", (long long)count.value, (int)length);
  if (memcmp(out.bytes, plaintext, (size_t)length) != 0) failure("the plaintext differs");
  if (!allUntouched(out.bytes + length, (size_t)slack)) failure("wrote past out[length)");
  if (memcmp(in.bytes, ciphertext, (size_t)length) != 0) failure("changed the input");
  endCase(NULL, NULL);
  free(in.bytes);
  free(out.bytes);
}

// A length the method refuses: the count is -1, and neither array changes.
static void refuses(const unsigned char* ciphertext, jsize inLength, jsize outLength, jint length,
                    const char* name) {
  struct FakeArray in = newArray(inLength);
  struct FakeArray out = newArray(outLength);
  memcpy(in.bytes, ciphertext, (size_t)inLength);
  struct FakeHolder count = {kHolder, kNoCount};
  startCase(name);
  decrypt(&environment, (jclass)SDF_CLASS, (jbyteArray)&in, length, (jbyteArray)&out,
          (jobject)&count);
  if (count.value != -1) failure("count %lld, not -1", (long long)count.value);
  if (!allUntouched(out.bytes, (size_t)outLength)) failure("wrote into the output");
  if (memcmp(in.bytes, ciphertext, (size_t)inLength) != 0) failure("changed the input");
  endCase(NULL, NULL);
  free(in.bytes);
  free(out.bytes);
}

// A null argument: NullPointerException naming it, the count and the output untouched.
static void rejectsNull(const unsigned char* ciphertext, jsize length, int nullArgument) {
  static const char* const names[] = {"in", "out", "count"};
  struct FakeArray in = newArray(length);
  struct FakeArray out = newArray(length);
  memcpy(in.bytes, ciphertext, (size_t)length);
  struct FakeHolder count = {kHolder, kNoCount};
  char name[64];
  snprintf(name, sizeof name, "null %s", names[nullArgument]);
  startCase(name);
  decrypt(&environment, (jclass)SDF_CLASS, nullArgument == 0 ? NULL : (jbyteArray)&in, length,
          nullArgument == 1 ? NULL : (jbyteArray)&out, nullArgument == 2 ? NULL : (jobject)&count);
  if (count.value != kNoCount) failure("stored a count of %lld", (long long)count.value);
  if (!allUntouched(out.bytes, (size_t)length)) failure("wrote into the output");
  endCase("java/lang/NullPointerException", names[nullArgument]);
  free(in.bytes);
  free(out.bytes);
}

static int bySize(const void* a, const void* b) {
  const long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  const int unstamped = argc == 4 && strcmp(argv[1], "--unstamped") == 0;
  if (argc != 3 && !unstamped) {
    fprintf(stderr, "usage: decrypt_host [--unstamped] LIBRARY DIR\n");
    return 2;
  }
  argv += unstamped;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "decrypt_host: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  decrypt =
      (DecryptMethod)dlsym(library, "Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt");
  if (decrypt == NULL) {
    fprintf(stderr, "decrypt_host: %s exports no decrypt method: %s\n", argv[1], dlerror());
    return 1;
  }
  environment = makeEnv();

  long sizes[64];
  size_t found = 0;
  DIR* dir = opendir(argv[2]);
  if (dir == NULL) {
    fprintf(stderr, "decrypt_host: cannot list %s\n", argv[2]);
    return 2;
  }
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    char* end;
    const long size = strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && strcmp(end, ".cipher") == 0 && found < 64) sizes[found++] = size;
  }
  closedir(dir);
  if (found == 0) {
    fprintf(stderr, "decrypt_host: no ciphertexts in %s\n", argv[2]);
    return 2;
  }
  qsort(sizes, found, sizeof sizes[0], bySize);

  const unsigned char* shortest = NULL;
  jsize shortestLength = 0;
  for (size_t i = 0; i < found; ++i) {
    char path[4096], name[64];
    size_t cipherSize, plainSize;
    snprintf(path, sizeof path, "%s/%ld.cipher", argv[2], sizes[i]);
    unsigned char* ciphertext = readFile(path, &cipherSize);
    snprintf(path, sizeof path, "%s/%ld.plain", argv[2], sizes[i]);
    unsigned char* plaintext = readFile(path, &plainSize);
    if (cipherSize != (size_t)sizes[i] || plainSize != cipherSize) {
      fprintf(stderr, "decrypt_host: %ld.cipher or .plain has the wrong size\n", sizes[i]);
      return 2;
    }
    const jsize length = (jsize)cipherSize;
    if (unstamped) {
      snprintf(name, sizeof name, "%d bytes, unstamped", (int)length);
      refuses(ciphertext, length, length, length, name);
      snprintf(name, sizeof name, "length 0 of %d bytes, unstamped", (int)length);
      refuses(ciphertext, length, length, 0, name);
    } else {
      snprintf(name, sizeof name, "%d bytes", (int)length);
      decryptsTheCiphertext(ciphertext, plaintext, length, 0, name);
      snprintf(name, sizeof name, "%d bytes in arrays 48 bytes larger", (int)length);
      decryptsTheCiphertext(ciphertext, plaintext, length, 48, name);
    }
    if (shortest == NULL && length >= 64) {
      shortest = ciphertext;
      shortestLength = length;
    } else {
      free(ciphertext);
    }
    free(plaintext);
  }
  if (shortest == NULL) {
    fprintf(stderr, "decrypt_host: no ciphertext of 64 bytes or more\n");
    return 2;
  }

  const jsize n = shortestLength;
  const struct {
    jsize in, out;
    jint length;
    const char* name;
  } refusals[] = {
      {n, n, 1, "length 1"},
      {n, n, 15, "length 15"},
      {n, n, 17, "length 17"},
      {n, n, n - 1, "length one short of whole blocks"},
      {n, n, -16, "negative length"},
      {n, n, n + 16, "length beyond both arrays"},
      {n, n - 16, n, "length beyond the output"},
      {n - 16, n, n, "length beyond the input"},
  };
  for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
    refuses(shortest, refusals[i].in, refusals[i].out, refusals[i].length, refusals[i].name);
  }
  // The null checks come first whether stamped or not; an unstamped library has no count to
  // report them in, so they are not its cases.
  for (int argument = 0; argument < 3 && !unstamped; ++argument) {
    rejectsNull(shortest, n, argument);
  }
  free((void*)shortest);

  printf("decrypt_host: %d of %d cases passed with %s%s (%zu ciphertexts, %ld to %ld bytes)\n",
         casesRun - casesFailed, casesRun, unstamped ? "the unstamped " : "", argv[1], found,
         sizes[0], sizes[found - 1]);
  return casesFailed == 0 ? 0 : 1;
}
