// The records of the accelerated flavours: each kernel file exports its own, and the registry of
// its architecture (sm4_accel_registry_<arch>.cpp) lists them, best first. Nothing else refers to
// a flavour by name.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_FLAVOURS_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_FLAVOURS_H

#include "crypto/sm4_accel.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__x86_64__)
extern const SM4AccelKernels SM4_accel_gfni_avx512; /* sm4_accel_gfni_avx512.cpp */
extern const SM4AccelKernels SM4_accel_gfni_avx2;   /* sm4_accel_gfni_avx2.cpp */
extern const SM4AccelKernels SM4_accel_vaes;        /* sm4_accel_x86.cpp */
extern const SM4AccelKernels SM4_accel_aesni;       /* sm4_accel_x86.cpp */
#elif defined(__aarch64__)
extern const SM4AccelKernels SM4_accel_arm_sm4; /* sm4_accel_arm64.cpp */
extern const SM4AccelKernels SM4_accel_neon;    /* sm4_accel_arm64.cpp */
#endif

#ifdef __cplusplus
}
#endif

#endif /* PENTAQ_SDF_CRYPTO_SM4_ACCEL_FLAVOURS_H */
