// The clear digits of the key and IV that the build stamped into this test program's settings
// block, for the tests that encrypt or search under them.
#ifndef PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H
#define PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H

#include <string>

#include "native/settings_block.h"

namespace {

inline std::string settingText(const MaskedDecryptSetting& setting) {
  char text[kDecryptSettingDigits];
  unmaskDecryptSetting(setting, text);
  return std::string(text, sizeof text);
}

}  // namespace

#endif  // PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H
