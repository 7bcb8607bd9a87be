// The registry of x86-64: its flavours, best first, and the CPU features they are chosen by, read
// from CPUID and XGETBV. A flavour is added here with one row; its kernels and its record are in
// its own file.
#include <stddef.h>
#include <stdint.h>

#include "crypto/sm4_accel.h"

#if SDF_SM4_ACCEL && defined(__x86_64__) && defined(__GNUC__)

#include <cpuid.h>

#include "crypto/sm4_accel_flavours.h"

namespace {

// Constant-initialised: no code runs for it when the library loads.
constinit const SM4AccelKernels* const kFlavours[] = {
    &SM4_accel_gfni_avx512,
    &SM4_accel_gfni_avx2,
    &SM4_accel_vaes,
    &SM4_accel_aesni,
};

constexpr uint32_t bit(uint32_t word, int n) { return (word >> n) & 1; }

}  // namespace

extern "C" uint32_t SM4_x86_features(const SM4X86Cpuid* cpuid) {
  uint32_t features = 0;
  if (bit(cpuid->leaf1_ecx, 25)) features |= SM4_CPU_X86_AES;
  const uint32_t leaf7_ebx = cpuid->max_leaf >= 7 ? cpuid->leaf7_ebx : 0;
  const uint32_t leaf7_ecx = cpuid->max_leaf >= 7 ? cpuid->leaf7_ecx : 0;
  if (bit(leaf7_ecx, 8)) features |= SM4_CPU_X86_GFNI;
  // The wide registers need the CPU's AVX and the OS's consent (OSXSAVE, then XCR0): XMM and
  // YMM state for AVX2 and VAES, and the opmask and both halves of the ZMM state for AVX-512.
  const bool osxsave = bit(cpuid->leaf1_ecx, 27) != 0;
  const bool avx = bit(cpuid->leaf1_ecx, 28) != 0;
  const uint64_t xcr0 = osxsave ? cpuid->xcr0 : 0;
  if (!avx || (xcr0 & 0x6) != 0x6) return features;
  if (!bit(leaf7_ebx, 5)) return features;  // AVX2
  features |= SM4_CPU_X86_AVX2;
  if (bit(leaf7_ecx, 9)) features |= SM4_CPU_X86_VAES;
  const bool avx512 = bit(leaf7_ebx, 16) && bit(leaf7_ebx, 30) && bit(leaf7_ebx, 31);
  if (avx512 && (xcr0 & 0xE6) == 0xE6) features |= SM4_CPU_X86_AVX512;
  return features;
}

extern "C" uint32_t SM4_accel_detect_features(void) {
  SM4X86Cpuid cpuid = {};
  unsigned a = 0, b = 0, c = 0, d = 0;
  cpuid.max_leaf = __get_cpuid_max(0, nullptr);
  if (cpuid.max_leaf >= 1) {
    __cpuid(1, a, b, c, d);
    cpuid.leaf1_ecx = c;
  }
  if (cpuid.max_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    cpuid.leaf7_ebx = b;
    cpuid.leaf7_ecx = c;
  }
  if (bit(cpuid.leaf1_ecx, 27)) {
    unsigned lo = 0, hi = 0;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    cpuid.xcr0 = (uint64_t{hi} << 32) | lo;
  }
  return SM4_x86_features(&cpuid);
}

extern "C" const SM4AccelKernels* const* SM4_accel_flavours(size_t* count) {
  *count = sizeof kFlavours / sizeof kFlavours[0];
  return kFlavours;
}

#endif
