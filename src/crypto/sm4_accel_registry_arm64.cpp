// The registry of aarch64: its flavours, best first, and the CPU features they are chosen by, as
// the kernel reports them in AT_HWCAP. A flavour is added here with one row; its kernels and its
// record are in its own file.
#include <stddef.h>
#include <stdint.h>

#include "crypto/sm4_accel.h"

#if SDF_SM4_ACCEL && defined(__aarch64__) && defined(__GNUC__)

#include <sys/auxv.h>

#include "crypto/sm4_accel_flavours.h"

namespace {

// Constant-initialised: no code runs for it when the library loads.
constinit const SM4AccelKernels* const kFlavours[] = {
    &SM4_accel_arm_sm4,
    &SM4_accel_neon,
};

}  // namespace

extern "C" uint32_t SM4_accel_detect_features(void) {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  uint32_t features = 0;
  if ((hwcap & HWCAP_ASIMD) != 0) features |= SM4_CPU_ARM_NEON;
  if ((hwcap & HWCAP_SM4) != 0) features |= SM4_CPU_ARM_SM4;
  return features;
}

extern "C" const SM4AccelKernels* const* SM4_accel_flavours(size_t* count) {
  *count = sizeof kFlavours / sizeof kFlavours[0];
  return kFlavours;
}

#endif
