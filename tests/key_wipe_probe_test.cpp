// No key material is left in the stack area of a call once it has returned.
//
// The probe paints the stack below its own frame, runs one call there, and copies that area out
// as soon as the call returns, before anything else runs in it. It then looks for the key, the IV
// and every round key, in either byte order. It reads memory below the stack pointer, so this
// binary is built without sanitizers and is kept out of the valgrind run; it is built with the
// release optimisation, under which a plain memset of a dying buffer would be dropped.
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
#include "test_support.h"
#include "util/secure_wipe.h"

namespace {

using sdf::test::Bytes;
using sdf::test::fromHex;

constexpr size_t kProbeBytes = 32 * 1024;
unsigned char stackSnapshot[kProbeBytes];

__attribute__((noinline)) void paintStackBelow() {
  volatile unsigned char area[kProbeBytes + 4096];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = 0xA5;
}

using Call = void (*)(const void* argument);

// Runs `call` below this frame and copies the area it ran in to stackSnapshot. The copy loop makes
// no call, so nothing runs in that area between the return and the copy.
__attribute__((noinline)) void snapshotStackAfter(Call call, const void* argument) {
  paintStackBelow();
  call(argument);
  const volatile unsigned char* top =
      static_cast<const volatile unsigned char*>(__builtin_frame_address(0));
  const volatile unsigned char* bottom = top - kProbeBytes;
  for (size_t i = 0; i < kProbeBytes; ++i) stackSnapshot[i] = bottom[i];
}

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The key schedule of GB/T 32907-2016, written out independently of the library's.
std::vector<uint32_t> roundKeys(const Bytes& key) {
  constexpr uint32_t kFk[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};
  uint32_t k[36];
  for (int i = 0; i < 4; ++i) {
    k[i] = (uint32_t{key[4 * i]} << 24 | uint32_t{key[4 * i + 1]} << 16 |
            uint32_t{key[4 * i + 2]} << 8 | key[4 * i + 3]) ^
           kFk[i];
  }
  std::vector<uint32_t> rk;
  for (int i = 0; i < 32; ++i) {
    const uint32_t a = k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ CK[i];
    const uint32_t b = uint32_t{sbox[a >> 24]} << 24 | uint32_t{sbox[(a >> 16) & 0xFF]} << 16 |
                       uint32_t{sbox[(a >> 8) & 0xFF]} << 8 | sbox[a & 0xFF];
    k[i + 4] = k[i] ^ b ^ rotl(b, 13) ^ rotl(b, 23);
    rk.push_back(k[i + 4]);
  }
  return rk;
}

struct Needle {
  std::string name;
  Bytes bytes;
};

// Every round key in memory order and reversed, also in the forms the accelerated kernels hold,
// and each half of the key and of the IV.
std::vector<Needle> keyMaterial(const Bytes& key, const Bytes& iv) {
  std::vector<Needle> needles;
  const std::vector<uint32_t> rk = roundKeys(key);
  const auto addWord = [&](const std::string& name, uint32_t value) {
    Bytes word(4);
    memcpy(word.data(), &value, 4);
    needles.push_back({name, word});
    std::reverse(word.begin(), word.end());
    needles.push_back({name + " reversed", word});
  };
  for (size_t i = 0; i < rk.size(); ++i) {
    const std::string name = "rk[" + std::to_string(i) + "]";
    addWord(name, rk[i]);
    const std::vector<uint32_t> forms = sdf::sm4kit::acceleratedKeyForms(rk[i]);
    for (size_t f = 0; f < forms.size(); ++f) {
      addWord(name + " in accelerated form " + std::to_string(f), forms[f]);
    }
  }
  for (int half = 0; half < 2; ++half) {
    needles.push_back({"key half " + std::to_string(half),
                       Bytes(key.begin() + 8 * half, key.begin() + 8 * half + 8)});
    if (!iv.empty()) {
      needles.push_back({"IV half " + std::to_string(half),
                         Bytes(iv.begin() + 8 * half, iv.begin() + 8 * half + 8)});
    }
  }
  return needles;
}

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

std::vector<std::string> found(const std::vector<Needle>& needles) {
  std::vector<std::string> hits;
  const unsigned char* begin = stackSnapshot;
  const unsigned char* end = begin + kProbeBytes;
  for (const Needle& needle : needles) {
    const unsigned char* hit = std::search(begin, end, needle.bytes.begin(), needle.bytes.end());
    if (hit != end) hits.push_back(needle.name + " at " + std::to_string(hit - begin));
  }
  return hits;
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
    snapshotStackAfter(&runMethod, &call);
    // The whole way: the plaintext is in the output array and the count in the holder.
    ASSERT_EQ(plaintext, fake.bytesOf(call.out));
    ASSERT_TRUE(fake.called("SetLongField"));
    EXPECT_EQ(std::vector<std::string>(), found(keyMaterial(key, iv)));
    EXPECT_EQ(std::vector<std::string>(), found(settingTexts()));
    EXPECT_EQ(std::vector<std::string>(),
              plaintextIn(plaintext, stackSnapshot, kProbeBytes, "the stack"));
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
