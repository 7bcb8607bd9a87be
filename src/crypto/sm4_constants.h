// SM4's constants and the algebra its S-box comes from, for the cipher's own sources only.
//
// FK and the formula of CK are given by GB/T 32907-2016. The S-box is an inversion in GF(2^8)
// (modulus x^8+x^7+x^6+x^5+x^4+x^2+1) between two applications of one affine map; the
// accelerated paths evaluate it that way, and the portable path's table is checked against it.
#ifndef PENTAQ_SDF_CRYPTO_SM4_CONSTANTS_H
#define PENTAQ_SDF_CRYPTO_SM4_CONSTANTS_H

#include <stdint.h>

namespace sdf::sm4 {

constexpr int kRounds = 32;

// System parameters FK0..FK3.
constexpr uint32_t FK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

// Byte j of CK[i], the most significant first, is (4i + j) * 7 mod 256.
constexpr uint32_t ck(unsigned i) {
  uint32_t word = 0;
  for (unsigned j = 0; j < 4; ++j) word = (word << 8) | (((4 * i + j) * 7) & 0xFF);
  return word;
}
static_assert(ck(0) == 0x00070E15 && ck(31) == 0x646B7279);

// CK[0..31], for the kernels, which do not include the public header.
struct RoundConstants {
  uint32_t word[kRounds];
};
constexpr RoundConstants makeRoundConstants() {
  RoundConstants c{};
  for (int i = 0; i < kRounds; ++i) c.word[i] = ck(static_cast<unsigned>(i));
  return c;
}
alignas(16) constexpr RoundConstants kCK = makeRoundConstants();

// Byte-shuffle controls for PSHUFB, which works per 128-bit lane: each control is 16 bytes
// repeated for both lanes of a 256-bit register (the first 16 serve a 128-bit one).
struct alignas(32) Shuffle {
  uint8_t b[32];
};

constexpr Shuffle makeShuffle(const uint8_t (&lane)[16]) {
  Shuffle s{};
  for (int i = 0; i < 32; ++i) s.b[i] = lane[i & 15];
  return s;
}

// Control for "apply first, then second": pshufb(pshufb(v, first), second).
constexpr Shuffle compose(const Shuffle& first, const Shuffle& second) {
  Shuffle s{};
  for (int i = 0; i < 32; ++i) s.b[i] = first.b[(i & 16) | (second.b[i] & 15)];
  return s;
}

// Rotation of every 32-bit word left by 8*n bits.
constexpr Shuffle makeRotlBytes(int n) {
  uint8_t lane[16] = {};
  for (int i = 0; i < 16; ++i) lane[i] = static_cast<uint8_t>((i & ~3) | ((i - n) & 3));
  return makeShuffle(lane);
}

// SM4's big-endian words, byte-swapped in every 32-bit lane.
constexpr uint8_t kBswapLane[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
constexpr Shuffle kShufBswap32 = makeShuffle(kBswapLane);

namespace field {

constexpr unsigned kSm4Modulus = 0x1F5;  // x^8+x^7+x^6+x^5+x^4+x^2+1
constexpr unsigned kAesModulus = 0x11B;  // x^8+x^4+x^3+x+1
constexpr uint8_t kSm4AffineConst = 0xD3;
constexpr uint8_t kAesAffineConst = 0x63;

constexpr uint8_t rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint8_t mul(uint8_t a, uint8_t b, unsigned modulus) {
  unsigned r = 0, aa = a;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) r ^= aa;
    aa <<= 1;
    if (aa & 0x100) aa ^= modulus;
  }
  return static_cast<uint8_t>(r);
}

// a^254: the multiplicative inverse, with 0 -> 0.
constexpr uint8_t inv(uint8_t a, unsigned modulus) {
  uint8_t result = 1, base = a;
  for (unsigned e = 254; e != 0; e >>= 1) {
    if (e & 1) result = mul(result, base, modulus);
    base = mul(base, base, modulus);
  }
  return result;
}

// Linear part of SM4's affine map, used before and after the inversion: circulant, output bit i
// = x[i]^x[i+1]^x[i+2]^x[i+5]^x[i+7].
constexpr uint8_t sm4Linear(uint8_t x) {
  return static_cast<uint8_t>(x ^ rotl8(x, 7) ^ rotl8(x, 6) ^ rotl8(x, 3) ^ rotl8(x, 1));
}

constexpr uint8_t sm4Sbox(uint8_t x) {
  return static_cast<uint8_t>(
      sm4Linear(inv(static_cast<uint8_t>(sm4Linear(x) ^ kSm4AffineConst), kSm4Modulus)) ^
      kSm4AffineConst);
}

constexpr uint8_t aesSbox(uint8_t x) {
  const uint8_t v = inv(x, kAesModulus);
  return static_cast<uint8_t>(v ^ rotl8(v, 1) ^ rotl8(v, 2) ^ rotl8(v, 3) ^ rotl8(v, 4) ^
                              kAesAffineConst);
}

// Inverse of the linear part of AES's affine map.
constexpr uint8_t aesLinearInverse(uint8_t y) {
  return static_cast<uint8_t>(rotl8(y, 1) ^ rotl8(y, 3) ^ rotl8(y, 6));
}

struct FieldMap {
  uint8_t to_aes[256];
  uint8_t to_sm4[256];
};

// Field isomorphism: send the SM4 field generator x to a root of SM4's
// modulus inside the AES field; extend linearly over the polynomial basis.
constexpr FieldMap makeFieldMap() {
  FieldMap m{};
  uint8_t root = 0;
  for (unsigned b = 2; b < 256 && root == 0; ++b) {
    uint8_t acc = 0, power = 1;
    for (int i = 0; i <= 8; ++i) {
      if ((kSm4Modulus >> i) & 1) acc ^= power;
      power = mul(power, static_cast<uint8_t>(b), kAesModulus);
    }
    if (acc == 0) root = static_cast<uint8_t>(b);
  }
  for (unsigned v = 0; v < 256; ++v) {
    uint8_t r = 0, power = 1;
    for (int i = 0; i < 8; ++i) {
      if ((v >> i) & 1) r ^= power;
      power = mul(power, root, kAesModulus);
    }
    m.to_aes[v] = r;
  }
  for (unsigned v = 0; v < 256; ++v) m.to_sm4[m.to_aes[v]] = static_cast<uint8_t>(v);
  return m;
}

constexpr FieldMap kFieldMap = makeFieldMap();

}  // namespace field

}  // namespace sdf::sm4

#endif  // PENTAQ_SDF_CRYPTO_SM4_CONSTANTS_H
