// The four SM4 modes on every path: known answers, OpenSSL's EVP SM4 as the reference over
// lengths, placements and alignments, and self-consistency (chunked equals whole, round trips).
#include "crypto/sm4.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "kit/sm4_kit.h"
#include "test_support.h"

namespace {

using sdf::sm4kit::inverse;
using sdf::sm4kit::kModes;
using sdf::sm4kit::Mode;
using sdf::sm4kit::ModeInfo;
using sdf::sm4kit::openssl;
using sdf::sm4kit::Path;
using sdf::sm4kit::run;
using sdf::test::Bytes;
using sdf::test::fromHex;
using sdf::test::randomBytes;
using sdf::test::toHex;

// Every path this machine has: the portable routines, the public ones as they dispatch, and the
// kernels of each accelerated flavour on their own.
const std::vector<Path>& allPaths() {
  static const std::vector<Path> paths = sdf::sm4kit::paths();
  return paths;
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

TEST(Sm4, KnownAnswersBothWays) {
  for (const Path& p : allPaths()) {
    for (const Vector& v : kVectors) {
      if (!p.covers(v.mode) || !p.covers(inverse(v.mode))) continue;
      SCOPED_TRACE(testing::Message() << v.source << ", " << p.name);
      const Bytes key = fromHex(v.key), iv = fromHex(v.iv);
      const Bytes plaintext = fromHex(v.plaintext), ciphertext = fromHex(v.ciphertext);
      const auto length = static_cast<int32_t>(plaintext.size());
      Bytes out(plaintext.size());
      EXPECT_EQ(length,
                run(p, v.mode, key.data(), iv.data(), plaintext.data(), length, out.data()));
      EXPECT_EQ(v.ciphertext, toHex(out));
      EXPECT_EQ(length, run(p, inverse(v.mode), key.data(), iv.data(), ciphertext.data(), length,
                            out.data()));
      EXPECT_EQ(v.plaintext, toHex(out));
    }
  }
}

// GB/T 32907-2016, Appendix A, example 2: the block encrypted 1,000,000 times under one key.
TEST(Sm4, MillionFoldEncryption) {
  const Bytes key = fromHex("0123456789ABCDEFFEDCBA9876543210");
  for (const Path& p : allPaths()) {
    SCOPED_TRACE(p.name);
    Bytes block = key;
    for (int i = 0; i < 1000000; ++i) {
      run(p, Mode::kEncryptEcb, key.data(), nullptr, block.data(), 16, block.data());
    }
    EXPECT_EQ("595298C7C6FD271F0402F804C33D3F66", toHex(block));
  }
}

// The public routines hand their blocks to the first flavour of the registry that this CPU runs,
// and a flavour is offered only where the CPU runs it. The run's output names the flavour.
TEST(Sm4, DispatchesToTheBestFlavour) {
  const std::vector<Path> accelerated = sdf::sm4kit::acceleratedPaths();
  const SM4AccelKernels* best = SM4_accel_best();
  std::printf("SM4 flavour: %s\n", SM4_accel_flavour_name());
  RecordProperty("accelerated_flavour", SM4_accel_flavour_name());
  if (accelerated.empty()) {
    EXPECT_EQ(nullptr, best);
    EXPECT_STREQ("portable", SM4_accel_flavour_name());
    GTEST_SKIP() << "no accelerated flavour on this CPU: every mode took the portable path";
  }
  ASSERT_NE(nullptr, best);
  EXPECT_EQ(accelerated.front().kernels, best) << "the best flavour is " << best->name;
  EXPECT_STREQ(best->name, SM4_accel_flavour_name());
  EXPECT_EQ(best, SM4_accel_select(SM4_accel_cpu_features()));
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

// From the registry's records: every length up to two of the longest batches and one more block
// (every tail of each batch, and each serial path's limit and the block past it among them), some
// longer runs, and lengths past the portable path's stack copy.
std::vector<int32_t> differentialLengths() {
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  int32_t longestBatch = 1;
  for (size_t i = 0; i < count; ++i) {
    longestBatch = std::max(longestBatch, static_cast<int32_t>(flavours[i]->batch_blocks));
    EXPECT_LE(flavours[i]->serial_max_bytes, 16 * flavours[i]->batch_blocks) << flavours[i]->name;
  }
  std::vector<int32_t> lengths;
  for (int32_t blocks = 1; blocks <= 2 * longestBatch + 1; ++blocks) lengths.push_back(16 * blocks);
  for (int32_t blocks : {160, 255, 1000, 3 * longestBatch + 5}) lengths.push_back(16 * blocks);
  for (int32_t length : {4096 + 16, 65536 - 16, 65536 + 48}) lengths.push_back(length);
  return lengths;
}

// One case per path: the portable routines, the dispatched ones, and every flavour of the
// registry, whether or not this CPU runs it; one it does not run reports "skipped".
std::vector<std::string> pathNames() {
  std::vector<std::string> names = {"portable", "dispatched"};
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  for (size_t i = 0; i < count; ++i) names.emplace_back(flavours[i]->name);
  return names;
}

class Sm4OnPath : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Paths, Sm4OnPath, testing::ValuesIn(pathNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(c) != 0 ? c : '_';
                           return name;
                         });

TEST_P(Sm4OnPath, MatchesOpenSslInEveryModePlacementAndLength) {
  const Path* found = nullptr;
  for (const Path& candidate : allPaths()) {
    if (candidate.name == GetParam()) found = &candidate;
  }
  if (found == nullptr) GTEST_SKIP() << GetParam() << " does not run on this CPU";
  std::mt19937_64 rng(20161);
  const std::vector<int32_t> lengths = differentialLengths();
  {
    const Path& p = *found;
    for (const ModeInfo& info : kModes) {
      if (!p.covers(info.mode)) continue;
      for (const Placement& place : kPlacements) {
        for (int32_t length : lengths) {
          SCOPED_TRACE(testing::Message()
                       << p.name << ", " << info.name << ", " << place.name << ", " << length);
          const auto size = static_cast<size_t>(length);
          const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
          const Bytes input = randomBytes(rng, size);
          const Bytes expected = openssl(info.mode, key, iv, input);
          ASSERT_EQ(size, expected.size()) << "OpenSSL failed";

          Bytes keyArea(16 + place.keyOffset), ivArea(16 + place.keyOffset);
          std::memcpy(keyArea.data() + place.keyOffset, key.data(), 16);
          std::memcpy(ivArea.data() + place.keyOffset, iv.data(), 16);
          // Input and a separate output in one arena, so that a stray write anywhere shows.
          const size_t separateStart = size + place.inOffset + 64;
          Bytes arena = randomBytes(rng, separateStart + size + 1 + 32);
          unsigned char* in = arena.data() + place.inOffset;
          std::memcpy(in, input.data(), size);
          unsigned char* out = place.outFromIn == PTRDIFF_MAX ? arena.data() + separateStart + 1
                                                              : in + place.outFromIn;
          Bytes after = arena;
          std::memcpy(after.data() + (out - arena.data()), expected.data(), size);

          ASSERT_EQ(length, run(p, info.mode, keyArea.data() + place.keyOffset,
                                ivArea.data() + place.keyOffset, in, length, out));
          ASSERT_EQ(toHex(expected), toHex(out, size));
          ASSERT_EQ(after, arena) << "a byte outside the output changed";
          EXPECT_EQ(toHex(iv), toHex(ivArea.data() + place.keyOffset, 16)) << "IV changed";
          EXPECT_EQ(toHex(key), toHex(keyArea.data() + place.keyOffset, 16)) << "key changed";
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

// A long message decrypted in pieces, each piece's last ciphertext block passed on as the next
// IV, equals the message decrypted whole; and each mode round-trips through its inverse.
TEST(Sm4, ChunkedEqualsWholeAndRoundTrips) {
  std::mt19937_64 rng(77);
  for (const Path& p : allPaths()) {
    for (const ModeInfo& info : kModes) {
      if (!p.covers(info.mode)) continue;
      SCOPED_TRACE(testing::Message() << p.name << ", " << info.name);
      const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
      const Bytes in = randomBytes(rng, 16 * 97);
      const auto length = static_cast<int32_t>(in.size());
      Bytes whole(in.size()), pieces(in.size());
      ASSERT_EQ(length, run(p, info.mode, key.data(), iv.data(), in.data(), length, whole.data()));
      size_t pos = 0;
      Bytes chain = iv;
      for (size_t pieceBlocks : {1u, 16u, 15u, 17u, 8u, 40u}) {
        const size_t n = 16 * pieceBlocks;
        run(p, info.mode, key.data(), chain.data(), in.data() + pos, static_cast<int32_t>(n),
            pieces.data() + pos);
        const Bytes& ciphertext = info.encrypt ? pieces : in;
        chain.assign(ciphertext.begin() + static_cast<ptrdiff_t>(pos + n - 16),
                     ciphertext.begin() + static_cast<ptrdiff_t>(pos + n));
        pos += n;
      }
      ASSERT_EQ(pos, in.size());
      EXPECT_EQ(whole, pieces);

      if (!p.covers(inverse(info.mode))) continue;
      Bytes back(in.size());
      ASSERT_EQ(length, run(p, inverse(info.mode), key.data(), iv.data(), whole.data(), length,
                            back.data()));
      EXPECT_EQ(in, back);
      EXPECT_NE(in, whole);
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
  for (const Path& p : allPaths()) {
    if (!p.checksArguments()) continue;
    for (const ModeInfo& info : kModes) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << info.name << ", " << c.name);
        unsigned char out[64];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(c.result,
                  run(p, info.mode, c.key, c.iv, c.in, c.length, c.nullOut ? nullptr : out));
        for (unsigned char b : out) ASSERT_EQ(0x5A, b);
      }
      if (info.cbc) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << info.name << ", null IV");
        unsigned char out[16];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(-1, run(p, info.mode, key, nullptr, in, 16, out));
        for (unsigned char b : out) ASSERT_EQ(0x5A, b);
      }
    }
  }
}

// Several threads, each with its own key and message lengths, on every path at once: results
// must not bleed between calls.
TEST(Sm4, ThreadsWithDifferentKeysAtOnce) {
  constexpr int kThreads = 8;
  struct Job {
    const Path* path;
    Mode mode;
    Bytes key, iv, in, expected, result;
  };
  std::vector<Job> jobs;
  std::mt19937_64 rng(4242);
  for (int t = 0; t < kThreads; ++t) {
    for (const Path& p : allPaths()) {
      const Mode mode = kModes[static_cast<size_t>(t) % 4].mode;
      if (!p.covers(mode)) continue;
      Job job{&p, mode, randomBytes(rng, 16), randomBytes(rng, 16), {}, {}, {}};
      job.in = randomBytes(rng, 16 * (1 + rng() % 300));
      job.expected = openssl(mode, job.key, job.iv, job.in);
      jobs.push_back(std::move(job));
    }
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&jobs, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t j = static_cast<size_t>(t); j < jobs.size(); j += kThreads) {
          Job& job = jobs[j];
          job.result.assign(job.in.size(), 0);
          run(*job.path, job.mode, job.key.data(), job.iv.data(), job.in.data(),
              static_cast<int32_t>(job.in.size()), job.result.data());
          if (job.result != job.expected) return;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const Job& job : jobs) {
    EXPECT_EQ(job.expected, job.result)
        << job.path->name << ", " << sdf::sm4kit::info(job.mode).name;
  }
}

}  // namespace
