// Bytes and their hexadecimal text, for the native test suites and the test programs of other
// platforms: the standard library alone, no POSIX call.
#ifndef PENTAQ_SDF_TESTS_TEST_BYTES_H
#define PENTAQ_SDF_TESTS_TEST_BYTES_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sdf::test {

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string toHex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0x0F];
  }
  return hex;
}

inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

inline Bytes randomBytes(std::mt19937_64& rng, size_t size) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

}  // namespace sdf::test

#endif  // PENTAQ_SDF_TESTS_TEST_BYTES_H
