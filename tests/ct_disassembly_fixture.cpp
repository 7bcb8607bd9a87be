// Functions that let secrets in vector registers reach an address or a branch, each in one of the
// ways check_constant_time_disassembly.sh looks for; the check must report every one of them.
#include <immintrin.h>
#include <stdint.h>

namespace ctfixture {

alignas(64) unsigned char table[256] = {1};

// A vector lane used as an index.
__attribute__((target("avx2"), noinline)) unsigned char indexFromVector(__m128i secret) {
  return table[_mm_cvtsi128_si32(secret) & 255];
}

// A branch on vector contents.
__attribute__((target("avx2"), noinline)) int branchOnVector(__m128i secret, __m128i a, __m128i b) {
  return _mm_testz_si128(secret, secret) ? _mm_cvtsi128_si32(a) : _mm_cvtsi128_si32(b);
}

// A byte of the key read into a general register.
__attribute__((noinline)) unsigned char indexFromKey(const unsigned char* key) {
  return table[key[0]];
}

// A vector stored to the stack and read back into a general register.
__attribute__((target("avx2"), noinline)) uint64_t throughTheStack(__m128i secret) {
  uint64_t slot[2];
  __asm__ __volatile__("vmovdqu %1, %0" : "=m"(slot) : "x"(secret));
  return slot[0] * 3;
}

}  // namespace ctfixture
