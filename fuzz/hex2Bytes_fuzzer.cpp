// hex2Bytes against a plain decoder: result code, count, decoded bytes, zeroed rest, and never a
// read past the text (an odd last character included) or a write past the capacity (both buffers
// are exactly that long).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "util/hexstringparser2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  // Around the needed size, with negative capacities now and then.
  const int32_t capacity = provider.ConsumeIntegralInRange<int32_t>(-4, 4200);
  const std::vector<char> text = provider.ConsumeRemainingBytes<char>();
  const uint32_t textLength = static_cast<uint32_t>(text.size());
  const uint32_t pairs = textLength / 2;
  const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;

  // An odd last character is documented as not read, so it is left out of the allocation.
  std::unique_ptr<char[]> input(new char[2 * size_t{pairs}]);
  if (pairs > 0) memcpy(input.get(), text.data(), 2 * size_t{pairs});
  std::unique_ptr<unsigned char[]> output(new unsigned char[room]);
  memset(output.get(), 0xEE, room);
  int32_t count = capacity;

  const int32_t result = hex2Bytes(input.get(), textLength, output.get(), &count);

  if (pairs > room) {
    FUZZ_CHECK(result == HEX_ERR_CAPACITY);
    FUZZ_CHECK(count == 0);
    for (size_t i = 0; i < room; ++i) FUZZ_CHECK(output[i] == 0);
    return 0;
  }
  FUZZ_CHECK(result == HEX_OK);
  FUZZ_CHECK(count == static_cast<int32_t>(pairs));
  for (uint32_t i = 0; i < pairs; ++i) {
    FUZZ_CHECK(output[i] == (referenceDigit(text[2 * i]) << 4 | referenceDigit(text[2 * i + 1])));
  }
  for (size_t i = pairs; i < room; ++i) FUZZ_CHECK(output[i] == 0);
  return 0;
}
