// The aarch64 building blocks of the NEON SM4 kernels: the S-box table, and its lookup with
// TBL/TBX from sixteen vector registers as the key schedule makes it. Shared by the kernels and
// by the tests that check the S-box on its own; nothing here is part of the library's interface.
//
// TBL and TBX take their table from registers, not from memory, so a lookup makes no memory
// access that depends on the index, and they take the same time whatever the index. Four of
// them cover the 256 entries: TBL over the first quad of registers (entries 0..63) gives 0 for
// an index past it, then the index is lowered by 64 and TBX over each next quad fills in the
// bytes whose index has come into its range, leaving the others as they are.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_ARM64_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_ARM64_H

#if defined(__aarch64__) && defined(__GNUC__)

#include <arm_neon.h>
#include <stdint.h>

#include "crypto/sm4_constants.h"

namespace sdf::sm4::arm64 {

#define SM4_NEON_INLINE __attribute__((always_inline)) inline

struct alignas(16) SboxTable {
  uint8_t bytes[256];
};

constexpr SboxTable makeSboxTable() {
  SboxTable t{};
  for (unsigned x = 0; x < 256; ++x) t.bytes[x] = field::sm4Sbox(static_cast<uint8_t>(x));
  return t;
}

constexpr SboxTable kSboxTable = makeSboxTable();
// Entries of the published table (GB/T 32907-2016) at the edges of each 64-entry quad.
static_assert(kSboxTable.bytes[0x00] == 0xD6 && kSboxTable.bytes[0x3F] == 0xA6 &&
              kSboxTable.bytes[0x40] == 0x47 && kSboxTable.bytes[0x7F] == 0x9E &&
              kSboxTable.bytes[0x80] == 0xEA && kSboxTable.bytes[0xBF] == 0x51 &&
              kSboxTable.bytes[0xC0] == 0x8D && kSboxTable.bytes[0xFF] == 0x48);

// The S-box table in registers, with the constants the lookup and the round use.
struct SboxRegisters {
  uint8x16x4_t quad[4];
  uint8x16_t step;  // 64 in every byte: the index step between quads

  SM4_NEON_INLINE static SboxRegisters load() {
    SboxRegisters r;
    for (int q = 0; q < 4; ++q) r.quad[q] = vld1q_u8_x4(kSboxTable.bytes + 64 * q);
    r.step = vdupq_n_u8(64);
    return r;
  }
};

// The S-box on each of the 16 bytes.
SM4_NEON_INLINE uint8x16_t lookupSbox(const SboxRegisters& t, uint8x16_t x) {
  uint8x16_t r = vqtbl4q_u8(t.quad[0], x);
  x = vsubq_u8(x, t.step);
  r = vqtbx4q_u8(r, t.quad[1], x);
  x = vsubq_u8(x, t.step);
  r = vqtbx4q_u8(r, t.quad[2], x);
  x = vsubq_u8(x, t.step);
  return vqtbx4q_u8(r, t.quad[3], x);
}

SM4_NEON_INLINE uint32x4_t lookupSbox(const SboxRegisters& t, uint32x4_t x) {
  return vreinterpretq_u32_u8(lookupSbox(t, vreinterpretq_u8_u32(x)));
}

template <int N>
SM4_NEON_INLINE uint32x4_t rotl(uint32x4_t x) {
  return vsriq_n_u32(vshlq_n_u32(x, N), x, 32 - N);
}

}  // namespace sdf::sm4::arm64

#endif  // aarch64
#endif  // PENTAQ_SDF_CRYPTO_SM4_ACCEL_ARM64_H
