/*
 * SM4 block cipher, accelerated kernel (x86-64: AES-NI + AVX2, optionally VAES).
 *
 * The S-box is evaluated with AESENCLAST plus byte-wise affine maps done by
 * in-register nibble shuffles, so neither the key schedule nor the block
 * processing performs any key- or data-dependent memory access or branch.
 *
 * Caller guarantees for every processing function below:
 *   - SM4_accel_available() has returned 1 on this machine.
 *   - key points to 16 readable bytes (the SM4 key, MK0..MK3 big-endian).
 *   - length is > 0 and a multiple of 16; in points to length readable bytes,
 *     out to length writable bytes. No alignment is required for any pointer.
 *   - in and out either do not overlap, or out == in, or out starts before in
 *     (out < in). out starting inside (in, in + length) is NOT supported.
 * The functions keep no state, allocate nothing, and are safe to call from
 * several threads at once.
 */
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when this CPU and OS can run the accelerated path (AES-NI, AVX2 and
 * OS-enabled YMM state checked via XGETBV), else 0. Always 0 off x86-64. */
int SM4_accel_available(void);

/* ECB over length bytes. decrypt == 0 encrypts, any other value decrypts. */
void SM4_accel_ECB(const unsigned char* key, int decrypt, const unsigned char* in, size_t length,
                   unsigned char* out);

/* CBC decryption over length bytes. iv: 16 readable bytes; it is only read,
 * never written (the caller keeps track of the next chaining value, which is
 * the last 16 bytes of the ciphertext). */
void SM4_accel_Decrypt_CBC(const unsigned char* key, const unsigned char* iv,
                           const unsigned char* in, size_t length, unsigned char* out);

/* ---- For tests and benchmarks only -------------------------------------- */

/* Flavours of the accelerated path. */
#define SM4_ACCEL_FLAVOUR_NONE 0  /* nothing can run (only returned)            */
#define SM4_ACCEL_FLAVOUR_AUTO 0  /* pick the best one for this CPU (request)    */
#define SM4_ACCEL_FLAVOUR_AESNI 1 /* 256-bit AVX2, AESENCLAST on 128-bit halves */
#define SM4_ACCEL_FLAVOUR_VAES 2  /* 256-bit AVX2 with 256-bit VAESENCLAST       */

/* Forces the flavour used by all later calls in the process (AUTO undoes it).
 * Returns 1 when the request was applied, 0 when this CPU cannot run the
 * requested flavour (the setting is then left unchanged). Not meant to be
 * changed while other threads are inside the processing functions. */
int SM4_accel_force_flavour(int flavour);

/* The flavour the processing functions use now (SM4_ACCEL_FLAVOUR_NONE when
 * SM4_accel_available() is 0). */
int SM4_accel_flavour(void);

/* Applies the SM4 S-box to each of length bytes (length a multiple of 32)
 * with the in-register S-box of the current flavour. */
void SM4_accel_sbox_bytes(const unsigned char* in, size_t length, unsigned char* out);

#ifdef __cplusplus
}
#endif

#endif /* PENTAQ_SDF_CRYPTO_SM4_ACCEL_H */
