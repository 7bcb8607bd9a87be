// The exported method in a program whose settings block was never stamped, as in a key-less
// library: every call reports -1 and writes nothing, whatever the length, and the block still holds
// its marker and zeros.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_zun_korbelin_pentaq_sdf_SDF.h"
#include "fake_jni_env.h"
#include "native/settings_block.h"
#include "test_support.h"

namespace {

using sdf::test::Bytes;
using sdf::test::FakeJniEnv;

constexpr unsigned char kUntouched = 0xA5;

TEST(UnstampedMethod, BlockIsBlank) {
  ASSERT_FALSE(decryptSettingsStamped(decryptSettings()));
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(&decryptSettingsBlock);
  for (size_t i = sizeof decryptSettingsBlock.marker; i < sizeof decryptSettingsBlock; ++i) {
    ASSERT_EQ(0, bytes[i]) << "byte " << i << " of the block";
  }
}

TEST(UnstampedMethod, EveryCallReportsMinusOneAndWritesNothing) {
  for (const jint length : {0, 16, 32, 4096, 4096 + 16}) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    FakeJniEnv fake;
    const size_t size = static_cast<size_t>(length) + 16;
    jbyteArray in = fake.byteArray(Bytes(size, 0x3C));
    jbyteArray out = fake.byteArray(Bytes(size, kUntouched));
    jobject count = fake.object();
    EXPECT_EQ(0, Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(
                     fake.env(), nullptr, in, length, out, count));
    EXPECT_FALSE(fake.exceptionPending());
    EXPECT_EQ(Bytes(size, kUntouched), fake.bytesOf(out));
    ASSERT_FALSE(fake.longStores().empty());
    EXPECT_EQ(-1, fake.longStores().back().second);
    EXPECT_FALSE(fake.called("GetByteArrayRegion")) << "nothing read";
    EXPECT_FALSE(fake.called("SetByteArrayRegion")) << "nothing written";
  }
}

}  // namespace
