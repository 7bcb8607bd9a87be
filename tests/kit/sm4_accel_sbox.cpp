// The in-register S-box of each x86-64 and NEON flavour on its own, as the flavour's own header
// gives it to its kernels, for the test that checks it against the published table byte by byte,
// and the forms of a round key that the x86-64 serial paths hold (each flavour's input map), for
// the key-wipe probe. The library has no use for either and does not carry them.
// The SM4 instructions flavour has no S-box of its own to check: SM4E applies the CPU's.
#include "kit/sm4_kit.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)

#include "crypto/sm4_accel_x86.h"
#include "crypto/sm4_gfni.h"

namespace {

using namespace sdf::sm4::x86;

template <class Aes>
SM4_INLINE void sboxBytes(const unsigned char* in, size_t length, unsigned char* out) {
  for (size_t i = 0; i + 32 <= length; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sbox<Aes>(x));
  }
  _mm256_zeroall();
}

SM4_TARGET_BASE void sboxBytesAesNi(const unsigned char* in, size_t length, unsigned char* out) {
  sboxBytes<AesNiHalves>(in, length, out);
}

SM4_TARGET_VAES void sboxBytesVaes(const unsigned char* in, size_t length, unsigned char* out) {
  sboxBytes<Vaes256>(in, length, out);
}

// The GFNI flavours' S-boxes, as their kernels apply them (crypto/sm4_gfni.h).
__attribute__((target("avx512f,avx512bw,gfni"))) void sboxBytesGfniAvx512(const unsigned char* in,
                                                                          size_t length,
                                                                          unsigned char* out) {
  for (size_t i = 0; i + 64 <= length; i += 64) {
    _mm512_storeu_si512(out + i, sdf::sm4::gfni::sbox(_mm512_loadu_si512(in + i)));
  }
  _mm256_zeroall();
}

__attribute__((target("avx2,gfni"))) void sboxBytesGfniAvx2(const unsigned char* in, size_t length,
                                                            unsigned char* out) {
  for (size_t i = 0; i + 32 <= length; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sdf::sm4::gfni::sbox(x));
  }
  _mm256_zeroall();
}

// The flavours of x86-64 and their S-boxes on their own.
struct FlavourSbox {
  const char* name;
  void (*sbox)(const unsigned char* in, size_t length, unsigned char* out);
};
constexpr FlavourSbox kFlavourSboxes[] = {
    {"GFNI-AVX512", sboxBytesGfniAvx512},
    {"GFNI-AVX2", sboxBytesGfniAvx2},
    {"AES-NI", sboxBytesAesNi},
    {"VAES", sboxBytesVaes},
};

}  // namespace

bool sdf::sm4kit::acceleratedSbox(const std::string& flavour, const unsigned char* in,
                                  size_t length, unsigned char* out) {
  if (sdf::sm4kit::flavour(flavour) == nullptr) return false;
  for (const FlavourSbox& entry : kFlavourSboxes) {
    if (flavour == entry.name) {
      entry.sbox(in, length, out);
      return true;
    }
  }
  return false;
}

// Each flavour's own input map: AES-NI's and VAES's (crypto/sm4_accel_x86.h), and the GFNI
// flavours' (crypto/sm4_gfni.h), with and without the map's constant.
std::vector<uint32_t> sdf::sm4kit::acceleratedKeyForms(uint32_t roundKey) {
  std::vector<uint32_t> forms;
  for (const uint32_t form :
       {phiWord(roundKey), phiWord(roundKey) ^ kInConstantWord, sdf::sm4::gfni::phiWord(roundKey),
        sdf::sm4::gfni::phiWord(roundKey) ^ sdf::sm4::gfni::kInConstantWord}) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
  }
  return forms;
}

#elif defined(__aarch64__) && defined(__GNUC__)

#include "crypto/sm4_accel_arm64.h"

bool sdf::sm4kit::acceleratedSbox(const std::string& flavour, const unsigned char* in,
                                  size_t length, unsigned char* out) {
  if (flavour != "NEON" || sdf::sm4kit::flavour(flavour) == nullptr) return false;
  using namespace sdf::sm4::arm64;
  const SboxRegisters table = SboxRegisters::load();
  for (size_t i = 0; i + 16 <= length; i += 16) {
    vst1q_u8(out + i, lookupSbox(table, vld1q_u8(in + i)));
  }
  return true;
}

std::vector<uint32_t> sdf::sm4kit::acceleratedKeyForms(uint32_t) { return {}; }

#else

bool sdf::sm4kit::acceleratedSbox(const std::string&, const unsigned char*, size_t,
                                  unsigned char*) {
  return false;
}

std::vector<uint32_t> sdf::sm4kit::acceleratedKeyForms(uint32_t) { return {}; }

#endif
