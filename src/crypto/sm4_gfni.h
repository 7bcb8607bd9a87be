// SM4's S-box as two GFNI instructions, for the GFNI kernels of x86-64: constants only.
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

}  // namespace sdf::sm4::gfni

#endif  // PENTAQ_SDF_CRYPTO_SM4_GFNI_H
