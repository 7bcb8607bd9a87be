// Throughput of the four SM4 modes: the library's portable path and, where the CPU has it, its
// accelerated path (as the dispatcher chose it, and each other flavour the CPU can run, forced)
// beside OpenSSL's EVP SM4 and libgcrypt, in one run. Every iteration is one complete call, key
// schedule included, as a caller would make it. The run's context names the flavour the
// dispatcher chose (sm4_flavour) and libgcrypt's version (libgcrypt).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#if SDF_BENCH_LIBGCRYPT
#include <gcrypt.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kit/sm4_kit.h"

namespace {

using sdf::sm4kit::Bytes;
using sdf::sm4kit::ModeInfo;
using sdf::sm4kit::Path;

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

// One path of the library: the portable routines, the public routines as they dispatch, or the
// kernels of one flavour.
void library(benchmark::State& state, ModeInfo info, Path path) {
  const auto length = static_cast<int32_t>(state.range(0));
  Buffers b(static_cast<size_t>(length));
  for (auto _ : state) {
    if (sdf::sm4kit::run(path, info.mode, b.key.data(), b.iv.data(), b.in.data(), length,
                         b.out.data()) != length) {
      state.SkipWithError("rejected");
    }
    benchmark::DoNotOptimize(b.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * length);
}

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

#if SDF_BENCH_LIBGCRYPT
// One libgcrypt handle for the run; each call sets the key (and IV) afresh, as the library does.
void libgcrypt(benchmark::State& state, ModeInfo info) {
  const auto length = static_cast<size_t>(state.range(0));
  Buffers b(length);
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_SM4,
                       info.cbc ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_ECB, 0) != 0) {
    state.SkipWithError("gcry_cipher_open failed");
    return;
  }
  for (auto _ : state) {
    const gcry_error_t error =
        gcry_cipher_setkey(handle, b.key.data(), 16) |
        (info.cbc ? gcry_cipher_setiv(handle, b.iv.data(), 16) : 0) |
        (info.encrypt ? gcry_cipher_encrypt(handle, b.out.data(), length, b.in.data(), length)
                      : gcry_cipher_decrypt(handle, b.out.data(), length, b.in.data(), length));
    if (error != 0) state.SkipWithError("libgcrypt failed");
    benchmark::DoNotOptimize(b.out.data());
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(handle);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}
#endif

// Short names of the modes and paths in the benchmark names, which scripts/bench reads.
const char* shortName(sdf::sm4kit::Mode mode) {
  static const char* const kNames[] = {"ecb_encrypt", "ecb_decrypt", "cbc_encrypt", "cbc_decrypt"};
  return kNames[static_cast<int>(mode)];
}

// "accelerated" for the routines as they dispatch, "flavour-" and the flavour's name for one
// flavour's kernels run directly.
std::string pathName(const Path& path) {
  if (path.kind == Path::kDispatched) return "accelerated";
  if (path.kind == Path::kPortable) return "portable";
  return "flavour-" + path.name;
}

// Registered when the program starts, before BENCHMARK_MAIN parses the command line: the portable
// path, OpenSSL, libgcrypt, and where the CPU has accelerated flavours, the dispatched routines
// (the best flavour) and every other flavour beside them.
const bool kRegistered = [] {
  benchmark::AddCustomContext("sm4_flavour", SM4_accel_flavour_name());
#if SDF_BENCH_LIBGCRYPT
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  benchmark::AddCustomContext("libgcrypt", gcry_check_version(nullptr));
#endif
  const std::vector<Path> paths = sdf::sm4kit::paths();
  const SM4AccelKernels* best = SM4_accel_best();
  for (const ModeInfo& info : sdf::sm4kit::kModes) {
    const std::string mode = shortName(info.mode);
    std::vector<benchmark::internal::Benchmark*> runs = {
        benchmark::RegisterBenchmark((mode + "/openssl").c_str(), openssl, info)};
#if SDF_BENCH_LIBGCRYPT
    runs.push_back(benchmark::RegisterBenchmark((mode + "/libgcrypt").c_str(), libgcrypt, info));
#endif
    for (const Path& path : paths) {
      if (!path.covers(info.mode)) continue;
      if (path.kind == Path::kDispatched && best == nullptr) continue;
      if (path.kind == Path::kKernels && path.kernels == best) continue;  // dispatched runs it
      runs.push_back(
          benchmark::RegisterBenchmark((mode + "/" + pathName(path)).c_str(), library, info, path));
    }
    for (auto* run : runs) {
      for (int64_t size : kSizes) run->Arg(size);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
