// SM4's accelerated kernels on aarch64: the SM4 instructions where the CPU has them, NEON
// otherwise.
//
// SM4 instructions: SM4EKEY makes four round keys at a time and SM4E runs four rounds of one
// block held in a register, one 32-bit word per lane. ECB and CBC decryption run 8 blocks side by
// side, so that 8 independent SM4E chains hide the instruction's latency; CBC encryption is
// serial by nature and runs one block at a time. These functions alone are compiled for
// armv8.2-a+sm4, and run only when the kernel reports HWCAP_SM4; the rest of the file is baseline
// armv8-a.
//
// NEON: batches of 8 blocks in two groups of four. LD4 loads each group word-sliced (one register
// per 32-bit word of the four blocks), so each round updates four blocks per register with
// lane-wise operations; the S-box is a TBL/TBX lookup in the table of crypto/sm4_accel_arm64.h,
// held in v16-v31 for the whole batch. A final partial batch is copied into a zeroed stack buffer
// and run through the same batch code. The key schedule uses the same lookup, one word at a time.
//
// Secrets: the round keys and the tail buffer are wiped (secure_wipe), and once a work function
// has returned, SM4_accel_run clears the vector registers it may have left key material in and
// wipes the stack as deep as the work function went (it returns its stack pointer), where the
// compiler may have spilled round keys and chaining values.

#include "crypto/sm4_accel.h"

#include <cstdint>
#include <cstring>

#include "util/secure_wipe.h"

#if SDF_SM4_ACCEL && defined(__aarch64__) && defined(__GNUC__)

#include "crypto/sm4_accel_arm64.h"
// Baseline armv8-a: inlined into the SM4 instructions' functions as well.
#define SM4_INLINE SM4_NEON_INLINE
#include "crypto/sm4_accel_common.h"
#include "crypto/sm4_accel_flavours.h"

namespace {

using namespace sdf::sm4::arm64;
using sdf::sm4::FK;
using sdf::sm4::kCK;
using sdf::sm4::accel::transpose4;

#define SM4_TARGET_SM4 __attribute__((target("arch=armv8.2-a+sm4")))

constexpr size_t kBlockBytes = 16;
constexpr size_t kBatchBlocks = 8;

// A block's bytes as SM4's four big-endian words, one per lane, and back. On the way out the
// words also come in reverse order, (X35, X34, X33, X32): reversing all 16 bytes does both.
SM4_NEON_INLINE uint32x4_t wordsOf(uint8x16_t block) {
  return vreinterpretq_u32_u8(vrev32q_u8(block));
}

SM4_NEON_INLINE uint8x16_t blockOfFinalWords(uint32x4_t words) {
  const uint8x16_t reversedHalves = vrev64q_u8(vreinterpretq_u8_u32(words));
  return vextq_u8(reversedHalves, reversedHalves, 8);
}

SM4_NEON_INLINE uint32x4_t reverseLanes(uint32x4_t v) {
  const uint32x4_t swappedPairs = vrev64q_u32(v);
  return vextq_u32(swappedPairs, swappedPairs, 2);
}

// ---------------------------------------------------------------------------
// SM4 instructions.
// ---------------------------------------------------------------------------

// Round keys 4j..4j+3 in the lanes of keys[j], in the order the direction uses them.
SM4_TARGET_SM4 SM4_NEON_INLINE void expandKey(const unsigned char* key, bool decrypt,
                                              uint32x4_t keys[8]) {
  uint32x4_t k = veorq_u32(wordsOf(vld1q_u8(key)), vld1q_u32(FK));
  for (int j = 0; j < 8; ++j) {
    k = vsm4ekeyq_u32(k, vld1q_u32(kCK.word + 4 * j));
    keys[j] = k;
  }
  if (decrypt) {
    for (int j = 0; j < 4; ++j) {
      const uint32x4_t low = reverseLanes(keys[j]);
      keys[j] = reverseLanes(keys[7 - j]);
      keys[7 - j] = low;
    }
  }
}

// N blocks side by side from src to dst; all are loaded before any is stored, so dst may equal
// src or lie before it. For CBC decryption, chain holds the ciphertext block before src on entry
// and the last one of src on exit.
template <int N, bool Cbc>
SM4_TARGET_SM4 SM4_NEON_INLINE void blocksSm4(const uint32x4_t keys[8], const unsigned char* src,
                                              unsigned char* dst, uint8x16_t& chain) {
  uint8x16_t ciphertext[N];
  uint32x4_t x[N];
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    ciphertext[i] = vld1q_u8(src + kBlockBytes * i);
    x[i] = wordsOf(ciphertext[i]);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) x[i] = vsm4eq_u32(x[i], keys[j]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    uint8x16_t block = blockOfFinalWords(x[i]);
    if constexpr (Cbc) block = veorq_u8(block, i == 0 ? chain : ciphertext[i - 1]);
    vst1q_u8(dst + kBlockBytes * i, block);
  }
  if constexpr (Cbc) chain = ciphertext[N - 1];
}

template <bool Cbc>
SM4_TARGET_SM4 SM4_NEON_INLINE void runSm4(const unsigned char* key, bool decrypt,
                                           const unsigned char* iv, const unsigned char* in,
                                           size_t length, unsigned char* out) {
  uint32x4_t keys[8];
  expandKey(key, decrypt, keys);
  uint8x16_t chain = Cbc ? vld1q_u8(iv) : vdupq_n_u8(0);
  size_t blocks = length / kBlockBytes;
  for (; blocks >= kBatchBlocks; blocks -= kBatchBlocks) {
    blocksSm4<kBatchBlocks, Cbc>(keys, in, out, chain);
    in += kBatchBlocks * kBlockBytes;
    out += kBatchBlocks * kBlockBytes;
  }
  for (; blocks != 0; --blocks) {
    blocksSm4<1, Cbc>(keys, in, out, chain);
    in += kBlockBytes;
    out += kBlockBytes;
  }
}

// Each block needs the ciphertext of the one before, so one SM4E chain at a time.
SM4_TARGET_SM4 SM4_NEON_INLINE void cbcEncryptSm4Blocks(const unsigned char* key,
                                                        const unsigned char* iv,
                                                        const unsigned char* in, size_t length,
                                                        unsigned char* out) {
  uint32x4_t keys[8];
  expandKey(key, false, keys);
  uint8x16_t chain = vld1q_u8(iv);
  for (size_t offset = 0; offset < length; offset += kBlockBytes) {
    uint32x4_t x = wordsOf(veorq_u8(vld1q_u8(in + offset), chain));
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x = vsm4eq_u32(x, keys[j]);
    chain = blockOfFinalWords(x);
    vst1q_u8(out + offset, chain);
  }
}

SM4_WORK_FUNCTION(SM4_TARGET_SM4, ecbSm4,
                  runSm4<false>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_SM4, cbcDecryptSm4, runSm4<true>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_SM4, cbcEncryptSm4, cbcEncryptSm4Blocks(key, iv, in, length, out))

// ---------------------------------------------------------------------------
// NEON.
// ---------------------------------------------------------------------------

// One key-schedule step: k0 ^ L'(tau(k1 ^ k2 ^ k3 ^ ck)) with L'(B) = B ^ rol13(B) ^ rol23(B),
// every word standing in all four lanes.
SM4_NEON_INLINE uint32x4_t keyStep(const SboxRegisters& t, uint32x4_t k0, uint32x4_t k1,
                                   uint32x4_t k2, uint32x4_t k3, uint32_t ck) {
  const uint32x4_t b = lookupSbox(t, veorq_u32(veorq_u32(veorq_u32(k1, k2), vdupq_n_u32(ck)), k3));
  return veorq_u32(veorq_u32(k0, b), veorq_u32(rotl<13>(b), rotl<23>(b)));
}

// Key schedule with the same TBL/TBX lookup as the rounds: no address depends on the key.
SM4_NEON_INLINE void expandKey(const unsigned char* key, bool decrypt, uint32_t rk[32]) {
  const SboxRegisters t = SboxRegisters::load();
  const uint32x4_t k = veorq_u32(wordsOf(vld1q_u8(key)), vld1q_u32(FK));
  uint32x4_t k0 = vdupq_laneq_u32(k, 0), k1 = vdupq_laneq_u32(k, 1);
  uint32x4_t k2 = vdupq_laneq_u32(k, 2), k3 = vdupq_laneq_u32(k, 3);
  const auto put = [&](unsigned i, uint32x4_t v) {
    vst1q_lane_u32(rk + (decrypt ? 31 - i : i), v, 0);
  };
  for (unsigned i = 0; i < 32; i += 4) {
    k0 = keyStep(t, k0, k1, k2, k3, kCK.word[i]);
    put(i, k0);
    k1 = keyStep(t, k1, k2, k3, k0, kCK.word[i + 1]);
    put(i + 1, k1);
    k2 = keyStep(t, k2, k3, k0, k1, kCK.word[i + 2]);
    put(i + 2, k2);
    k3 = keyStep(t, k3, k0, k1, k2, kCK.word[i + 3]);
    put(i + 3, k3);
  }
}

SM4_NEON_INLINE uint32x4_t swapWordBytes(uint32x4_t v) {
  return vreinterpretq_u32_u8(vrev32q_u8(vreinterpretq_u8_u32(v)));
}

// One round on two groups of four blocks, word-sliced, as assembly text for roundsNeon: for
// each group, x[I0] ^= L(tau(x[I1] ^ x[I2] ^ x[I3] ^ rk)) with
//   L(B) = B ^ rol2(B) ^ rol10(B) ^ rol18(B) ^ rol24(B)
//        = B ^ rol24(B) ^ rol2(B ^ rol8(B) ^ rol16(B)),
// rol16 being REV32 on half-words and rol24(B) = rol16(rol8(B)). x[I3] is the word the previous
// round produced, so it enters last. The S-box table stays in v16-v31; temporaries p*, q*.
#define SM4_NEON_ROUND_TEXT(I0, I1, I2, I3)                           \
  "ld1r {%[p1].4s}, [%[rk]], #4\n\t"                                  \
  "eor %[p2].16b, %[a" #I1 "].16b, %[a" #I2                           \
  "].16b\n\t"                                                         \
  "eor %[q2].16b, %[b" #I1 "].16b, %[b" #I2                           \
  "].16b\n\t"                                                         \
  "eor %[q1].16b, %[q2].16b, %[p1].16b\n\t"                           \
  "eor %[p1].16b, %[p2].16b, %[p1].16b\n\t"                           \
  "eor %[p1].16b, %[p1].16b, %[a" #I3                                 \
  "].16b\n\t"                                                         \
  "eor %[q1].16b, %[q1].16b, %[b" #I3                                 \
  "].16b\n\t"                                                         \
  "movi %[p3].16b, #64\n\t"                                           \
  "tbl %[p2].16b, {v16.16b-v19.16b}, %[p1].16b\n\t"                   \
  "tbl %[q2].16b, {v16.16b-v19.16b}, %[q1].16b\n\t"                   \
  "sub %[p1].16b, %[p1].16b, %[p3].16b\n\t"                           \
  "sub %[q1].16b, %[q1].16b, %[p3].16b\n\t"                           \
  "tbx %[p2].16b, {v20.16b-v23.16b}, %[p1].16b\n\t"                   \
  "tbx %[q2].16b, {v20.16b-v23.16b}, %[q1].16b\n\t"                   \
  "sub %[p1].16b, %[p1].16b, %[p3].16b\n\t"                           \
  "sub %[q1].16b, %[q1].16b, %[p3].16b\n\t"                           \
  "tbx %[p2].16b, {v24.16b-v27.16b}, %[p1].16b\n\t"                   \
  "tbx %[q2].16b, {v24.16b-v27.16b}, %[q1].16b\n\t"                   \
  "sub %[p1].16b, %[p1].16b, %[p3].16b\n\t"                           \
  "sub %[q1].16b, %[q1].16b, %[p3].16b\n\t"                           \
  "tbx %[p2].16b, {v28.16b-v31.16b}, %[p1].16b\n\t"                   \
  "tbx %[q2].16b, {v28.16b-v31.16b}, %[q1].16b\n\t" /* B in p2, q2 */ \
  "eor %[a" #I0 "].16b, %[a" #I0                                      \
  "].16b, %[p2].16b\n\t"                                              \
  "eor %[b" #I0 "].16b, %[b" #I0                                      \
  "].16b, %[q2].16b\n\t"                                              \
  "ushr %[p1].4s, %[p2].4s, #24\n\t"                                  \
  "ushr %[q1].4s, %[q2].4s, #24\n\t"                                  \
  "sli %[p1].4s, %[p2].4s, #8\n\t"                                    \
  "sli %[q1].4s, %[q2].4s, #8\n\t" /* rol8(B) */                      \
  "rev32 %[p3].8h, %[p2].8h\n\t"                                      \
  "rev32 %[q3].8h, %[q2].8h\n\t" /* rol16(B) */                       \
  "eor %[p3].16b, %[p3].16b, %[p2].16b\n\t"                           \
  "eor %[q3].16b, %[q3].16b, %[q2].16b\n\t"                           \
  "eor %[p3].16b, %[p3].16b, %[p1].16b\n\t"                           \
  "eor %[q3].16b, %[q3].16b, %[q1].16b\n\t"                           \
  "rev32 %[p1].8h, %[p1].8h\n\t"                                      \
  "rev32 %[q1].8h, %[q1].8h\n\t" /* rol24(B) */                       \
  "eor %[a" #I0 "].16b, %[a" #I0                                      \
  "].16b, %[p1].16b\n\t"                                              \
  "eor %[b" #I0 "].16b, %[b" #I0                                      \
  "].16b, %[q1].16b\n\t"                                              \
  "shl %[p2].4s, %[p3].4s, #2\n\t"                                    \
  "shl %[q2].4s, %[q3].4s, #2\n\t"                                    \
  "sri %[p2].4s, %[p3].4s, #30\n\t"                                   \
  "sri %[q2].4s, %[q3].4s, #30\n\t"                                   \
  "eor %[a" #I0 "].16b, %[a" #I0                                      \
  "].16b, %[p2].16b\n\t"                                              \
  "eor %[b" #I0 "].16b, %[b" #I0 "].16b, %[q2].16b\n\t"

// The 32 rounds on two groups of four blocks. Written as one assembly block because the table
// takes sixteen registers and the state eight more: compiled from intrinsics, the table quads
// were reloaded from memory inside the rounds for want of registers.
SM4_NEON_INLINE void roundsNeon(const uint32_t rk[32], uint32x4_t (&a)[4], uint32x4_t (&b)[4]) {
  const uint32_t* key = rk;
  const uint8_t* table = kSboxTable.bytes;
  unsigned count;
  uint32x4_t p1, p2, p3, q1, q2, q3;
  __asm__(
      "ld1 {v16.16b-v19.16b}, [%[table]], #64\n\t"
      "ld1 {v20.16b-v23.16b}, [%[table]], #64\n\t"
      "ld1 {v24.16b-v27.16b}, [%[table]], #64\n\t"
      "ld1 {v28.16b-v31.16b}, [%[table]]\n\t"
      "mov %w[count], #8\n"
      "1:\n\t" SM4_NEON_ROUND_TEXT(0, 1, 2, 3) SM4_NEON_ROUND_TEXT(1, 2, 3, 0)
          SM4_NEON_ROUND_TEXT(2, 3, 0, 1) SM4_NEON_ROUND_TEXT(3, 0, 1, 2)
      "subs %w[count], %w[count], #1\n\t"
      "b.ne 1b"
      : [a0] "+w"(a[0]), [a1] "+w"(a[1]), [a2] "+w"(a[2]), [a3] "+w"(a[3]), [b0] "+w"(b[0]),
        [b1] "+w"(b[1]), [b2] "+w"(b[2]), [b3] "+w"(b[3]), [p1] "=&w"(p1), [p2] "=&w"(p2),
        [p3] "=&w"(p3), [q1] "=&w"(q1), [q2] "=&w"(q2), [q3] "=&w"(q3), [rk] "+r"(key),
        [table] "+r"(table), [count] "=&r"(count)
      : "m"(*reinterpret_cast<const uint32_t(*)[32]>(rk)), "m"(kSboxTable)
      : "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27",
        "v28", "v29", "v30", "v31", "cc");
}
#undef SM4_NEON_ROUND_TEXT

// One batch of 8 blocks from src to dst, as two word-sliced groups of four. The whole batch is
// loaded before anything is stored, so dst may equal src or lie before it. For CBC decryption,
// chain holds the ciphertext block before src on entry and the batch's last one on exit.
template <bool Cbc>
SM4_NEON_INLINE void batchNeon(const uint32_t rk[32], const unsigned char* src, unsigned char* dst,
                               uint8x16_t& chain) {
  uint32x4_t w[2][4];
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
    // LD4 takes the words of four blocks apart: register k gets word k of each.
    const uint32x4x4_t words =
        vld4q_u32(reinterpret_cast<const uint32_t*>(src + 4 * kBlockBytes * g));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) w[g][k] = swapWordBytes(words.val[k]);
  }
  roundsNeon(rk, w[0], w[1]);
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
    unsigned char* groupOut = dst + 4 * kBlockBytes * g;
    // Output words in reverse order: (X35, X34, X33, X32).
    if constexpr (!Cbc) {
      uint32x4x4_t words;
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) words.val[k] = swapWordBytes(w[g][3 - k]);
      vst4q_u32(reinterpret_cast<uint32_t*>(groupOut), words);
    } else {
      uint32x4_t o[4] = {w[g][3], w[g][2], w[g][1], w[g][0]};
      transpose4(o[0], o[1], o[2], o[3]);
      const unsigned char* groupIn = src + 4 * kBlockBytes * g;
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        // Read before the store, which may overlay this block or the one before it.
        const uint8x16_t ciphertext = vld1q_u8(groupIn + kBlockBytes * k);
        vst1q_u8(groupOut + kBlockBytes * k,
                 veorq_u8(vreinterpretq_u8_u32(swapWordBytes(o[k])), chain));
        chain = ciphertext;
      }
    }
  }
}

template <bool Cbc>
SM4_NEON_INLINE void runNeon(const unsigned char* key, bool decrypt, const unsigned char* iv,
                             const unsigned char* in, size_t length, unsigned char* out) {
  alignas(16) uint32_t rk[32];
  expandKey(key, decrypt, rk);
  uint8x16_t chain = Cbc ? vld1q_u8(iv) : vdupq_n_u8(0);
  size_t blocks = length / kBlockBytes;
  for (; blocks >= kBatchBlocks; blocks -= kBatchBlocks) {
    batchNeon<Cbc>(rk, in, out, chain);
    in += kBatchBlocks * kBlockBytes;
    out += kBatchBlocks * kBlockBytes;
  }
  if (blocks != 0) {
    // Tail: the same batch code on a zero-padded stack copy.
    alignas(16) unsigned char tail[kBatchBlocks * kBlockBytes];
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, in, blocks * kBlockBytes);
    batchNeon<Cbc>(rk, tail, tail, chain);
    std::memcpy(out, tail, blocks * kBlockBytes);
    secure_wipe(tail, sizeof tail);
  }
  secure_wipe(rk, sizeof rk);
}

SM4_WORK_FUNCTION(, ecbNeon, runNeon<false>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(, cbcDecryptNeon, runNeon<true>(key, true, iv, in, length, out))

}  // namespace

// No serial path: the SM4 instructions run a tail one block at a time, and NEON pads it to a
// batch.
extern "C" constinit const SM4AccelKernels SM4_accel_arm_sm4 = {
    "ARM-SM4",
    SM4_CPU_ARM_NEON | SM4_CPU_ARM_SM4,
    kBatchBlocks,
    0,
    SM4_TIMING_VALGRIND,
    nullptr,
    ecbSm4,
    cbcDecryptSm4,
    cbcEncryptSm4,
};
extern "C" constinit const SM4AccelKernels SM4_accel_neon = {
    "NEON",  SM4_CPU_ARM_NEON, kBatchBlocks,   0,       SM4_TIMING_VALGRIND,
    nullptr, ecbNeon,          cbcDecryptNeon, nullptr,
};

#endif
