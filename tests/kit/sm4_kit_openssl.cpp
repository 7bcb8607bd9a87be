// The kit's reference: OpenSSL's EVP SM4. Apart from the rest of the kit, which builds where
// there is no OpenSSL library (the Windows test program compares with fixtures that the host's
// openssl command made).
#include <openssl/evp.h>

#include "kit/sm4_kit.h"

namespace sdf::sm4kit {

Bytes openssl(Mode mode, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
              size_t length) {
  const ModeInfo& m = info(mode);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(length + 16);
  int produced = 0;
  int last = 0;
  const bool ok = ctx != nullptr &&
                  EVP_CipherInit_ex(ctx, m.cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key,
                                    m.cbc ? iv : nullptr, m.encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &produced, in, static_cast<int>(length)) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + produced, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(produced + last));
  return out;
}

}  // namespace sdf::sm4kit
