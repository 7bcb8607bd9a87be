// The x86-64 building blocks of the accelerated SM4 kernels: the S-box in registers (AESENCLAST
// between two affine maps applied with nibble shuffles) and the byte shuffles of the round.
// Shared by the kernels and by the tests that check the S-box on its own; nothing here is
// part of the library's interface.
//
// SM4's S-box is an inversion in GF(2^8) wrapped in affine maps, and AES's SubBytes is the same
// kind of function over a different modulus. Both fields are isomorphic, so
//     sm4Sbox(x) = OUT(aesSbox(IN(x)))
// with byte-wise affine maps IN and OUT, computed at compile time below and checked for all 256
// inputs by static_assert. IN and OUT are applied with two 16-entry PSHUFB lookups each (low and
// high nibble); AESENCLAST with a zero round key supplies SubBytes. Its ShiftRows step is undone
// afterwards by byte shuffles that the round merges into the byte rotations of L.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_X86_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_X86_H

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>
#include <stdint.h>

#include "crypto/sm4_constants.h"

namespace sdf::sm4::x86 {

using namespace sdf::sm4::field;
// The byte shuffles of crypto/sm4_constants.h, for the files that use this namespace.
using sdf::sm4::compose;
using sdf::sm4::kShufBswap32;
using sdf::sm4::makeRotlBytes;
using sdf::sm4::makeShuffle;
using sdf::sm4::Shuffle;

// IN: SM4 input byte -> AES-field byte fed to SubBytes.
static constexpr uint8_t mapIn(uint8_t x) {
  return kFieldMap.to_aes[static_cast<uint8_t>(sm4Linear(x) ^ kSm4AffineConst)];
}
// OUT: SubBytes output -> SM4 S-box output.
static constexpr uint8_t mapOut(uint8_t y) {
  const uint8_t inverse_in_aes = aesLinearInverse(static_cast<uint8_t>(y ^ kAesAffineConst));
  return static_cast<uint8_t>(sm4Linear(kFieldMap.to_sm4[inverse_in_aes]) ^ kSm4AffineConst);
}

// Nibble tables, each 16 bytes repeated for both 128-bit lanes. For an
// affine map F: F(x) = lo[x & 15] ^ hi[x >> 4] with lo holding the constant.
struct alignas(32) AffineTables {
  uint8_t in_lo[32];
  uint8_t in_hi[32];
  uint8_t out_lo[32];
  uint8_t out_hi[32];
};

static constexpr AffineTables makeAffineTables() {
  AffineTables t{};
  for (unsigned i = 0; i < 32; ++i) {
    const uint8_t n = static_cast<uint8_t>(i & 15);
    t.in_lo[i] = mapIn(n);
    t.in_hi[i] = static_cast<uint8_t>(mapIn(static_cast<uint8_t>(n << 4)) ^ mapIn(0));
    t.out_lo[i] = mapOut(n);
    t.out_hi[i] = static_cast<uint8_t>(mapOut(static_cast<uint8_t>(n << 4)) ^ mapOut(0));
  }
  return t;
}

constexpr AffineTables kAffine = makeAffineTables();

// The nibble split must reproduce IN and OUT everywhere (i.e. both are
// affine), and OUT o SubBytes o IN must be SM4's S-box.
static constexpr bool affineTablesAreExact() {
  for (unsigned x = 0; x < 256; ++x) {
    const uint8_t in = static_cast<uint8_t>(kAffine.in_lo[x & 15] ^ kAffine.in_hi[x >> 4]);
    if (in != mapIn(static_cast<uint8_t>(x))) return false;
    const uint8_t out = static_cast<uint8_t>(kAffine.out_lo[x & 15] ^ kAffine.out_hi[x >> 4]);
    if (out != mapOut(static_cast<uint8_t>(x))) return false;
    if (mapOut(aesSbox(in)) != sm4Sbox(static_cast<uint8_t>(x))) return false;
  }
  return true;
}
static_assert(affineTablesAreExact(), "S-box affine maps do not compose to SM4's S-box");

#define SM4_TARGET_BASE __attribute__((target("aes,avx2")))
#define SM4_TARGET_VAES __attribute__((target("aes,avx2,vaes")))
#define SM4_INLINE SM4_TARGET_BASE __attribute__((always_inline)) inline

// AESENCLAST's ShiftRows leaves output byte (row r, column c) = input byte
// (r, c + r mod 4); byte index = 4*column + row. This control moves every
// byte back to where it came from.
static constexpr Shuffle makeUndoShiftRows() {
  uint8_t lane[16] = {};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) lane[4 * ((c + r) & 3) + r] = static_cast<uint8_t>(4 * c + r);
  return makeShuffle(lane);
}

constexpr Shuffle kShufUndoShiftRows = makeUndoShiftRows();
// S-box output as AESENCLAST leaves it (rows shifted) -> B, rol8(B), rol16(B), rol24(B).
constexpr Shuffle kShufToB = kShufUndoShiftRows;
constexpr Shuffle kShufToRotl8 = compose(kShufUndoShiftRows, makeRotlBytes(1));
constexpr Shuffle kShufToRotl16 = compose(kShufUndoShiftRows, makeRotlBytes(2));
constexpr Shuffle kShufToRotl24 = compose(kShufUndoShiftRows, makeRotlBytes(3));
alignas(32) constexpr uint8_t kZero[32] = {};
alignas(32) constexpr uint8_t kLowNibbles[32] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

static SM4_INLINE __m256i loadConst(const uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
static SM4_INLINE __m256i loadConst(const Shuffle& s) { return loadConst(s.b); }

// Operations whose constant operand is taken straight from memory. GCC
// otherwise keeps every constant in a register and spills the cipher state
// instead, which puts store-to-load forwarding on the round's critical path.
static SM4_INLINE __m256i shuffleMem(__m256i x, const Shuffle& control) {
  __m256i r;
  __asm__("vpshufb %2, %1, %0"
          : "=x"(r)
          : "x"(x), "m"(*reinterpret_cast<const __m256i*>(control.b)));
  return r;
}
static SM4_INLINE __m256i andMem(__m256i x, const uint8_t* mask) {
  __m256i r;
  __asm__("vpand %2, %1, %0" : "=x"(r) : "x"(x), "m"(*reinterpret_cast<const __m256i*>(mask)));
  return r;
}

// AESENCLAST with a zero round key on both 128-bit lanes.
// kGroups: 8-block groups per full batch, tuned per flavour (more
// independent chains hide the round latency until spills take over).
struct AesNiHalves {
  static constexpr int kGroups = 5;
  static SM4_INLINE __m256i enclast(__m256i x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(x), zero);
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(x, 1), zero);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
};

// 256-bit VAESENCLAST. Written as inline assembly so the shared batch code
// can stay compiled for "aes,avx2"; it is only reached from the entry points
// compiled for "vaes", which run only when CPUID reports VAES.
struct Vaes256 {
  static constexpr int kGroups = 4;
  static SM4_INLINE __m256i enclast(__m256i x) {
    __m256i r;
    __asm__("vaesenclast %2, %1, %0"
            : "=x"(r)
            : "x"(x), "m"(*reinterpret_cast<const __m256i*>(kZero)));
    return r;
  }
};

// SM4 S-box on each byte, except that the result bytes are left in
// AESENCLAST's ShiftRows order (kShufUndoShiftRows restores the order).
template <class Aes>
static SM4_INLINE __m256i sboxRowsShifted(__m256i x) {
  __m256i lo = andMem(x, kLowNibbles);
  __m256i hi = andMem(_mm256_srli_epi16(x, 4), kLowNibbles);
  const __m256i a = _mm256_xor_si256(_mm256_shuffle_epi8(loadConst(kAffine.in_lo), lo),
                                     _mm256_shuffle_epi8(loadConst(kAffine.in_hi), hi));
  const __m256i y = Aes::enclast(a);
  lo = andMem(y, kLowNibbles);
  hi = andMem(_mm256_srli_epi16(y, 4), kLowNibbles);
  return _mm256_xor_si256(_mm256_shuffle_epi8(loadConst(kAffine.out_lo), lo),
                          _mm256_shuffle_epi8(loadConst(kAffine.out_hi), hi));
}

template <class Aes>
static SM4_INLINE __m256i sbox(__m256i x) {
  return _mm256_shuffle_epi8(sboxRowsShifted<Aes>(x), loadConst(kShufUndoShiftRows));
}

// ---------------------------------------------------------------------------
// The serial round, for work that cannot be spread over many blocks: the key schedule, up to
// four blocks, and CBC encryption.
//
// Its words are kept in a linear image: every byte of a word goes through PHI, the linear part of
// IN. A round input x1 ^ x2 ^ x3 ^ key then is IN(x1 ^ x2 ^ x3 ^ key) once the constant of IN is
// folded into the (imaged) key, and goes to AESENCLAST as it is. What comes out, y, is turned into
// the next word's image PHI(L(OUT(y))) by one linear map of 32 bits, M. Since PHI and OUT act on
// each byte alike and L commutes with byte rotations, byte b of M(y) is the sum over d of
// H_d(y[b - d]) for four byte maps H_d; each is applied as two nibble lookups (PSHUFB) on y, with
// the result rotated by d bytes; the rotations also undo AESENCLAST's row shift where it moved
// bytes between different lanes. From one AES input to the next: AESENCLAST, the nibble split,
// one lookup, one XOR, one rotation and an XOR tree of four.
// ---------------------------------------------------------------------------

static constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The linear layers of the round (L) and of the key schedule (L').
static constexpr uint32_t roundLinear(uint32_t b) {
  return b ^ rotl32(b, 2) ^ rotl32(b, 10) ^ rotl32(b, 18) ^ rotl32(b, 24);
}
static constexpr uint32_t keyLinear(uint32_t b) { return b ^ rotl32(b, 13) ^ rotl32(b, 23); }

constexpr uint8_t kInConstant = mapIn(0);
constexpr uint32_t kInConstantWord = 0x01010101u * kInConstant;

static constexpr uint8_t phi(uint8_t v) { return static_cast<uint8_t>(mapIn(v) ^ kInConstant); }
static constexpr uint8_t phiInverse(uint8_t v) {
  for (unsigned u = 0; u < 256; ++u) {
    if (phi(static_cast<uint8_t>(u)) == v) return static_cast<uint8_t>(u);
  }
  return 0;
}
template <uint8_t (*F)(uint8_t)>
static constexpr uint32_t eachByte(uint32_t w) {
  uint32_t r = 0;
  for (int b = 0; b < 32; b += 8) r |= uint32_t{F(static_cast<uint8_t>(w >> b))} << b;
  return r;
}
static constexpr uint32_t phiWord(uint32_t w) { return eachByte<phi>(w); }

// A byte map as nibble lookups: F(x) = lo[x & 15] ^ hi[x >> 4], the constant in lo.
struct alignas(16) Nibbles {
  uint8_t lo[16];
  uint8_t hi[16];
};

template <uint8_t (*F)(uint8_t)>
static constexpr Nibbles nibblesOf() {
  Nibbles t{};
  for (unsigned n = 0; n < 16; ++n) {
    t.lo[n] = F(static_cast<uint8_t>(n));
    t.hi[n] = static_cast<uint8_t>(F(static_cast<uint8_t>(n << 4)) ^ F(0));
  }
  return t;
}
constexpr Nibbles kPhi = nibblesOf<phi>();
constexpr Nibbles kPhiInverse = nibblesOf<phiInverse>();

// M for one linear layer: the nibble tables of H_0..H_3; H_0's low table holds M's constant.
struct SerialTables {
  Nibbles h[4];
};

// Image of the next word for AESENCLAST's output y (bytes as SubBytes left them, in place).
template <uint32_t (*Linear)(uint32_t)>
static constexpr uint32_t serialImage(uint32_t y) {
  return phiWord(Linear(eachByte<mapOut>(y)));
}

template <uint32_t (*Linear)(uint32_t)>
static constexpr SerialTables makeSerialTables() {
  SerialTables t{};
  const uint32_t constant = serialImage<Linear>(0);
  for (int d = 0; d < 4; ++d) {
    for (unsigned n = 0; n < 16; ++n) {
      // Byte d of the image of a word whose byte 0 alone differs from zero.
      const auto h = [&](unsigned v) {
        return static_cast<uint8_t>((serialImage<Linear>(v) ^ constant) >> (8 * d));
      };
      t.h[d].lo[n] = static_cast<uint8_t>(h(n) ^ (d == 0 ? constant & 0xFF : 0));
      t.h[d].hi[n] = h(n << 4);
    }
  }
  return t;
}

// M as the tables compute it, for the check below.
static constexpr uint32_t serialImageFromTables(const SerialTables& t, uint32_t y) {
  uint32_t r = 0;
  for (int b = 0; b < 4; ++b) {
    uint8_t sum = 0;
    for (int d = 0; d < 4; ++d) {
      const auto v = static_cast<uint8_t>(y >> (8 * ((b - d) & 3)));
      sum ^= static_cast<uint8_t>(t.h[d].lo[v & 15] ^ t.h[d].hi[v >> 4]);
    }
    r |= uint32_t{sum} << (8 * b);
  }
  return r;
}

// Both sides are affine, so agreeing on every word with one nonzero byte (and on zero) makes
// them agree everywhere.
template <uint32_t (*Linear)(uint32_t)>
static constexpr bool serialTablesAreExact(const SerialTables& t) {
  for (int b = 0; b < 32; b += 8) {
    for (uint32_t v = 0; v < 256; ++v) {
      if (serialImageFromTables(t, v << b) != serialImage<Linear>(v << b)) return false;
    }
  }
  return true;
}

constexpr SerialTables kSerialRound = makeSerialTables<roundLinear>();
constexpr SerialTables kSerialKey = makeSerialTables<keyLinear>();
static_assert(serialTablesAreExact<roundLinear>(kSerialRound), "round tables do not compute M");
static_assert(serialTablesAreExact<keyLinear>(kSerialKey), "key tables do not compute M'");

// Rotations by d bytes of the lookups of H_d: for words in all four lanes, where the row shift
// moves bytes between equal lanes and needs no undoing, and for one block per lane, where the
// rotation also undoes it.
constexpr Shuffle kSerialRotations[4] = {makeRotlBytes(0), makeRotlBytes(1), makeRotlBytes(2),
                                         makeRotlBytes(3)};
constexpr Shuffle kSerialRotationsRowsShifted[4] = {
    compose(kShufUndoShiftRows, makeRotlBytes(0)), compose(kShufUndoShiftRows, makeRotlBytes(1)),
    compose(kShufUndoShiftRows, makeRotlBytes(2)), compose(kShufUndoShiftRows, makeRotlBytes(3))};

// The key schedule's constants as the serial round takes them: FK in the image, and CK in the
// image with IN's constant, CK[32] = 0 standing for "no further round".
struct SerialKeyConstants {
  uint32_t fk[4];
  uint32_t ck[33];
};
static constexpr SerialKeyConstants makeSerialKeyConstants() {
  SerialKeyConstants c{};
  for (int i = 0; i < 4; ++i) c.fk[i] = phiWord(FK[i]);
  for (unsigned i = 0; i < 32; ++i) c.ck[i] = phiWord(ck(i)) ^ kInConstantWord;
  return c;
}
constexpr SerialKeyConstants kSerialKeyConstants = makeSerialKeyConstants();

}  // namespace sdf::sm4::x86

#endif  // x86-64
#endif  // PENTAQ_SDF_CRYPTO_SM4_ACCEL_X86_H
