// str_replace_zero on well-formed lists: the fuzz input, split at its zero bytes with the empty
// pieces dropped, becomes a list of texts. The destination is exactly as long as the routine
// needs, so a write past it is an AddressSanitizer report.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const char separator = provider.ConsumeIntegral<char>();
  const std::string raw = provider.ConsumeRemainingBytesAsString();

  std::vector<std::string> texts;
  std::string piece;
  for (char c : raw) {
    if (c != 0) {
      piece += c;
    } else if (!piece.empty()) {
      texts.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) texts.push_back(piece);

  std::string list;
  std::string expected;
  for (const std::string& text : texts) {
    list += text;
    list += '\0';
    expected += text;
    expected += separator;
  }
  list += '\0';  // the empty text that closes the list

  std::unique_ptr<char[]> destination(new char[expected.size()]);
  str_replace_zero(list.data(), destination.get(), separator);
  FUZZ_CHECK(std::string(destination.get(), expected.size()) == expected);
  return 0;
}
