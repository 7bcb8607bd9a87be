// The four SM4 modes against OpenSSL's EVP SM4, with fuzzed key, IV, data, length, alignment and
// placement: separate buffers, in place, or the output starting any distance before the input.
// Each input runs on every path this CPU has: the portable routines, and the mode routines with
// each flavour of the accelerated path forced.
// Every buffer ends where its bytes end, so a read or write past it is an AddressSanitizer
// report; inside the buffer, every byte that is not output must keep its value.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "crypto/sm4.h"
#include "crypto/sm4_internal.h"
#if SDF_SM4_ACCEL
#include "crypto/sm4_accel.h"
#endif
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<unsigned char>;

enum Mode { kEncryptEcb, kDecryptEcb, kEncryptCbc, kDecryptCbc };
enum Placement { kSeparate, kInPlace, kOutputBefore };

int32_t runMode(bool portable, int mode, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int32_t length, unsigned char* out) {
  switch (mode) {
    case kEncryptEcb:
      return portable ? SM4_portable_Encrypt_ECB(key, in, length, out)
                      : SM4_Encrypt_ECB(key, in, length, out);
    case kDecryptEcb:
      return portable ? SM4_portable_Decrypt_ECB(key, in, length, out)
                      : SM4_Decrypt_ECB(key, in, length, out);
    case kEncryptCbc:
      return portable ? SM4_portable_Encrypt_CBC(key, iv, in, length, out)
                      : SM4_Encrypt_CBC(key, iv, in, length, out);
    default:
      return portable ? SM4_portable_Decrypt_CBC(key, iv, in, length, out)
                      : SM4_Decrypt_CBC(key, iv, in, length, out);
  }
}

// The flavours of the accelerated path this CPU runs; empty without one.
std::vector<int> acceleratedFlavours() {
  std::vector<int> flavours;
#if SDF_SM4_ACCEL
  for (int flavour : {SM4_ACCEL_FLAVOUR_AESNI, SM4_ACCEL_FLAVOUR_VAES}) {
    if (SM4_accel_force_flavour(flavour) == 1) flavours.push_back(flavour);
  }
  SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO);
#endif
  return flavours;
}

Bytes openssl(int mode, const Bytes& key, const Bytes& iv, const Bytes& in) {
  const bool cbc = mode == kEncryptCbc || mode == kDecryptCbc;
  const bool encrypt = mode == kEncryptEcb || mode == kEncryptCbc;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  FUZZ_CHECK(ctx != nullptr);
  FUZZ_CHECK(EVP_CipherInit_ex(ctx, cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key.data(),
                               cbc ? iv.data() : nullptr, encrypt ? 1 : 0) == 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int produced = 0;
  int finalLength = 0;
  FUZZ_CHECK(EVP_CipherUpdate(ctx, out.data(), &produced, in.data(), static_cast<int>(in.size())) ==
             1);
  FUZZ_CHECK(EVP_CipherFinal_ex(ctx, out.data() + produced, &finalLength) == 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(produced + finalLength));
  return out;
}

Bytes consumeBlock(FuzzedDataProvider& provider) {
  Bytes block = provider.ConsumeBytes<unsigned char>(16);
  block.resize(16);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const int mode = provider.ConsumeIntegralInRange(0, 3);
  const int placement = provider.ConsumeIntegralInRange(0, 2);
  // Offsets of 1 to 16 from a 16-byte aligned start: every alignment, and never an empty arena.
  const size_t inOffset = provider.ConsumeIntegralInRange<size_t>(1, 16);
  const size_t outOffset = provider.ConsumeIntegralInRange<size_t>(1, 16);
  const size_t gap = provider.ConsumeIntegralInRange<size_t>(1, 4096);
  // 0: the whole blocks of the data; 1: all of it, rejected unless whole blocks; 2: a negative
  // multiple of 16, returned as it is.
  const int lengthKind = provider.ConsumeIntegralInRange(0, 2);
  const Bytes key = consumeBlock(provider);
  const Bytes iv = consumeBlock(provider);
  Bytes plain = provider.ConsumeRemainingBytes<unsigned char>();
  if (lengthKind == 0) plain.resize(plain.size() & ~size_t{15});
  const size_t dataSize = plain.size();
  const int32_t length = lengthKind == 2 ? -16 * static_cast<int32_t>(1 + dataSize % 64)
                                         : static_cast<int32_t>(dataSize);
  const bool accepted = length >= 0 && length % 16 == 0;

  const auto check = [&](bool portable) {
    // One arena per buffer, ending exactly at the buffer's last byte.
    std::vector<unsigned char> inArena;
    std::vector<unsigned char> outArena;
    unsigned char* in;
    unsigned char* out;
    switch (placement) {
      case kSeparate:
        inArena.resize(inOffset + dataSize);
        outArena.assign(outOffset + dataSize, 0xEE);
        in = inArena.data() + inOffset;
        out = outArena.data() + outOffset;
        break;
      case kInPlace:
        inArena.resize(inOffset + dataSize);
        in = out = inArena.data() + inOffset;
        break;
      default:
        inArena.assign(outOffset + gap + dataSize, 0xEE);
        out = inArena.data() + outOffset;
        in = out + gap;
        break;
    }
    if (dataSize > 0) memcpy(in, plain.data(), dataSize);
    // What the arenas must hold afterwards: unchanged, but for the output.
    std::vector<unsigned char> inExpected = inArena;
    std::vector<unsigned char> outExpected = outArena;
    if (accepted && length > 0) {
      const Bytes reference = openssl(mode, key, iv, plain);
      FUZZ_CHECK(reference.size() == dataSize);
      std::vector<unsigned char>& arena = placement == kSeparate ? outExpected : inExpected;
      const unsigned char* base = placement == kSeparate ? outArena.data() : inArena.data();
      memcpy(arena.data() + (out - base), reference.data(), dataSize);
    }

    const int32_t result = runMode(portable, mode, key.data(), iv.data(), in, length, out);

    FUZZ_CHECK(result == (accepted || length < 0 ? length : -1));
    FUZZ_CHECK(inArena == inExpected);
    FUZZ_CHECK(outArena == outExpected);
  };

  check(true);
#if SDF_SM4_ACCEL
  static const std::vector<int> flavours = acceleratedFlavours();
  for (int flavour : flavours) {
    SM4_accel_force_flavour(flavour);
    check(false);
  }
  SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO);
#endif
  return 0;
}
