// The clear digits of the build's key and IV, for the tests that encrypt or search under them.
#ifndef PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H
#define PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H

#include <string>

#include "sdf_decrypt_settings.h"

namespace {

inline std::string settingText(const MaskedDecryptSetting& setting) {
  char text[kDecryptSettingDigits];
  unmaskDecryptSetting(setting, text);
  return std::string(text, sizeof text);
}

}  // namespace

#endif  // PENTAQ_SDF_TESTS_DECRYPT_SETTINGS_TEXT_H
