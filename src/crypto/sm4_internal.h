// The portable SM4 path on its own, whatever the CPU: for tests and benchmarks that compare it
// with the accelerated path. Same contract as the routines of crypto/sm4.h.
#ifndef PENTAQ_SDF_CRYPTO_SM4_INTERNAL_H
#define PENTAQ_SDF_CRYPTO_SM4_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t SM4_portable_Encrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                                 unsigned char* out);
int32_t SM4_portable_Decrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                                 unsigned char* out);
int32_t SM4_portable_Encrypt_CBC(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, int32_t length, unsigned char* out);
int32_t SM4_portable_Decrypt_CBC(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, int32_t length, unsigned char* out);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_CRYPTO_SM4_INTERNAL_H
