// SM4's GFNI-AVX2 flavour on x86-64, for CPUs with GFNI but without AVX-512: the S-box as two
// GFNI instructions (crypto/sm4_gfni.h) on 256-bit registers.
//
// The batches: every register holds the same 32-bit word of 8 blocks ("word-sliced"), so one
// round updates 8 blocks per register with lane-wise operations; kGroups such groups of 8 blocks
// are in flight at once. The last, partial batch is loaded and stored with masks made from the
// length, and runs with as few groups as cover it. 1 to 4 blocks run one per 32-bit lane of a
// 128-bit register, and CBC encryption one block after another, its words in all four lanes;
// those rounds, and the key schedule's, run in the S-box input's linear image
// (crypto/sm4_gfni.h), which shortens the path from one round to the next.
//
// No table and no branch on secrets: the S-box, the linear maps and the chaining are register
// operations; the only memory addresses are the buffers, the stack and the constants, and the
// only branches count blocks (tests/check_constant_time_disassembly.sh checks the machine code).
// Secrets: the round keys are on the stack, which SM4_accel_run wipes afterwards as deep as the
// work went, and the vector registers are cleared (vzeroall) before the work function returns.
//
// The functions here carry their instruction sets as target attributes and live in this file
// alone, so that no code of another file is compiled for them.
#include "crypto/sm4_accel.h"

#if SDF_SM4_ACCEL && defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define SM4_TARGET __attribute__((target("avx2,gfni")))
#define SM4_INLINE SM4_TARGET __attribute__((always_inline)) inline

#include "crypto/sm4_accel_common.h"
#include "crypto/sm4_accel_flavours.h"
#include "crypto/sm4_constants.h"
#include "crypto/sm4_gfni.h"
#include "crypto/sm4_gfni_serial.h"

namespace sdf::sm4::gfni_avx2 {
namespace {

using namespace sdf::sm4::gfni;
using sdf::sm4::accel::takesSerialPath;
using sdf::sm4::accel::transpose4;

constexpr int kGroups = 4;                            // 8-block groups of a full batch
constexpr size_t kBatchBlocks = size_t{8} * kGroups;  // 32 blocks
constexpr size_t kBatchBytes = 16 * kBatchBlocks;

// Byte shuffles within each 128-bit lane (crypto/sm4_constants.h): SM4's big-endian words, and
// rotations of every 32-bit word left by 8, 16 and 24 bits.
constexpr Shuffle kBswap32 = kShufBswap32;
constexpr Shuffle kRotl8 = makeRotlBytes(1);
constexpr Shuffle kRotl16 = makeRotlBytes(2);
constexpr Shuffle kRotl24 = makeRotlBytes(3);
static_assert(kRotl8.b[0] == 3 && kRotl8.b[1] == 0 && kRotl24.b[0] == 1 && kBswap32.b[16] == 3);

SM4_INLINE __m256i load(const Shuffle& s) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.b));
}
SM4_INLINE __m128i load128(const Shuffle& s) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(s.b));
}

// ---------------------------------------------------------------------------
// The round of the batches, on 256 bits.
// ---------------------------------------------------------------------------

// x0 ^ L(S(x1 ^ x2 ^ x3 ^ key)), with
// L(B) = B ^ (B <<< 2) ^ (B <<< 10) ^ (B <<< 18) ^ (B <<< 24)
//      = B ^ (B <<< 24) ^ ((B ^ (B <<< 8) ^ (B <<< 16)) <<< 2),
// the byte rotations as shuffles. x3 is the word the previous round produced, so it enters last.
SM4_INLINE __m256i round(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i key, __m256i rot8,
                         __m256i rot16, __m256i rot24) {
  const __m256i b = sbox(_mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(x1, x2), key), x3));
  __m256i t = _mm256_xor_si256(
      b, _mm256_xor_si256(_mm256_shuffle_epi8(b, rot8), _mm256_shuffle_epi8(b, rot16)));
  t = _mm256_or_si256(_mm256_slli_epi32(t, 2), _mm256_srli_epi32(t, 30));
  return _mm256_xor_si256(_mm256_xor_si256(x0, _mm256_shuffle_epi8(b, rot24)),
                          _mm256_xor_si256(b, t));
}

template <int G>
SM4_INLINE void rounds(const uint32_t* rk, __m256i (&w)[4][G]) {
  const __m256i rot8 = load(kRotl8), rot16 = load(kRotl16), rot24 = load(kRotl24);
  for (int r = 0; r < 32; r += 4) {
#define SM4_ROUND(I0, I1, I2, I3, R)                                                     \
  {                                                                                      \
    const __m256i key = _mm256_set1_epi32(static_cast<int>(rk[r + (R)]));                \
    _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {                                \
      w[I0][g] = round(w[I0][g], w[I1][g], w[I2][g], w[I3][g], key, rot8, rot16, rot24); \
    }                                                                                    \
  }
    SM4_ROUND(0, 1, 2, 3, 0)
    SM4_ROUND(1, 2, 3, 0, 1)
    SM4_ROUND(2, 3, 0, 1, 2)
    SM4_ROUND(3, 0, 1, 2, 3)
#undef SM4_ROUND
  }
}

// ---------------------------------------------------------------------------
// The serial path, in the image of crypto/sm4_gfni.h: the key schedule, 1 to 4 blocks (one per
// 32-bit lane) and CBC encryption (every word in all four lanes).
// ---------------------------------------------------------------------------

// Four consecutive words of a chain in the image, and the S-box input of the next round.
template <class R>
struct SerialChain {
  __m128i w[4];
  __m128i sum;

  SM4_INLINE void start(__m128i key) {
    sum = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(w[1], w[2]), key), w[3]);
  }

  // Round J (mod 4): w[J] holds the oldest word and is replaced by the new one; nextKey is the
  // next round's key (imaged, with IN's constant), zero after the last. The next S-box input is
  // formed straight from the four parts of this round, the new word beside it.
  template <int J>
  SM4_INLINE __m128i round(__m128i nextKey) {
    const __m128i early = _mm_xor_si128(_mm_xor_si128(w[(J + 2) & 3], w[(J + 3) & 3]), nextKey);
    const __m128i h0 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[0])), R::kConstant);
    const __m128i h1 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[1])), 0);
    const __m128i h2 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[2])), 0);
    const __m128i h3 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[3])), 0);
    const __m128i a = _mm_xor_si128(_mm_xor_si128(w[J], early), h0);
    const __m128i b = _mm_xor_si128(_mm_shuffle_epi8(h1, load128(kRotl8)),
                                    _mm_shuffle_epi8(h2, load128(kRotl16)));
    sum = _mm_xor_si128(_mm_xor_si128(a, _mm_shuffle_epi8(h3, load128(kRotl24))), b);
    w[J] = _mm_xor_si128(sum, early);
    return w[J];
  }

  // The 32 rounds of the cipher; keys[0..31] imaged with IN's constant, keys[32] zero. Afterwards
  // w[0..3] hold the images of X32..X35.
  SM4_INLINE void rounds(const uint32_t* keys) {
    start(_mm_set1_epi32(static_cast<int>(keys[0])));
    for (int i = 0; i < 32; i += 4) {
      round<0>(_mm_set1_epi32(static_cast<int>(keys[i + 1])));
      round<1>(_mm_set1_epi32(static_cast<int>(keys[i + 2])));
      round<2>(_mm_set1_epi32(static_cast<int>(keys[i + 3])));
      round<3>(_mm_set1_epi32(static_cast<int>(keys[i + 4])));
    }
  }
};

enum class Mode { kEcb, kCbcDecrypt };

// A mask of the quadwords of `present` blocks (0 to `capacity`), from the length alone: all ones
// in each quadword to load or store, as VPMASKMOVQ takes it.
SM4_INLINE __m256i blockMask(size_t present) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * static_cast<long long>(present)),
                            _mm256_setr_epi64x(0, 1, 2, 3));
}
SM4_INLINE __m128i blockMask128(size_t present) {
  return _mm_cmpgt_epi64(_mm_set1_epi64x(2 * static_cast<long long>(present)),
                         _mm_set_epi64x(1, 0));
}

// One batch of up to 8G blocks from src to dst: whole when Masked is false, else `blocks` of them.
// Everything is loaded before anything is stored, so dst may equal src or lie before it. For CBC,
// chain holds the previous ciphertext block in its upper 128-bit lane on entry and the batch's
// last one (of a whole batch) on exit.
template <int G, Mode M, bool Masked>
SM4_INLINE void batch(const uint32_t* rk, const unsigned char* src, unsigned char* dst,
                      __m256i& chain, size_t blocks) {
  const __m256i bswap = load(kBswap32);
  __m256i raw[4 * G];
  __m256i masks[4 * G];
  __m256i w[4][G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * g + k;
      const unsigned char* p = src + 32 * static_cast<size_t>(i);
      if constexpr (Masked) {
        const size_t first = 2 * static_cast<size_t>(i);
        masks[i] = blockMask(blocks <= first ? 0 : blocks - first >= 2 ? 2 : blocks - first);
        raw[i] = _mm256_maskload_epi64(reinterpret_cast<const long long*>(p), masks[i]);
      } else {
        raw[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      }
      w[k][g] = _mm256_shuffle_epi8(raw[i], bswap);
    }
    transpose4(w[0][g], w[1][g], w[2][g], w[3][g]);
  }
  rounds(rk, w);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    // Output words in reverse order: (X35, X34, X33, X32).
    __m256i o[4] = {w[3][g], w[2][g], w[1][g], w[0][g]};
    transpose4(o[0], o[1], o[2], o[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * g + k;
      __m256i v = _mm256_shuffle_epi8(o[k], bswap);
      if constexpr (M == Mode::kCbcDecrypt) {
        // The block before each: the last of the register before, then the register's first.
        v = _mm256_xor_si256(v,
                             _mm256_permute2x128_si256(i == 0 ? chain : raw[i - 1], raw[i], 0x21));
      }
      unsigned char* p = dst + 32 * static_cast<size_t>(i);
      if constexpr (Masked) {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(p), masks[i], v);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
      }
    }
  }
  if constexpr (M == Mode::kCbcDecrypt) chain = raw[4 * G - 1];
}

// More than 4 blocks: the batches.
template <Mode M>
SM4_INLINE void batches(const unsigned char* key, bool decrypt, const unsigned char* iv,
                        const unsigned char* in, size_t length, unsigned char* out) {
  alignas(32) uint32_t rk[32];
  expandKey<SerialChain<ImageKeyRound>>(key, decrypt, rk);
  __m256i chain = _mm256_setzero_si256();
  if constexpr (M == Mode::kCbcDecrypt) {
    chain = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  }
  size_t remaining = length / 16;
  for (; remaining >= kBatchBlocks; remaining -= kBatchBlocks) {
    batch<kGroups, M, false>(rk, in, out, chain, kBatchBlocks);
    in += kBatchBytes;
    out += kBatchBytes;
  }
  // The fewest groups that cover the rest (a branch on the length only).
  if (remaining > 24) {
    batch<4, M, true>(rk, in, out, chain, remaining);
  } else if (remaining > 16) {
    batch<3, M, true>(rk, in, out, chain, remaining);
  } else if (remaining > 8) {
    batch<2, M, true>(rk, in, out, chain, remaining);
  } else if (remaining > 0) {
    batch<1, M, true>(rk, in, out, chain, remaining);
  }
  _mm256_zeroall();
}

// 1 to 4 blocks, one per 32-bit lane, in the image: the time of the 32 rounds is their latency.
// All of them are loaded before any is stored.
template <Mode M>
SM4_INLINE void serialBlocks(const unsigned char* key, bool decrypt, const unsigned char* iv,
                             const unsigned char* in, size_t length, unsigned char* out) {
  alignas(32) uint32_t keys[36];
  imageSchedule<SerialChain<ImageKeyRound>>(key, decrypt, keys);
  const size_t blocks = length / 16;
  const __m128i bswap = load128(kBswap32);
  __m128i raw[4];
  __m128i masks[4];
  SerialChain<ImageCipherRound> chain;
#pragma GCC unroll 4
  for (size_t j = 0; j < 4; ++j) {
    masks[j] = blockMask128(j < blocks ? 1 : 0);
    raw[j] = _mm_maskload_epi64(reinterpret_cast<const long long*>(in + 16 * j), masks[j]);
    chain.w[j] = phiOf(_mm_shuffle_epi8(raw[j], bswap));
  }
  transpose4(chain.w[0], chain.w[1], chain.w[2], chain.w[3]);
  chain.rounds(keys);
  // Output words in reverse order: (X35, X34, X33, X32).
  __m128i o[4] = {chain.w[3], chain.w[2], chain.w[1], chain.w[0]};
  transpose4(o[0], o[1], o[2], o[3]);
#pragma GCC unroll 4
  for (size_t j = 0; j < 4; ++j) {
    __m128i v = _mm_shuffle_epi8(phiInverseOf(o[j]), bswap);
    if constexpr (M == Mode::kCbcDecrypt) {
      v = _mm_xor_si128(
          v, j == 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)) : raw[j - 1]);
    }
    _mm_maskstore_epi64(reinterpret_cast<long long*>(out + 16 * j), masks[j], v);
  }
  _mm256_zeroall();
}

// CBC encryption, one block after another (crypto/sm4_gfni_serial.h).
SM4_INLINE void serialCbcEncrypt(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, size_t length, unsigned char* out) {
  serialCbcEncryptInImage<SerialChain<ImageKeyRound>, SerialChain<ImageCipherRound>>(key, iv, in,
                                                                                     length, out);
  _mm256_zeroall();
}

// ---------------------------------------------------------------------------
// Work functions (crypto/sm4_accel.h): each returns its stack pointer. The serial path or the
// batches is a tail call on the length, so the depth returned is the callee's.
// ---------------------------------------------------------------------------

SM4_WORK_FUNCTION(SM4_TARGET, ecbSerial,
                  serialBlocks<Mode::kEcb>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET, ecbBatches,
                  batches<Mode::kEcb>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET, cbcDecryptSerial,
                  serialBlocks<Mode::kCbcDecrypt>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET, cbcDecryptBatches,
                  batches<Mode::kCbcDecrypt>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET, cbcEncrypt, serialCbcEncrypt(key, iv, in, length, out))

uintptr_t ecb(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
              size_t length, unsigned char* out, int decrypt) {
  if (takesSerialPath(length)) return ecbSerial(key, iv, in, length, out, decrypt);
  return ecbBatches(key, iv, in, length, out, decrypt);
}

uintptr_t cbcDecrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                     size_t length, unsigned char* out, int decrypt) {
  if (takesSerialPath(length)) return cbcDecryptSerial(key, iv, in, length, out, decrypt);
  return cbcDecryptBatches(key, iv, in, length, out, decrypt);
}

}  // namespace
}  // namespace sdf::sm4::gfni_avx2

extern "C" constinit const SM4AccelKernels SM4_accel_gfni_avx2 = {
    "GFNI-AVX2",
    SM4_CPU_X86_GFNI | SM4_CPU_X86_AVX2,
    sdf::sm4::gfni_avx2::kBatchBlocks,
    sdf::sm4::accel::kSerialMaxBytes,
    SM4_TIMING_MACHINE_CODE,
    "sdf::sm4::gfni_avx2::",
    sdf::sm4::gfni_avx2::ecb,
    sdf::sm4::gfni_avx2::cbcDecrypt,
    sdf::sm4::gfni_avx2::cbcEncrypt,
};

#endif
