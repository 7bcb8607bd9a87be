// The in-register S-box of each x86-64 and NEON flavour on its own, for the test that checks it
// against the published table byte by byte, and the forms of a round key that the x86-64 serial
// path holds, for the key-wipe probe. The library has no use for either and does not carry them.
// The SM4 instructions flavour has no S-box of its own to check: SM4E applies the CPU's.
#include "kit/sm4_kit.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include "crypto/sm4_accel_x86.h"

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

// The flavours of x86-64 and their S-boxes on their own.
struct FlavourSbox {
  const char* name;
  void (*sbox)(const unsigned char* in, size_t length, unsigned char* out);
};
constexpr FlavourSbox kFlavourSboxes[] = {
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

std::vector<uint32_t> sdf::sm4kit::acceleratedKeyForms(uint32_t roundKey) {
  return {phiWord(roundKey), phiWord(roundKey) ^ kInConstantWord};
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
