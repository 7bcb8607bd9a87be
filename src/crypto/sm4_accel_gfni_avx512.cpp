// SM4's GFNI-AVX512 flavour on x86-64: the S-box as two GFNI instructions (crypto/sm4_gfni.h) on
// 512-bit registers.
//
// The batches: every register holds the same 32-bit word of 16 blocks ("word-sliced"), so one
// round updates 16 blocks per register with lane-wise operations; kGroups such groups of 16
// blocks are in flight at once, so that the rounds of one group fill the latency of the others'.
// The last, partial batch is loaded and stored with masks made from the length, and runs with as
// few groups as cover it. 2 to 4 blocks run one per 32-bit lane of a 128-bit register. One block,
// and CBC encryption one block after another, run in a 128-bit register with the block's words in
// all four lanes, which lets one instruction compute two parts of a round. The key schedule runs
// the same way, one word at a time. Where rounds follow one another like this
// (the key schedule, 1 to 4 blocks, CBC encryption), they run in the S-box input's linear image
// (crypto/sm4_gfni.h), which shortens the path from one round to the next.
//
// No table and no branch on secrets: the S-box, the linear maps and the chaining are register
// operations; the only memory addresses are the buffers, the stack and the constants, and the
// only branches count blocks (tests/check_constant_time_disassembly.sh checks the machine code).
// Secrets: the round keys are on the stack, which SM4_accel_run wipes afterwards as deep as the
// work went, and every vector register is cleared before the work function returns.
//
// The functions here carry their instruction sets as target attributes and live in this file
// alone, so that no code of another file is compiled for them.
#include "crypto/sm4_accel.h"

#if SDF_SM4_ACCEL && defined(__x86_64__) && defined(__GNUC__)

// GCC 12's AVX-512 intrinsics start some results from an undefined register value
// (_mm512_undefined_*), which its flow analysis then reports as used uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define SM4_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx2,gfni")))
#define SM4_INLINE SM4_TARGET __attribute__((always_inline)) inline

#include "crypto/sm4_accel_common.h"
#include "crypto/sm4_accel_flavours.h"
#include "crypto/sm4_constants.h"
#include "crypto/sm4_gfni.h"
#include "crypto/sm4_gfni_serial.h"

namespace sdf::sm4::gfni_avx512 {
namespace {

using namespace sdf::sm4::gfni;
using sdf::sm4::accel::takesSerialPath;
using sdf::sm4::accel::transpose4;

constexpr int kGroups = 8;                             // 16-block groups of a full batch
constexpr size_t kBatchBlocks = size_t{16} * kGroups;  // 128 blocks, 2 KiB
constexpr size_t kBatchBytes = 16 * kBatchBlocks;

// Byte order of SM4's big-endian words within each 128-bit lane.
alignas(64) constexpr uint8_t kBswap32[64] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                              3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                              3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                              3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// ---------------------------------------------------------------------------
// The round on 512 and on 128 bits.
// ---------------------------------------------------------------------------

SM4_INLINE __m512i xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi32(a, b, c, 0x96);
}
SM4_INLINE __m128i xor3(__m128i a, __m128i b, __m128i c) {
  return _mm_ternarylogic_epi32(a, b, c, 0x96);
}
SM4_INLINE __m512i xor2(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }
SM4_INLINE __m128i xor2(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
template <int N>
SM4_INLINE __m512i rotl(__m512i x) {
  return _mm512_rol_epi32(x, N);
}
template <int N>
SM4_INLINE __m128i rotl(__m128i x) {
  return _mm_rol_epi32(x, N);
}
SM4_INLINE void broadcast(const uint32_t* word, __m512i& v) {
  v = _mm512_set1_epi32(static_cast<int>(*word));
}

// x0 ^ L(S(x1 ^ x2 ^ x3 ^ key)), L(B) = B ^ (B <<< 2) ^ (B <<< 10) ^ (B <<< 18) ^ (B <<< 24).
template <class V>
SM4_INLINE V round(V x0, V x1, V x2, V x3, V key) {
  const V b = sbox(xor2(xor3(x1, x2, key), x3));
  return xor2(xor3(x0, b, rotl<2>(b)), xor3(rotl<10>(b), rotl<18>(b), rotl<24>(b)));
}

// The 32 rounds of the batches; afterwards w[0..3] hold X32..X35.
template <class V, int G>
SM4_INLINE void rounds(const uint32_t* rk, V (&w)[4][G]) {
  for (int r = 0; r < 32; r += 4) {
#define SM4_ROUND(I0, I1, I2, I3, R)                                 \
  {                                                                  \
    V key;                                                           \
    broadcast(rk + r + (R), key);                                    \
    _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {            \
      w[I0][g] = round(w[I0][g], w[I1][g], w[I2][g], w[I3][g], key); \
    }                                                                \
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

  SM4_INLINE void start(__m128i key) { sum = xor2(xor3(w[1], w[2], key), w[3]); }

  // Round J (mod 4): w[J] holds the oldest word and is replaced by the new one; nextKey is the
  // next round's key (imaged, with IN's constant), zero after the last. The next S-box input is
  // formed straight from the four parts of this round, the new word beside it.
  template <int J>
  SM4_INLINE __m128i round(__m128i nextKey) {
    const __m128i early = xor3(w[(J + 2) & 3], w[(J + 3) & 3], nextKey);
    const __m128i h0 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[0])), R::kConstant);
    const __m128i h1 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[1])), 0);
    const __m128i h2 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[2])), 0);
    const __m128i h3 = _mm_gf2p8affineinv_epi64_epi8(
        sum, _mm_set1_epi64x(static_cast<long long>(R::kMatrix[3])), 0);
    sum = xor2(xor3(xor3(w[J], early, h0), rotl<8>(h1), rotl<16>(h2)), rotl<24>(h3));
    w[J] = xor2(sum, early);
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

// The same chain with every word in all four lanes, where the lanes are copies of each other: one
// GF2P8AFFINEINVQB then computes two of the four parts, the matrix of one in the low quadword and
// of the other in the high one, and the byte shuffles that rotate the parts also bring them into
// every lane. Two instructions instead of four on the path from one S-box input to the next. The
// parts' constant is added with the round key and with the new word instead.
struct alignas(16) AllLanesShuffles {
  uint8_t fromLane[4][16];  // part d: its word from lane 2 * (d >> 1), rotated left by d bytes
};
constexpr AllLanesShuffles makeAllLanesShuffles() {
  AllLanesShuffles s{};
  for (int d = 0; d < 4; ++d) {
    for (int i = 0; i < 16; ++i) {
      s.fromLane[d][i] = static_cast<uint8_t>(4 * (2 * (d >> 1)) + (((i & 3) - d) & 3));
    }
  }
  return s;
}
constexpr AllLanesShuffles kAllLanesShuffles = makeAllLanesShuffles();

template <class R>
struct SerialChainAllLanes {
  __m128i w[4];
  __m128i sum;

  SM4_INLINE void start(__m128i key) { sum = xor2(xor3(w[1], w[2], key), w[3]); }

  // As SerialChain::round; nextKey is imaged with IN's constant (zero after the last round).
  template <int J>
  SM4_INLINE __m128i round(__m128i nextKey) {
    const __m128i constant = _mm_set1_epi8(static_cast<char>(R::kConstant));
    const __m128i early = xor3(w[(J + 2) & 3], w[(J + 3) & 3], xor2(nextKey, constant));
    // Parts 0 and 1 from the low quadword's matrix (lanes 0 and 1), 2 and 3 from the high one's.
    const __m128i p01 =
        _mm_gf2p8affineinv_epi64_epi8(sum,
                                      _mm_set_epi64x(static_cast<long long>(R::kMatrix[2]),
                                                     static_cast<long long>(R::kMatrix[0])),
                                      0);
    const __m128i p13 =
        _mm_gf2p8affineinv_epi64_epi8(sum,
                                      _mm_set_epi64x(static_cast<long long>(R::kMatrix[3]),
                                                     static_cast<long long>(R::kMatrix[1])),
                                      0);
    const AllLanesShuffles& s = kAllLanesShuffles;
    const __m128i t0 =
        _mm_shuffle_epi8(p01, _mm_load_si128(reinterpret_cast<const __m128i*>(s.fromLane[0])));
    const __m128i t2 =
        _mm_shuffle_epi8(p01, _mm_load_si128(reinterpret_cast<const __m128i*>(s.fromLane[2])));
    const __m128i t1 =
        _mm_shuffle_epi8(p13, _mm_load_si128(reinterpret_cast<const __m128i*>(s.fromLane[1])));
    const __m128i t3 =
        _mm_shuffle_epi8(p13, _mm_load_si128(reinterpret_cast<const __m128i*>(s.fromLane[3])));
    sum = xor3(xor3(xor2(w[J], early), t0, t2), t1, t3);
    w[J] = xor3(sum, early, constant);
    return w[J];
  }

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

// Quadword masks of the 4G registers of a batch that holds `blocks` blocks (two quadwords a
// block), from the length alone.
template <int G>
SM4_INLINE void blockMasks(size_t blocks, __mmask8 (&masks)[4 * G]) {
#pragma GCC unroll 16
  for (int i = 0; i < 4 * G; ++i) {
    const size_t first = 4 * static_cast<size_t>(i);
    const size_t present = blocks <= first ? 0 : blocks - first >= 4 ? 4 : blocks - first;
    masks[i] = static_cast<__mmask8>((1u << (2 * present)) - 1);
  }
}

// One batch of up to 16G blocks from src to dst: whole when Masked is false, else the blocks the
// masks select. Everything is loaded before anything is stored, so dst may equal src or lie
// before it. For CBC, chain holds the previous ciphertext block in its last 128-bit lane on entry
// and the batch's last one (of a whole batch) on exit.
template <int G, Mode M, bool Masked>
SM4_INLINE void batch(const uint32_t* rk, const unsigned char* src, unsigned char* dst,
                      __m512i& chain, const __mmask8* masks) {
  const __m512i bswap = _mm512_load_si512(kBswap32);
  __m512i raw[4 * G];
  __m512i w[4][G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const unsigned char* p = src + 64 * static_cast<size_t>(4 * g + k);
      raw[4 * g + k] =
          Masked ? _mm512_maskz_loadu_epi64(masks[4 * g + k], p) : _mm512_loadu_si512(p);
      w[k][g] = _mm512_shuffle_epi8(raw[4 * g + k], bswap);
    }
    transpose4(w[0][g], w[1][g], w[2][g], w[3][g]);
  }
  rounds(rk, w);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    // Output words in reverse order: (X35, X34, X33, X32).
    __m512i o[4] = {w[3][g], w[2][g], w[1][g], w[0][g]};
    transpose4(o[0], o[1], o[2], o[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * g + k;
      __m512i v = _mm512_shuffle_epi8(o[k], bswap);
      if constexpr (M == Mode::kCbcDecrypt) {
        // The block before each: the last of the register before, then the register's first three.
        v = _mm512_xor_si512(v, _mm512_alignr_epi64(raw[i], i == 0 ? chain : raw[i - 1], 6));
      }
      unsigned char* p = dst + 64 * static_cast<size_t>(i);
      if constexpr (Masked) {
        _mm512_mask_storeu_epi64(p, masks[i], v);
      } else {
        _mm512_storeu_si512(p, v);
      }
    }
  }
  if constexpr (M == Mode::kCbcDecrypt) chain = raw[4 * G - 1];
}

template <int G, Mode M>
SM4_INLINE void tail(const uint32_t* rk, const unsigned char* in, size_t blocks, unsigned char* out,
                     __m512i& chain) {
  __mmask8 masks[4 * G];
  blockMasks<G>(blocks, masks);
  batch<G, M, true>(rk, in, out, chain, masks);
}

// Clears every vector register the work may have left secrets in: vzeroall takes zmm0-15 whole,
// and zmm16-31 are cleared one by one.
SM4_INLINE void clearVectorRegisters() {
  __asm__ __volatile__(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
        "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30",
        "xmm31");
}

// One block, its words in all four lanes, in the image.
template <Mode M>
SM4_INLINE void serialOneBlock(const uint32_t* keys, const unsigned char* iv,
                               const unsigned char* in, unsigned char* out) {
  const __m128i bswap = _mm_load_si128(reinterpret_cast<const __m128i*>(kBswap32));
  const __m128i words =
      phiOf(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bswap));
  SerialChainAllLanes<ImageCipherRound> chain;
  chain.w[0] = _mm_shuffle_epi32(words, 0x00);
  chain.w[1] = _mm_shuffle_epi32(words, 0x55);
  chain.w[2] = _mm_shuffle_epi32(words, 0xAA);
  chain.w[3] = _mm_shuffle_epi32(words, 0xFF);
  chain.rounds(keys);
  // (X35, X34, X33, X32): lane 0 of w[3], lane 1 of w[2], lane 2 of w[1], lane 3 of w[0].
  __m128i block = _mm_blend_epi32(chain.w[3], chain.w[2], 0x2);
  block = _mm_blend_epi32(block, chain.w[1], 0x4);
  block = _mm_blend_epi32(block, chain.w[0], 0x8);
  block = _mm_shuffle_epi8(phiInverseOf(block), bswap);
  if constexpr (M == Mode::kCbcDecrypt) {
    block = xor2(block, _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}

// 1 to 4 blocks, one per 32-bit lane, in the image: the time of the 32 rounds is their latency.
// All of them are loaded before any is stored.
template <Mode M>
SM4_INLINE void serialLanes(const uint32_t* keys, const unsigned char* iv, const unsigned char* in,
                            size_t blocks, unsigned char* out) {
  const __m128i bswap = _mm_load_si128(reinterpret_cast<const __m128i*>(kBswap32));
  __m128i raw[4];
  SerialChain<ImageCipherRound> chain;
#pragma GCC unroll 4
  for (size_t j = 0; j < 4; ++j) {
    const __mmask8 present = j < blocks ? 0x3 : 0;
    raw[j] = _mm_maskz_loadu_epi64(present, in + 16 * j);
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
      v = xor2(v, j == 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)) : raw[j - 1]);
    }
    const __mmask8 present = j < blocks ? 0x3 : 0;
    _mm_mask_storeu_epi64(out + 16 * j, present, v);
  }
}

// More than 4 blocks: the batches.
template <Mode M>
SM4_INLINE void batches(const unsigned char* key, bool decrypt, const unsigned char* iv,
                        const unsigned char* in, size_t length, unsigned char* out) {
  alignas(64) uint32_t rk[32];
  expandKey<SerialChainAllLanes<ImageKeyRound>>(key, decrypt, rk);
  __m512i chain = _mm512_setzero_si512();
  if constexpr (M == Mode::kCbcDecrypt) {
    chain = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  }
  size_t remaining = length / 16;
  for (; remaining >= kBatchBlocks; remaining -= kBatchBlocks) {
    batch<kGroups, M, false>(rk, in, out, chain, nullptr);
    in += kBatchBytes;
    out += kBatchBytes;
  }
  // The fewest groups that cover the rest (a branch on the length only).
  // The rest: 64 blocks whole where there are as many, then the fewest groups that cover what is
  // left, with masks (branches on the length only). The masked batches stay at four groups, few
  // enough that the compiler keeps their masks in general-purpose registers.
  if (remaining >= 64) {
    batch<4, M, false>(rk, in, out, chain, nullptr);
    in += size_t{16} * 64;
    out += size_t{16} * 64;
    remaining -= 64;
  }
  if (remaining > 48) {
    tail<4, M>(rk, in, remaining, out, chain);
  } else if (remaining > 32) {
    tail<3, M>(rk, in, remaining, out, chain);
  } else if (remaining > 16) {
    tail<2, M>(rk, in, remaining, out, chain);
  } else if (remaining > 0) {
    tail<1, M>(rk, in, remaining, out, chain);
  }
  clearVectorRegisters();
}

// 1 to 4 blocks.
template <Mode M>
SM4_INLINE void serialBlocks(const unsigned char* key, bool decrypt, const unsigned char* iv,
                             const unsigned char* in, size_t length, unsigned char* out) {
  alignas(64) uint32_t keys[36];
  imageSchedule<SerialChainAllLanes<ImageKeyRound>>(key, decrypt, keys);
  if (length == 16) {
    serialOneBlock<M>(keys, iv, in, out);
  } else {
    serialLanes<M>(keys, iv, in, length / 16, out);
  }
  clearVectorRegisters();
}

// CBC encryption, one block after another (crypto/sm4_gfni_serial.h).
SM4_INLINE void serialCbcEncrypt(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, size_t length, unsigned char* out) {
  serialCbcEncryptInImage<SerialChainAllLanes<ImageKeyRound>,
                          SerialChainAllLanes<ImageCipherRound>>(key, iv, in, length, out);
  clearVectorRegisters();
}

// ---------------------------------------------------------------------------
// Work functions (crypto/sm4_accel.h): each returns its stack pointer. The serial path or the
// batches is a tail call on the length, so the depth returned is the callee's.
// ---------------------------------------------------------------------------

// GCC's AddressSanitizer, when it detects use after return, moves frames to a fake stack that is
// not aligned for 64-byte registers, and the compiler's aligned spills of them fault there. Under
// GCC's sanitizer the batch work functions are left uninstrumented, so that they run on the real
// stack; the fuzzer's clang build checks them with its sanitizer.
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define SM4_WORK_ATTRIBUTES __attribute__((noinline, no_sanitize_address))
#else
#define SM4_WORK_ATTRIBUTES __attribute__((noinline))
#endif

SM4_WORK_FUNCTION(SM4_TARGET SM4_WORK_ATTRIBUTES, ecbSerial,
                  serialBlocks<Mode::kEcb>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET SM4_WORK_ATTRIBUTES, ecbBatches,
                  batches<Mode::kEcb>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET SM4_WORK_ATTRIBUTES, cbcDecryptSerial,
                  serialBlocks<Mode::kCbcDecrypt>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET SM4_WORK_ATTRIBUTES, cbcDecryptBatches,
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
}  // namespace sdf::sm4::gfni_avx512

extern "C" constinit const SM4AccelKernels SM4_accel_gfni_avx512 = {
    "GFNI-AVX512",
    SM4_CPU_X86_GFNI | SM4_CPU_X86_AVX2 | SM4_CPU_X86_AVX512,
    sdf::sm4::gfni_avx512::kBatchBlocks,
    sdf::sm4::accel::kSerialMaxBytes,
    SM4_TIMING_MACHINE_CODE,
    "sdf::sm4::gfni_avx512::",
    sdf::sm4::gfni_avx512::ecb,
    sdf::sm4::gfni_avx512::cbcDecrypt,
    sdf::sm4::gfni_avx512::cbcEncrypt,
};

#endif
