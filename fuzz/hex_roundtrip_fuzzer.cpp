// parseBytes2HexStr and parseHexStr2Byte: bytes to text and back give the same bytes; any text
// decodes as a plain decoder would; every result is terminated and exactly as long as it says.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/ByteArray.h"
#include "util/hexstringconverter.h"

// parseBytes2HexStr prints a line per call; the fuzzer's own reports go to standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string text = provider.ConsumeRandomLengthString(4096);
  const std::vector<unsigned char> bytes = provider.ConsumeRemainingBytes<unsigned char>();

  // Bytes to text and back.
  const int32_t count = static_cast<int32_t>(bytes.size());
  char* hex = parseBytes2HexStr(bytes.empty() ? nullptr : bytes.data(), count);
  FUZZ_CHECK(hex != nullptr);
  static const char kDigits[] = "0123456789ABCDEF";
  FUZZ_CHECK(strlen(hex) == 2 * bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    FUZZ_CHECK(hex[2 * i] == kDigits[bytes[i] >> 4] && hex[2 * i + 1] == kDigits[bytes[i] & 15]);
  }
  ByteArray* back = parseHexStr2Byte(hex);
  FUZZ_CHECK(back != nullptr && back->data != nullptr && back->length == count);
  FUZZ_CHECK(bytes.empty() || memcmp(back->data, bytes.data(), bytes.size()) == 0);
  FUZZ_CHECK(back->data[count] == 0);
  freeByteArray(back);
  free(hex);

  // Any text (up to its first zero character) to bytes.
  const size_t textLength = strlen(text.c_str());
  ByteArray* decoded = parseHexStr2Byte(text.c_str());
  FUZZ_CHECK(decoded != nullptr && decoded->data != nullptr);
  FUZZ_CHECK(decoded->length == static_cast<int32_t>(textLength / 2));
  for (size_t i = 0; i < textLength / 2; ++i) {
    FUZZ_CHECK(decoded->data[i] ==
               (referenceDigit(text[2 * i]) << 4 | referenceDigit(text[2 * i + 1])));
  }
  FUZZ_CHECK(decoded->data[textLength / 2] == 0);
  freeByteArray(decoded);
  return 0;
}
