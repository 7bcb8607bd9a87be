#include "crypto/sm4.h"

#include <string.h>
#include <bit>

#include "crypto/sm4_constants.h"
#include "crypto/sm4_internal.h"
#include "util/secure_wipe.h"

#include "crypto/sm4_accel.h"

// Two paths share the four mode routines. The portable path substitutes bytes through the `sbox`
// table, so its memory access pattern depends on the key and the data: it is not constant-time on
// machines with data caches. It serves the machines without an accelerated flavour, and CBC
// encryption where the flavour leaves it out (the record's encrypt_cbc is null). The accelerated
// path (crypto/sm4_accel.h; the flavours are those of the architecture's registry,
// sm4_accel_registry_<arch>.cpp) evaluates the S-box in registers and makes no secret-dependent
// memory access or branch.

using sdf::sm4::ck;
using sdf::sm4::FK;
using sdf::sm4::kRounds;

extern "C" {

constexpr uint8_t sbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

const uint32_t CK[32] = {
    ck(0),  ck(1),  ck(2),  ck(3),  ck(4),  ck(5),  ck(6),  ck(7),  ck(8),  ck(9),  ck(10),
    ck(11), ck(12), ck(13), ck(14), ck(15), ck(16), ck(17), ck(18), ck(19), ck(20), ck(21),
    ck(22), ck(23), ck(24), ck(25), ck(26), ck(27), ck(28), ck(29), ck(30), ck(31),
};

}  // extern "C"

namespace {

// The table is the published S-box; it must be what the field arithmetic gives.
constexpr bool sboxMatchesDerivation() {
  for (unsigned x = 0; x < 256; ++x) {
    if (sbox[x] != sdf::sm4::field::sm4Sbox(static_cast<uint8_t>(x))) return false;
  }
  return true;
}
static_assert(sboxMatchesDerivation(), "sbox differs from the S-box of GB/T 32907-2016");

constexpr int kBlockSize = 16;

inline uint32_t load32(const unsigned char* p) {
  uint32_t word;
  memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

inline void store32(unsigned char* p, uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  memcpy(p, &word, sizeof word);
}

// Hides a value's origin from the optimiser, so that it keeps an XOR tree as written instead of
// re-chaining it into one long serial dependency (which costs about a tenth of the speed).
inline uint32_t keepTree(uint32_t v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#endif
  return v;
}

// τ: each byte through the S-box, in place.
inline uint32_t tau(uint32_t a) {
  const uint32_t high = (uint32_t{sbox[a >> 24]} << 24) | (uint32_t{sbox[(a >> 16) & 0xFF]} << 16);
  const uint32_t low = (uint32_t{sbox[(a >> 8) & 0xFF]} << 8) | uint32_t{sbox[a & 0xFF]};
  return keepTree(high) | keepTree(low);
}

// The round's linear map L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24), without its
// first term, which the caller folds in with the other early operands. Depth two.
inline uint32_t roundRotations(uint32_t b) {
  return keepTree(std::rotl(b, 2) ^ std::rotl(b, 10)) ^
         keepTree(std::rotl(b, 18) ^ std::rotl(b, 24));
}

void SM4_set_key(const unsigned char* key, uint32_t* rk, int32_t decrypt) {
  uint32_t k0 = load32(key) ^ FK[0];
  uint32_t k1 = load32(key + 4) ^ FK[1];
  uint32_t k2 = load32(key + 8) ^ FK[2];
  uint32_t k3 = load32(key + 12) ^ FK[3];
  // Decryption takes the words in reverse order; storing them there at once gives the same
  // schedule as reversing it afterwards.
  const int first = decrypt != 0 ? kRounds - 1 : 0;
  const int step = decrypt != 0 ? -1 : 1;
  // As in SM4_compute, the next round's input is formed beside the S-box lookups of this one.
  uint32_t a = k1 ^ k2 ^ k3 ^ CK[0];
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t b = tau(a);
    const uint32_t r = keepTree(std::rotl(b, 13) ^ std::rotl(b, 23));
    const uint32_t early = keepTree(k0 ^ k2 ^ k3 ^ (i + 1 < kRounds ? CK[i + 1] : 0));
    a = keepTree(early ^ b) ^ r;
    const uint32_t k4 = k0 ^ b ^ r;
    rk[first + step * i] = k4;
    k0 = k1;
    k1 = k2;
    k2 = k3;
    k3 = k4;
  }
}

// One block; reads all 16 input bytes before writing any, so in may equal out.
//
// Round i computes X[i+4] = X[i] ^ L(τ(A)) with A = X[i+1] ^ X[i+2] ^ X[i+3] ^ rk[i]. The rounds
// are serial, so a block takes 32 times the path from one A to the next. The next A is formed as
// (X[i] ^ X[i+2] ^ X[i+3] ^ rk[i+1]) ^ τ(A) ^ (rotations of τ(A)): the first term is ready before
// τ(A) is, and the rotations are XORed in pairs, two steps deep instead of five.
void SM4_compute(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  uint32_t x0 = load32(in);
  uint32_t x1 = load32(in + 4);
  uint32_t x2 = load32(in + 8);
  uint32_t x3 = load32(in + 12);
  uint32_t a = x1 ^ x2 ^ x3 ^ rk[0];
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t b = tau(a);
    const uint32_t r = roundRotations(b);
    // Next A = X[i+2] ^ X[i+3] ^ X[i+4] ^ rk[i+1], with X[i+4] = X[i] ^ b ^ r.
    const uint32_t early = keepTree(x0 ^ x2 ^ x3 ^ (i + 1 < kRounds ? rk[i + 1] : 0));
    a = keepTree(early ^ b) ^ r;
    const uint32_t x4 = x0 ^ b ^ r;
    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = x4;
  }
  store32(out, x3);
  store32(out + 4, x2);
  store32(out + 8, x1);
  store32(out + 12, x0);
}

inline void xorBlock(unsigned char* dst, const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < kBlockSize; ++i) dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

// Key schedule and chaining state of one call, wiped when the call ends.
struct CallState {
  uint32_t keySchedule[kRounds];
  unsigned char chain[kBlockSize];
  unsigned char block[kBlockSize];
  CallState() = default;  // cppcheck-suppress uninitMemberVar ; each call writes before it reads
  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;
  ~CallState() { secure_wipe(this, sizeof *this); }
};

inline bool rejected(int32_t length, const void* key, const void* in, const void* out) {
  return (length & (kBlockSize - 1)) != 0 || key == nullptr || in == nullptr || out == nullptr;
}

// The mode loops are work functions (crypto/sm4_accel.h), run through SM4_accel_run, which wipes
// the stack they and their callees used once they return. The wiped CallState is not enough: a
// key word the compiler keeps in a callee-saved register is pushed into the frame of a function
// the loop calls (SM4_compute, secure_wipe), and the Windows x64 convention, with fewer scratch
// registers than System V's, has GCC keep one there.
uintptr_t stackPointer() {
  uintptr_t sp = 0;
#if defined(SM4_READ_STACK_POINTER)
  SM4_READ_STACK_POINTER(sp);
#endif
  return sp;
}

__attribute__((noinline)) uintptr_t ecbWork(const unsigned char* key, const unsigned char*,
                                            const unsigned char* in, size_t length,
                                            unsigned char* out, int decrypt) {
  CallState state;
  SM4_set_key(key, state.keySchedule, decrypt);
  for (size_t offset = 0; offset < length; offset += kBlockSize) {
    SM4_compute(state.keySchedule, in + offset, out + offset);
  }
  return stackPointer();
}

__attribute__((noinline)) uintptr_t cbcEncryptWork(const unsigned char* key,
                                                   const unsigned char* iv, const unsigned char* in,
                                                   size_t length, unsigned char* out, int) {
  CallState state;
  SM4_set_key(key, state.keySchedule, 0);
  memcpy(state.chain, iv, kBlockSize);
  for (size_t offset = 0; offset < length; offset += kBlockSize) {
    xorBlock(state.block, in + offset, state.chain);
    SM4_compute(state.keySchedule, state.block, out + offset);
    memcpy(state.chain, out + offset, kBlockSize);
  }
  return stackPointer();
}

__attribute__((noinline)) uintptr_t cbcDecryptWork(const unsigned char* key,
                                                   const unsigned char* iv, const unsigned char* in,
                                                   size_t length, unsigned char* out, int) {
  CallState state;
  SM4_set_key(key, state.keySchedule, 1);
  memcpy(state.chain, iv, kBlockSize);
  for (size_t offset = 0; offset < length; offset += kBlockSize) {
    // The output may overlay this input block, so the ciphertext is set aside first.
    memcpy(state.block, in + offset, kBlockSize);
    SM4_compute(state.keySchedule, state.block, out + offset);
    xorBlock(out + offset, out + offset, state.chain);
    memcpy(state.chain, state.block, kBlockSize);
  }
  return stackPointer();
}

// A rejected call reads and writes nothing; a length of 0 or below runs nothing.
int32_t runPortable(SM4AccelWork work, const unsigned char* key, const unsigned char* iv,
                    const unsigned char* in, int32_t length, unsigned char* out, int decrypt) {
  if (length > 0) SM4_accel_run(work, key, iv, in, static_cast<size_t>(length), out, decrypt);
  return length;
}

}  // namespace

int32_t SM4_portable_Encrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                                 unsigned char* out) {
  if (rejected(length, key, in, out)) return -1;
  return runPortable(ecbWork, key, nullptr, in, length, out, 0);
}

int32_t SM4_portable_Decrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                                 unsigned char* out) {
  if (rejected(length, key, in, out)) return -1;
  return runPortable(ecbWork, key, nullptr, in, length, out, 1);
}

int32_t SM4_portable_Encrypt_CBC(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, int32_t length, unsigned char* out) {
  if (rejected(length, key, in, out) || iv == nullptr) return -1;
  return runPortable(cbcEncryptWork, key, iv, in, length, out, 0);
}

int32_t SM4_portable_Decrypt_CBC(const unsigned char* key, const unsigned char* iv,
                                 const unsigned char* in, int32_t length, unsigned char* out) {
  if (rejected(length, key, in, out) || iv == nullptr) return -1;
  return runPortable(cbcDecryptWork, key, iv, in, length, out, 1);
}

namespace {

// The accelerated kernels a call goes to: accepted, with blocks to process, on a CPU that can
// run them. Rejected calls and empty lengths take the portable path, which answers them.
inline const SM4AccelKernels* accelerated(int32_t length, const void* key, const void* in,
                                          const void* out) {
  if (length <= 0 || rejected(length, key, in, out)) return nullptr;
  return SM4_accel_best();
}

}  // namespace

int32_t SM4_Encrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                        unsigned char* out) {
  if (const SM4AccelKernels* kernels = accelerated(length, key, in, out)) {
    SM4_accel_run(kernels->ecb, key, nullptr, in, static_cast<size_t>(length), out, 0);
    return length;
  }
  return SM4_portable_Encrypt_ECB(key, in, length, out);
}

int32_t SM4_Decrypt_ECB(const unsigned char* key, const unsigned char* in, int32_t length,
                        unsigned char* out) {
  if (const SM4AccelKernels* kernels = accelerated(length, key, in, out)) {
    SM4_accel_run(kernels->ecb, key, nullptr, in, static_cast<size_t>(length), out, 1);
    return length;
  }
  return SM4_portable_Decrypt_ECB(key, in, length, out);
}

int32_t SM4_Encrypt_CBC(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                        int32_t length, unsigned char* out) {
  const SM4AccelKernels* kernels = iv != nullptr ? accelerated(length, key, in, out) : nullptr;
  if (kernels != nullptr && kernels->encrypt_cbc != nullptr) {
    SM4_accel_run(kernels->encrypt_cbc, key, iv, in, static_cast<size_t>(length), out, 0);
    return length;
  }
  return SM4_portable_Encrypt_CBC(key, iv, in, length, out);
}

int32_t SM4_Decrypt_CBC(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                        int32_t length, unsigned char* out) {
  if (const SM4AccelKernels* kernels =
          iv != nullptr ? accelerated(length, key, in, out) : nullptr) {
    SM4_accel_run(kernels->decrypt_cbc, key, iv, in, static_cast<size_t>(length), out, 1);
    return length;
  }
  return SM4_portable_Decrypt_CBC(key, iv, in, length, out);
}
