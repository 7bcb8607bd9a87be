// What the accelerated kernels share whatever their instruction set: the rule that picks the
// serial path, the work functions' frame, the 4x4 word transpose and, for the GFNI flavours, the
// key schedule in the image. All of it is static inline (internal linkage) and compiled for the
// instructions of the file that includes it: that file defines SM4_INLINE (its target attributes
// and always_inline) first, so each kernel file gets its own copy, none is linked across files,
// and none is called out of line.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_COMMON_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_COMMON_H

#ifndef SM4_INLINE
#error "define SM4_INLINE (the kernel file's target attributes) before this header"
#endif

#include <stddef.h>
#include <stdint.h>

#include "crypto/sm4_accel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace sdf::sm4::accel {

// ECB and CBC decryption of at most four blocks take the serial path, whose frame (and so the
// stack wipe after it) is small and whose time is the latency of one chain of rounds; longer
// messages go in batches. The choice branches on the length alone.
constexpr size_t kSerialMaxBytes = 64;
static constexpr bool takesSerialPath(size_t length) { return length <= kSerialMaxBytes; }

// The work function's stack pointer, which it returns (crypto/sm4_accel.h).
static SM4_INLINE uintptr_t stackPointer() {
  uintptr_t sp;
  SM4_READ_STACK_POINTER(sp);
  return sp;
}

// A work function (crypto/sm4_accel.h) named NAME that runs the call that follows, with the
// file's ATTRIBUTES (its target), and returns its stack pointer.
#define SM4_WORK_FUNCTION(ATTRIBUTES, NAME, ...)                                                 \
  ATTRIBUTES __attribute__((noinline)) uintptr_t NAME(                                           \
      const unsigned char* key, const unsigned char* iv, const unsigned char* in, size_t length, \
      unsigned char* out, int decrypt) {                                                         \
    __VA_ARGS__;                                                                                 \
    (void)key;                                                                                   \
    (void)iv;                                                                                    \
    (void)in;                                                                                    \
    (void)length;                                                                                \
    (void)out;                                                                                   \
    (void)decrypt;                                                                               \
    return ::sdf::sm4::accel::stackPointer();                                                    \
  }

// Interleaves of the 32-bit (Bits 32) or 64-bit words of a and b within each 128-bit lane: the
// low halves (High false) or the high ones. One register width per instantiation, so that a file
// is compiled only for the widths it uses.
#if defined(__x86_64__)
template <int Bits, bool High, class V>
static SM4_INLINE V interleave(V a, V b) {
  static_assert(Bits == 32 || Bits == 64);
  if constexpr (sizeof(V) == 16) {
    if constexpr (Bits == 32 && High) return _mm_unpackhi_epi32(a, b);
    if constexpr (Bits == 32 && !High) return _mm_unpacklo_epi32(a, b);
    if constexpr (Bits == 64 && High) return _mm_unpackhi_epi64(a, b);
    if constexpr (Bits == 64 && !High) return _mm_unpacklo_epi64(a, b);
  } else if constexpr (sizeof(V) == 32) {
    if constexpr (Bits == 32 && High) return _mm256_unpackhi_epi32(a, b);
    if constexpr (Bits == 32 && !High) return _mm256_unpacklo_epi32(a, b);
    if constexpr (Bits == 64 && High) return _mm256_unpackhi_epi64(a, b);
    if constexpr (Bits == 64 && !High) return _mm256_unpacklo_epi64(a, b);
  } else {
    static_assert(sizeof(V) == 64);
    if constexpr (Bits == 32 && High) return _mm512_unpackhi_epi32(a, b);
    if constexpr (Bits == 32 && !High) return _mm512_unpacklo_epi32(a, b);
    if constexpr (Bits == 64 && High) return _mm512_unpackhi_epi64(a, b);
    if constexpr (Bits == 64 && !High) return _mm512_unpacklo_epi64(a, b);
  }
}
#elif defined(__aarch64__)
template <int Bits, bool High, class V>
static SM4_INLINE V interleave(V a, V b) {
  static_assert(Bits == 32 || Bits == 64);
  if constexpr (Bits == 32) {
    return High ? vzip2q_u32(a, b) : vzip1q_u32(a, b);
  } else {
    const uint64x2_t x = vreinterpretq_u64_u32(a), y = vreinterpretq_u64_u32(b);
    return vreinterpretq_u32_u64(High ? vzip2q_u64(x, y) : vzip1q_u64(x, y));
  }
}
#endif

// 4x4 transpose of 32-bit words within each 128-bit lane: four word-sliced registers to four
// blocks, or back.
template <class V>
static SM4_INLINE void transpose4(V& a, V& b, V& c, V& d) {
  const V t0 = interleave<32, false>(a, b);
  const V t1 = interleave<32, true>(a, b);
  const V t2 = interleave<32, false>(c, d);
  const V t3 = interleave<32, true>(c, d);
  a = interleave<64, false>(t0, t2);
  b = interleave<64, true>(t0, t2);
  c = interleave<64, false>(t1, t3);
  d = interleave<64, true>(t1, t3);
}

}  // namespace sdf::sm4::accel

#endif  // PENTAQ_SDF_CRYPTO_SM4_ACCEL_COMMON_H
