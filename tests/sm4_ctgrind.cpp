// Constant-time check under valgrind (the ctgrind technique): the key, the IV and the data are
// marked undefined, so memcheck reports every branch and every memory address that depends on
// them ("Conditional jump or move depends on uninitialised value", "Use of uninitialised value").
// Run as `valgrind --error-exitcode=1 sm4_ctgrind WHAT`, where WHAT is
//   accel     the modes of every flavour of the registry whose record asks for valgrind and
//             that valgrind's CPU runs (it reports no VAES, GFNI or AVX-512), over lengths from
//             the record: the serial path, every partial batch, whole ones, and whole ones with a
//             tail. Each such flavour is named in the output ("sm4_ctgrind: NAME: checked" or
//             "...: not run here"), which tests/check_flavour_coverage.sh reads;
//   hex       hex2Bytes decoding a key's digits;
//   portable  the four modes on the portable path, whose S-box is a table: memcheck must report
//             it, which shows that the marking reaches the cipher.
// After each call the output is marked defined again and compared with the portable path's
// result on a defined copy, so a run that computed nothing cannot pass. Exit 77: skipped.
#include <stdio.h>
#include <string.h>
#include <valgrind/memcheck.h>

#include <random>
#include <vector>

#include "kit/sm4_kit.h"
#include "util/hexstringparser2.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kSkipped = 77;

Bytes randomBytes(std::mt19937& rng, size_t size) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

using sdf::sm4kit::Path;

const Path kPortable = {"portable", Path::kPortable, nullptr};

// Runs every mode the path covers over every length with secret key, IV and input; returns the
// number of results that differ from the portable path on defined copies.
int checkModes(const Path& path, const std::vector<int32_t>& lengths) {
  std::mt19937 rng(6);
  int mismatches = 0;
  for (int32_t length : lengths) {
    for (const sdf::sm4kit::ModeInfo& info : sdf::sm4kit::kModes) {
      if (!path.covers(info.mode)) continue;
      const sdf::sm4kit::Mode mode = info.mode;
      const Bytes key = randomBytes(rng, 16);
      const Bytes iv = randomBytes(rng, 16);
      const Bytes in = randomBytes(rng, static_cast<size_t>(length));
      Bytes expected(in.size());
      sdf::sm4kit::run(kPortable, mode, key.data(), iv.data(), in.data(), length, expected.data());

      Bytes secretKey = key, secretIv = iv, secretIn = in, out(in.size());
      VALGRIND_MAKE_MEM_UNDEFINED(secretKey.data(), secretKey.size());
      VALGRIND_MAKE_MEM_UNDEFINED(secretIv.data(), secretIv.size());
      VALGRIND_MAKE_MEM_UNDEFINED(secretIn.data(), secretIn.size());
      const int32_t result = sdf::sm4kit::run(path, mode, secretKey.data(), secretIv.data(),
                                              secretIn.data(), length, out.data());
      VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
      if (result != length || out != expected) {
        fprintf(stderr, "%s, %d bytes: wrong result\n", info.name, static_cast<int>(length));
        ++mismatches;
      }
    }
  }
  return mismatches;
}

int checkHex() {
  const char digits[] = "0123456789abcdefFEDCBA9876543210";
  char secret[sizeof digits];
  memcpy(secret, digits, sizeof digits);
  VALGRIND_MAKE_MEM_UNDEFINED(secret, 32);
  unsigned char key[16];
  int32_t count = sizeof key;
  const int32_t result = hex2Bytes(secret, 32, key, &count);
  VALGRIND_MAKE_MEM_DEFINED(key, sizeof key);
  const unsigned char expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  if (result != HEX_OK || count != 16 || memcmp(key, expected, sizeof key) != 0) {
    fprintf(stderr, "hex2Bytes: wrong result\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* what = argc == 2 ? argv[1] : "";
  if (!RUNNING_ON_VALGRIND) {
    fprintf(stderr, "sm4_ctgrind: run under valgrind\n");
    return 2;
  }
  if (strcmp(what, "hex") == 0) return checkHex();
  if (strcmp(what, "portable") == 0) return checkModes(kPortable, {16, 64}) == 0 ? 0 : 1;
  if (strcmp(what, "accel") != 0) {
    fprintf(stderr, "usage: valgrind --error-exitcode=1 %s accel|hex|portable\n", argv[0]);
    return 2;
  }
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  int checked = 0, failed = 0;
  for (size_t i = 0; i < count; ++i) {
    const SM4AccelKernels& f = *flavours[i];
    if (f.timing_check != SM4_TIMING_VALGRIND) continue;
    const SM4AccelKernels* kernels = sdf::sm4kit::flavour(f.name);
    if (kernels == nullptr) {
      printf("sm4_ctgrind: %s: not run here (valgrind's CPU lacks its features)\n", f.name);
      continue;
    }
    // Every length up to one block past a batch (the serial path's among them), one and two
    // whole batches, and whole batches followed by a tail.
    const auto batch = static_cast<int32_t>(f.batch_blocks);
    std::vector<int32_t> lengths;
    for (int32_t blocks = 1; blocks <= batch + 1; ++blocks) lengths.push_back(16 * blocks);
    for (int32_t blocks : {2 * batch, 2 * batch + 1, 2 * batch + 7}) lengths.push_back(16 * blocks);
    const int mismatches = checkModes({f.name, Path::kKernels, kernels}, lengths);
    printf("sm4_ctgrind: %s: checked, %zu lengths, %d wrong results\n", f.name, lengths.size(),
           mismatches);
    ++checked;
    if (mismatches != 0) ++failed;
  }
  if (checked == 0) {
    printf("sm4_ctgrind: no flavour that valgrind checks runs here; skipped\n");
    return kSkipped;
  }
  return failed == 0 ? 0 : 1;
}
