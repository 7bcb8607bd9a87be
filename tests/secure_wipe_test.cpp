#include "util/secure_wipe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Zeroes exactly the bytes asked for, at any offset and size, and nothing around them.
TEST(SecureWipe, ZeroesExactlyTheRange) {
  for (size_t offset : {0, 1, 7}) {
    for (size_t size : {1, 15, 16, 33, 4096}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
      std::vector<unsigned char> buffer(offset + size + 8, 0xC3);
      secure_wipe(buffer.data() + offset, size);
      for (size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= offset && i < offset + size;
        ASSERT_EQ(inside ? 0 : 0xC3, buffer[i]) << "byte " << i;
      }
    }
  }
}

TEST(SecureWipe, NothingToWipe) {
  unsigned char byte = 0xC3;
  secure_wipe(nullptr, 0);
  secure_wipe(nullptr, 16);
  secure_wipe(&byte, 0);
  EXPECT_EQ(0xC3, byte);
}

}  // namespace
