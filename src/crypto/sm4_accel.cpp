// SM4's accelerated kernels on x86-64: AES-NI + AVX2, and VAES where the CPU has it.
//
// Layout: blocks are processed in batches of 8-block groups (4 groups = 32 blocks with VAES, 5
// groups = 40 blocks otherwise). Inside a batch every 256-bit register holds the same 32-bit
// word of 8 blocks ("word-sliced"), so one round updates 8 blocks per register with plain
// lane-wise operations. A final partial batch is copied into a zeroed stack buffer and run
// through the same batch code (1, 2 or the full number of groups). The S-box is evaluated in
// registers (crypto/sm4_accel_x86.h).
//
// Secrets: round keys and the tail buffer are wiped (secure_wipe) and the vector registers are
// cleared (vzeroall) before returning. What the compiler spills to the stack inside the batch
// code (round keys, chaining values) is out of reach there, so the entry points wipe the stack
// area the work ran in once it has returned (wipeWorkStack).

#include "crypto/sm4_accel.h"

#include <cstdint>
#include <cstring>

#include "crypto/sm4.h"
#include "util/secure_wipe.h"

#if SDF_SM4_ACCEL && defined(__x86_64__) && defined(__GNUC__)

#include <cpuid.h>

#include "crypto/sm4_accel_x86.h"

namespace {

using namespace sdf::sm4::x86;
using sdf::sm4::FK;

//      = B ^ rol24(B) ^ rol2(B ^ rol8(B) ^ rol16(B)).
// x3 is the word produced by the previous round, so it enters last; the
// byte rotations also undo AESENCLAST's row shift.
template <class Aes>
SM4_INLINE __m256i round8(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i key) {
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(x1, x2), key), x3);
  const __m256i s = sbox_rows_shifted<Aes>(x);
  const __m256i b = shuffle_mem(s, kShufToB);
  __m256i t = _mm256_xor_si256(shuffle_mem(s, kShufToRotl8), shuffle_mem(s, kShufToRotl16));
  t = _mm256_xor_si256(t, b);
  t = _mm256_or_si256(_mm256_slli_epi32(t, 2), _mm256_srli_epi32(t, 30));
  const __m256i u = _mm256_xor_si256(_mm256_xor_si256(x0, b), shuffle_mem(s, kShufToRotl24));
  return _mm256_xor_si256(u, t);
}

// 4x4 transpose of 32-bit words inside each 128-bit lane.
SM4_INLINE void transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b);
  const __m256i t1 = _mm256_unpackhi_epi32(a, b);
  const __m256i t2 = _mm256_unpacklo_epi32(c, d);
  const __m256i t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t2);
  b = _mm256_unpackhi_epi64(t0, t2);
  c = _mm256_unpacklo_epi64(t1, t3);
  d = _mm256_unpackhi_epi64(t1, t3);
}

enum class Mode { kEcb, kCbcDecrypt };

// One batch of 8*G blocks from src to dst. The whole batch is loaded before
// anything is stored, so dst may equal src or lie before it. For CBC, chain
// holds the previous ciphertext block in its upper 128-bit lane on entry and
// the batch's last ciphertext block (same lane) on exit.
template <int G, Mode M, class Aes>
SM4_INLINE void process_batch(const uint32_t* rk, const unsigned char* src, unsigned char* dst,
                              __m256i& chain) {
  const __m256i bswap = load_const(kShufBswap32);
  __m256i raw[4 * G];
  __m256i w[4][G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      raw[4 * g + k] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(src + 32 * static_cast<size_t>(4 * g + k)));
      w[k][g] = _mm256_shuffle_epi8(raw[4 * g + k], bswap);
    }
    transpose4(w[0][g], w[1][g], w[2][g], w[3][g]);
  }
  for (int r = 0; r < 32; r += 4) {
#define SM4_ROUND(I0, I1, I2, I3, R)                                       \
  {                                                                        \
    const __m256i key = _mm256_set1_epi32(static_cast<int>(rk[r + (R)]));  \
    _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {                  \
      w[I0][g] = round8<Aes>(w[I0][g], w[I1][g], w[I2][g], w[I3][g], key); \
    }                                                                      \
  }
    SM4_ROUND(0, 1, 2, 3, 0)
    SM4_ROUND(1, 2, 3, 0, 1)
    SM4_ROUND(2, 3, 0, 1, 2)
    SM4_ROUND(3, 0, 1, 2, 3)
#undef SM4_ROUND
  }
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    // Output words in reverse order: (X35, X34, X33, X32).
    __m256i o0 = w[3][g], o1 = w[2][g], o2 = w[1][g], o3 = w[0][g];
    transpose4(o0, o1, o2, o3);
    __m256i o[4] = {o0, o1, o2, o3};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      __m256i v = _mm256_shuffle_epi8(o[k], bswap);
      if constexpr (M == Mode::kCbcDecrypt) {
        const int idx = 4 * g + k;
        const __m256i prev = idx == 0 ? chain : raw[idx - 1];
        // [previous block of raw[idx] lane 0 | raw[idx] lane 0]
        v = _mm256_xor_si256(v, _mm256_permute2x128_si256(prev, raw[idx], 0x21));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * static_cast<size_t>(4 * g + k)), v);
    }
  }
  if constexpr (M == Mode::kCbcDecrypt) chain = raw[4 * G - 1];
}

// The same S-box on one 128-bit register, for the key schedule where only
// one word is live at a time. Result bytes in ShiftRows order, as above.
SM4_INLINE __m128i sbox128_rows_shifted(__m128i x) {
  const auto c = [](const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i nib = c(kLowNibbles);
  __m128i lo = _mm_and_si128(x, nib);
  __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nib);
  const __m128i a =
      _mm_xor_si128(_mm_shuffle_epi8(c(kAffine.in_lo), lo), _mm_shuffle_epi8(c(kAffine.in_hi), hi));
  const __m128i y = _mm_aesenclast_si128(a, _mm_setzero_si128());
  lo = _mm_and_si128(y, nib);
  hi = _mm_and_si128(_mm_srli_epi16(y, 4), nib);
  return _mm_xor_si128(_mm_shuffle_epi8(c(kAffine.out_lo), lo),
                       _mm_shuffle_epi8(c(kAffine.out_hi), hi));
}

SM4_INLINE __m128i rotl_epi32(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// One key-schedule step: returns k0 ^ L'(tau(k1 ^ k2 ^ k3 ^ ck)), with
// L'(B) = B ^ rol13(B) ^ rol23(B). Every word stands in all four 32-bit lanes: AESENCLAST's row
// shift then moves each byte to the same place in another, identical lane, so the S-box result
// needs no shuffle back, which keeps a shuffle off this serial chain of 32 steps.
SM4_INLINE __m128i key_step(__m128i k0, __m128i k1, __m128i k2, __m128i k3, uint32_t ck) {
  const __m128i x =
      _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(k1, k2), _mm_set1_epi32(static_cast<int>(ck))), k3);
  const __m128i b = sbox128_rows_shifted(x);
  return _mm_xor_si128(_mm_xor_si128(k0, b), _mm_xor_si128(rotl_epi32(b, 13), rotl_epi32(b, 23)));
}

// Key schedule with the in-register S-box (no table).
SM4_INLINE void expand_key(const unsigned char* key, bool decrypt, uint32_t* rk) {
  __m128i k0 = _mm_set1_epi32(static_cast<int>(load_be32(key) ^ FK[0]));
  __m128i k1 = _mm_set1_epi32(static_cast<int>(load_be32(key + 4) ^ FK[1]));
  __m128i k2 = _mm_set1_epi32(static_cast<int>(load_be32(key + 8) ^ FK[2]));
  __m128i k3 = _mm_set1_epi32(static_cast<int>(load_be32(key + 12) ^ FK[3]));
  const auto put = [&](unsigned i, __m128i v) {
    rk[decrypt ? 31 - i : i] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  };
  for (unsigned i = 0; i < 32; i += 4) {
    k0 = key_step(k0, k1, k2, k3, CK[i]);
    put(i, k0);
    k1 = key_step(k1, k2, k3, k0, CK[i + 1]);
    put(i + 1, k1);
    k2 = key_step(k2, k3, k0, k1, CK[i + 2]);
    put(i + 2, k2);
    k3 = key_step(k3, k0, k1, k2, CK[i + 3]);
    put(i + 3, k3);
  }
}

template <Mode M, class Aes>
SM4_INLINE void run(const unsigned char* key, bool decrypt, const unsigned char* iv,
                    const unsigned char* in, size_t length, unsigned char* out) {
  constexpr int kFullGroups = Aes::kGroups;
  constexpr size_t kBatchBlocks = 8 * size_t{kFullGroups};
  constexpr size_t kBatchBytes = 16 * kBatchBlocks;
  alignas(32) uint32_t rk[32];
  expand_key(key, decrypt, rk);

  __m256i chain = _mm256_setzero_si256();
  if constexpr (M == Mode::kCbcDecrypt) {
    chain =
        _mm256_inserti128_si256(chain, _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), 1);
  }
  size_t blocks = length / 16;
  while (blocks >= kBatchBlocks) {
    process_batch<kFullGroups, M, Aes>(rk, in, out, chain);
    in += kBatchBytes;
    out += kBatchBytes;
    blocks -= kBatchBlocks;
  }
  if (blocks != 0) {
    // Tail: same batch code on a zero-padded stack copy.
    alignas(32) unsigned char buf[kBatchBytes];
    std::memset(buf, 0, sizeof(buf));
    std::memcpy(buf, in, blocks * 16);
    // Smallest batch shape that covers the tail (branch on length only).
    if (blocks <= 8) {
      process_batch<1, M, Aes>(rk, buf, buf, chain);
    } else if (blocks <= 16) {
      process_batch<(kFullGroups > 2 ? 2 : kFullGroups), M, Aes>(rk, buf, buf, chain);
    } else {
      process_batch<kFullGroups, M, Aes>(rk, buf, buf, chain);
    }
    std::memcpy(out, buf, blocks * 16);
    secure_wipe(buf, sizeof(buf));
  }
  secure_wipe(rk, sizeof(rk));
  _mm256_zeroall();
}

SM4_TARGET_BASE void ecb_aesni(const unsigned char* key, bool decrypt, const unsigned char* in,
                               size_t length, unsigned char* out) {
  run<Mode::kEcb, AesNiHalves>(key, decrypt, nullptr, in, length, out);
}
SM4_TARGET_VAES void ecb_vaes(const unsigned char* key, bool decrypt, const unsigned char* in,
                              size_t length, unsigned char* out) {
  run<Mode::kEcb, Vaes256>(key, decrypt, nullptr, in, length, out);
}
SM4_TARGET_BASE void cbc_dec_aesni(const unsigned char* key, const unsigned char* iv,
                                   const unsigned char* in, size_t length, unsigned char* out) {
  run<Mode::kCbcDecrypt, AesNiHalves>(key, true, iv, in, length, out);
}
SM4_TARGET_VAES void cbc_dec_vaes(const unsigned char* key, const unsigned char* iv,
                                  const unsigned char* in, size_t length, unsigned char* out) {
  run<Mode::kCbcDecrypt, Vaes256>(key, true, iv, in, length, out);
}

// ---------------------------------------------------------------------------
// CPU features.
// ---------------------------------------------------------------------------

struct Caps {
  bool aesAvx2;  // AES-NI and AVX2 with the YMM state enabled by the OS
  bool vaes;
};

Caps detectCaps() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {};
  const bool aes = (c >> 25) & 1;
  const bool osxsave = (c >> 27) & 1;
  const bool avx = (c >> 28) & 1;
  if (!aes || !osxsave || !avx) return {};
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ __volatile__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6) != 0x6) return {};  // XMM and YMM state enabled by the OS
  if (__get_cpuid_max(0, nullptr) < 7) return {};
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b >> 5) & 1;
  const bool vaes = (c >> 9) & 1;
  if (!avx2) return {};
  return {true, vaes};
}

// CPUID answers the same on every call; the first caller's answer is kept.
const Caps& caps() {
  static const Caps detected = detectCaps();
  return detected;
}

// Covers the deepest frame of the work functions (about 2 KiB) with room to spare.
constexpr size_t kWorkStackBytes = 4096;

// Called right after a work function returns, from the same depth: its frame lies where the
// spill slots of the work function were.
__attribute__((noinline)) void wipeWorkStack() {
  alignas(16) unsigned char area[kWorkStackBytes];
  secure_wipe(area, sizeof area);
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

template <auto Work>
void ecbKernel(const unsigned char* key, int decrypt, const unsigned char* in, size_t length,
               unsigned char* out) {
  Work(key, decrypt != 0, in, length, out);
  wipeWorkStack();
}

template <auto Work>
void cbcKernel(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
               size_t length, unsigned char* out) {
  Work(key, iv, in, length, out);
  wipeWorkStack();
}

constexpr SM4AccelKernels kAesNi = {SM4_ACCEL_FLAVOUR_AESNI, "AES-NI", ecbKernel<ecb_aesni>,
                                    cbcKernel<cbc_dec_aesni>, nullptr};
constexpr SM4AccelKernels kVaes = {SM4_ACCEL_FLAVOUR_VAES, "VAES", ecbKernel<ecb_vaes>,
                                   cbcKernel<cbc_dec_vaes>, nullptr};

}  // namespace

extern "C" const SM4AccelKernels* SM4_accel_kernels(int flavour) {
  switch (flavour) {
    case SM4_ACCEL_FLAVOUR_AESNI:
      return caps().aesAvx2 ? &kAesNi : nullptr;
    case SM4_ACCEL_FLAVOUR_VAES:
      return caps().aesAvx2 && caps().vaes ? &kVaes : nullptr;
    default:
      return nullptr;
  }
}

extern "C" const SM4AccelKernels* SM4_accel_best(void) {
  const SM4AccelKernels* vaes = SM4_accel_kernels(SM4_ACCEL_FLAVOUR_VAES);
  return vaes != nullptr ? vaes : SM4_accel_kernels(SM4_ACCEL_FLAVOUR_AESNI);
}

#elif !(SDF_SM4_ACCEL && defined(__aarch64__) && defined(__GNUC__))
// No accelerated kernels for this CPU, or built without them. (The aarch64 kernels are in
// sm4_accel_arm64.cpp.)

extern "C" const SM4AccelKernels* SM4_accel_kernels(int) { return nullptr; }
extern "C" const SM4AccelKernels* SM4_accel_best(void) { return nullptr; }

#endif
