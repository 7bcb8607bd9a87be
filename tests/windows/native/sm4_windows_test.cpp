// The SM4 kernels in a Windows process, run under wine: every x86-64 flavour of the registry that
// this CPU runs, against the answers of the host's openssl command (make_fixtures.sh) and against
// the portable path, over the lengths that matter; the registers that the Windows x64 calling
// convention has a callee preserve (callee_saved.h), around every entry the dispatcher calls; and
// the stack the kernels ran in, which SM4_accel_run wipes in Windows' frame layout (the shadow
// space above the return address, no red zone below the stack pointer), as the stack probe of the
// test kit sees it.
//
//   sm4_windows_test registry NAME...          the registry's flavours are NAME..., best first
//   sm4_windows_test portable FIXTURES         the portable path and the public routines
//   sm4_windows_test flavour NAME FIXTURES     one flavour; skipped (77) when the CPU lacks it
//   sm4_windows_test faults                    the checks catch the faults planted for them
//
// Exit 0 when every check passed, 1 when one failed, 2 on a usage error, 77 when skipped. The
// host's suites use GoogleTest, whose release in Debian needs std::mutex, which the win32 thread
// model of mingw-w64's GCC 12 lacks; this program keeps its own small report instead.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "callee_saved.h"
#include "crypto/sm4.h"
#include "crypto/sm4_accel.h"
#include "crypto/sm4_internal.h"
#include "kit/sm4_kit.h"
#include "kit/stack_probe.h"
#include "test_bytes.h"

namespace {

using sdf::sm4kit::kModes;
using sdf::sm4kit::Mode;
using sdf::sm4kit::ModeInfo;
using sdf::sm4kit::Path;
using sdf::test::Bytes;
using sdf::test::toHex;
using sdf::windows::CalleeSaved;
using sdf::windows::CheckedCall;

constexpr int kSkipped = 77;

// Counts the checks and prints each failure with the name of its case.
class Report {
 public:
  bool expect(bool ok, const std::string& what) {
    ++checks_;
    if (!ok && ++failures_ <= kShownFailures) printf("FAILED: %s\n", what.c_str());
    return ok;
  }
  int finish(const std::string& what) const {
    printf("%s: %d checks, %d failed\n", what.c_str(), checks_, failures_);
    return failures_ == 0 ? 0 : 1;
  }

 private:
  static constexpr int kShownFailures = 40;
  int checks_ = 0;
  int failures_ = 0;
};

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

std::vector<const SM4AccelKernels*> registry() {
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  return {flavours, flavours + count};
}

// ---------------------------------------------------------------------------------------------
// The answers of the host's openssl (make_fixtures.sh).
// ---------------------------------------------------------------------------------------------

struct FixtureSet {
  Bytes key, iv, data;
  Bytes out[4];  // data through each mode, in the order of kModes (and of make_fixtures.sh)
};

std::vector<FixtureSet> readFixtures(const char* path, std::string& error) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot open ") + path;
    return {};
  }
  int sets = 0;
  size_t bytes = 0;
  std::vector<FixtureSet> fixtures;
  if (fscanf(file, "sm4-fixtures %d %zu", &sets, &bytes) == 2 && fgetc(file) == '\n') {
    const auto read = [&](size_t size) {
      Bytes part(size);
      if (fread(part.data(), 1, size, file) != size) error = std::string(path) + " is cut short";
      return part;
    };
    for (int i = 0; i < sets && error.empty(); ++i) {
      FixtureSet set{read(16), read(16), read(bytes), {}};
      for (Bytes& out : set.out) out = read(bytes);
      fixtures.push_back(std::move(set));
    }
  } else {
    error = std::string(path) + " does not start with the line \"sm4-fixtures SETS BYTES\"";
  }
  fclose(file);
  return error.empty() ? fixtures : std::vector<FixtureSet>();
}

// ---------------------------------------------------------------------------------------------
// Running one mode on one path, wherever its output goes.
// ---------------------------------------------------------------------------------------------

// Every length up to two of the registry's longest batches and one more block (each tail of each
// batch and each serial path's limit and the block past it among them), and some longer runs.
std::vector<size_t> lengthsThatMatter() {
  size_t longestBatch = 1;
  for (const SM4AccelKernels* k : registry()) {
    longestBatch = std::max<size_t>(longestBatch, k->batch_blocks);
  }
  std::vector<size_t> lengths;
  for (size_t blocks = 1; blocks <= 2 * longestBatch + 1; ++blocks) lengths.push_back(16 * blocks);
  for (size_t blocks : {3 * longestBatch + 5, size_t{255}, size_t{1000}}) {
    lengths.push_back(16 * blocks);
  }
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

struct Placement {
  const char* name;
  ptrdiff_t outFromIn;  // output address minus input address; PTRDIFF_MAX: a separate buffer
  size_t inOffset;      // from the start of the arena
};

constexpr Placement kPlacements[] = {
    {"separate", PTRDIFF_MAX, 0},
    {"separate, odd addresses", PTRDIFF_MAX, 5},
    {"in place", 0, 32},
    {"output 16 bytes before the input, odd address", -16, 35},
};

// Runs `mode` on `path` over `input` placed as `place` says, in an arena whose bytes outside the
// output must stay as they were, and sets `output`; false, with `problem` saying why, when the
// call returned another length or changed the arena, the key or the IV.
bool runPlaced(const Path& path, Mode mode, const Bytes& key, const Bytes& iv, const Bytes& input,
               const Placement& place, Bytes& output, std::string& problem) {
  const size_t size = input.size();
  const size_t separateStart = place.inOffset + size + 64 + 1;
  Bytes arena(separateStart + size + 64, 0x5C);
  unsigned char* in = arena.data() + place.inOffset;
  memcpy(in, input.data(), size);
  unsigned char* out =
      place.outFromIn == PTRDIFF_MAX ? arena.data() + separateStart : in + place.outFromIn;
  Bytes keyCopy = key, ivCopy = iv;
  const int32_t length = static_cast<int32_t>(size);
  const int32_t result =
      sdf::sm4kit::run(path, mode, keyCopy.data(), ivCopy.data(), in, length, out);
  output.assign(out, out + size);
  Bytes expectedArena = arena;
  std::fill(expectedArena.begin(), expectedArena.end(), 0x5C);
  memcpy(expectedArena.data() + place.inOffset, input.data(), size);
  memcpy(expectedArena.data() + (out - arena.data()), output.data(), size);
  if (result != length) {
    problem = "returned " + std::to_string(result);
  } else if (arena != expectedArena) {
    problem = "a byte outside the output changed";
  } else if (keyCopy != key || ivCopy != iv) {
    problem = "the key or the IV changed";
  }
  return problem.empty();
}

std::string caseName(const Path& path, const ModeInfo& mode, size_t length, const char* what) {
  return path.name + ", " + mode.name + ", " + std::to_string(length) + " bytes, " + what;
}

// Each mode over every length that matters and every placement, against the answers of openssl.
void matchesFixtures(Report& report, const Path& path, const std::vector<FixtureSet>& fixtures) {
  const std::vector<size_t> lengths = lengthsThatMatter();
  for (size_t s = 0; s < fixtures.size(); ++s) {
    const FixtureSet& set = fixtures[s];
    for (const ModeInfo& mode : kModes) {
      if (!path.covers(mode.mode)) continue;
      for (size_t length : lengths) {
        if (!report.expect(length <= set.data.size(),
                           "the fixtures hold " + std::to_string(set.data.size()) +
                               " bytes, fewer than " + std::to_string(length))) {
          return;
        }
        const Bytes input(set.data.begin(), set.data.begin() + length);
        const Bytes& answer = set.out[static_cast<int>(mode.mode)];
        const Bytes expected(answer.begin(), answer.begin() + length);
        for (const Placement& place : kPlacements) {
          const std::string name = caseName(path, mode, length, place.name) + ", openssl set " +
                                   std::to_string(s) + " (key " + toHex(set.key) + ", IV " +
                                   toHex(set.iv) + ")";
          Bytes output;
          std::string problem;
          if (!report.expect(
                  runPlaced(path, mode.mode, set.key, set.iv, input, place, output, problem),
                  name + ": " + problem)) {
            continue;
          }
          report.expect(output == expected, name + ": output differs from openssl's");
        }
      }
    }
  }
}

// Each mode over every length that matters, random keys, IVs and data: the same output as the
// portable path's.
void matchesPortable(Report& report, const Path& path) {
  const Path portable{"portable", Path::kPortable, nullptr};
  std::mt19937_64 rng(32907);
  for (const ModeInfo& mode : kModes) {
    if (!path.covers(mode.mode)) continue;
    for (size_t length : lengthsThatMatter()) {
      const Bytes key = sdf::test::randomBytes(rng, 16), iv = sdf::test::randomBytes(rng, 16);
      const Bytes input = sdf::test::randomBytes(rng, length);
      Bytes expected, output;
      std::string problem;
      const std::string name = caseName(path, mode, length, "random key and data");
      if (!report.expect(
              runPlaced(portable, mode.mode, key, iv, input, kPlacements[0], expected, problem) &&
                  runPlaced(path, mode.mode, key, iv, input, kPlacements[0], output, problem),
              name + ": " + problem)) {
        continue;
      }
      report.expect(output == expected, name + " (key " + toHex(key) + ", IV " + toHex(iv) +
                                            "): output differs from the portable path's");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The callee-saved registers around each entry.
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kPatternMxcsr = 0x7F80;       // all exceptions masked, rounding toward zero
constexpr uint16_t kPatternX87Control = 0x0F7F;  // all masked, 64-bit precision, toward zero
constexpr uint64_t kDirectionFlag = 1u << 10;

// The registers that changed across the call, by name.
std::vector<std::string> changedRegisters(const CheckedCall& call) {
  std::vector<std::string> changed;
  for (int i = 0; i < 10; ++i) {
    if (memcmp(call.before.xmm[i], call.after.xmm[i], 16) != 0) {
      changed.push_back("xmm" + std::to_string(6 + i));
    }
  }
  for (int i = 0; i < 8; ++i) {
    if (call.before.gpr[i] != call.after.gpr[i]) changed.emplace_back(sdf::windows::kGprNames[i]);
  }
  if (call.before.mxcsr != call.after.mxcsr) changed.emplace_back("MXCSR");
  if (call.before.x87Control != call.after.x87Control) changed.emplace_back("x87 control word");
  if ((call.flags & kDirectionFlag) != 0) changed.emplace_back("direction flag (set)");
  return changed;
}

// Calls `function` with `arguments` and the callee-saved registers set to random patterns.
CheckedCall callChecked(CheckedCall::Function function, std::initializer_list<uint64_t> arguments,
                        std::mt19937_64& rng) {
  CheckedCall call{};
  call.function = function;
  std::copy(arguments.begin(), arguments.end(), call.arguments);
  for (auto& xmm : call.before.xmm) xmm[0] = rng(), xmm[1] = rng();
  for (uint64_t& gpr : call.before.gpr) gpr = rng();
  call.before.mxcsr = kPatternMxcsr;
  call.before.x87Control = kPatternX87Control;
  sdf_call_with_callee_saved(&call);
  return call;
}

template <class F>
CheckedCall::Function entry(F function) {
  return reinterpret_cast<CheckedCall::Function>(reinterpret_cast<void (*)()>(function));
}

template <class T>
uint64_t arg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

// A work function as SM4_accel_run calls it, or SM4_accel_run running it, under callChecked.
struct WorkArguments {
  const unsigned char* key;
  const unsigned char* iv;
  const unsigned char* in;
  size_t length;
  unsigned char* out;
  int decrypt;
};

CheckedCall callWork(SM4AccelWork work, bool throughRun, const WorkArguments& a,
                     std::mt19937_64& rng) {
  if (throughRun) {
    return callChecked(
        entry(&SM4_accel_run),
        {arg(work), arg(a.key), arg(a.iv), arg(a.in), arg(a.length), arg(a.out), arg(a.decrypt)},
        rng);
  }
  return callChecked(entry(work),
                     {arg(a.key), arg(a.iv), arg(a.in), arg(a.length), arg(a.out), arg(a.decrypt)},
                     rng);
}

// One entry a dispatcher calls: a work function of a record, with its decrypt argument.
struct WorkEntry {
  std::string name;
  SM4AccelWork work;
  int decrypt;
  Mode mode;
};

std::vector<WorkEntry> entriesOf(const SM4AccelKernels& k) {
  std::vector<WorkEntry> entries = {{"ecb (encrypting)", k.ecb, 0, Mode::kEncryptEcb},
                                    {"ecb (decrypting)", k.ecb, 1, Mode::kDecryptEcb},
                                    {"decrypt_cbc", k.decrypt_cbc, 1, Mode::kDecryptCbc}};
  if (k.encrypt_cbc != nullptr) {
    entries.push_back({"encrypt_cbc", k.encrypt_cbc, 0, Mode::kEncryptCbc});
  }
  return entries;
}

// The serial path, its limit and the block past it, whole batches and tails after them.
std::vector<size_t> registerLengths(const SM4AccelKernels& k) {
  const size_t batch = 16 * size_t{k.batch_blocks};
  std::vector<size_t> lengths = {16, 2 * batch + 48, batch, batch + 16};
  if (k.serial_max_bytes != 0)
    lengths.insert(lengths.end(), {k.serial_max_bytes, k.serial_max_bytes + 16});
  return lengths;
}

// Each entry of the record, called directly and through SM4_accel_run as the mode routines call
// it, leaves the callee-saved registers as it found them, and gives the portable path's output.
void preservesRegisters(Report& report, const SM4AccelKernels& k, const std::string& flavour) {
  std::mt19937_64 rng(64);
  const Path portable{"portable", Path::kPortable, nullptr};
  for (const WorkEntry& e : entriesOf(k)) {
    for (size_t length : registerLengths(k)) {
      const Bytes key = sdf::test::randomBytes(rng, 16), iv = sdf::test::randomBytes(rng, 16);
      const Bytes input = sdf::test::randomBytes(rng, length);
      Bytes expected(length);
      sdf::sm4kit::run(portable, e.mode, key.data(), iv.data(), input.data(),
                       static_cast<int32_t>(length), expected.data());
      for (const bool throughRun : {false, true}) {
        Bytes out(length);
        const std::string name = flavour + " " + e.name +
                                 (throughRun ? " through SM4_accel_run" : "") + ", " +
                                 std::to_string(length) + " bytes";
        const CheckedCall call =
            callWork(e.work, throughRun,
                     {key.data(), iv.data(), input.data(), length, out.data(), e.decrypt}, rng);
        report.expect(changedRegisters(call).empty(),
                      name + ": callee-saved registers changed: " + join(changedRegisters(call)));
        report.expect(out == expected, name + ": output differs from the portable path's");
      }
    }
  }
}

// The public mode routines and the portable ones: the registers, and the length they return.
void publicRoutinesPreserveRegisters(Report& report) {
  struct Routine {
    const char* name;
    CheckedCall::Function function;
    bool cbc;
  };
  const Routine routines[] = {
      {"SM4_Encrypt_ECB", entry(&SM4_Encrypt_ECB), false},
      {"SM4_Decrypt_ECB", entry(&SM4_Decrypt_ECB), false},
      {"SM4_Encrypt_CBC", entry(&SM4_Encrypt_CBC), true},
      {"SM4_Decrypt_CBC", entry(&SM4_Decrypt_CBC), true},
      {"SM4_portable_Encrypt_ECB", entry(&SM4_portable_Encrypt_ECB), false},
      {"SM4_portable_Decrypt_ECB", entry(&SM4_portable_Decrypt_ECB), false},
      {"SM4_portable_Encrypt_CBC", entry(&SM4_portable_Encrypt_CBC), true},
      {"SM4_portable_Decrypt_CBC", entry(&SM4_portable_Decrypt_CBC), true},
  };
  std::mt19937_64 rng(18);
  for (const Routine& r : routines) {
    for (size_t length : {size_t{16}, size_t{64}, size_t{80}, size_t{16 * 300}}) {
      const Bytes key = sdf::test::randomBytes(rng, 16), iv = sdf::test::randomBytes(rng, 16);
      const Bytes input = sdf::test::randomBytes(rng, length);
      Bytes out(length);
      const CheckedCall call =
          r.cbc ? callChecked(r.function,
                              {arg(key.data()), arg(iv.data()), arg(input.data()), arg(length),
                               arg(out.data())},
                              rng)
                : callChecked(r.function,
                              {arg(key.data()), arg(input.data()), arg(length), arg(out.data())},
                              rng);
      const std::string name = std::string(r.name) + ", " + std::to_string(length) + " bytes";
      report.expect(changedRegisters(call).empty(),
                    name + ": callee-saved registers changed: " + join(changedRegisters(call)));
      report.expect(static_cast<int32_t>(call.result) == static_cast<int32_t>(length),
                    name + ": returned " + std::to_string(static_cast<int32_t>(call.result)));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The stack after a call.
// ---------------------------------------------------------------------------------------------

const Bytes kStandardKey = sdf::test::fromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kIv = sdf::test::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");

// The buffers are made before the probe runs the call: what frees them would run in the area
// the probe copies.
struct ModeCall {
  const Path* path;
  Mode mode;
  Bytes in, out;
};

__attribute__((noinline)) void runMode(const void* argument) {
  auto* c = static_cast<ModeCall*>(const_cast<void*>(argument));
  sdf::sm4kit::run(*c->path, c->mode, kStandardKey.data(), kIv.data(), c->in.data(),
                   static_cast<int32_t>(c->in.size()), c->out.data());
}

// Each mode of the path, at one block, the serial limit, whole batches and a partial one, leaves
// none of the key, the IV or the round keys on the stack.
void leavesNoKeyMaterial(Report& report, const Path& path) {
  for (size_t length :
       {size_t{16}, size_t{64}, size_t{16 * 35}, size_t{16 * 87}, size_t{16 * 300}}) {
    for (const ModeInfo& mode : kModes) {
      if (!path.covers(mode.mode)) continue;
      const ModeCall call{&path, mode.mode, Bytes(length, 0x3C), Bytes(length)};
      sdf::stackprobe::snapshotStackAfter(&runMode, &call);
      const std::vector<std::string> hits = sdf::stackprobe::found(
          sdf::stackprobe::keyMaterial(kStandardKey, mode.cbc ? kIv : Bytes()));
      report.expect(hits.empty(),
                    caseName(path, mode, length, "key material left on the stack: ") + join(hits));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The commands.
// ---------------------------------------------------------------------------------------------

const char* featureName(uint32_t bit) {
  switch (bit) {
    case SM4_CPU_X86_AES:
      return "AES-NI";
    case SM4_CPU_X86_AVX2:
      return "AVX2 (with the YMM state saved by the OS)";
    case SM4_CPU_X86_VAES:
      return "VAES";
    case SM4_CPU_X86_GFNI:
      return "GFNI";
    case SM4_CPU_X86_AVX512:
      return "AVX-512 F, BW and VL (with the ZMM and mask state saved by the OS)";
  }
  return "an unnamed feature";
}

int checkRegistry(int argc, char** argv) {
  std::vector<std::string> expected(argv, argv + argc), actual;
  for (const SM4AccelKernels* k : registry()) actual.emplace_back(k->name);
  if (actual == expected) {
    printf("registry: %s\n", join(actual).c_str());
    return 0;
  }
  printf("FAILED: the registry holds %s; the tests are made for %s\n", join(actual).c_str(),
         join(expected).c_str());
  return 1;
}

int checkPortable(const char* fixturesPath) {
  std::string error;
  const std::vector<FixtureSet> fixtures = readFixtures(fixturesPath, error);
  if (!error.empty()) {
    printf("FAILED: %s\n", error.c_str());
    return 1;
  }
  printf("SM4 flavour: %s\n", SM4_accel_flavour_name());
  Report report;
  const std::vector<Path> paths = sdf::sm4kit::paths();
  for (size_t i = 0; i < 2; ++i) {
    matchesFixtures(report, paths[i], fixtures);
    leavesNoKeyMaterial(report, paths[i]);
  }
  publicRoutinesPreserveRegisters(report);
  return report.finish("portable and dispatched");
}

int checkFlavour(const std::string& name, const char* fixturesPath) {
  const SM4AccelKernels* record = nullptr;
  for (const SM4AccelKernels* k : registry()) {
    if (name == k->name) record = k;
  }
  if (record == nullptr) {
    printf("FAILED: no flavour %s in the registry\n", name.c_str());
    return 1;
  }
  const uint32_t lacking = record->features & ~SM4_accel_cpu_features();
  if (lacking != 0) {
    std::vector<std::string> features;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((lacking & bit) != 0) features.emplace_back(featureName(bit));
    }
    printf("skipped: %s: the CPU lacks %s\n", name.c_str(), join(features).c_str());
    return kSkipped;
  }
  std::string error;
  const std::vector<FixtureSet> fixtures = readFixtures(fixturesPath, error);
  if (!error.empty()) {
    printf("FAILED: %s\n", error.c_str());
    return 1;
  }
  const Path path{name, Path::kKernels, record};
  Report report;
  matchesFixtures(report, path, fixtures);
  matchesPortable(report, path);
  preservesRegisters(report, *record, name);
  leavesNoKeyMaterial(report, path);
  return report.finish(name);
}

// ---------------------------------------------------------------------------------------------
// Planted faults, which the checks above must catch.
// ---------------------------------------------------------------------------------------------

SM4AccelWork plantedTarget = nullptr;

// The work of plantedTarget, then a write to a callee-saved register that the compiler is not
// told of: the fault a hand-written kernel or a wrongly declared asm statement would make.
__attribute__((noinline)) uintptr_t clobbersXmm7(const unsigned char* key, const unsigned char* iv,
                                                 const unsigned char* in, size_t length,
                                                 unsigned char* out, int decrypt) {
  const uintptr_t sp = plantedTarget(key, iv, in, length, out, decrypt);
  __asm__ __volatile__("pcmpeqd %xmm7, %xmm7");
  return sp;
}

// rdi is the callee's to use in the System V convention, the caller's in Windows'.
__attribute__((noinline)) uintptr_t clobbersRdi(const unsigned char* key, const unsigned char* iv,
                                                const unsigned char* in, size_t length,
                                                unsigned char* out, int decrypt) {
  const uintptr_t sp = plantedTarget(key, iv, in, length, out, decrypt);
  __asm__ __volatile__("not %rdi");
  return sp;
}

const std::vector<uint32_t> kStandardRoundKeys = sdf::stackprobe::roundKeys(kStandardKey);

// A work function that leaves the round keys of kStandardKey in its frame, as a kernel does
// without the wipe.
__attribute__((noinline)) uintptr_t leavesRoundKeys(const unsigned char*, const unsigned char*,
                                                    const unsigned char*, size_t, unsigned char*,
                                                    int) {
  uint32_t copy[32];
  memcpy(copy, kStandardRoundKeys.data(), sizeof copy);
  __asm__ __volatile__("" : : "r"(copy) : "memory");
  uintptr_t sp;
  SM4_READ_STACK_POINTER(sp);
  return sp;
}

__attribute__((noinline)) uintptr_t copiesInput(const unsigned char*, const unsigned char*,
                                                const unsigned char* in, size_t length,
                                                unsigned char* out, int) {
  memmove(out, in, length);
  uintptr_t sp;
  SM4_READ_STACK_POINTER(sp);
  return sp;
}

struct WorkCall {
  SM4AccelWork work;
  int decrypt;
  bool wiped;  // through SM4_accel_run, or the work function alone
  Bytes in, out;
};

__attribute__((noinline)) void runWork(const void* argument) {
  auto* c = static_cast<WorkCall*>(const_cast<void*>(argument));
  if (c->wiped) {
    SM4_accel_run(c->work, kStandardKey.data(), kIv.data(), c->in.data(), c->in.size(),
                  c->out.data(), c->decrypt);
  } else {
    c->work(kStandardKey.data(), kIv.data(), c->in.data(), c->in.size(), c->out.data(), c->decrypt);
  }
}

// The key's material (and the IV's, when `iv` is not empty) on the stack after the call.
std::vector<std::string> keyMaterialAfter(const WorkCall& call, const Bytes& iv) {
  sdf::stackprobe::snapshotStackAfter(&runWork, &call);
  return sdf::stackprobe::found(sdf::stackprobe::keyMaterial(kStandardKey, iv));
}

int checkFaults() {
  Report report;
  std::mt19937_64 rng(7);
  const SM4AccelKernels* best = SM4_accel_best();
  plantedTarget = best != nullptr ? best->ecb : &copiesInput;
  const std::string target = best != nullptr ? std::string(best->name) + " ecb" : "a copy";
  Bytes in(16 * 100, 0x3C), out(in.size());
  const struct {
    const char* name;
    SM4AccelWork work;
    std::vector<std::string> changed;
  } planted[] = {
      {"unwrapped", plantedTarget, {}},
      {"clobbering xmm7", &clobbersXmm7, {"xmm7"}},
      {"clobbering rdi", &clobbersRdi, {"rdi"}},
  };
  for (const auto& p : planted) {
    for (const bool throughRun : {false, true}) {
      const CheckedCall call =
          callWork(p.work, throughRun,
                   {kStandardKey.data(), kIv.data(), in.data(), in.size(), out.data(), 0}, rng);
      const std::vector<std::string> changed = changedRegisters(call);
      report.expect(changed == p.changed,
                    target + ", " + p.name + (throughRun ? " through SM4_accel_run" : "") +
                        ": the check reports " + join(changed) + ", not " + join(p.changed));
    }
  }

  // The probe sees a frame the wipe skipped; SM4_accel_run clears it in Windows' layout.
  const WorkCall leftOpen{&leavesRoundKeys, 0, false, Bytes(16), Bytes(16)};
  const WorkCall wiped{&leavesRoundKeys, 0, true, Bytes(16), Bytes(16)};
  const std::vector<std::string> seen = keyMaterialAfter(leftOpen, kIv);
  const auto roundKeysSeen = std::count_if(seen.begin(), seen.end(), [](const std::string& hit) {
    return hit.starts_with("rk[") && hit.find("reversed") == std::string::npos &&
           hit.find("form") == std::string::npos;
  });
  report.expect(roundKeysSeen == 32, "round keys left in a work's frame: the probe sees " +
                                         std::to_string(roundKeysSeen) + " of the 32");
  report.expect(keyMaterialAfter(wiped, kIv).empty(),
                "round keys left in a work's frame, wiped by SM4_accel_run: " +
                    join(keyMaterialAfter(wiped, kIv)));
  // The home area above a work's return address is the caller's frame, SM4_accel_run's: its
  // wipe reaches that far.
  Bytes homeWords(32);
  memcpy(homeWords.data(), kStandardRoundKeys.data(), homeWords.size());
  for (const bool throughRun : {false, true}) {
    const std::vector<std::string> left =
        keyMaterialAfter({&sdf_work_filling_home_area, 0, throughRun, homeWords, Bytes(32)}, {});
    report.expect(left.size() == (throughRun ? 0 : 8),
                  std::string("round keys 0-7 in a work's home area") +
                      (throughRun ? ", wiped by SM4_accel_run" : "") + ": the probe sees " +
                      join(left));
  }

  // The kernels wipe their own round keys; what the compiler spilled is left to SM4_accel_run.
  // Which entries leave some is the compiler's choice: the probe must see it in one at least.
  int leaving = 0;
  for (const Path& path : sdf::sm4kit::acceleratedPaths()) {
    for (const WorkEntry& e : entriesOf(*path.kernels)) {
      for (size_t length : {size_t{16}, size_t{16 * 35}}) {
        const size_t left =
            keyMaterialAfter({e.work, e.decrypt, false, Bytes(length, 0x3C), Bytes(length)}, {})
                .size();
        printf("without the wipe: %s %s, %zu bytes: %zu pieces of the key on the stack\n",
               path.name.c_str(), e.name.c_str(), length, left);
        leaving += left != 0 ? 1 : 0;
      }
    }
  }
  if (best != nullptr) {
    report.expect(leaving > 0, "no kernel run without the wipe left key material the probe sees");
  }
  return report.finish("planted faults");
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "registry" && argc > 2) return checkRegistry(argc - 2, argv + 2);
  if (command == "portable" && argc == 3) return checkPortable(argv[2]);
  if (command == "flavour" && argc == 4) return checkFlavour(argv[2], argv[3]);
  if (command == "faults" && argc == 2) return checkFaults();
  fprintf(stderr,
          "usage: sm4_windows_test registry NAME... | portable FIXTURES | flavour NAME FIXTURES "
          "| faults\n");
  return 2;
}
