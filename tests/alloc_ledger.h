// A ledger of the C heap calls of the code linked into a native test binary, which links with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free (see sdf_use_alloc_ledger in CMakeLists.txt). Calls
// made inside shared libraries (libc, libstdc++, the JVM) are not seen.
#ifndef PENTAQ_SDF_TESTS_ALLOC_LEDGER_H
#define PENTAQ_SDF_TESTS_ALLOC_LEDGER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sdf::test {

// Blocks handed out by malloc or calloc and not yet given to free, over the whole process.
int64_t liveBlocks();

// While alive, the allocation number `nth` (0 = the next one) made on this thread fails.
class FailAllocation {
 public:
  explicit FailAllocation(int nth);
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
  ~FailAllocation();
  // Whether the chosen allocation has happened (and failed).
  bool happened() const;
};

// While alive, keeps a copy of every block freed on this thread, as it held just before free
// (its usable size, from malloc_usable_size): what a freed buffer leaves in the heap.
class FreedBlocks {
 public:
  FreedBlocks();
  FreedBlocks(const FreedBlocks&) = delete;
  FreedBlocks& operator=(const FreedBlocks&) = delete;
  ~FreedBlocks();
  const std::vector<std::vector<unsigned char>>& blocks() const { return blocks_; }
  void add(const void* block, size_t size);

 private:
  std::vector<std::vector<unsigned char>> blocks_;
};

}  // namespace sdf::test

#endif  // PENTAQ_SDF_TESTS_ALLOC_LEDGER_H
