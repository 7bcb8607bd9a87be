// The accelerated kernels' S-box on its own, byte by byte against the published table, in every
// flavour this CPU runs that computes or looks it up itself. The kernels themselves are checked
// with the other paths in sm4_test.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/sm4.h"
#include "kit/sm4_kit.h"

namespace {

TEST(Sm4Accel, SboxMatchesTheTableForEveryByteInEveryLane) {
  const std::vector<sdf::sm4kit::Path> flavours = sdf::sm4kit::acceleratedPaths();
  if (flavours.empty()) GTEST_SKIP() << "no accelerated flavour on this CPU";
  // Each input byte at every one of the 32 lanes of a register.
  unsigned char in[256 * 32];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<unsigned char>((i / 32 + i * 37));
  for (const sdf::sm4kit::Path& flavour : flavours) {
    // SM4E applies the CPU's own S-box; the differential of sm4_test.cpp covers it.
    if (flavour.kernels->flavour == SM4_ACCEL_FLAVOUR_ARM_SM4) continue;
    SCOPED_TRACE(flavour.name);
    unsigned char out[sizeof in];
    std::memset(out, 0xA5, sizeof out);
    ASSERT_TRUE(sdf::sm4kit::acceleratedSbox(flavour.kernels->flavour, in, sizeof in, out));
    for (size_t i = 0; i < sizeof in; ++i) {
      ASSERT_EQ(sbox[in[i]], out[i]) << "input " << int{in[i]} << " at lane " << i % 32;
    }
  }
}

}  // namespace
