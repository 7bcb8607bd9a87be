// SM4 block cipher (GB/T 32907-2016): 128-bit blocks, 128-bit key, 32 rounds, in ECB and CBC mode.
//
// The modes work on whole blocks and add or remove no padding: length must be a multiple of 16.
// Each returns the length it processed, or -1 when the length is not a multiple of 16 or a
// pointer is null; a rejected call reads nothing and writes nothing. A length of 0 or a negative
// multiple of 16 is returned as it is, and nothing is read or written.
//
// Key and IV hold 16 bytes; input and output hold `length` bytes; any alignment is fine. The IV is
// only read: the CBC routines chain through a local copy, so a caller continuing a stream passes
// the last ciphertext block as the next IV. The output may be the input itself, or may begin
// anywhere before it, but must not begin inside the input after its first byte.
//
// The routines keep no state and take no lock; the key schedule lives on the caller's stack for
// the duration of a call and is wiped before the call returns.
//
// Timing: the portable path looks its S-box up in the table `sbox`, so which cache lines it
// touches depends on the key and the data; it is not constant-time on machines with data caches.
// The accelerated path, which makes no branch and no memory access that depends on key or data,
// takes the modes its flavour has kernels for, on the CPUs that the architecture's registry
// (src/crypto/sm4_accel_registry_<arch>.cpp) has a flavour for; each record says how its constant
// time is checked. docs/developing.md tables the flavours and the modes they take.
#ifndef PENTAQ_SDF_CRYPTO_SM4_H
#define PENTAQ_SDF_CRYPTO_SM4_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// S-box of GB/T 32907-2016, indexed by the byte to substitute.
extern const uint8_t sbox[256];

// Key schedule constants CK[0..31] of GB/T 32907-2016.
extern const uint32_t CK[32];

int32_t SM4_Encrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                        unsigned char* out);
int32_t SM4_Decrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                        unsigned char* out);
int32_t SM4_Encrypt_CBC(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                        int32_t length, unsigned char* out);
int32_t SM4_Decrypt_CBC(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                        int32_t length, unsigned char* out);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_CRYPTO_SM4_H
