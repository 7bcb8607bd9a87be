// SM4's accelerated kernels on x86-64: AES-NI + AVX2, and VAES where the CPU has it. Two flavours
// from one file, as they differ only in the AESENCLAST of the batches; each has its record.
//
// Two paths. The batches: blocks are processed in batches of 8-block groups (4 groups = 32 blocks
// with VAES, 5 groups = 40 blocks otherwise). Inside a batch every 256-bit register holds the same
// 32-bit word of 8 blocks ("word-sliced"), so one round updates 8 blocks per register with plain
// lane-wise operations. A final partial batch is copied into a zeroed stack buffer and run
// through the same batch code (1, 2 or the full number of groups). The serial path: up to four
// blocks of ECB or CBC decryption, and CBC encryption at any length, with the shortest round from
// one block's word to the next (crypto/sm4_accel_x86.h), where a batch would wait on its longer
// round. The S-box is evaluated in registers on both.
//
// Secrets: round keys and the tail buffer are wiped (secure_wipe) and the vector registers are
// cleared (vzeroall) before returning. What the compiler spills to the stack (round keys,
// chaining values) is out of reach there, so each work function runs in a frame of its own and
// reports how deep it went; SM4_accel_run wipes that much once it has returned.

#include "crypto/sm4_accel.h"

#include <cstdint>
#include <cstring>

#include "util/secure_wipe.h"

#if SDF_SM4_ACCEL && defined(__x86_64__) && defined(__GNUC__)

#include "crypto/sm4_accel_x86.h"
// crypto/sm4_accel_x86.h defines SM4_INLINE for AES-NI and AVX2.
#include "crypto/sm4_accel_common.h"
#include "crypto/sm4_accel_flavours.h"

namespace {

using namespace sdf::sm4::x86;
using sdf::sm4::accel::takesSerialPath;
using sdf::sm4::accel::transpose4;

// One round on 8 blocks: returns x0 ^ L(tau(x1 ^ x2 ^ x3 ^ key)), where
// L(B) = B ^ rol2(B) ^ rol10(B) ^ rol18(B) ^ rol24(B)
//      = B ^ rol24(B) ^ rol2(B ^ rol8(B) ^ rol16(B)).
// x3 is the word produced by the previous round, so it enters last; the
// byte rotations also undo AESENCLAST's row shift.
template <class Aes>
SM4_INLINE __m256i round8(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i key) {
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(x1, x2), key), x3);
  const __m256i s = sboxRowsShifted<Aes>(x);
  const __m256i b = shuffleMem(s, kShufToB);
  __m256i t = _mm256_xor_si256(shuffleMem(s, kShufToRotl8), shuffleMem(s, kShufToRotl16));
  t = _mm256_xor_si256(t, b);
  t = _mm256_or_si256(_mm256_slli_epi32(t, 2), _mm256_srli_epi32(t, 30));
  const __m256i u = _mm256_xor_si256(_mm256_xor_si256(x0, b), shuffleMem(s, kShufToRotl24));
  return _mm256_xor_si256(u, t);
}

enum class Mode { kEcb, kCbcDecrypt };

// One batch of 8*G blocks from src to dst. The whole batch is loaded before
// anything is stored, so dst may equal src or lie before it. For CBC, chain
// holds the previous ciphertext block in its upper 128-bit lane on entry and
// the batch's last ciphertext block (same lane) on exit.
template <int G, Mode M, class Aes>
SM4_INLINE void processBatch(const uint32_t* rk, const unsigned char* src, unsigned char* dst,
                             __m256i& chain) {
  const __m256i bswap = loadConst(kShufBswap32);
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

// The key schedule of both paths, with the serial path below.
SM4_INLINE void expandKey(const unsigned char* key, bool decrypt, uint32_t* rk);

template <Mode M, class Aes>
SM4_INLINE void run(const unsigned char* key, bool decrypt, const unsigned char* iv,
                    const unsigned char* in, size_t length, unsigned char* out) {
  constexpr int kFullGroups = Aes::kGroups;
  constexpr size_t kBatchBlocks = 8 * size_t{kFullGroups};
  constexpr size_t kBatchBytes = 16 * kBatchBlocks;
  alignas(32) uint32_t rk[32];
  expandKey(key, decrypt, rk);

  __m256i chain = _mm256_setzero_si256();
  if constexpr (M == Mode::kCbcDecrypt) {
    chain =
        _mm256_inserti128_si256(chain, _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), 1);
  }
  size_t blocks = length / 16;
  while (blocks >= kBatchBlocks) {
    processBatch<kFullGroups, M, Aes>(rk, in, out, chain);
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
      processBatch<1, M, Aes>(rk, buf, buf, chain);
    } else if (blocks <= 16) {
      processBatch<(kFullGroups > 2 ? 2 : kFullGroups), M, Aes>(rk, buf, buf, chain);
    } else {
      processBatch<kFullGroups, M, Aes>(rk, buf, buf, chain);
    }
    std::memcpy(out, buf, blocks * 16);
    secure_wipe(buf, sizeof(buf));
  }
  secure_wipe(rk, sizeof(rk));
  _mm256_zeroall();
}

// ---------------------------------------------------------------------------
// The serial path (crypto/sm4_accel_x86.h describes its round): 1 to 4 blocks of ECB or CBC
// decryption, one block per 32-bit lane, and CBC encryption, one block after another with every
// word in all four lanes. Both take the key schedule from the same round.
// ---------------------------------------------------------------------------

SM4_INLINE __m128i load128(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// Keeps an XOR tree as written: the optimiser would otherwise chain it into one long dependency.
SM4_INLINE __m128i keep(__m128i v) {
  __asm__("" : "+x"(v));
  return v;
}

// As shuffleMem and andMem, on 128 bits: the constants stay in memory, so that the chain's
// words keep the registers (a spilled word would put store-to-load forwarding on the chain).
SM4_INLINE __m128i and128(__m128i x, const uint8_t* mask) {
  __m128i r;
  __asm__("vpand %2, %1, %0" : "=x"(r) : "x"(x), "m"(*reinterpret_cast<const __m128i*>(mask)));
  return r;
}
SM4_INLINE __m128i shuffle128(__m128i x, const Shuffle& control) {
  __m128i r;
  __asm__("vpshufb %2, %1, %0"
          : "=x"(r)
          : "x"(x), "m"(*reinterpret_cast<const __m128i*>(control.b)));
  return r;
}
// table[index[i] & 15] in every byte (index bytes below 128), the table loaded just before.
SM4_INLINE __m128i lookup128(const uint8_t* table, __m128i index) {
  __m128i r;
  __asm__("vmovdqa %1, %0\n\tvpshufb %2, %0, %0"
          : "=&x"(r)
          : "m"(*reinterpret_cast<const __m128i*>(table)), "x"(index));
  return r;
}
SM4_INLINE __m128i broadcast32(const uint32_t* word) {
  __m128i r;
  __asm__("vpbroadcastd %1, %0" : "=x"(r) : "m"(*word));
  return r;
}

SM4_INLINE __m128i eachByte128(__m128i x, const Nibbles& f) {
  const __m128i lo = and128(x, kLowNibbles);
  const __m128i hi = and128(_mm_srli_epi16(x, 4), kLowNibbles);
  return _mm_xor_si128(lookup128(f.lo, lo), lookup128(f.hi, hi));
}

// pre ^ M(y) for y = AESENCLAST(in) with a zero round key. RowsShifted: the lanes hold different
// blocks, so the row shift has to be undone.
template <const SerialTables& T, bool RowsShifted>
SM4_INLINE __m128i serialSbox(__m128i in, __m128i pre) {
  const Shuffle* rotations = RowsShifted ? kSerialRotationsRowsShifted : kSerialRotations;
  const __m128i y = _mm_aesenclast_si128(in, _mm_setzero_si128());
  const __m128i lo = and128(y, kLowNibbles);
  const __m128i hi = and128(_mm_srli_epi16(y, 4), kLowNibbles);
  __m128i h[4];
#pragma GCC unroll 4
  for (int d = 0; d < 4; ++d) {
    h[d] = _mm_xor_si128(_mm_shuffle_epi8(load128(T.h[d].lo), lo),
                         _mm_shuffle_epi8(load128(T.h[d].hi), hi));
    if (RowsShifted || d != 0) h[d] = shuffle128(h[d], rotations[d]);
  }
  const __m128i a = keep(_mm_xor_si128(keep(_mm_xor_si128(pre, h[0])), h[3]));
  return _mm_xor_si128(a, keep(_mm_xor_si128(h[1], h[2])));
}

// Four consecutive words of a chain in the image, and the AES input of the next round.
template <const SerialTables& T, bool RowsShifted = false>
struct SerialChain {
  __m128i w[4];
  __m128i in;

  SM4_INLINE void start(__m128i key) {
    in = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(w[1], w[2]), key), w[3]);
  }
  // Round J (mod 4): w[J] holds the oldest word and is replaced by the new one; nextKey is the
  // next round's key (or constant), folded into the next input beside this round's S-box.
  template <int J>
  SM4_INLINE __m128i round(__m128i nextKey) {
    const __m128i q = _mm_xor_si128(_mm_xor_si128(w[(J + 2) & 3], nextKey), w[(J + 3) & 3]);
    in = serialSbox<T, RowsShifted>(in, _mm_xor_si128(q, w[J]));
    w[J] = _mm_xor_si128(in, q);
    return w[J];
  }

  // The 32 rounds of the cipher over words in the image; afterwards w[0..3] hold X32..X35.
  SM4_INLINE void rounds(const uint32_t* keys) {
    start(broadcast32(&keys[0]));
    for (unsigned i = 0; i < 32; i += 4) {
      round<0>(broadcast32(&keys[i + 1]));
      round<1>(broadcast32(&keys[i + 2]));
      round<2>(broadcast32(&keys[i + 3]));
      round<3>(broadcast32(&keys[i + 4]));
    }
  }
};

// The round keys in the image with IN's constant (what the serial rounds add), in the order of
// use, then a zero. keys[33] is the caller's, who wipes it.
SM4_INLINE void imageSchedule(const unsigned char* key, bool decrypt, uint32_t* keys) {
  const SerialKeyConstants& c = kSerialKeyConstants;
  const __m128i phiKey =
      _mm_shuffle_epi8(eachByte128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)), kPhi),
                       load128(kShufBswap32.b));
  SerialChain<kSerialKey> chain;
  chain.w[0] = _mm_set1_epi32(static_cast<int>(c.fk[0]));
  chain.w[1] = _mm_set1_epi32(static_cast<int>(c.fk[1]));
  chain.w[2] = _mm_set1_epi32(static_cast<int>(c.fk[2]));
  chain.w[3] = _mm_set1_epi32(static_cast<int>(c.fk[3]));
  chain.w[0] = _mm_xor_si128(chain.w[0], _mm_shuffle_epi32(phiKey, 0x00));
  chain.w[1] = _mm_xor_si128(chain.w[1], _mm_shuffle_epi32(phiKey, 0x55));
  chain.w[2] = _mm_xor_si128(chain.w[2], _mm_shuffle_epi32(phiKey, 0xAA));
  chain.w[3] = _mm_xor_si128(chain.w[3], _mm_shuffle_epi32(phiKey, 0xFF));
  chain.start(_mm_set1_epi32(static_cast<int>(c.ck[0])));
  const __m128i inConstant = _mm_set1_epi32(static_cast<int>(kInConstantWord));
  const auto put = [&](unsigned i, __m128i word) {
    keys[decrypt ? 31 - i : i] =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(word, inConstant)));
  };
  for (unsigned i = 0; i < 32; i += 4) {
    put(i, chain.round<0>(_mm_set1_epi32(static_cast<int>(c.ck[i + 1]))));
    put(i + 1, chain.round<1>(_mm_set1_epi32(static_cast<int>(c.ck[i + 2]))));
    put(i + 2, chain.round<2>(_mm_set1_epi32(static_cast<int>(c.ck[i + 3]))));
    put(i + 3, chain.round<3>(_mm_set1_epi32(static_cast<int>(c.ck[i + 4]))));
  }
  keys[32] = 0;
}

// The round keys as the batches take them: the serial schedule's, out of the image. One key
// schedule serves both paths.
SM4_INLINE void expandKey(const unsigned char* key, bool decrypt, uint32_t* rk) {
  alignas(16) uint32_t keys[36];
  imageSchedule(key, decrypt, keys);
  const __m128i inConstant = _mm_set1_epi32(static_cast<int>(kInConstantWord));
#pragma GCC unroll 8
  for (int i = 0; i < 32; i += 4) {
    const __m128i k = _mm_xor_si128(load128(keys + i), inConstant);
    _mm_store_si128(reinterpret_cast<__m128i*>(rk + i), eachByte128(k, kPhiInverse));
  }
  secure_wipe(keys, sizeof keys);
}

// Byte controls that take word k of a block, in big-endian order, into all four lanes.
constexpr Shuffle makeBroadcastWord(int k) {
  uint8_t lane[16] = {};
  for (int i = 0; i < 16; ++i) lane[i] = static_cast<uint8_t>(4 * k + 3 - (i & 3));
  return makeShuffle(lane);
}
constexpr Shuffle kBroadcastWord[4] = {makeBroadcastWord(0), makeBroadcastWord(1),
                                       makeBroadcastWord(2), makeBroadcastWord(3)};

// One block with every word in all four lanes. words[k]: on entry, what word k of the block is
// XORed with, in the image (a chaining value, or zero); on return, word k of the result.
SM4_INLINE void serialBlock(const uint32_t* keys, const unsigned char* in, __m128i* words) {
  const __m128i phiIn = eachByte128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), kPhi);
  SerialChain<kSerialRound> chain;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    chain.w[k] = _mm_xor_si128(shuffle128(phiIn, kBroadcastWord[k]), words[k]);
  }
  chain.rounds(keys);
  // The result is (X35, X34, X33, X32).
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) words[k] = chain.w[3 - k];
}

// The block whose word k is lane k of words[k], out of the image, in memory order.
SM4_INLINE __m128i gatherBlock(const __m128i* words) {
  __m128i block = _mm_blend_epi32(words[0], words[1], 0x2);
  block = _mm_blend_epi32(block, words[2], 0x4);
  block = _mm_blend_epi32(block, words[3], 0x8);
  return shuffle128(eachByte128(block, kPhiInverse), kShufBswap32);
}

// 1 to 4 blocks: one alone with its words in all lanes, more with one block per lane. All of them
// are loaded before any is stored.
template <Mode M>
SM4_INLINE void serialBlocks(const unsigned char* key, bool decrypt, const unsigned char* iv,
                             const unsigned char* in, size_t length, unsigned char* out) {
  alignas(16) uint32_t keys[33];
  imageSchedule(key, decrypt, keys);
  const size_t blocks = length / 16;
  if (blocks == 1) {
    __m128i words[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                        _mm_setzero_si128()};
    const __m128i chaining = M == Mode::kCbcDecrypt
                                 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv))
                                 : _mm_setzero_si128();
    serialBlock(keys, in, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(gatherBlock(words), chaining));
  } else {
    constexpr size_t kSerialLanes = sdf::sm4::accel::kSerialMaxBytes / 16;
    static_assert(kSerialLanes == 4, "one block per 32-bit lane");
    __m128i raw[kSerialLanes];
    SerialChain<kSerialRound, true> chain;
#pragma GCC unroll 4
    for (size_t j = 0; j < kSerialLanes; ++j) {
      raw[j] = j < blocks ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j))
                          : _mm_setzero_si128();
      chain.w[j] = shuffle128(eachByte128(raw[j], kPhi), kShufBswap32);
    }
    transpose4(chain.w[0], chain.w[1], chain.w[2], chain.w[3]);
    chain.rounds(keys);
    // Output words in reverse order: (X35, X34, X33, X32).
    __m128i o[4] = {chain.w[3], chain.w[2], chain.w[1], chain.w[0]};
    transpose4(o[0], o[1], o[2], o[3]);
#pragma GCC unroll 4
    for (size_t j = 0; j < kSerialLanes; ++j) {
      __m128i v = shuffle128(eachByte128(o[j], kPhiInverse), kShufBswap32);
      if constexpr (M == Mode::kCbcDecrypt) {
        v = _mm_xor_si128(
            v, j == 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)) : raw[j - 1]);
      }
      if (j < blocks) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), v);
    }
  }
  secure_wipe(keys, sizeof keys);
  _mm256_zeroall();
}

// CBC encryption, one block after another. The chaining value stays in the image: the image of
// P ^ C is the image of P ^ the image of C, so only the ciphertext that is stored leaves it.
SM4_INLINE void serialCbcEncrypt(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, size_t length, unsigned char* out) {
  alignas(16) uint32_t keys[33];
  imageSchedule(key, false, keys);
  __m128i chaining[4];
  const __m128i phiIv = eachByte128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), kPhi);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) chaining[k] = shuffle128(phiIv, kBroadcastWord[k]);
  for (size_t offset = 0; offset < length; offset += 16) {
    serialBlock(keys, in + offset, chaining);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset), gatherBlock(chaining));
  }
  secure_wipe(keys, sizeof keys);
  _mm256_zeroall();
}

// ---------------------------------------------------------------------------
// Work functions (crypto/sm4_accel.h). Each runs in a frame of its own and returns its stack
// pointer, so that SM4_accel_run wipes the stack as deep as the work went. The serial path or the
// batches is a tail call on the length, so the depth is the callee's.
// ---------------------------------------------------------------------------

SM4_WORK_FUNCTION(SM4_TARGET_BASE, ecbSerial,
                  serialBlocks<Mode::kEcb>(key, decrypt != 0, nullptr, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_BASE, cbcDecryptSerial,
                  serialBlocks<Mode::kCbcDecrypt>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_BASE, cbcEncrypt, serialCbcEncrypt(key, iv, in, length, out))

// The batches, compiled for each flavour's instruction set.
SM4_WORK_FUNCTION(SM4_TARGET_BASE, ecbBatchesAesNi,
                  run<Mode::kEcb, AesNiHalves>(key, decrypt != 0, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_BASE, cbcDecryptBatchesAesNi,
                  run<Mode::kCbcDecrypt, AesNiHalves>(key, true, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_VAES, ecbBatchesVaes,
                  run<Mode::kEcb, Vaes256>(key, decrypt != 0, iv, in, length, out))
SM4_WORK_FUNCTION(SM4_TARGET_VAES, cbcDecryptBatchesVaes,
                  run<Mode::kCbcDecrypt, Vaes256>(key, true, iv, in, length, out))

template <SM4AccelWork Batches>
uintptr_t ecb(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
              size_t length, unsigned char* out, int decrypt) {
  if (takesSerialPath(length)) return ecbSerial(key, iv, in, length, out, decrypt);
  return Batches(key, iv, in, length, out, decrypt);
}

template <SM4AccelWork Batches>
uintptr_t cbcDecrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                     size_t length, unsigned char* out, int decrypt) {
  if (takesSerialPath(length)) return cbcDecryptSerial(key, iv, in, length, out, decrypt);
  return Batches(key, iv, in, length, out, decrypt);
}

template <class Aes>
constexpr uint32_t kBatchBlocksOf = 8 * Aes::kGroups;

}  // namespace

extern "C" constinit const SM4AccelKernels SM4_accel_vaes = {
    "VAES",
    SM4_CPU_X86_AES | SM4_CPU_X86_AVX2 | SM4_CPU_X86_VAES,
    kBatchBlocksOf<Vaes256>,
    sdf::sm4::accel::kSerialMaxBytes,
    SM4_TIMING_VALGRIND,
    nullptr,
    ecb<ecbBatchesVaes>,
    cbcDecrypt<cbcDecryptBatchesVaes>,
    cbcEncrypt,
};

extern "C" constinit const SM4AccelKernels SM4_accel_aesni = {
    "AES-NI",
    SM4_CPU_X86_AES | SM4_CPU_X86_AVX2,
    kBatchBlocksOf<AesNiHalves>,
    sdf::sm4::accel::kSerialMaxBytes,
    SM4_TIMING_VALGRIND,
    nullptr,
    ecb<ecbBatchesAesNi>,
    cbcDecrypt<cbcDecryptBatchesAesNi>,
    cbcEncrypt,
};

#endif
