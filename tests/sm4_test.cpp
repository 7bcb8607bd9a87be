#include "crypto/sm4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include "crypto/sm4_internal.h"
#include "test_support.h"

#if SDF_SM4_ACCEL
#include "crypto/sm4_accel.h"
#endif

namespace {

using sdf::test::Bytes;
using sdf::test::fromHex;
using sdf::test::randomBytes;
using sdf::test::toHex;

enum class Mode { kEncryptEcb, kDecryptEcb, kEncryptCbc, kDecryptCbc };

struct ModeInfo {
  Mode mode;
  const char* name;
  bool cbc;
  bool encrypt;
};

constexpr ModeInfo kModes[] = {
    {Mode::kEncryptEcb, "SM4_Encrypt_ECB", false, true},
    {Mode::kDecryptEcb, "SM4_Decrypt_ECB", false, false},
    {Mode::kEncryptCbc, "SM4_Encrypt_CBC", true, true},
    {Mode::kDecryptCbc, "SM4_Decrypt_CBC", true, false},
};

// The public routines, which pick the accelerated path where the CPU has it, and the portable
// path on its own, so that both are checked on every machine.
enum class Path { kDispatched, kPortable };

struct PathInfo {
  Path path;
  const char* name;
};

constexpr PathInfo kPaths[] = {{Path::kDispatched, "dispatched"}, {Path::kPortable, "portable"}};

int32_t runMode(Mode mode, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int32_t length, unsigned char* out,
                Path path = Path::kDispatched) {
  const bool portable = path == Path::kPortable;
  switch (mode) {
    case Mode::kEncryptEcb:
      return portable ? SM4_portable_Encrypt_ECB(key, in, length, out)
                      : SM4_Encrypt_ECB(key, in, length, out);
    case Mode::kDecryptEcb:
      return portable ? SM4_portable_Decrypt_ECB(key, in, length, out)
                      : SM4_Decrypt_ECB(key, in, length, out);
    case Mode::kEncryptCbc:
      return portable ? SM4_portable_Encrypt_CBC(key, iv, in, length, out)
                      : SM4_Encrypt_CBC(key, iv, in, length, out);
    case Mode::kDecryptCbc:
      return portable ? SM4_portable_Decrypt_CBC(key, iv, in, length, out)
                      : SM4_Decrypt_CBC(key, iv, in, length, out);
  }
  return -2;
}

// OpenSSL's EVP SM4 without padding: the independent reference.
Bytes openssl(const ModeInfo& info, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = info.cbc ? EVP_sm4_cbc() : EVP_sm4_ecb();
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), info.cbc ? iv.data() : nullptr,
                                 info.encrypt ? 1 : 0));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int produced = 0;
  int finalLength = 0;
  EXPECT_EQ(1,
            EVP_CipherUpdate(ctx, out.data(), &produced, in.data(), static_cast<int>(in.size())));
  EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + produced, &finalLength));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(produced + finalLength));
  return out;
}

// Known answers. GB/T 32907-2016, Appendix A, example 1; the others are the ECB and CBC examples
// of the IETF draft "The SM4 Blockcipher Algorithm And Its Modes Of Operations"
// (draft-ribose-cfrg-sm4), section 10 / appendix A.
struct Vector {
  const char* source;
  Mode mode;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* ciphertext;
};

constexpr const char* kDraftPlaintext =
    "AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEEEEEEFFFFFFFFAAAAAAAABBBBBBBB";
constexpr const char* kDraftIv = "000102030405060708090A0B0C0D0E0F";

const Vector kVectors[] = {
    {"GB/T 32907-2016 example 1", Mode::kEncryptEcb, "0123456789ABCDEFFEDCBA9876543210", "",
     "0123456789ABCDEFFEDCBA9876543210", "681EDF34D206965E86B3E94F536E4246"},
    {"draft-ribose-cfrg-sm4 ECB 1", Mode::kEncryptEcb, "0123456789ABCDEFFEDCBA9876543210", "",
     kDraftPlaintext, "5EC8143DE509CFF7B5179F8F474B86192F1D305A7FB17DF985F81C8482192304"},
    {"draft-ribose-cfrg-sm4 ECB 2", Mode::kEncryptEcb, "FEDCBA98765432100123456789ABCDEF", "",
     kDraftPlaintext, "C5876897E4A59BBBA72A10C83872245B12DD90BC2D200692B529A4155AC9E600"},
    {"draft-ribose-cfrg-sm4 CBC 1", Mode::kEncryptCbc, "0123456789ABCDEFFEDCBA9876543210", kDraftIv,
     kDraftPlaintext, "78EBB11CC40B0A48312AAEB2040244CB4CB7016951909226979B0D15DC6A8F6D"},
    {"draft-ribose-cfrg-sm4 CBC 2", Mode::kEncryptCbc, "FEDCBA98765432100123456789ABCDEF", kDraftIv,
     kDraftPlaintext, "0D3A6DDC2D21C698857215587B7BB59A91F2C147911A4144665E1FA1D40BAE38"},
};

Mode inverse(Mode mode) {
  switch (mode) {
    case Mode::kEncryptEcb:
      return Mode::kDecryptEcb;
    case Mode::kDecryptEcb:
      return Mode::kEncryptEcb;
    case Mode::kEncryptCbc:
      return Mode::kDecryptCbc;
    case Mode::kDecryptCbc:
      return Mode::kEncryptCbc;
  }
  return mode;
}

TEST(Sm4, KnownAnswersBothWays) {
  for (const PathInfo& p : kPaths) {
    for (const Vector& v : kVectors) {
      SCOPED_TRACE(testing::Message() << v.source << ", " << p.name);
      const Bytes key = fromHex(v.key), iv = fromHex(v.iv);
      const Bytes plaintext = fromHex(v.plaintext), ciphertext = fromHex(v.ciphertext);
      const auto length = static_cast<int32_t>(plaintext.size());
      Bytes out(plaintext.size());
      EXPECT_EQ(length, runMode(v.mode, key.data(), iv.data(), plaintext.data(), length, out.data(),
                                p.path));
      EXPECT_EQ(v.ciphertext, toHex(out));
      EXPECT_EQ(length, runMode(inverse(v.mode), key.data(), iv.data(), ciphertext.data(), length,
                                out.data(), p.path));
      EXPECT_EQ(v.plaintext, toHex(out));
    }
  }
}

// GB/T 32907-2016, Appendix A, example 2: the block encrypted 1,000,000 times under one key.
TEST(Sm4, MillionFoldEncryption) {
  const Bytes key = fromHex("0123456789ABCDEFFEDCBA9876543210");
  Bytes block = key;
  for (int i = 0; i < 1000000; ++i) SM4_Encrypt_ECB(key.data(), block.data(), 16, block.data());
  EXPECT_EQ("595298C7C6FD271F0402F804C33D3F66", toHex(block));
}

TEST(Sm4, ReportsWhichPathRuns) {
#if SDF_SM4_ACCEL
  if (SM4_accel_available() == 0) {
    GTEST_SKIP() << "this CPU lacks AES-NI or AVX2: only the portable path ran";
  }
  RecordProperty("accelerated_flavour", SM4_accel_flavour());
#else
  GTEST_SKIP() << "built with SDF_SM4_ACCEL=OFF: only the portable path ran";
#endif
}

TEST(Sm4, TablesFollowTheirDefinitions) {
  EXPECT_EQ(0x00070E15u, CK[0]);
  EXPECT_EQ(0x646B7279u, CK[31]);
  for (unsigned i = 0; i < 32; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      EXPECT_EQ(((4 * i + j) * 7) & 0xFF, (CK[i] >> (24 - 8 * j)) & 0xFF) << "CK[" << i << "]";
    }
  }
  bool seen[256] = {};
  for (unsigned v : sbox) seen[v] = true;
  for (unsigned v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << "sbox misses " << v;
  EXPECT_EQ(0xD6, sbox[0x00]);
  EXPECT_EQ(0x48, sbox[0xFF]);
}

// Where the output goes relative to the input, and at which offsets the buffers start.
struct Placement {
  const char* name;
  ptrdiff_t outFromIn;  // output address minus input address; PTRDIFF_MAX: separate buffer
  size_t inOffset;
  size_t keyOffset;
};

constexpr Placement kPlacements[] = {
    {"separate, aligned", PTRDIFF_MAX, 0, 0},
    {"separate, odd addresses", PTRDIFF_MAX, 1, 3},
    {"in place", 0, 0, 0},
    {"in place, odd address", 0, 5, 1},
    {"output 16 bytes before input", -16, 16, 0},
    {"output 16 bytes before input, odd address", -16, 19, 7},
    {"output 3 bytes before input", -3, 8, 0},
};

TEST(Sm4, MatchesOpenSslInEveryModePlacementAndLength) {
  std::mt19937_64 rng(20161);
  std::vector<int32_t> lengths;
  for (int32_t blocks = 1; blocks <= 40; ++blocks) lengths.push_back(16 * blocks);
  for (int32_t length : {1024, 4096 + 16, 65536 - 16, 65536 + 48}) lengths.push_back(length);

  for (const PathInfo& p : kPaths) {
    for (const ModeInfo& info : kModes) {
      for (const Placement& place : kPlacements) {
        for (int32_t length : lengths) {
          SCOPED_TRACE(testing::Message()
                       << p.name << ", " << info.name << ", " << place.name << ", " << length);
          const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
          const Bytes input = randomBytes(rng, static_cast<size_t>(length));
          const Bytes expected = openssl(info, key, iv, input);

          Bytes keyArea(16 + place.keyOffset), ivArea(16 + place.keyOffset);
          std::memcpy(keyArea.data() + place.keyOffset, key.data(), 16);
          std::memcpy(ivArea.data() + place.keyOffset, iv.data(), 16);
          Bytes area(static_cast<size_t>(length) + place.inOffset + 64, 0xEE);
          unsigned char* in = area.data() + place.inOffset;
          std::memcpy(in, input.data(), input.size());
          Bytes separate(static_cast<size_t>(length) + 1);
          unsigned char* out =
              place.outFromIn == PTRDIFF_MAX ? separate.data() + 1 : in + place.outFromIn;

          ASSERT_EQ(length, runMode(info.mode, keyArea.data() + place.keyOffset,
                                    ivArea.data() + place.keyOffset, in, length, out, p.path));
          ASSERT_EQ(toHex(expected), toHex(out, static_cast<size_t>(length)));
          EXPECT_EQ(toHex(iv), toHex(ivArea.data() + place.keyOffset, 16)) << "IV changed";
        }
      }
    }
  }
}

TEST(Sm4, CbcChainsThroughEcb) {
  std::mt19937_64 rng(7);
  const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
  const Bytes plaintext = randomBytes(rng, 32);
  Bytes cbc(32), ecb(16), mixed(16);
  ASSERT_EQ(32, SM4_Encrypt_CBC(key.data(), iv.data(), plaintext.data(), 32, cbc.data()));
  for (int i = 0; i < 16; ++i) mixed[i] = plaintext[i] ^ iv[i];
  SM4_Encrypt_ECB(key.data(), mixed.data(), 16, ecb.data());
  EXPECT_EQ(toHex(ecb), toHex(cbc.data(), 16));
  for (int i = 0; i < 16; ++i) mixed[i] = plaintext[16 + i] ^ cbc[i];
  SM4_Encrypt_ECB(key.data(), mixed.data(), 16, ecb.data());
  EXPECT_EQ(toHex(ecb), toHex(cbc.data() + 16, 16));
}

TEST(Sm4, RoundTripsForSeveralLengths) {
  std::mt19937_64 rng(99);
  for (int32_t length : {16, 48, 4096, 100000 - 100000 % 16}) {
    for (const ModeInfo& info : kModes) {
      if (!info.encrypt) continue;
      SCOPED_TRACE(testing::Message() << info.name << ", " << length);
      const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
      const Bytes plaintext = randomBytes(rng, static_cast<size_t>(length));
      Bytes ciphertext(plaintext.size()), recovered(plaintext.size());
      ASSERT_EQ(length, runMode(info.mode, key.data(), iv.data(), plaintext.data(), length,
                                ciphertext.data()));
      ASSERT_EQ(length, runMode(inverse(info.mode), key.data(), iv.data(), ciphertext.data(),
                                length, recovered.data()));
      EXPECT_EQ(plaintext, recovered);
      EXPECT_NE(plaintext, ciphertext);
    }
  }
}

TEST(Sm4, RejectedCallsWriteNothing) {
  const unsigned char key[16] = {1}, iv[16] = {2}, in[64] = {3};
  struct Case {
    const char* name;
    int32_t length;
    const unsigned char* key;
    const unsigned char* iv;
    const unsigned char* in;
    bool nullOut;
    int32_t result;
  };
  const Case cases[] = {
      {"length 15", 15, key, iv, in, false, -1},
      {"length 17", 17, key, iv, in, false, -1},
      {"length -15", -15, key, iv, in, false, -1},
      {"length 1", 1, key, iv, in, false, -1},
      {"null key", 16, nullptr, iv, in, false, -1},
      {"null input", 16, key, iv, nullptr, false, -1},
      {"null output", 16, key, iv, in, true, -1},
      {"length 0", 0, key, iv, in, false, 0},
      {"length -16", -16, key, iv, in, false, -16},
      {"length 0, null input", 0, key, iv, nullptr, false, -1},
  };
  for (const PathInfo& p : kPaths) {
    for (const ModeInfo& info : kModes) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << info.name << ", " << c.name);
        unsigned char out[64];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(c.result, runMode(info.mode, c.key, c.iv, c.in, c.length,
                                    c.nullOut ? nullptr : out, p.path));
        for (unsigned char b : out) ASSERT_EQ(0x5A, b);
      }
      if (info.cbc) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << info.name << ", null IV");
        unsigned char out[16];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(-1, runMode(info.mode, key, nullptr, in, 16, out, p.path));
        for (unsigned char b : out) ASSERT_EQ(0x5A, b);
      }
    }
  }
}

TEST(Sm4, ThreadsWithDifferentKeysAtOnce) {
  constexpr int kThreads = 8;
  constexpr size_t kLength = 16 * 1024;
  struct Job {
    Bytes key, iv, ciphertext, plaintext, result;
  };
  std::vector<Job> jobs(kThreads);
  std::mt19937_64 rng(4242);
  for (Job& job : jobs) {
    job.key = randomBytes(rng, 16);
    job.iv = randomBytes(rng, 16);
    job.plaintext = randomBytes(rng, kLength);
    job.ciphertext = openssl(kModes[2], job.key, job.iv, job.plaintext);
    job.result.assign(kLength, 0);
  }
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      for (int round = 0; round < 20; ++round) {
        SM4_Decrypt_CBC(job.key.data(), job.iv.data(), job.ciphertext.data(),
                        static_cast<int32_t>(kLength), job.result.data());
        if (job.result != job.plaintext) return;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(jobs[i].plaintext, jobs[i].result) << "thread " << i;
}

}  // namespace
