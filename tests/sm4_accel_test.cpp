// Tests for the accelerated SM4 kernel. OpenSSL's EVP SM4 is the independent
// reference for the differential tests.
#include "crypto/sm4_accel.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// SM4 S-box as published with GB/T 32907-2016.
constexpr unsigned char kSm4Sbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

enum class Op { kEcbEncrypt, kEcbDecrypt, kCbcDecrypt };

const char* op_name(Op op) {
  switch (op) {
    case Op::kEcbEncrypt:
      return "ECB-encrypt";
    case Op::kEcbDecrypt:
      return "ECB-decrypt";
    case Op::kCbcDecrypt:
      return "CBC-decrypt";
  }
  return "?";
}

// OpenSSL EVP SM4, no padding.
Bytes reference(Op op, const unsigned char* key, const unsigned char* iv, const Bytes& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = op == Op::kCbcDecrypt ? EVP_sm4_cbc() : EVP_sm4_ecb();
  const int enc = op == Op::kEcbEncrypt ? 1 : 0;
  Bytes out(in.size() + 16);
  int n1 = 0, n2 = 0;
  const bool ok =
      ctx != nullptr && cipher != nullptr &&
      EVP_CipherInit_ex(ctx, cipher, nullptr, key, op == Op::kCbcDecrypt ? iv : nullptr, enc) ==
          1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

void run_accel(Op op, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
               size_t len, unsigned char* out) {
  switch (op) {
    case Op::kEcbEncrypt:
      SM4_accel_ECB(key, 0, in, len, out);
      break;
    case Op::kEcbDecrypt:
      SM4_accel_ECB(key, 1, in, len, out);
      break;
    case Op::kCbcDecrypt:
      SM4_accel_Decrypt_CBC(key, iv, in, len, out);
      break;
  }
}

std::string flavour_name(int f) { return f == SM4_ACCEL_FLAVOUR_VAES ? "VAES" : "AESNI"; }

// Every test runs once per flavour; the flavour is forced for its duration.
class Sm4AccelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!SM4_accel_available())
      GTEST_SKIP() << "CPU/OS lacks AES-NI + AVX2 (with YMM state): accelerated path unavailable";
    if (!SM4_accel_force_flavour(GetParam()))
      GTEST_SKIP() << "CPU lacks the features for flavour " << flavour_name(GetParam());
    ASSERT_EQ(SM4_accel_flavour(), GetParam());
  }
  void TearDown() override { SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO); }
};

TEST_P(Sm4AccelTest, SboxMatchesTableForAllBytes) {
  // Each input byte at every one of the 32 lanes of a register.
  unsigned char in[256 * 32], out[256 * 32];
  for (size_t i = 0; i < sizeof(in); ++i)
    in[i] = static_cast<unsigned char>((i / 32 + i * 37) & 0xFF);
  std::memset(out, 0xA5, sizeof(out));
  SM4_accel_sbox_bytes(in, sizeof(in), out);
  for (size_t i = 0; i < sizeof(in); ++i) {
    ASSERT_EQ(out[i], kSm4Sbox[in[i]])
        << "input 0x" << std::hex << int(in[i]) << " at lane " << std::dec << i % 32;
  }
}

TEST_P(Sm4AccelTest, KnownAnswers) {
  const Bytes key = from_hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes pt = from_hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes ct = from_hex("681EDF34D206965E86B3E94F536E4246");
  Bytes out(16);
  SM4_accel_ECB(key.data(), 0, pt.data(), 16, out.data());
  EXPECT_EQ(out, ct);
  for (int decrypt_flag : {1, -1, 7}) {  // any non-zero value decrypts
    std::fill(out.begin(), out.end(), 0);
    SM4_accel_ECB(key.data(), decrypt_flag, ct.data(), 16, out.data());
    EXPECT_EQ(out, pt) << "decrypt flag " << decrypt_flag;
  }
  // 1,000,000 successive encryptions of the block under the same key.
  Bytes block = pt;
  for (int i = 0; i < 1000000; ++i) SM4_accel_ECB(key.data(), 0, block.data(), 16, block.data());
  EXPECT_EQ(block, from_hex("595298C7C6FD271F0402F804C33D3F66"));
}

struct Placement {
  const char* name;
  size_t in_offset;   // from the start of the shared arena
  size_t out_offset;  // same arena; separate region when far from in
};

// The arena is split in two halves of kHalf bytes; offsets >= kHalf are in
// the second half (separate buffers), smaller ones overlap with in.
constexpr size_t kHalf = 20000;
constexpr Placement kPlacements[] = {
    {"separate, aligned", 0, kHalf},
    {"separate, in+1 out+3", 1, kHalf + 3},
    {"separate, in+3 out+1", 3, kHalf + 1},
    {"in place, odd address", 1, 1},
    {"out = in - 16", 17, 1},
    {"out = in - 3", 5, 2},
};

// Full batches are 32 (VAES) or 40 (AES-NI) blocks: every count up to three
// batches of the larger shape plus one, then a few longer runs.
std::vector<size_t> block_counts() {
  std::vector<size_t> counts;
  for (size_t n = 1; n <= 3 * 40 + 1; ++n) counts.push_back(n);
  for (size_t n : {160u, 255u, 1000u}) counts.push_back(n);
  return counts;
}

TEST_P(Sm4AccelTest, MatchesOpenSslForAllSizesAndPlacements) {
  std::mt19937 rng(0x5A4u + static_cast<unsigned>(GetParam()));
  Bytes arena(2 * kHalf);
  for (Op op : {Op::kEcbEncrypt, Op::kEcbDecrypt, Op::kCbcDecrypt}) {
    for (const Placement& pl : kPlacements) {
      for (size_t blocks : block_counts()) {
        const size_t len = 16 * blocks;
        ASSERT_LT(len + 32, kHalf);
        const Bytes key = random_bytes(rng, 16);
        const Bytes iv = random_bytes(rng, 16);
        arena = random_bytes(rng, arena.size());
        const Bytes input(arena.begin() + static_cast<long>(pl.in_offset),
                          arena.begin() + static_cast<long>(pl.in_offset + len));
        const Bytes expected = reference(op, key.data(), iv.data(), input);
        ASSERT_EQ(expected.size(), len) << "OpenSSL reference failed";
        const Bytes before = arena;
        // Key and IV at odd addresses too.
        unsigned char key_buf[19], iv_buf[19];
        std::memcpy(key_buf + 3, key.data(), 16);
        std::memcpy(iv_buf + 1, iv.data(), 16);

        run_accel(op, key_buf + 3, iv_buf + 1, arena.data() + pl.in_offset, len,
                  arena.data() + pl.out_offset);

        SCOPED_TRACE(::testing::Message()
                     << op_name(op) << ", " << pl.name << ", " << blocks << " blocks");
        ASSERT_EQ(Bytes(arena.begin() + static_cast<long>(pl.out_offset),
                        arena.begin() + static_cast<long>(pl.out_offset + len)),
                  expected);
        // Nothing outside [out, out + len) may change (input bytes included).
        for (size_t i = 0; i < arena.size(); ++i) {
          if (i >= pl.out_offset && i < pl.out_offset + len) continue;
          ASSERT_EQ(arena[i], before[i]) << "byte " << i << " outside the output was written";
        }
        ASSERT_EQ(0, std::memcmp(iv_buf + 1, iv.data(), 16)) << "IV buffer modified";
        ASSERT_EQ(0, std::memcmp(key_buf + 3, key.data(), 16)) << "key buffer modified";
      }
    }
  }
}

TEST_P(Sm4AccelTest, EcbRoundTripAndCbcChainingAcrossCalls) {
  // Decrypting a long CBC message in pieces, passing the last ciphertext
  // block of each piece on as the next IV, must equal one-shot decryption.
  std::mt19937 rng(77);
  const Bytes key = random_bytes(rng, 16);
  const Bytes iv = random_bytes(rng, 16);
  const Bytes ct = random_bytes(rng, 16 * 97);
  Bytes whole(ct.size()), pieces(ct.size());
  SM4_accel_Decrypt_CBC(key.data(), iv.data(), ct.data(), ct.size(), whole.data());
  EXPECT_EQ(whole, reference(Op::kCbcDecrypt, key.data(), iv.data(), ct));
  size_t pos = 0;
  Bytes chain = iv;
  for (size_t piece_blocks : {1u, 16u, 15u, 17u, 8u, 40u}) {
    const size_t n = 16 * piece_blocks;
    SM4_accel_Decrypt_CBC(key.data(), chain.data(), ct.data() + pos, n, pieces.data() + pos);
    chain.assign(ct.begin() + static_cast<long>(pos + n - 16),
                 ct.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  ASSERT_EQ(pos, ct.size());
  EXPECT_EQ(pieces, whole);

  Bytes enc(ct.size()), dec(ct.size());
  SM4_accel_ECB(key.data(), 0, ct.data(), ct.size(), enc.data());
  SM4_accel_ECB(key.data(), 1, enc.data(), enc.size(), dec.data());
  EXPECT_EQ(dec, ct);
  EXPECT_NE(enc, ct);
}

TEST_P(Sm4AccelTest, ConcurrentThreadsWithDifferentKeys) {
  constexpr int kThreads = 8;
  std::atomic<int> mismatches{0};
  std::atomic<int> reference_failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches, &reference_failures] {
      std::mt19937 rng(1000u + static_cast<unsigned>(t));
      const Bytes key = random_bytes(rng, 16);
      const Bytes iv = random_bytes(rng, 16);
      for (int iter = 0; iter < 200; ++iter) {
        const size_t len = 16 * (1 + rng() % 70);
        const Bytes in = random_bytes(rng, len);
        for (Op op : {Op::kEcbEncrypt, Op::kEcbDecrypt, Op::kCbcDecrypt}) {
          const Bytes expected = reference(op, key.data(), iv.data(), in);
          if (expected.size() != len) {
            ++reference_failures;
            continue;
          }
          Bytes out(len);
          run_accel(op, key.data(), iv.data(), in.data(), len, out.data());
          if (out != expected) ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(reference_failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, Sm4AccelTest,
                         ::testing::Values(SM4_ACCEL_FLAVOUR_AESNI, SM4_ACCEL_FLAVOUR_VAES),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return flavour_name(info.param);
                         });

TEST(Sm4AccelDispatch, FlavourSelection) {
  if (!SM4_accel_available()) {
    EXPECT_EQ(SM4_accel_flavour(), SM4_ACCEL_FLAVOUR_NONE);
    GTEST_SKIP() << "accelerated path unavailable on this CPU/OS";
  }
  EXPECT_EQ(SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO), 1);
  const int best = SM4_accel_flavour();
  EXPECT_TRUE(best == SM4_ACCEL_FLAVOUR_AESNI || best == SM4_ACCEL_FLAVOUR_VAES);
  EXPECT_EQ(SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AESNI), 1);
  EXPECT_EQ(SM4_accel_flavour(), SM4_ACCEL_FLAVOUR_AESNI);
  EXPECT_EQ(SM4_accel_force_flavour(42), 0);  // unknown: rejected, setting kept
  EXPECT_EQ(SM4_accel_flavour(), SM4_ACCEL_FLAVOUR_AESNI);
  EXPECT_EQ(SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_VAES),
            best == SM4_ACCEL_FLAVOUR_VAES ? 1 : 0);
  SM4_accel_force_flavour(SM4_ACCEL_FLAVOUR_AUTO);
  EXPECT_EQ(SM4_accel_flavour(), best);
}

}  // namespace
