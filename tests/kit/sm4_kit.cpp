/*
 * Runs a chosen SM4 mode on a chosen implementation, so that callers can loop over both. paths()
 * filters the registry of flavours by the CPU's feature bits, and run() sends a call to the
 * portable routines, the public ones or, through runKernels(), a flavour's kernels. The lists are
 * rebuilt on each call and no state is kept here. Ask Path::covers() before run(), since a kernel
 * path does not check the mode itself.
 */
#include "kit/sm4_kit.h"

#include "crypto/sm4.h"
#include "crypto/sm4_internal.h"

namespace sdf::sm4kit {

// Indexes by enum value, so the rows of kModes must stay in the order of Mode: kEncryptCbc is 2
// and its row is kModes[2].
const ModeInfo& info(Mode mode) { return kModes[static_cast<int>(mode)]; }

Mode inverse(Mode mode) {
  switch (mode) {
    case Mode::kEncryptEcb:
      return Mode::kDecryptEcb;
    case Mode::kDecryptEcb:
      return Mode::kEncryptEcb;
    case Mode::kEncryptCbc:
      return Mode::kDecryptCbc;
    case Mode::kDecryptCbc:
      return Mode::kEncryptCbc;
  }
  return mode;
}

bool Path::covers(Mode mode) const {
  return kind != kKernels || mode != Mode::kEncryptCbc || kernels->encrypt_cbc != nullptr;
}

std::vector<Path> acceleratedPaths() {
  std::vector<Path> found;
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  const uint32_t features = SM4_accel_cpu_features();
  for (size_t i = 0; i < count; ++i) {
    // Keeps a flavour only when no feature bit it needs is missing: needing 0b110 on a CPU with
    // 0b010 leaves 0b100, so it is skipped.
    if ((flavours[i]->features & ~features) == 0) {
      found.push_back({flavours[i]->name, Path::kKernels, flavours[i]});
    }
  }
  return found;
}

// The pointer comes from the registry, not from the temporary list, so it stays usable after the
// list is gone.
const SM4AccelKernels* flavour(const std::string& name) {
  for (const Path& path : acceleratedPaths()) {
    if (path.name == name) return path.kernels;
  }
  return nullptr;
}

std::vector<Path> paths() {
  std::vector<Path> all = {{"portable", Path::kPortable, nullptr},
                           {"dispatched", Path::kDispatched, nullptr}};
  for (Path& path : acceleratedPaths()) all.push_back(std::move(path));
  return all;
}

namespace {

int32_t runKernels(const SM4AccelKernels& kernels, Mode mode, const unsigned char* key,
                   const unsigned char* iv, const unsigned char* in, int32_t length,
                   unsigned char* out) {
  // A negative length would become a huge size here; callers must pass positive whole blocks.
  const auto size = static_cast<size_t>(length);
  switch (mode) {
    case Mode::kEncryptEcb:
      SM4_accel_run(kernels.ecb, key, nullptr, in, size, out, 0);
      break;
    case Mode::kDecryptEcb:
      // ECB has one kernel for both directions; only the last argument tells them apart.
      SM4_accel_run(kernels.ecb, key, nullptr, in, size, out, 1);
      break;
    case Mode::kEncryptCbc:
      SM4_accel_run(kernels.encrypt_cbc, key, iv, in, size, out, 0);
      break;
    case Mode::kDecryptCbc:
      SM4_accel_run(kernels.decrypt_cbc, key, iv, in, size, out, 1);
      break;
  }
  return length;
}

}  // namespace

int32_t run(const Path& path, Mode mode, const unsigned char* key, const unsigned char* iv,
            const unsigned char* in, int32_t length, unsigned char* out) {
  if (path.kind == Path::kKernels) return runKernels(*path.kernels, mode, key, iv, in, length, out);
  const bool portable = path.kind == Path::kPortable;
  switch (mode) {
    case Mode::kEncryptEcb:
      return portable ? SM4_portable_Encrypt_ECB(key, in, length, out)
                      : SM4_Encrypt_ECB(key, in, length, out);
    case Mode::kDecryptEcb:
      return portable ? SM4_portable_Decrypt_ECB(key, in, length, out)
                      : SM4_Decrypt_ECB(key, in, length, out);
    case Mode::kEncryptCbc:
      return portable ? SM4_portable_Encrypt_CBC(key, iv, in, length, out)
                      : SM4_Encrypt_CBC(key, iv, in, length, out);
    case Mode::kDecryptCbc:
      return portable ? SM4_portable_Decrypt_CBC(key, iv, in, length, out)
                      : SM4_Decrypt_CBC(key, iv, in, length, out);
  }
  // Reached only by a value outside Mode; differs from the -1 for rejected arguments.
  return -2;
}

}  // namespace sdf::sm4kit
