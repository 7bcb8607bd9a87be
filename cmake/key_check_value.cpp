// Prints the key check value of the build's key and IV: the first three bytes of the SM4-CBC
// decryption of one block of 16 zero bytes, as six upper-case hexadecimal digits. That is what
// SDF.keyCheckValue() computes through the built library, so the jar can carry the value its own
// library must give. Built and run on the build machine by cmake/KeyCheckValue.cmake, with the
// portable SM4 path only, whatever the target.
#include <stdint.h>
#include <stdio.h>

#include "crypto/sm4.h"
#include "sdf_decrypt_settings.h"
#include "util/secure_wipe.h"

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decodeHex(const char* hex, unsigned char* bytes) {
  for (int i = 0; i < 16; i++) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}
}  // namespace

int main() {
  unsigned char key[16];
  unsigned char iv[16];
  unsigned char block[16] = {};
  if (!decodeHex(decryptKeyHex, key) || !decodeHex(decryptIvHex, iv)) {
    fputs("key_check_value: the settings are not hexadecimal\n", stderr);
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
