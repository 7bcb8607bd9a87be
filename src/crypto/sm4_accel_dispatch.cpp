// The dispatcher of the accelerated kernels: picks the first flavour of the architecture's
// registry that the CPU can run, and runs work functions with the stack wipe they rely on.
//
// The detected features and the chosen flavour are kept in plain words read and written with
// GCC's __atomic builtins: detection gives the same answer on every call, so threads that race on
// the first call store the same value, and no lock or guarded static is needed.
#include <stddef.h>
#include <stdint.h>

#include "crypto/sm4_accel.h"
#include "util/secure_wipe.h"

#if !(SDF_SM4_ACCEL && (defined(__x86_64__) || defined(__aarch64__)) && defined(__GNUC__))
// No accelerated kernels for this CPU, or built without them.
extern "C" const SM4AccelKernels* const* SM4_accel_flavours(size_t* count) {
  *count = 0;
  return nullptr;
}
extern "C" uint32_t SM4_accel_detect_features(void) { return 0; }
#endif

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer, what an uninstrumented work function left below the stack pointer may
// still be marked as another frame's; the area wiped after it is this call's own.
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace {

// Bit 31 marks the features as detected (no flavour asks for it).
constexpr uint32_t kFeaturesKnown = 1u << 31;
uint32_t detectedFeatures = 0;

// Null until chosen; then the flavour, or &kNoFlavour where the CPU runs none.
constinit const SM4AccelKernels kNoFlavour = {
    "portable", 0, 0, 0, SM4_TIMING_VALGRIND, nullptr, nullptr, nullptr, nullptr};
const SM4AccelKernels* chosenFlavour = nullptr;

// Below a work function's stack pointer: the red zone, which a leaf may use on x86-64 (aarch64
// has none; the same room does no harm there).
constexpr size_t kRedZoneBytes = 128;

#if defined(__aarch64__) && SDF_SM4_ACCEL
// The caller-saved vector registers, where the work leaves round keys and cipher state. v8-v15
// are callee-saved: a work function that uses them restores the caller's lower halves with
// 64-bit loads, which clear the upper halves.
inline void clearVectorRegisters() {
  __asm__ __volatile__(
      "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
      "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
      "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
      "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
      "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
      "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
      :
      :
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21",
        "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
}
#endif

}  // namespace

extern "C" uint32_t SM4_accel_cpu_features(void) {
  uint32_t features = __atomic_load_n(&detectedFeatures, __ATOMIC_ACQUIRE);
  if ((features & kFeaturesKnown) == 0) {
    // cppcheck-suppress badBitmaskCheck ; detection is a constant 0 only in builds without kernels
    features = SM4_accel_detect_features() | kFeaturesKnown;
    __atomic_store_n(&detectedFeatures, features, __ATOMIC_RELEASE);
  }
  return features & ~kFeaturesKnown;
}

extern "C" const SM4AccelKernels* SM4_accel_select(uint32_t features) {
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  for (size_t i = 0; i < count; ++i) {
    if ((flavours[i]->features & ~features) == 0) return flavours[i];
  }
  return nullptr;
}

extern "C" const SM4AccelKernels* SM4_accel_best(void) {
  const SM4AccelKernels* chosen = __atomic_load_n(&chosenFlavour, __ATOMIC_ACQUIRE);
  if (chosen == nullptr) {
    const SM4AccelKernels* best = SM4_accel_select(SM4_accel_cpu_features());
    chosen = best != nullptr ? best : &kNoFlavour;
    __atomic_store_n(&chosenFlavour, chosen, __ATOMIC_RELEASE);
  }
  return chosen == &kNoFlavour ? nullptr : chosen;
}

extern "C" const char* SM4_accel_flavour_name(void) {
  const SM4AccelKernels* best = SM4_accel_best();
  return best != nullptr ? best->name : "portable";
}

// Calls the work function and then wipes the stack it ran in: from this frame's stack pointer
// down to the work's, and its red zone. The wiped area is allocated where the work's frame was,
// right below this frame, so nothing else runs there in between. What the compiler spilled there
// (round keys, chaining values) is out of the work function's own reach.
extern "C" __attribute__((noinline)) void SM4_accel_run(SM4AccelWork work, const unsigned char* key,
                                                        const unsigned char* iv,
                                                        const unsigned char* in, size_t length,
                                                        unsigned char* out, int decrypt) {
#if defined(SM4_READ_STACK_POINTER)
  uintptr_t top;
  SM4_READ_STACK_POINTER(top);
  const uintptr_t bottom = work(key, iv, in, length, out, decrypt);
  const size_t used = (top - bottom + kRedZoneBytes + 63) & ~size_t{63};
  auto* area = static_cast<unsigned char*>(__builtin_alloca(used));
#if defined(__SANITIZE_ADDRESS__)
  __asan_unpoison_memory_region(area, used);
#endif
  secure_wipe(area, used);
  __asm__ __volatile__("" : : "r"(area) : "memory");
#if defined(__aarch64__) && SDF_SM4_ACCEL
  clearVectorRegisters();
#endif
#else
  work(key, iv, in, length, out, decrypt);
#endif
}
