// bytes2Hex against a plain encoder: result code, count, upper-case digits, zeroed rest, and
// never a write past the capacity (the output is exactly that long).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "util/hexstringparser2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  // A negative capacity reaches bytes2Hex unchanged through count, while room treats it as zero.
  const int32_t capacity = provider.ConsumeIntegralInRange<int32_t>(-4, 8400);
  const std::vector<unsigned char> bytes = provider.ConsumeRemainingBytes<unsigned char>();
  const uint32_t byteCount = static_cast<uint32_t>(bytes.size());
  const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;

  // Copied to an allocation of exactly the input's size, so AddressSanitizer can report a read
  // past the last byte.
  std::unique_ptr<unsigned char[]> input(new unsigned char[bytes.size()]);
  if (!bytes.empty()) memcpy(input.get(), bytes.data(), bytes.size());
  std::unique_ptr<char[]> output(new char[room]);
  // The filler is neither zero nor a digit, so a byte left unwritten fails the checks below.
  memset(output.get(), '#', room);
  int32_t count = capacity;

  const int32_t result = bytes2Hex(input.get(), byteCount, output.get(), &count);

  // Halving room avoids doubling byteCount. Capacity 5 holds two bytes but not three; empty input
  // must succeed even with a negative capacity.
  if (room / 2 < byteCount) {
    FUZZ_CHECK(result == HEX_ERR_CAPACITY);
    FUZZ_CHECK(count == 0);
    for (size_t i = 0; i < room; ++i) FUZZ_CHECK(output[i] == 0);
    return 0;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  FUZZ_CHECK(result == HEX_OK);
  FUZZ_CHECK(count == static_cast<int32_t>(2 * byteCount));
  for (uint32_t i = 0; i < byteCount; ++i) {
    FUZZ_CHECK(output[2 * i] == kDigits[bytes[i] >> 4]);
    FUZZ_CHECK(output[2 * i + 1] == kDigits[bytes[i] & 0x0F]);
  }
  // With capacity 5 and two bytes, the digits fill indices 0 to 3 and index 4 must be zero.
  for (size_t i = 2 * size_t{byteCount}; i < room; ++i) FUZZ_CHECK(output[i] == 0);
  return 0;
}
