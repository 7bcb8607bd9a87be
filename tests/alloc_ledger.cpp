#include "alloc_ledger.h"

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

bool failThisOne() {
  if (allocationsUntilFailure < 0) return false;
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

}  // namespace sdf::test
