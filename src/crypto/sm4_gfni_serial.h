// What the GFNI flavours' serial paths share, in the image of crypto/sm4_gfni.h, over the serial
// chains of the flavour that includes it: the key schedule and CBC encryption. Static inline,
// compiled for that file's instructions (it defines SM4_INLINE first, as for
// crypto/sm4_accel_common.h).
#ifndef PENTAQ_SDF_CRYPTO_SM4_GFNI_SERIAL_H
#define PENTAQ_SDF_CRYPTO_SM4_GFNI_SERIAL_H

#ifndef SM4_INLINE
#error "define SM4_INLINE (the kernel file's target attributes) before this header"
#endif

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "crypto/sm4_gfni.h"

namespace sdf::sm4::gfni {

// The key schedule in the image, with the serial chain of the including flavour (Chain, over
// ImageKeyRound): keys[i] gets round key i of the direction, imaged with IN's constant, for the
// serial rounds; keys[32] = 0. Every word stands in all four lanes.
template <class Chain>
static SM4_INLINE void imageSchedule(const unsigned char* key, bool decrypt, uint32_t* keys) {
  const ImageKeyConstants& c = kImageKeyConstants;
  const __m128i bswap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i k = _mm_xor_si128(
      phiOf(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)), bswap)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.fk)));
  Chain chain;
  chain.w[0] = _mm_shuffle_epi32(k, 0x00);
  chain.w[1] = _mm_shuffle_epi32(k, 0x55);
  chain.w[2] = _mm_shuffle_epi32(k, 0xAA);
  chain.w[3] = _mm_shuffle_epi32(k, 0xFF);
  chain.start(_mm_set1_epi32(static_cast<int>(c.ck[0])));
  const __m128i inConstant = _mm_set1_epi32(static_cast<int>(kInConstantWord));
  const auto put = [&](int i, __m128i word) {
    _mm_storeu_si32(keys + (decrypt ? 31 - i : i), _mm_xor_si128(word, inConstant));
  };
  for (int i = 0; i < 32; i += 4) {
    put(i, chain.template round<0>(_mm_set1_epi32(static_cast<int>(c.ck[i + 1]))));
    put(i + 1, chain.template round<1>(_mm_set1_epi32(static_cast<int>(c.ck[i + 2]))));
    put(i + 2, chain.template round<2>(_mm_set1_epi32(static_cast<int>(c.ck[i + 3]))));
    put(i + 3, chain.template round<3>(_mm_set1_epi32(static_cast<int>(c.ck[i + 4]))));
  }
  keys[32] = 0;
}

// The round keys as the batches take them: the image schedule's, out of the image.
template <class Chain>
static SM4_INLINE void expandKey(const unsigned char* key, bool decrypt, uint32_t* rk) {
  alignas(16) uint32_t keys[36];
  imageSchedule<Chain>(key, decrypt, keys);
  const __m128i inConstant = _mm_set1_epi32(static_cast<int>(kInConstantWord));
#pragma GCC unroll 8
  for (int i = 0; i < 32; i += 4) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(rk + i), phiInverseOf(_mm_xor_si128(k, inConstant)));
  }
}

// CBC encryption: each block needs the ciphertext before it, so one block at a time, its words in
// all four lanes, in the image, on the flavour's chains over the key round (KeyChain) and the
// cipher round (CipherChain). The chaining value stays there: the image of P ^ C is the image of
// P ^ the image of C, so only the ciphertext that is stored leaves it. The caller clears the
// vector registers afterwards.
template <class KeyChain, class CipherChain>
static SM4_INLINE void serialCbcEncryptInImage(const unsigned char* key, const unsigned char* iv,
                                               const unsigned char* in, size_t length,
                                               unsigned char* out) {
  alignas(16) uint32_t keys[36];
  imageSchedule<KeyChain>(key, false, keys);
  const __m128i bswap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i phiIv =
      phiOf(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), bswap));
  __m128i chaining[4] = {_mm_shuffle_epi32(phiIv, 0x00), _mm_shuffle_epi32(phiIv, 0x55),
                         _mm_shuffle_epi32(phiIv, 0xAA), _mm_shuffle_epi32(phiIv, 0xFF)};
  CipherChain chain;
  for (size_t offset = 0; offset < length; offset += 16) {
    const __m128i phiIn = phiOf(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + offset)), bswap));
    chain.w[0] = _mm_xor_si128(_mm_shuffle_epi32(phiIn, 0x00), chaining[0]);
    chain.w[1] = _mm_xor_si128(_mm_shuffle_epi32(phiIn, 0x55), chaining[1]);
    chain.w[2] = _mm_xor_si128(_mm_shuffle_epi32(phiIn, 0xAA), chaining[2]);
    chain.w[3] = _mm_xor_si128(_mm_shuffle_epi32(phiIn, 0xFF), chaining[3]);
    chain.rounds(keys);
    // The result is (X35, X34, X33, X32).
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) chaining[k] = chain.w[3 - k];
    __m128i block = _mm_blend_epi32(chaining[0], chaining[1], 0x2);
    block = _mm_blend_epi32(block, chaining[2], 0x4);
    block = _mm_blend_epi32(block, chaining[3], 0x8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset),
                     _mm_shuffle_epi8(phiInverseOf(block), bswap));
  }
}

}  // namespace sdf::sm4::gfni

#endif  // PENTAQ_SDF_CRYPTO_SM4_GFNI_SERIAL_H
