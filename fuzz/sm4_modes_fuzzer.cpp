// The four SM4 modes against OpenSSL's EVP SM4, with fuzzed key, IV, data, length, alignment and
// placement: separate buffers, in place, or the output starting any distance before the input.
// Each input runs on every path this CPU has: the portable routines, the public routines as they
// dispatch, and the kernels of each accelerated flavour (given only the lengths they accept).
// Every buffer ends where its bytes end, so a read or write past it is an AddressSanitizer
// report; inside the buffer, every byte that is not output must keep its value.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "kit/sm4_kit.h"

namespace {

using sdf::sm4kit::Bytes;
using sdf::sm4kit::Mode;
using sdf::sm4kit::Path;

enum Placement { kSeparate, kInPlace, kOutputBefore };

Bytes consumeBlock(FuzzedDataProvider& provider) {
  Bytes block = provider.ConsumeBytes<unsigned char>(16);
  block.resize(16);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto mode = static_cast<Mode>(provider.ConsumeIntegralInRange(0, 3));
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

  const auto check = [&](const Path& path) {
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
      const Bytes reference = sdf::sm4kit::openssl(mode, key, iv, plain);
      FUZZ_CHECK(reference.size() == dataSize);
      std::vector<unsigned char>& arena = placement == kSeparate ? outExpected : inExpected;
      const unsigned char* base = placement == kSeparate ? outArena.data() : inArena.data();
      memcpy(arena.data() + (out - base), reference.data(), dataSize);
    }

    const int32_t result = sdf::sm4kit::run(path, mode, key.data(), iv.data(), in, length, out);

    FUZZ_CHECK(result == (accepted || length < 0 ? length : -1));
    FUZZ_CHECK(inArena == inExpected);
    FUZZ_CHECK(outArena == outExpected);
  };

  static const std::vector<Path> paths = sdf::sm4kit::paths();
  for (const Path& path : paths) {
    if (!path.covers(mode) || (!path.checksArguments() && (!accepted || length <= 0))) continue;
    check(path);
  }
  return 0;
}
