// Prints the key check value of the build's key and IV: the first three bytes of the SM4-CBC
// decryption of one block of 16 zero bytes, as six upper-case hexadecimal digits. That is what
// SDF.keyCheckValue() computes through the built library, so the jar can carry the value its own
// library must give. Built from the library's own sources and run on the build machine by
// cmake/KeyCheckValue.cmake, with the portable SM4 path only, whatever the target; the settings
// are decoded as the decrypt method decodes them.
#include <stdint.h>
#include <stdio.h>

#include "crypto/sm4.h"
#include "sdf_decrypt_settings.h"
#include "util/hexstringparser2.h"
#include "util/secure_wipe.h"

namespace {
constexpr uint32_t kSettingDigits = sizeof decryptKeyHex - 1;

// The 16 bytes of one setting, or false with a message.
bool decodeSetting(const char* name, const char* hex, unsigned char (&bytes)[16]) {
  int32_t count = sizeof bytes;
  if (hex2Bytes(hex, kSettingDigits, bytes, &count) != HEX_OK ||
      count != static_cast<int32_t>(sizeof bytes)) {
    fprintf(stderr, "key_check_value: the %s does not decode to 16 bytes\n", name);
    return false;
  }
  return true;
}
}  // namespace

int main() {
  unsigned char key[16];
  unsigned char iv[16];
  unsigned char block[16] = {};
  if (!decodeSetting("key", decryptKeyHex, key) || !decodeSetting("IV", decryptIvHex, iv)) {
    return 1;
  }
  const int32_t decrypted = SM4_Decrypt_CBC(key, iv, block, sizeof block, block);
  secure_wipe(key, sizeof key);
  secure_wipe(iv, sizeof iv);
  if (decrypted != static_cast<int32_t>(sizeof block)) {
    fputs("key_check_value: SM4_Decrypt_CBC failed\n", stderr);
    return 1;
  }
  printf("%02X%02X%02X\n", block[0], block[1], block[2]);
  return 0;
}
