// SM4's S-box as two GFNI instructions, for the GFNI kernels of x86-64: the matrices, and the
// S-box and the input map of each GFNI flavour as the kernels apply them (static inline, each with
// its own instruction set), which the kernels and the tests' S-box check both include.
//
// The S-box is an inversion in SM4's field between two applications of one affine map A
// (crypto/sm4_constants.h): S(x) = A(inv(A(x))). SM4's field and the one GF2P8AFFINEINVQB inverts
// in (AES's, modulus x^8+x^4+x^3+x+1) are isomorphic through the linear map T of kFieldMap, so
//     S(x) = L(T^-1(invAes(T(L(x)) ^ T(c)))) ^ c,
// with L the linear part of A and c its constant. The first step, y = T(L(x)) ^ T(c), is one
// GF2P8AFFINEQB; the inversion and what follows, L(T^-1(.)) ^ c, one GF2P8AFFINEINVQB. The
// matrices are derived below from those maps, and the pair is checked against the S-box for all
// 256 bytes at compile time, with the instructions as Intel defines them.
#ifndef PENTAQ_SDF_CRYPTO_SM4_GFNI_H
#define PENTAQ_SDF_CRYPTO_SM4_GFNI_H

#include <immintrin.h>
#include <stdint.h>

#include "crypto/sm4_constants.h"

namespace sdf::sm4::gfni {

using namespace sdf::sm4::field;

// The instructions' 8x8 bit matrix of a linear byte map F: byte 7 - i of the quadword is the row
// that gives bit i of the result, whose bit k is bit i of F(1 << k).
template <uint8_t (*F)(uint8_t)>
constexpr uint64_t matrixOf() {
  uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t row = 0;
    for (int k = 0; k < 8; ++k) row |= uint64_t{(F(static_cast<uint8_t>(1u << k)) >> i) & 1u} << k;
    matrix |= row << (8 * (7 - i));
  }
  return matrix;
}

// GF2P8AFFINEQB on one byte: bit i of the result is the parity of (byte 7 - i of the matrix) AND
// x, XOR bit i of the constant.
constexpr uint8_t affine(uint64_t matrix, uint8_t x, uint8_t constant) {
  unsigned result = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned row = static_cast<unsigned>(matrix >> (8 * (7 - i))) & 0xFF;
    result |= static_cast<unsigned>(__builtin_parity(row & x)) << i;
  }
  return static_cast<uint8_t>(result ^ constant);
}
// GF2P8AFFINEINVQB on one byte: the same after inversion in AES's field (0 stays 0).
constexpr uint8_t affineInverse(uint64_t matrix, uint8_t x, uint8_t constant) {
  return affine(matrix, inv(x, kAesModulus), constant);
}

constexpr uint8_t intoAesField(uint8_t x) { return kFieldMap.to_aes[sm4Linear(x)]; }
constexpr uint8_t outOfAesField(uint8_t v) { return sm4Linear(kFieldMap.to_sm4[v]); }

constexpr uint64_t kInMatrix = matrixOf<intoAesField>();
constexpr uint8_t kInConstant = kFieldMap.to_aes[kSm4AffineConst];
constexpr uint64_t kOutMatrix = matrixOf<outOfAesField>();
constexpr uint8_t kOutConstant = kSm4AffineConst;

constexpr uint8_t sbox(uint8_t x) {
  return affineInverse(kOutMatrix, affine(kInMatrix, x, kInConstant), kOutConstant);
}

constexpr bool matricesGiveTheSbox() {
  for (unsigned x = 0; x < 256; ++x) {
    if (sbox(static_cast<uint8_t>(x)) != sm4Sbox(static_cast<uint8_t>(x))) return false;
  }
  // Two entries of the published table, as a check on sm4Sbox itself.
  return sbox(0x00) == 0xD6 && sbox(0xFF) == 0x48;
}
static_assert(matricesGiveTheSbox(), "the GFNI matrices do not give SM4's S-box");

// ---------------------------------------------------------------------------
// The serial round in the S-box input's linear image.
//
// Where the rounds run one after another (the key schedule, a few blocks, CBC encryption), their
// time is the path from one S-box input to the next. Keeping every word in the image of PHI, the
// linear part of the first affine step (PHI(x) = T(L(x)), bytewise, the matrix kInMatrix), makes
// the sum of three imaged words and an imaged round key (with kInConstant folded in) the first
// step's output itself, so the round starts at GF2P8AFFINEINVQB. What follows in the round,
// PHI(L(OUT(v))) for v the inverse, is linear in v but for a constant, and since L commutes with
// rotations by whole bytes, byte j of it is the sum over d of H_d(v[j - d]) for four byte maps
// H_d: four GF2P8AFFINEINVQB with the matrices of H_d, the results rotated left by d bytes.
// ---------------------------------------------------------------------------

constexpr uint8_t phi(uint8_t x) { return affine(kInMatrix, x, 0); }
constexpr uint8_t phiInverse(uint8_t y) {
  for (unsigned x = 0; x < 256; ++x) {
    if (phi(static_cast<uint8_t>(x)) == y) return static_cast<uint8_t>(x);
  }
  return 0;
}
constexpr uint64_t kPhiInverseMatrix = matrixOf<phiInverse>();

constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t roundLinear(uint32_t b) {
  return b ^ rotl32(b, 2) ^ rotl32(b, 10) ^ rotl32(b, 18) ^ rotl32(b, 24);
}
constexpr uint32_t keyLinear(uint32_t b) { return b ^ rotl32(b, 13) ^ rotl32(b, 23); }

constexpr uint32_t phiWord(uint32_t w) {
  uint32_t r = 0;
  for (int b = 0; b < 32; b += 8) r |= uint32_t{phi(static_cast<uint8_t>(w >> b))} << b;
  return r;
}

// Byte D of PHI(Linear(OUT's linear part of v, in byte 0)).
template <uint32_t (*Linear)(uint32_t), int D>
constexpr uint8_t imagePart(uint8_t v) {
  return static_cast<uint8_t>(phiWord(Linear(outOfAesField(v))) >> (8 * D));
}

// The constant: PHI(Linear(OUT's constant in every byte)), the same in every byte for both linear
// layers, so that one instruction's constant carries it.
template <uint32_t (*Linear)(uint32_t)>
constexpr uint32_t imageConstant() {
  return phiWord(Linear(0x01010101u * kOutConstant));
}
static_assert(imageConstant<roundLinear>() == 0x01010101u * (imageConstant<roundLinear>() & 0xFF));
static_assert(imageConstant<keyLinear>() == 0x01010101u * (imageConstant<keyLinear>() & 0xFF));

template <uint32_t (*Linear)(uint32_t)>
struct ImageRound {
  static constexpr uint64_t kMatrix[4] = {
      matrixOf<imagePart<Linear, 0>>(), matrixOf<imagePart<Linear, 1>>(),
      matrixOf<imagePart<Linear, 2>>(), matrixOf<imagePart<Linear, 3>>()};
  static constexpr uint8_t kConstant = imageConstant<Linear>() & 0xFF;
};
using ImageCipherRound = ImageRound<roundLinear>;
using ImageKeyRound = ImageRound<keyLinear>;

// The round as the instructions compute it, for the check below: the image of
// x0 ^ Linear(S(x1 ^ x2 ^ x3 ^ key)) from the images of the words and IN(key).
template <uint32_t (*Linear)(uint32_t)>
constexpr uint32_t imageRound(uint32_t x0, uint32_t sum) {
  uint32_t result = x0;
  for (int d = 0; d < 4; ++d) {
    uint32_t part = 0;
    for (int b = 0; b < 32; b += 8) {
      part |= uint32_t{affineInverse(ImageRound<Linear>::kMatrix[d], static_cast<uint8_t>(sum >> b),
                                     d == 0 ? ImageRound<Linear>::kConstant : 0)}
              << b;
    }
    result ^= d == 0 ? part : rotl32(part, 8 * d);
  }
  return result;
}

constexpr uint32_t sboxWord(uint32_t a) {
  uint32_t r = 0;
  for (int b = 0; b < 32; b += 8) r |= uint32_t{sm4Sbox(static_cast<uint8_t>(a >> b))} << b;
  return r;
}

// Checks the image round against the plain one on a few words.
template <uint32_t (*Linear)(uint32_t)>
constexpr bool imageRoundIsExact() {
  uint32_t x0 = 0x01234567, a = 0x89ABCDEF;
  for (int i = 0; i < 64; ++i) {
    const uint32_t plain = x0 ^ Linear(sboxWord(a));
    const uint32_t inImage =
        imageRound<Linear>(phiWord(x0), phiWord(a) ^ 0x01010101u * kInConstant);
    if (inImage != phiWord(plain)) return false;
    x0 = x0 * 2654435761u + 12345;
    a = rotl32(a, 7) * 40503u + plain;
  }
  return true;
}
static_assert(imageRoundIsExact<roundLinear>(), "the imaged cipher round is wrong");
static_assert(imageRoundIsExact<keyLinear>(), "the imaged key round is wrong");

// The key schedule's constants in the image: FK, and CK with IN's constant.
struct ImageKeyConstants {
  uint32_t fk[4];
  uint32_t ck[33];  // ck[32] = 0: no further round
};
constexpr ImageKeyConstants makeImageKeyConstants() {
  ImageKeyConstants c{};
  for (int i = 0; i < 4; ++i) c.fk[i] = phiWord(FK[i]);
  for (unsigned i = 0; i < 32; ++i) c.ck[i] = phiWord(ck(i)) ^ 0x01010101u * kInConstant;
  return c;
}
alignas(16) constexpr ImageKeyConstants kImageKeyConstants = makeImageKeyConstants();
constexpr uint32_t kInConstantWord = 0x01010101u * kInConstant;

// ---------------------------------------------------------------------------
// The flavours' instructions. GFNI-AVX2 applies the S-box on 256 bits, GFNI-AVX512 on 512; both
// take the serial path's input map (phi, and back) on 128 bits.
// ---------------------------------------------------------------------------

#define SM4_GFNI_APPLY(TARGET) static __attribute__((target(TARGET), always_inline)) inline

SM4_GFNI_APPLY("avx2,gfni") __m256i sbox(__m256i x) {
  const __m256i y = _mm256_gf2p8affine_epi64_epi8(
      x, _mm256_set1_epi64x(static_cast<long long>(kInMatrix)), kInConstant);
  return _mm256_gf2p8affineinv_epi64_epi8(y, _mm256_set1_epi64x(static_cast<long long>(kOutMatrix)),
                                          kOutConstant);
}

SM4_GFNI_APPLY("avx512f,avx512bw,gfni") __m512i sbox(__m512i x) {
  const __m512i y = _mm512_gf2p8affine_epi64_epi8(
      x, _mm512_set1_epi64(static_cast<long long>(kInMatrix)), kInConstant);
  return _mm512_gf2p8affineinv_epi64_epi8(y, _mm512_set1_epi64(static_cast<long long>(kOutMatrix)),
                                          kOutConstant);
}

SM4_GFNI_APPLY("avx2,gfni") __m128i phiOf(__m128i x) {
  return _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(static_cast<long long>(kInMatrix)), 0);
}
SM4_GFNI_APPLY("avx2,gfni") __m128i phiInverseOf(__m128i x) {
  return _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(static_cast<long long>(kPhiInverseMatrix)),
                                    0);
}

#undef SM4_GFNI_APPLY

}  // namespace sdf::sm4::gfni

#endif  // PENTAQ_SDF_CRYPTO_SM4_GFNI_H
