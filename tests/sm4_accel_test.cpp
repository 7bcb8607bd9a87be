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
  // Each input byte at every one of the 64 lanes of a register.
  unsigned char in[256 * 64];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<unsigned char>((i / 64 + i * 37));
  for (const sdf::sm4kit::Path& flavour : flavours) {
    // SM4E applies the CPU's own S-box; the differential of sm4_test.cpp covers it.
    if (flavour.name == "ARM-SM4") continue;
    SCOPED_TRACE(flavour.name);
    unsigned char out[sizeof in];
    std::memset(out, 0xA5, sizeof out);
    ASSERT_TRUE(sdf::sm4kit::acceleratedSbox(flavour.name, in, sizeof in, out));
    for (size_t i = 0; i < sizeof in; ++i) {
      ASSERT_EQ(sbox[in[i]], out[i]) << "input " << int{in[i]} << " at lane " << i % 64;
    }
  }
}

}  // namespace

namespace {

#if defined(__x86_64__) && SDF_SM4_ACCEL
// CPUID and XGETBV as a CPU and its OS might report them, and the features the registry must
// decode from them: CPUs this machine is not, and OSes that do not save the registers the CPU
// has. Which flavour features pick is the registry's (EachFlavourIsPickedForItsOwnFeatures).
constexpr uint32_t kAes = 1u << 25, kOsXsave = 1u << 27, kAvx = 1u << 28;  // leaf 1, ECX
constexpr uint32_t kAvx2 = 1u << 5, kAvx512F = 1u << 16, kAvx512Bw = 1u << 30,
                   kAvx512Vl = 1u << 31;                          // leaf 7, EBX
constexpr uint32_t kGfni = 1u << 8, kVaes = 1u << 9;              // leaf 7, ECX
constexpr uint64_t kXmmYmm = 0x6, kXmmYmmZmm = 0xE6, kX87 = 0x1;  // XCR0
constexpr uint32_t kLeaf1 = kAes | kOsXsave | kAvx;
constexpr uint32_t kAvx512 = kAvx2 | kAvx512F | kAvx512Bw | kAvx512Vl;

constexpr uint32_t AES = SM4_CPU_X86_AES, AVX2 = SM4_CPU_X86_AVX2, VAES = SM4_CPU_X86_VAES,
                   GFNI = SM4_CPU_X86_GFNI, AVX512 = SM4_CPU_X86_AVX512;

struct CpuCase {
  const char* cpu;
  SM4X86Cpuid cpuid;
  uint32_t features;
};

const CpuCase kCpuCases[] = {
    {"nothing", {0, 0, 0, 0, 0}, 0},
    {"AES-NI and AVX2", {0xD, kLeaf1, kAvx2, 0, kX87 | kXmmYmm}, AES | AVX2},
    {"AES-NI, AVX2 and VAES", {0xD, kLeaf1, kAvx2, kVaes, kX87 | kXmmYmm}, AES | AVX2 | VAES},
    {"AVX-512 and VAES without GFNI",
     {0xD, kLeaf1, kAvx512, kVaes, kX87 | kXmmYmmZmm},
     AES | AVX2 | VAES | AVX512},
    {"AES-NI without AVX2", {0xD, kLeaf1, 0, kVaes, kX87 | kXmmYmm}, AES},
    {"AVX2 without AES-NI", {0xD, kOsXsave | kAvx, kAvx2, kVaes, kX87 | kXmmYmm}, AVX2 | VAES},
    {"all, but the OS does not enable XSAVE",
     {0xD, kAes | kAvx, kAvx512, kVaes, kX87 | kXmmYmmZmm},
     AES},
    {"all, but the OS saves no YMM state", {0xD, kLeaf1, kAvx512, kVaes, kX87 | 0x2}, AES},
    {"all, but no AVX in leaf 1", {0xD, kAes | kOsXsave, kAvx512, kVaes, kX87 | kXmmYmmZmm}, AES},
    {"leaf 7 beyond the highest leaf", {0x6, kLeaf1, kAvx512, kVaes, kX87 | kXmmYmmZmm}, AES},
    {"AVX-512, GFNI and VAES",
     {0xD, kLeaf1, kAvx512, kGfni | kVaes, kX87 | kXmmYmmZmm},
     AES | AVX2 | VAES | GFNI | AVX512},
    {"AVX-512 and GFNI without AES-NI",
     {0xD, kOsXsave | kAvx, kAvx512, kGfni, kX87 | kXmmYmmZmm},
     AVX2 | GFNI | AVX512},
    {"AVX-512 and GFNI, but the OS saves no ZMM state",
     {0xD, kLeaf1, kAvx512, kGfni | kVaes, kX87 | kXmmYmm},
     AES | AVX2 | VAES | GFNI},
    {"AVX-512 and GFNI, but the OS saves no opmask state",
     {0xD, kLeaf1, kAvx512, kGfni | kVaes, kX87 | kXmmYmm | 0xC0},
     AES | AVX2 | VAES | GFNI},
    {"AVX-512 F without BW and VL, and GFNI",
     {0xD, kLeaf1, kAvx2 | kAvx512F, kGfni, kX87 | kXmmYmmZmm},
     AES | AVX2 | GFNI},
    {"GFNI and AVX2 without AVX-512",
     {0xD, kLeaf1, kAvx2, kGfni, kX87 | kXmmYmm},
     AES | AVX2 | GFNI},
    {"GFNI and AVX2 without AES-NI",
     {0xD, kOsXsave | kAvx, kAvx2, kGfni, kX87 | kXmmYmm},
     AVX2 | GFNI},
    {"GFNI and AVX2, but the OS saves no YMM state",
     {0xD, kLeaf1, kAvx2, kGfni, kX87 | 0x2},
     AES | GFNI},
    {"GFNI without AVX", {0xD, kAes, 0, kGfni, 0}, AES | GFNI},
};

TEST(Sm4Dispatch, DecodesTheFeaturesTheRegistersShow) {
  for (const CpuCase& c : kCpuCases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_EQ(c.features, SM4_x86_features(&c.cpuid));
  }
}

// Every feature a flavour of the registry asks for is one that the decoding can report.
TEST(Sm4Dispatch, EveryFeatureOfTheRegistryIsDecoded) {
  uint32_t decodable = 0;
  for (const CpuCase& c : kCpuCases) decodable |= SM4_x86_features(&c.cpuid);
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(0u, flavours[i]->features & ~decodable) << flavours[i]->name;
  }
}
#elif defined(__aarch64__) && SDF_SM4_ACCEL
const char* nameOf(const SM4AccelKernels* kernels) {
  return kernels != nullptr ? kernels->name : "portable";
}

struct FeatureCase {
  const char* cpu;
  uint32_t features;
  const char* flavour;
};

const FeatureCase kFeatureCases[] = {
    {"nothing", 0, "portable"},
    {"NEON", SM4_CPU_ARM_NEON, "NEON"},
    {"NEON and the SM4 instructions", SM4_CPU_ARM_NEON | SM4_CPU_ARM_SM4, "ARM-SM4"},
    {"the SM4 instructions without NEON", SM4_CPU_ARM_SM4, "portable"},
};

TEST(Sm4Dispatch, PicksTheFlavourTheFeaturesCallFor) {
  for (const FeatureCase& c : kFeatureCases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_STREQ(c.flavour, nameOf(SM4_accel_select(c.features)));
  }
}
#endif

// Whatever the features, the build without accelerated kernels has none to offer; with them,
// every flavour of the registry is picked for exactly the features it asks for.
TEST(Sm4Dispatch, EachFlavourIsPickedForItsOwnFeatures) {
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  EXPECT_EQ(nullptr, SM4_accel_select(0));
  if (count == 0) {
    EXPECT_EQ(nullptr, SM4_accel_select(~0u));
    GTEST_SKIP() << "built without accelerated kernels for this CPU";
  }
  EXPECT_EQ(flavours[0], SM4_accel_select(~0u));
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(flavours[i]->name);
    EXPECT_EQ(flavours[i], SM4_accel_select(flavours[i]->features));
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((flavours[i]->features & bit) == 0) continue;
      // Without one of its features a flavour is never picked.
      const SM4AccelKernels* picked = SM4_accel_select(flavours[i]->features & ~bit);
      EXPECT_NE(flavours[i], picked) << "picked without feature bit " << bit;
    }
  }
}

}  // namespace
