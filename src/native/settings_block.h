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

// The block as the code may read it. Its address passes through a volatile object, so the
// compiler cannot tell what the result points to: it neither folds the unstamped contents seen at
// compile time nor drops the run-time unmasking, while the reads themselves stay plain loads that
// it may widen (one volatile access a call instead of one a byte).
inline const DecryptSettingsBlock& decryptSettings() {
  const DecryptSettingsBlock* const volatile address = &decryptSettingsBlock;
  return *address;
}

// Whether the block's mark is the stamp tool's.
inline bool decryptSettingsStamped(const DecryptSettingsBlock& block) {
  constexpr char kStampedMark[] = "pentaq-stamped-1";
  static_assert(sizeof kStampedMark - 1 == sizeof block.mark);
  unsigned char difference = 0;
  for (size_t i = 0; i < sizeof block.mark; ++i) {
    difference |=
        static_cast<unsigned char>(block.mark[i] ^ static_cast<unsigned char>(kStampedMark[i]));
  }
  return difference == 0;
}

// Writes the 32 digits of `setting` into `text`, which the caller wipes once it has decoded them.
inline void unmaskDecryptSetting(const MaskedDecryptSetting& setting,
                                 char (&text)[kDecryptSettingDigits]) {
  for (size_t i = 0; i < kDecryptSettingDigits; ++i) {
    text[i] = static_cast<char>(setting.masked[i] ^ setting.mask[i]);
  }
}

#endif  // PENTAQ_SDF_NATIVE_SETTINGS_BLOCK_H
