/*
 * Captures what a call leaves on the stack and searches that capture for byte patterns derived
 * from a key and IV. snapshotStackAfter fills one static buffer that found reads, so the snapshot
 * must precede the search, and a later snapshot replaces it. keyMaterial builds the patterns,
 * taking the round keys from roundKeys, which has its own schedule code but uses the shared sbox
 * and CK tables.
 */
#include "kit/stack_probe.h"

#include <string.h>

#include <algorithm>

#include "crypto/sm4.h"
#include "kit/sm4_kit.h"

namespace sdf::stackprobe {

namespace {

unsigned char stackSnapshot[kProbeBytes];

__attribute__((noinline)) void paintStackBelow() {
  // Volatile keeps the compiler from dropping stores to an array that nothing reads. The extra
  // 4096 bytes extend the paint past the size of the snapshot.
  volatile unsigned char area[kProbeBytes + 4096];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = 0xA5;
}

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// The copy loop makes no call, so nothing runs in the area between the return and the copy.
__attribute__((noinline)) const unsigned char* snapshotStackAfter(Call call, const void* argument) {
  paintStackBelow();
  call(argument);
  const volatile unsigned char* top =
      static_cast<const volatile unsigned char*>(__builtin_frame_address(0));
  const volatile unsigned char* bottom = top - kProbeBytes;
  for (size_t i = 0; i < kProbeBytes; ++i) stackSnapshot[i] = bottom[i];
  return stackSnapshot;
}

std::vector<uint32_t> roundKeys(const Bytes& key) {
  constexpr uint32_t kFk[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};
  uint32_t k[36];
  for (int i = 0; i < 4; ++i) {
    // Key words load big-endian whatever the host: bytes 01 23 45 67 give 0x01234567 before the
    // XOR. The key must hold at least 16 bytes.
    k[i] = (uint32_t{key[4 * i]} << 24 | uint32_t{key[4 * i + 1]} << 16 |
            uint32_t{key[4 * i + 2]} << 8 | key[4 * i + 3]) ^
           kFk[i];
  }
  std::vector<uint32_t> rk;
  for (int i = 0; i < 32; ++i) {
    const uint32_t a = k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ CK[i];
    const uint32_t b = uint32_t{sbox[a >> 24]} << 24 | uint32_t{sbox[(a >> 16) & 0xFF]} << 16 |
                       uint32_t{sbox[(a >> 8) & 0xFF]} << 8 | sbox[a & 0xFF];
    // The key schedule rotates by 13 and 23, unlike the data rounds. The last pass, i = 31, writes
    // k[35], the end of the array.
    k[i + 4] = k[i] ^ b ^ rotl(b, 13) ^ rotl(b, 23);
    rk.push_back(k[i + 4]);
  }
  return rk;
}

std::vector<Needle> keyMaterial(const Bytes& key, const Bytes& iv) {
  std::vector<Needle> needles;
  const std::vector<uint32_t> rk = roundKeys(key);
  const auto addWord = [&](const std::string& name, uint32_t value) {
    Bytes word(4);
    // Copies host order: on a little-endian CPU 0x01234567 becomes 67 45 23 01, and the reversed
    // needle 01 23 45 67.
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
    // Searching 8-byte halves still finds a key of which only bytes 0 to 7 or 8 to 15 survive.
    needles.push_back({"key half " + std::to_string(half),
                       Bytes(key.begin() + 8 * half, key.begin() + 8 * half + 8)});
    if (!iv.empty()) {
      needles.push_back({"IV half " + std::to_string(half),
                         Bytes(iv.begin() + 8 * half, iv.begin() + 8 * half + 8)});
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
    // Only the first match per needle is reported, as an offset from the lowest address.
    if (hit != end) hits.push_back(needle.name + " at " + std::to_string(hit - begin));
  }
  return hits;
}

}  // namespace sdf::stackprobe
