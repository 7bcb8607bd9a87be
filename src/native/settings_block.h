// The decrypt settings of the library: a block of its own in the library file, found by its
// marker and written after the link by the stamp tool (Stamp.java), never at run time. A library
// whose block was never stamped carries no key and decrypts nothing.
#ifndef PENTAQ_SDF_NATIVE_SETTINGS_BLOCK_H
#define PENTAQ_SDF_NATIVE_SETTINGS_BLOCK_H

#include <stddef.h>

constexpr size_t kDecryptSettingDigits = 32;

// One setting's 32 hexadecimal digits, held XORed with a mask kept beside them. Every mask byte
// has its high bit set, so no byte of `masked` is a printable character: neither the text nor its
// bytes appear in the library file. This hides the setting from a search of the file or of a
// core, not from a reader of this code.
struct MaskedDecryptSetting {
  unsigned char mask[kDecryptSettingDigits];
  unsigned char masked[kDecryptSettingDigits];
};

// The layout the stamp tool writes: a marker that occurs once in the file, the stamped mark, then
// the key and the IV. Unstamped, everything after the marker is zero.
struct DecryptSettingsBlock {
  unsigned char marker[32];
  unsigned char mark[16];
  MaskedDecryptSetting key;
  MaskedDecryptSetting iv;
};
static_assert(sizeof(DecryptSettingsBlock) == 176);
static_assert(offsetof(DecryptSettingsBlock, mark) == 32);
static_assert(offsetof(DecryptSettingsBlock, key) == 48);
static_assert(offsetof(DecryptSettingsBlock, iv) == 112);

// The block, in the read-only data of the library and of each test program that links the
// method; not exported. Read it only through the functions below.
extern const DecryptSettingsBlock decryptSettingsBlock;

// Whether the block's mark is the stamp tool's. Read through volatile accesses: the compiler
// sees the unstamped contents and must not fold them.
inline bool decryptSettingsStamped() {
  constexpr char kStampedMark[] = "pentaq-stamped-1";
  static_assert(sizeof kStampedMark - 1 == sizeof decryptSettingsBlock.mark);
  const volatile unsigned char* mark = decryptSettingsBlock.mark;
  unsigned char difference = 0;
  for (size_t i = 0; i < sizeof decryptSettingsBlock.mark; ++i) {
    difference |= static_cast<unsigned char>(mark[i] ^ static_cast<unsigned char>(kStampedMark[i]));
  }
  return difference == 0;
}

// Writes the 32 digits of `setting` into `text`, which the caller wipes once it has decoded them.
// Both halves are read through volatile accesses, so the XOR is done at run time, on every call.
inline void unmaskDecryptSetting(const MaskedDecryptSetting& setting,
                                 char (&text)[kDecryptSettingDigits]) {
  const volatile unsigned char* masked = setting.masked;
  const volatile unsigned char* mask = setting.mask;
  for (size_t i = 0; i < kDecryptSettingDigits; ++i) {
    text[i] = static_cast<char>(masked[i] ^ mask[i]);
  }
}

#endif  // PENTAQ_SDF_NATIVE_SETTINGS_BLOCK_H
