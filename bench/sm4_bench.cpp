// Throughput of the four SM4 modes: the library's portable path and, where the CPU has it, its
// accelerated path (in each flavour the CPU can run) beside OpenSSL's EVP SM4, in one run. Every
// iteration is one complete call, key schedule included, as a caller would make it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "crypto/sm4.h"
#include "crypto/sm4_internal.h"

#if SDF_SM4_ACCEL
#include "crypto/sm4_accel.h"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

enum class Mode { kEncryptEcb, kDecryptEcb, kEncryptCbc, kDecryptCbc };

struct ModeInfo {
  Mode mode;
  const char* name;
  bool cbc;
  bool encrypt;
};

constexpr ModeInfo kModes[] = {
    {Mode::kEncryptEcb, "ecb_encrypt", false, true},
    {Mode::kDecryptEcb, "ecb_decrypt", false, false},
    {Mode::kEncryptCbc, "cbc_encrypt", true, true},
    {Mode::kDecryptCbc, "cbc_decrypt", true, false},
};

constexpr int64_t kSizes[] = {16, 256, 4 << 10, 64 << 10, 1 << 20};

// Random key, IV and input, and room for the output.
struct Buffers {
  Bytes key, iv, in, out;
  explicit Buffers(size_t size) : key(16), iv(16), in(size), out(size) {
    std::mt19937_64 rng(size);
    for (Bytes* b : {&key, &iv, &in}) {
      for (auto& byte : *b) byte = static_cast<unsigned char>(rng());
    }
  }
};

int32_t runPortable(Mode mode, Buffers& b, int32_t length) {
  switch (mode) {
    case Mode::kEncryptEcb:
      return SM4_portable_Encrypt_ECB(b.key.data(), b.in.data(), length, b.out.data());
    case Mode::kDecryptEcb:
      return SM4_portable_Decrypt_ECB(b.key.data(), b.in.data(), length, b.out.data());
    case Mode::kEncryptCbc:
      return SM4_portable_Encrypt_CBC(b.key.data(), b.iv.data(), b.in.data(), length, b.out.data());
    case Mode::kDecryptCbc:
      return SM4_portable_Decrypt_CBC(b.key.data(), b.iv.data(), b.in.data(), length, b.out.data());
  }
  return -1;
}

void portable(benchmark::State& state, ModeInfo info) {
  const auto length = static_cast<int32_t>(state.range(0));
  Buffers b(static_cast<size_t>(length));
  for (auto _ : state) {
    if (runPortable(info.mode, b, length) != length) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(b.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * length);
}

#if SDF_SM4_ACCEL
int32_t runLibrary(Mode mode, Buffers& b, int32_t length) {
  switch (mode) {
    case Mode::kEncryptEcb:
      return SM4_Encrypt_ECB(b.key.data(), b.in.data(), length, b.out.data());
    case Mode::kDecryptEcb:
      return SM4_Decrypt_ECB(b.key.data(), b.in.data(), length, b.out.data());
    case Mode::kEncryptCbc:
      return SM4_Encrypt_CBC(b.key.data(), b.iv.data(), b.in.data(), length, b.out.data());
    case Mode::kDecryptCbc:
      return SM4_Decrypt_CBC(b.key.data(), b.iv.data(), b.in.data(), length, b.out.data());
  }
  return -1;
}

// The public routines, which hand these modes to the accelerated path, in the given flavour.
void accelerated(benchmark::State& state, ModeInfo info, int flavour) {
  const auto length = static_cast<int32_t>(state.range(0));
  Buffers b(static_cast<size_t>(length));
  if (SM4_accel_force_flavour(flavour) != 1) {
    state.SkipWithError("flavour not available");
    return;
  }
  for (auto _ : state) {
    if (runLibrary(info.mode, b, length) != length) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(b.out.data());
    benchmark::ClobberMemory();
  }
  SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO);
  state.SetBytesProcessed(state.iterations() * length);
}
#endif

// One EVP context for the run; each call sets the key (and IV) afresh, as the library does.
void openssl(benchmark::State& state, ModeInfo info) {
  const auto length = static_cast<int32_t>(state.range(0));
  Buffers b(static_cast<size_t>(length));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = info.cbc ? EVP_sm4_cbc() : EVP_sm4_ecb();
  for (auto _ : state) {
    int produced = 0, last = 0;
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, b.key.data(), info.cbc ? b.iv.data() : nullptr,
                          info.encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_CipherUpdate(ctx, b.out.data(), &produced, b.in.data(), length) != 1 ||
        EVP_CipherFinal_ex(ctx, b.out.data() + produced, &last) != 1 || produced != length) {
      state.SkipWithError("EVP failed");
    }
    benchmark::DoNotOptimize(b.out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * length);
}

// Registered when the program starts, before BENCHMARK_MAIN parses the command line.
const bool kRegistered = [] {
  for (const ModeInfo& info : kModes) {
    const std::string mode = info.name;
    std::vector<benchmark::internal::Benchmark*> runs = {
        benchmark::RegisterBenchmark((mode + "/portable").c_str(), portable, info),
        benchmark::RegisterBenchmark((mode + "/openssl").c_str(), openssl, info),
    };
#if SDF_SM4_ACCEL
    // CBC encryption is serial and always portable. The best flavour of this CPU, and the one
    // without VAES beside it where the best one is VAES.
    if (SM4_accel_available() != 0 && !(info.cbc && info.encrypt)) {
      runs.push_back(benchmark::RegisterBenchmark((mode + "/accelerated").c_str(), accelerated,
                                                  info, SM4_ACCEL_FLAVOUR_AUTO));
      if (SM4_accel_flavour() == SM4_ACCEL_FLAVOUR_VAES) {
        runs.push_back(benchmark::RegisterBenchmark((mode + "/accelerated-aesni").c_str(),
                                                    accelerated, info, SM4_ACCEL_FLAVOUR_AESNI));
      }
    }
#endif
    for (auto* run : runs) {
      for (int64_t size : kSizes) run->Arg(size);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
