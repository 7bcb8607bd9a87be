// What the SM4 tests, the fuzzer and the benchmark share: the table of modes, running one mode
// on one path (the portable routines, the public routines as they dispatch, or the kernels of one
// accelerated flavour), and OpenSSL's EVP SM4 as the independent reference.
#ifndef PENTAQ_SDF_TESTS_KIT_SM4_KIT_H
#define PENTAQ_SDF_TESTS_KIT_SM4_KIT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "crypto/sm4_accel.h"

namespace sdf::sm4kit {

using Bytes = std::vector<unsigned char>;

enum class Mode { kEncryptEcb, kDecryptEcb, kEncryptCbc, kDecryptCbc };

struct ModeInfo {
  Mode mode;
  const char* name;
  bool cbc;
  bool encrypt;
};

inline constexpr ModeInfo kModes[] = {
    {Mode::kEncryptEcb, "SM4_Encrypt_ECB", false, true},
    {Mode::kDecryptEcb, "SM4_Decrypt_ECB", false, false},
    {Mode::kEncryptCbc, "SM4_Encrypt_CBC", true, true},
    {Mode::kDecryptCbc, "SM4_Decrypt_CBC", true, false},
};

const ModeInfo& info(Mode mode);

// The mode that undoes `mode`.
Mode inverse(Mode mode);

// One way of running the modes.
struct Path {
  enum Kind { kPortable, kDispatched, kKernels };
  std::string name;  // "portable", "dispatched", or the flavour's name
  Kind kind;
  const SM4AccelKernels* kernels;  // kKernels only

  // The public routines' contract: rejected lengths and null pointers answered with -1. The
  // kernels take only lengths above 0 that are whole blocks, and valid pointers.
  bool checksArguments() const { return kind != kKernels; }
  // Whether the path runs `mode` itself; a flavour without CBC encryption leaves it out.
  bool covers(Mode mode) const;
};

// The portable and the dispatched path, then every accelerated flavour this CPU runs.
std::vector<Path> paths();

// The accelerated flavours this CPU runs, best first (the registry's order).
std::vector<Path> acceleratedPaths();

// The kernels of the flavour named `name` when this CPU runs them, else null. Tests and
// benchmarks run a flavour this way beside the one the dispatcher chose.
const SM4AccelKernels* flavour(const std::string& name);

// Runs one mode as the path runs it and returns what the routine returns (the length, for a
// kernel path, which the caller only gives accepted lengths).
int32_t run(const Path& path, Mode mode, const unsigned char* key, const unsigned char* iv,
            const unsigned char* in, int32_t length, unsigned char* out);

// OpenSSL's EVP SM4 without padding over `length` bytes; empty when OpenSSL fails.
Bytes openssl(Mode mode, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
              size_t length);
inline Bytes openssl(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& in) {
  return openssl(mode, key.data(), iv.data(), in.data(), in.size());
}

// Applies the in-register S-box of the flavour named `flavour` to each of `length` bytes (a
// multiple of 64). False when this CPU cannot run the flavour, or the flavour has no such S-box
// (the SM4 instructions apply the CPU's own).
bool acceleratedSbox(const std::string& flavour, const unsigned char* in, size_t length,
                     unsigned char* out);

// The other forms in which accelerated kernels hold a round key word (the x86-64 serial path
// keeps its words through a byte-wise linear map); empty where there are none.
std::vector<uint32_t> acceleratedKeyForms(uint32_t roundKey);

}  // namespace sdf::sm4kit

#endif  // PENTAQ_SDF_TESTS_KIT_SM4_KIT_H
