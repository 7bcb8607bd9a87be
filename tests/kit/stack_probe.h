// A probe for key material left on the stack: it paints the stack below its own frame, runs one
// call there, and copies that area out as soon as the call returns, before anything else runs in
// it; then it looks for the key, the IV and every round key, in either byte order and in the
// forms the accelerated kernels hold. It reads memory below the stack pointer, so a binary that
// uses it is built without sanitizers and kept out of valgrind, with the release optimisation,
// under which a plain memset of a dying buffer would be dropped.
#ifndef PENTAQ_SDF_TESTS_KIT_STACK_PROBE_H
#define PENTAQ_SDF_TESTS_KIT_STACK_PROBE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sdf::stackprobe {

using Bytes = std::vector<unsigned char>;

// How far below the probe's frame the snapshot reaches.
inline constexpr size_t kProbeBytes = 32 * 1024;

using Call = void (*)(const void* argument);

// Runs `call` below the probe's frame and returns the copy of the area it ran in (kProbeBytes,
// lowest address first), valid until the next snapshot.
const unsigned char* snapshotStackAfter(Call call, const void* argument);

// The round keys of `key` by the key schedule of GB/T 32907-2016, written out independently of
// the library's.
std::vector<uint32_t> roundKeys(const Bytes& key);

struct Needle {
  std::string name;
  Bytes bytes;
};

// Every round key of `key` in memory order and reversed, also in the forms the accelerated
// kernels hold, and each half of the key and of `iv` (none when empty).
std::vector<Needle> keyMaterial(const Bytes& key, const Bytes& iv);

// The needles found in the last snapshot, each as "<name> at <offset>".
std::vector<std::string> found(const std::vector<Needle>& needles);

}  // namespace sdf::stackprobe

#endif  // PENTAQ_SDF_TESTS_KIT_STACK_PROBE_H
