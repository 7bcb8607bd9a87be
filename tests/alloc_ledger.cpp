/*
 * The linker's wrap option sends malloc, calloc and free here, where a process-wide count of live
 * blocks is kept around the __real_ calls. Failure injection and the recording of freed blocks are
 * per thread, switched on by a constructor and off by the matching destructor.
 */
#include "alloc_ledger.h"

#include <malloc.h>
#include <atomic>

#include <cstddef>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* block);
}

namespace {
std::atomic<int64_t> live{0};
thread_local int allocationsUntilFailure = -1;  // -1: none fails
thread_local bool failureHappened = false;
thread_local sdf::test::FreedBlocks* freedBlocks = nullptr;

bool failThisOne() {
  if (allocationsUntilFailure < 0) return false;
  // With nth = 1 the first call sees 1 and passes, the second sees 0 and fails, leaving -1, so
  // later calls pass again.
  if (allocationsUntilFailure-- > 0) return false;
  failureHappened = true;
  return true;
}

void* counted(void* block) {
  if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return block;
}
}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) { return failThisOne() ? nullptr : counted(__real_malloc(size)); }
void* __wrap_calloc(size_t count, size_t size) {
  return failThisOne() ? nullptr : counted(__real_calloc(count, size));
}
void __wrap_free(void* block) {
  if (block != nullptr) live.fetch_sub(1, std::memory_order_relaxed);
  // The copy is made with operator new, which calls malloc from libstdc++: not seen here.
  if (block != nullptr && freedBlocks != nullptr) {
    // Must come before __real_free, after which the block's contents may no longer be read.
    freedBlocks->add(block, malloc_usable_size(block));
  }
  __real_free(block);
}
}

namespace sdf::test {

int64_t liveBlocks() { return live.load(std::memory_order_relaxed); }

FailAllocation::FailAllocation(int nth) {
  allocationsUntilFailure = nth;
  failureHappened = false;
}
FailAllocation::~FailAllocation() { allocationsUntilFailure = -1; }
bool FailAllocation::happened() const { return failureHappened; }

// One recorder per thread: a second object takes over the pointer, and either destructor ends the
// recording.
FreedBlocks::FreedBlocks() { freedBlocks = this; }
FreedBlocks::~FreedBlocks() { freedBlocks = nullptr; }
void FreedBlocks::add(const void* block, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  blocks_.emplace_back(bytes, bytes + size);
}

}  // namespace sdf::test
