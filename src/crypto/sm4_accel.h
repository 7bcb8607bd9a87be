// SM4's accelerated kernels, chosen at run time from what the CPU reports.
//
// A flavour is one set of kernels for one kind of CPU. Each kernel evaluates the S-box in
// registers: no memory access and no branch depends on the key or the data (tests/sm4_ctgrind.cpp
// checks this under valgrind on x86-64). The mode routines of crypto/sm4.h hand their work to the
// best flavour of this CPU (SM4_accel_best) and fall back on the portable path where there is none.
//
// Caller guarantees for every kernel:
//   - key points to 16 readable bytes (MK0..MK3, big-endian); iv, where taken, to 16 bytes, only
//     read: the caller keeps track of the next chaining value.
//   - length is > 0 and a multiple of 16; in holds length readable bytes, out length writable
//     bytes; no alignment is required.
//   - in and out do not overlap, or out == in, or out starts before in. out starting inside
//     (in, in + length) is not supported.
// The kernels keep no state, allocate nothing, may run on several threads at once, and wipe the
// round keys and the stack they used before they return.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM4_ACCEL_FLAVOUR_NONE 0
#define SM4_ACCEL_FLAVOUR_AESNI 1 /* x86-64: 256-bit AVX2, AESENCLAST on 128-bit halves */
#define SM4_ACCEL_FLAVOUR_VAES 2  /* x86-64: 256-bit AVX2 with 256-bit VAESENCLAST */

#define SM4_ACCEL_FLAVOUR_NEON 3    /* aarch64: NEON, the S-box looked up with TBL/TBX */
#define SM4_ACCEL_FLAVOUR_ARM_SM4 4 /* aarch64: the SM4E and SM4EKEY instructions */
#define SM4_ACCEL_FLAVOUR_COUNT 5   /* one past the last flavour */

typedef void (*SM4AccelEcb)(const unsigned char* key, int decrypt, const unsigned char* in,
                            size_t length, unsigned char* out);
typedef void (*SM4AccelCbc)(const unsigned char* key, const unsigned char* iv,
                            const unsigned char* in, size_t length, unsigned char* out);

typedef struct SM4AccelKernels {
  int flavour;
  const char* name;
  SM4AccelEcb ecb; /* decrypt == 0 encrypts, any other value decrypts */
  SM4AccelCbc decrypt_cbc;
  SM4AccelCbc encrypt_cbc; /* null: CBC encryption takes the portable path */
} SM4AccelKernels;

/* The kernels of `flavour` when this CPU and OS can run them, else null. */
const SM4AccelKernels* SM4_accel_kernels(int flavour);

/* The fastest kernels this CPU can run, or null when it can run none. */
const SM4AccelKernels* SM4_accel_best(void);

#ifdef __cplusplus
}
#endif

#endif /* PENTAQ_SDF_CRYPTO_SM4_ACCEL_H */
