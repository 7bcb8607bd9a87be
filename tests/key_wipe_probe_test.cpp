// No key material is left in the stack area of a call once it has returned, as the stack probe
// of the test kit (kit/stack_probe.h) sees it.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc_ledger.h"
#include "com_zun_korbelin_pentaq_sdf_SDF.h"
#include "crypto/sm4.h"
#include "decrypt_settings_text.h"
#include "fake_jni_env.h"
#include "kit/sm4_kit.h"
#include "kit/stack_probe.h"
#include "test_support.h"
#include "util/secure_wipe.h"

namespace {

using sdf::stackprobe::found;
using sdf::stackprobe::keyMaterial;
using sdf::stackprobe::kProbeBytes;
using sdf::stackprobe::Needle;
using sdf::stackprobe::roundKeys;
using sdf::stackprobe::snapshotStackAfter;
using sdf::test::Bytes;
using sdf::test::fromHex;

// Each half of the texts of both settings, in upper and in lower case: the method unmasks them
// into a buffer of the call.
std::vector<Needle> settingTexts() {
  std::vector<Needle> needles;
  for (const auto& [name, text] : {std::pair{"key text", settingText(decryptSettings().key)},
                                   {"IV text", settingText(decryptSettings().iv)}}) {
    for (const bool upper : {true, false}) {
      std::string cased = text;
      for (char& c : cased) c = static_cast<char>(upper ? toupper(c) : tolower(c));
      for (size_t half = 0; half < 2; ++half) {
        const std::string digits = cased.substr(16 * half, 16);
        needles.push_back(
            {std::string(name) + (upper ? " upper" : " lower") + " half " + std::to_string(half),
             Bytes(digits.begin(), digits.end())});
      }
    }
  }
  return needles;
}

const Bytes kStandardKey = fromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kIv = fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");

TEST(KeyWipeProbe, ReferenceScheduleMatchesTheStandard) {
  // rk0 and rk31 for the key of the standard's example 1.
  const std::vector<uint32_t> rk = roundKeys(kStandardKey);
  EXPECT_EQ(0xF12186F9u, rk[0]);
  EXPECT_EQ(0x9124A012u, rk[31]);
}

// A frame that keeps the round keys and returns without wiping them: the probe must see them.
__attribute__((noinline)) void leaveRoundKeys(const void* argument) {
  uint32_t copy[32];
  memcpy(copy, argument, sizeof copy);
  asm volatile("" : : "r"(copy) : "memory");
}

__attribute__((noinline)) void wipeRoundKeys(const void* argument) {
  uint32_t copy[32];
  memcpy(copy, argument, sizeof copy);
  asm volatile("" : : "r"(copy) : "memory");
  secure_wipe(copy, sizeof copy);
}

TEST(KeyWipeProbe, SeesRoundKeysLeftInADeadFrame) {
  const std::vector<uint32_t> rk = roundKeys(kStandardKey);
  snapshotStackAfter(&leaveRoundKeys, rk.data());
  const std::vector<std::string> hits = found(keyMaterial(kStandardKey, {}));
  EXPECT_EQ(32, std::count_if(hits.begin(), hits.end(),
                              [](const std::string& hit) {
                                return hit.find("reversed") == std::string::npos &&
                                       hit.find("form") == std::string::npos;
                              }))
      << testing::PrintToString(hits);
}

TEST(KeyWipeProbe, SecureWipeClearsADeadFrame) {
  const std::vector<uint32_t> rk = roundKeys(kStandardKey);
  snapshotStackAfter(&wipeRoundKeys, rk.data());
  EXPECT_EQ(std::vector<std::string>(), found(keyMaterial(kStandardKey, {})));
}

struct ModeCall {
  const sdf::sm4kit::Path* path;
  sdf::sm4kit::Mode mode;
  const unsigned char* key;
  const unsigned char* iv;
  const unsigned char* in;
  int32_t length;
  unsigned char* out;
  int32_t result;
};

__attribute__((noinline)) void runMode(const void* argument) {
  auto* c = static_cast<ModeCall*>(const_cast<void*>(argument));
  c->result = sdf::sm4kit::run(*c->path, c->mode, c->key, c->iv, c->in, c->length, c->out);
}

// Every path a mode can take on this machine: portable, dispatched, and each accelerated flavour.
TEST(KeyWipeProbe, ModesLeaveNoKeyMaterial) {
  for (const sdf::sm4kit::Path& path : sdf::sm4kit::paths()) {
    // One block, a few, and enough for whole batches of the accelerated path plus a partial one.
    for (int32_t length : {16, 64, 16 * 35, 16 * 87}) {
      for (const sdf::sm4kit::ModeInfo& info : sdf::sm4kit::kModes) {
        if (!path.covers(info.mode)) continue;
        SCOPED_TRACE(testing::Message()
                     << path.name << " " << info.name << ", " << length << " bytes");
        Bytes in(static_cast<size_t>(length), 0x3C);
        Bytes out(in.size());
        ModeCall call{&path,     info.mode, kStandardKey.data(), kIv.data(),
                      in.data(), length,    out.data(),          0};
        snapshotStackAfter(&runMode, &call);
        ASSERT_EQ(length, call.result);
        // The IV is the first chaining value; later ones are ciphertext, public anyway.
        EXPECT_EQ(std::vector<std::string>(),
                  found(keyMaterial(kStandardKey, info.cbc ? kIv : Bytes())));
      }
    }
  }
}

struct MethodCall {
  sdf::test::FakeJniEnv* fake;
  jbyteArray in;
  jint length;
  jbyteArray out;
  jobject count;
};

__attribute__((noinline)) void runMethod(const void* argument) {
  const auto* call = static_cast<const MethodCall*>(argument);
  Java_com_zun_korbelin_pentaq_sdf_SDF_MUROX_1Simple_1Decrypt(call->fake->env(), nullptr, call->in,
                                                              call->length, call->out, call->count);
}

// The 8-byte words of `plaintext` found in `memory`, at any offset: what a buffer that held the
// plaintext leaves if it is not wiped. Random plaintext does not occur there by chance.
std::vector<std::string> plaintextIn(const Bytes& plaintext, const unsigned char* memory,
                                     size_t size, const std::string& where) {
  std::set<uint64_t> words;
  for (size_t i = 0; i + 8 <= plaintext.size(); i += 8) {
    uint64_t word;
    memcpy(&word, plaintext.data() + i, 8);
    words.insert(word);
  }
  std::vector<std::string> hits;
  for (size_t i = 0; i + 8 <= size; ++i) {
    uint64_t word;
    memcpy(&word, memory + i, 8);
    if (words.count(word) != 0)
      hits.push_back("plaintext in " + where + " at " + std::to_string(i));
    if (hits.size() == 5) break;  // enough to show it
  }
  return hits;
}

// Nothing of the key, the IV, their texts or the plaintext is left in the call's stack area, nor
// in the heap buffer that messages larger than the stack buffer go through.
TEST(KeyWipeProbe, NativeMethodLeavesNoKeyMaterial) {
  const Bytes key = fromHex(settingText(decryptSettings().key));
  const Bytes iv = fromHex(settingText(decryptSettings().iv));
  for (size_t length : {16, 64, 16 * 35, 4096, 4096 + 16, 65536 + 4096}) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    Bytes plaintext(length);
    for (size_t i = 0; i < length; ++i) plaintext[i] = static_cast<unsigned char>(rand());
    Bytes ciphertext(length);
    ASSERT_EQ(static_cast<int32_t>(length),
              SM4_Encrypt_CBC(key.data(), iv.data(), plaintext.data(), static_cast<int32_t>(length),
                              ciphertext.data()));
    sdf::test::FakeJniEnv fake;
    MethodCall call{&fake, fake.byteArray(ciphertext), static_cast<jint>(length),
                    fake.byteArray(Bytes(length)), fake.object()};
    sdf::test::FreedBlocks freed;
    const unsigned char* stack = snapshotStackAfter(&runMethod, &call);
    // The whole way: the plaintext is in the output array and the count in the holder.
    ASSERT_EQ(plaintext, fake.bytesOf(call.out));
    ASSERT_TRUE(fake.called("SetLongField"));
    EXPECT_EQ(std::vector<std::string>(), found(keyMaterial(key, iv)));
    EXPECT_EQ(std::vector<std::string>(), found(settingTexts()));
    EXPECT_EQ(std::vector<std::string>(), plaintextIn(plaintext, stack, kProbeBytes, "the stack"));
    size_t largestFreed = 0;
    for (const std::vector<unsigned char>& block : freed.blocks()) {
      largestFreed = std::max(largestFreed, block.size());
      EXPECT_EQ(std::vector<std::string>(),
                plaintextIn(plaintext, block.data(), block.size(), "a freed block"));
    }
    if (length > 4096) {
      EXPECT_GE(largestFreed, std::min<size_t>(length, 65536)) << "no heap buffer was freed";
    }
  }
}

}  // namespace
