// SM4 accelerated kernel: AES-NI + AVX2 (+ VAES when present), constant time.
//
// Layout: blocks are processed in batches of 8-block groups (4 groups = 32
// blocks with VAES, 5 groups = 40 blocks otherwise). Inside a batch every
// 256-bit register holds the same 32-bit word of 8 blocks ("word-sliced"), so
// one round updates 8 blocks per register with plain lane-wise operations.
// A final partial batch is copied into a zeroed stack buffer and run through
// the same batch code (1, 2 or the full number of groups).
//
// S-box: SM4's S-box is an inversion in GF(2^8) (modulus x^8+x^7+x^6+x^5+x^4+
// x^2+1) wrapped in affine maps. AES's SubBytes is the same kind of function
// over a different modulus. Both fields are isomorphic, so
//     sm4_sbox(x) = OUT(aes_subbytes(IN(x)))
// with byte-wise affine maps IN and OUT. They are computed at compile time
// below (make_affine_tables) and checked for all 256 inputs by static_assert.
// IN and OUT are applied with two 16-entry PSHUFB lookups each (low and high
// nibble); AESENCLAST with a zero round key supplies SubBytes. Its ShiftRows
// step is undone afterwards by byte shuffles that are merged into the byte
// rotations of the linear transform L.
//
// Secrets: round keys and the tail buffer are wiped (secure_wipe) and
// the vector registers are cleared (vzeroall) before returning. What the
// compiler spills to the stack inside the batch code (round keys, chaining
// values) is out of reach there, so the entry points wipe the stack area the
// work ran in once it has returned (wipe_work_stack).

#include "crypto/sm4_accel.h"

#include "util/secure_wipe.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define SM4_ACCEL_X86 1
#include <cpuid.h>
#include <immintrin.h>
#include <atomic>
#else
#define SM4_ACCEL_X86 0
#endif

namespace {

// ---------------------------------------------------------------------------
// Compile-time derivation of the affine maps (portable code, no intrinsics).
// ---------------------------------------------------------------------------
namespace derive {

constexpr unsigned kSm4Modulus = 0x1F5;  // x^8+x^7+x^6+x^5+x^4+x^2+1
constexpr unsigned kAesModulus = 0x11B;  // x^8+x^4+x^3+x+1
constexpr uint8_t kSm4AffineConst = 0xD3;
constexpr uint8_t kAesAffineConst = 0x63;

constexpr uint8_t rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b, unsigned modulus) {
  unsigned r = 0, aa = a;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) r ^= aa;
    aa <<= 1;
    if (aa & 0x100) aa ^= modulus;
  }
  return static_cast<uint8_t>(r);
}

// a^254: the multiplicative inverse, with 0 -> 0.
constexpr uint8_t gf_inv(uint8_t a, unsigned modulus) {
  uint8_t result = 1, base = a;
  for (unsigned e = 254; e != 0; e >>= 1) {
    if (e & 1) result = gf_mul(result, base, modulus);
    base = gf_mul(base, base, modulus);
  }
  return result;
}

// Linear part of SM4's affine map (the same matrix is used before and after
// the inversion): circulant, output bit i = x[i]^x[i+1]^x[i+2]^x[i+5]^x[i+7].
constexpr uint8_t sm4_linear(uint8_t x) {
  return static_cast<uint8_t>(x ^ rotl8(x, 7) ^ rotl8(x, 6) ^ rotl8(x, 3) ^ rotl8(x, 1));
}

constexpr uint8_t sm4_sbox(uint8_t x) {
  return static_cast<uint8_t>(
      sm4_linear(gf_inv(static_cast<uint8_t>(sm4_linear(x) ^ kSm4AffineConst), kSm4Modulus)) ^
      kSm4AffineConst);
}

constexpr uint8_t aes_sbox(uint8_t x) {
  const uint8_t v = gf_inv(x, kAesModulus);
  return static_cast<uint8_t>(v ^ rotl8(v, 1) ^ rotl8(v, 2) ^ rotl8(v, 3) ^ rotl8(v, 4) ^
                              kAesAffineConst);
}

// Inverse of the linear part of AES's affine map.
constexpr uint8_t aes_linear_inverse(uint8_t y) {
  return static_cast<uint8_t>(rotl8(y, 1) ^ rotl8(y, 3) ^ rotl8(y, 6));
}

struct FieldMap {
  uint8_t to_aes[256];
  uint8_t to_sm4[256];
};

// Field isomorphism: send the SM4 field generator x to a root of SM4's
// modulus inside the AES field; extend linearly over the polynomial basis.
constexpr FieldMap make_field_map() {
  FieldMap m{};
  uint8_t root = 0;
  for (unsigned b = 2; b < 256 && root == 0; ++b) {
    uint8_t acc = 0, power = 1;
    for (int i = 0; i <= 8; ++i) {
      if ((kSm4Modulus >> i) & 1) acc ^= power;
      power = gf_mul(power, static_cast<uint8_t>(b), kAesModulus);
    }
    if (acc == 0) root = static_cast<uint8_t>(b);
  }
  for (unsigned v = 0; v < 256; ++v) {
    uint8_t r = 0, power = 1;
    for (int i = 0; i < 8; ++i) {
      if ((v >> i) & 1) r ^= power;
      power = gf_mul(power, root, kAesModulus);
    }
    m.to_aes[v] = r;
  }
  for (unsigned v = 0; v < 256; ++v) m.to_sm4[m.to_aes[v]] = static_cast<uint8_t>(v);
  return m;
}

constexpr FieldMap kFieldMap = make_field_map();

// IN: SM4 input byte -> AES-field byte fed to SubBytes.
constexpr uint8_t map_in(uint8_t x) {
  return kFieldMap.to_aes[static_cast<uint8_t>(sm4_linear(x) ^ kSm4AffineConst)];
}
// OUT: SubBytes output -> SM4 S-box output.
constexpr uint8_t map_out(uint8_t y) {
  const uint8_t inverse_in_aes = aes_linear_inverse(static_cast<uint8_t>(y ^ kAesAffineConst));
  return static_cast<uint8_t>(sm4_linear(kFieldMap.to_sm4[inverse_in_aes]) ^ kSm4AffineConst);
}

// Nibble tables, each 16 bytes repeated for both 128-bit lanes. For an
// affine map F: F(x) = lo[x & 15] ^ hi[x >> 4] with lo holding the constant.
struct alignas(32) AffineTables {
  uint8_t in_lo[32];
  uint8_t in_hi[32];
  uint8_t out_lo[32];
  uint8_t out_hi[32];
};

constexpr AffineTables make_affine_tables() {
  AffineTables t{};
  for (unsigned i = 0; i < 32; ++i) {
    const uint8_t n = static_cast<uint8_t>(i & 15);
    t.in_lo[i] = map_in(n);
    t.in_hi[i] = static_cast<uint8_t>(map_in(static_cast<uint8_t>(n << 4)) ^ map_in(0));
    t.out_lo[i] = map_out(n);
    t.out_hi[i] = static_cast<uint8_t>(map_out(static_cast<uint8_t>(n << 4)) ^ map_out(0));
  }
  return t;
}

constexpr AffineTables kAffine = make_affine_tables();

// The nibble split must reproduce IN and OUT everywhere (i.e. both are
// affine), and OUT o SubBytes o IN must be SM4's S-box.
constexpr bool affine_tables_are_exact() {
  for (unsigned x = 0; x < 256; ++x) {
    const uint8_t in = static_cast<uint8_t>(kAffine.in_lo[x & 15] ^ kAffine.in_hi[x >> 4]);
    if (in != map_in(static_cast<uint8_t>(x))) return false;
    const uint8_t out = static_cast<uint8_t>(kAffine.out_lo[x & 15] ^ kAffine.out_hi[x >> 4]);
    if (out != map_out(static_cast<uint8_t>(x))) return false;
    if (map_out(aes_sbox(in)) != sm4_sbox(static_cast<uint8_t>(x))) return false;
  }
  return true;
}
static_assert(affine_tables_are_exact(), "S-box affine maps do not compose to SM4's S-box");

}  // namespace derive

#if SM4_ACCEL_X86

constexpr uint32_t kFK[4] = {0xA3B1BAC6u, 0x56AA3350u, 0x677D9197u, 0xB27022DCu};

// CK[i] byte j (most significant first) = (4i + j) * 7 mod 256.
struct CkTable {
  uint32_t v[32];
  constexpr uint32_t operator[](unsigned i) const { return v[i]; }
};
constexpr CkTable make_ck() {
  CkTable t{};
  for (unsigned i = 0; i < 32; ++i)
    for (unsigned j = 0; j < 4; ++j) t.v[i] = (t.v[i] << 8) | ((4 * i + j) * 7 % 256);
  return t;
}
constexpr CkTable kCK = make_ck();

inline uint32_t load_be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

#define SM4_TARGET_BASE __attribute__((target("aes,avx2")))
#define SM4_TARGET_VAES __attribute__((target("aes,avx2,vaes")))
#define SM4_INLINE SM4_TARGET_BASE __attribute__((always_inline)) inline

// Byte shuffle controls (PSHUFB works per 128-bit lane; each control is
// 16 bytes repeated for both lanes).
struct alignas(32) Shuffle {
  uint8_t b[32];
};

constexpr Shuffle make_shuffle(const uint8_t (&lane)[16]) {
  Shuffle s{};
  for (int i = 0; i < 32; ++i) s.b[i] = lane[i & 15];
  return s;
}

// Control for "apply first, then second": pshufb(pshufb(v, first), second).
constexpr Shuffle compose(const Shuffle& first, const Shuffle& second) {
  Shuffle s{};
  for (int i = 0; i < 32; ++i) s.b[i] = first.b[(i & 16) | (second.b[i] & 15)];
  return s;
}

// Rotation of every 32-bit word left by 8*n bits.
constexpr Shuffle make_rotl_bytes(int n) {
  uint8_t lane[16] = {};
  for (int i = 0; i < 16; ++i) lane[i] = static_cast<uint8_t>((i & ~3) | ((i - n) & 3));
  return make_shuffle(lane);
}

// AESENCLAST's ShiftRows leaves output byte (row r, column c) = input byte
// (r, c + r mod 4); byte index = 4*column + row. This control moves every
// byte back to where it came from.
constexpr Shuffle make_undo_shift_rows() {
  uint8_t lane[16] = {};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) lane[4 * ((c + r) & 3) + r] = static_cast<uint8_t>(4 * c + r);
  return make_shuffle(lane);
}

constexpr uint8_t kBswapLane[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
constexpr Shuffle kShufBswap32 = make_shuffle(kBswapLane);
constexpr Shuffle kShufUndoShiftRows = make_undo_shift_rows();
// S-box output as AESENCLAST leaves it (rows shifted) -> B, rol8(B), rol16(B), rol24(B).
constexpr Shuffle kShufToB = kShufUndoShiftRows;
constexpr Shuffle kShufToRotl8 = compose(kShufUndoShiftRows, make_rotl_bytes(1));
constexpr Shuffle kShufToRotl16 = compose(kShufUndoShiftRows, make_rotl_bytes(2));
constexpr Shuffle kShufToRotl24 = compose(kShufUndoShiftRows, make_rotl_bytes(3));
alignas(32) constexpr uint8_t kZero[32] = {};
alignas(32) constexpr uint8_t kLowNibbles[32] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

SM4_INLINE __m256i load_const(const uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
SM4_INLINE __m256i load_const(const Shuffle& s) { return load_const(s.b); }

// Operations whose constant operand is taken straight from memory. GCC
// otherwise keeps every constant in a register and spills the cipher state
// instead, which puts store-to-load forwarding on the round's critical path.
SM4_INLINE __m256i shuffle_mem(__m256i x, const Shuffle& control) {
  __m256i r;
  __asm__("vpshufb %2, %1, %0"
          : "=x"(r)
          : "x"(x), "m"(*reinterpret_cast<const __m256i*>(control.b)));
  return r;
}
SM4_INLINE __m256i and_mem(__m256i x, const uint8_t* mask) {
  __m256i r;
  __asm__("vpand %2, %1, %0" : "=x"(r) : "x"(x), "m"(*reinterpret_cast<const __m256i*>(mask)));
  return r;
}

// AESENCLAST with a zero round key on both 128-bit lanes.
// kGroups: 8-block groups per full batch, tuned per flavour (more
// independent chains hide the round latency until spills take over).
struct AesNiHalves {
  static constexpr int kGroups = 5;
  static SM4_INLINE __m256i enclast(__m256i x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(x), zero);
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(x, 1), zero);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
};

// 256-bit VAESENCLAST. Written as inline assembly so the shared batch code
// can stay compiled for "aes,avx2"; it is only reached from the entry points
// compiled for "vaes", which run only when CPUID reports VAES.
struct Vaes256 {
  static constexpr int kGroups = 4;
  static SM4_INLINE __m256i enclast(__m256i x) {
    __m256i r;
    __asm__("vaesenclast %2, %1, %0"
            : "=x"(r)
            : "x"(x), "m"(*reinterpret_cast<const __m256i*>(kZero)));
    return r;
  }
};

// SM4 S-box on each byte, except that the result bytes are left in
// AESENCLAST's ShiftRows order (kShufUndoShiftRows restores the order).
template <class Aes>
SM4_INLINE __m256i sbox_rows_shifted(__m256i x) {
  __m256i lo = and_mem(x, kLowNibbles);
  __m256i hi = and_mem(_mm256_srli_epi16(x, 4), kLowNibbles);
  const __m256i a = _mm256_xor_si256(_mm256_shuffle_epi8(load_const(derive::kAffine.in_lo), lo),
                                     _mm256_shuffle_epi8(load_const(derive::kAffine.in_hi), hi));
  const __m256i y = Aes::enclast(a);
  lo = and_mem(y, kLowNibbles);
  hi = and_mem(_mm256_srli_epi16(y, 4), kLowNibbles);
  return _mm256_xor_si256(_mm256_shuffle_epi8(load_const(derive::kAffine.out_lo), lo),
                          _mm256_shuffle_epi8(load_const(derive::kAffine.out_hi), hi));
}

template <class Aes>
SM4_INLINE __m256i sbox(__m256i x) {
  return _mm256_shuffle_epi8(sbox_rows_shifted<Aes>(x), load_const(kShufUndoShiftRows));
}

// One round on 8 blocks: returns x0 ^ L(tau(x1 ^ x2 ^ x3 ^ key)), where
// L(B) = B ^ rol2(B) ^ rol10(B) ^ rol18(B) ^ rol24(B)
//      = B ^ rol24(B) ^ rol2(B ^ rol8(B) ^ rol16(B)).
// x3 is the word produced by the previous round, so it enters last; the
// byte rotations also undo AESENCLAST's row shift.
template <class Aes>
SM4_INLINE __m256i round8(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i key) {
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(x1, x2), key), x3);
  const __m256i s = sbox_rows_shifted<Aes>(x);
  const __m256i b = shuffle_mem(s, kShufToB);
  __m256i t = _mm256_xor_si256(shuffle_mem(s, kShufToRotl8), shuffle_mem(s, kShufToRotl16));
  t = _mm256_xor_si256(t, b);
  t = _mm256_or_si256(_mm256_slli_epi32(t, 2), _mm256_srli_epi32(t, 30));
  const __m256i u = _mm256_xor_si256(_mm256_xor_si256(x0, b), shuffle_mem(s, kShufToRotl24));
  return _mm256_xor_si256(u, t);
}

// 4x4 transpose of 32-bit words inside each 128-bit lane.
SM4_INLINE void transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b);
  const __m256i t1 = _mm256_unpackhi_epi32(a, b);
  const __m256i t2 = _mm256_unpacklo_epi32(c, d);
  const __m256i t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t2);
  b = _mm256_unpackhi_epi64(t0, t2);
  c = _mm256_unpacklo_epi64(t1, t3);
  d = _mm256_unpackhi_epi64(t1, t3);
}

enum class Mode { kEcb, kCbcDecrypt };

// One batch of 8*G blocks from src to dst. The whole batch is loaded before
// anything is stored, so dst may equal src or lie before it. For CBC, chain
// holds the previous ciphertext block in its upper 128-bit lane on entry and
// the batch's last ciphertext block (same lane) on exit.
template <int G, Mode M, class Aes>
SM4_INLINE void process_batch(const uint32_t* rk, const unsigned char* src, unsigned char* dst,
                              __m256i& chain) {
  const __m256i bswap = load_const(kShufBswap32);
  __m256i raw[4 * G];
  __m256i w[4][G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      raw[4 * g + k] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(src + 32 * static_cast<size_t>(4 * g + k)));
      w[k][g] = _mm256_shuffle_epi8(raw[4 * g + k], bswap);
    }
    transpose4(w[0][g], w[1][g], w[2][g], w[3][g]);
  }
  for (int r = 0; r < 32; r += 4) {
#define SM4_ROUND(I0, I1, I2, I3, R)                                       \
  {                                                                        \
    const __m256i key = _mm256_set1_epi32(static_cast<int>(rk[r + (R)]));  \
    _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {                  \
      w[I0][g] = round8<Aes>(w[I0][g], w[I1][g], w[I2][g], w[I3][g], key); \
    }                                                                      \
  }
    SM4_ROUND(0, 1, 2, 3, 0)
    SM4_ROUND(1, 2, 3, 0, 1)
    SM4_ROUND(2, 3, 0, 1, 2)
    SM4_ROUND(3, 0, 1, 2, 3)
#undef SM4_ROUND
  }
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    // Output words in reverse order: (X35, X34, X33, X32).
    __m256i o0 = w[3][g], o1 = w[2][g], o2 = w[1][g], o3 = w[0][g];
    transpose4(o0, o1, o2, o3);
    __m256i o[4] = {o0, o1, o2, o3};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      __m256i v = _mm256_shuffle_epi8(o[k], bswap);
      if constexpr (M == Mode::kCbcDecrypt) {
        const int idx = 4 * g + k;
        const __m256i prev = idx == 0 ? chain : raw[idx - 1];
        // [previous block of raw[idx] lane 0 | raw[idx] lane 0]
        v = _mm256_xor_si256(v, _mm256_permute2x128_si256(prev, raw[idx], 0x21));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * static_cast<size_t>(4 * g + k)), v);
    }
  }
  if constexpr (M == Mode::kCbcDecrypt) chain = raw[4 * G - 1];
}

// The same S-box on one 128-bit register, for the key schedule where only
// one word is live at a time. Result bytes in ShiftRows order, as above.
SM4_INLINE __m128i sbox128_rows_shifted(__m128i x) {
  const auto c = [](const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i nib = c(kLowNibbles);
  __m128i lo = _mm_and_si128(x, nib);
  __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nib);
  const __m128i a = _mm_xor_si128(_mm_shuffle_epi8(c(derive::kAffine.in_lo), lo),
                                  _mm_shuffle_epi8(c(derive::kAffine.in_hi), hi));
  const __m128i y = _mm_aesenclast_si128(a, _mm_setzero_si128());
  lo = _mm_and_si128(y, nib);
  hi = _mm_and_si128(_mm_srli_epi16(y, 4), nib);
  return _mm_xor_si128(_mm_shuffle_epi8(c(derive::kAffine.out_lo), lo),
                       _mm_shuffle_epi8(c(derive::kAffine.out_hi), hi));
}

SM4_INLINE __m128i rotl_epi32(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// One key-schedule step: returns k0 ^ L'(tau(k1 ^ k2 ^ k3 ^ ck)), with
// L'(B) = B ^ rol13(B) ^ rol23(B). Every word stands in all four 32-bit lanes: AESENCLAST's row
// shift then moves each byte to the same place in another, identical lane, so the S-box result
// needs no shuffle back, which keeps a shuffle off this serial chain of 32 steps.
SM4_INLINE __m128i key_step(__m128i k0, __m128i k1, __m128i k2, __m128i k3, uint32_t ck) {
  const __m128i x =
      _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(k1, k2), _mm_set1_epi32(static_cast<int>(ck))), k3);
  const __m128i b = sbox128_rows_shifted(x);
  return _mm_xor_si128(_mm_xor_si128(k0, b), _mm_xor_si128(rotl_epi32(b, 13), rotl_epi32(b, 23)));
}

// Key schedule with the in-register S-box (no table).
SM4_INLINE void expand_key(const unsigned char* key, bool decrypt, uint32_t* rk) {
  __m128i k0 = _mm_set1_epi32(static_cast<int>(load_be32(key) ^ kFK[0]));
  __m128i k1 = _mm_set1_epi32(static_cast<int>(load_be32(key + 4) ^ kFK[1]));
  __m128i k2 = _mm_set1_epi32(static_cast<int>(load_be32(key + 8) ^ kFK[2]));
  __m128i k3 = _mm_set1_epi32(static_cast<int>(load_be32(key + 12) ^ kFK[3]));
  const auto put = [&](unsigned i, __m128i v) {
    rk[decrypt ? 31 - i : i] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  };
  for (unsigned i = 0; i < 32; i += 4) {
    k0 = key_step(k0, k1, k2, k3, kCK[i]);
    put(i, k0);
    k1 = key_step(k1, k2, k3, k0, kCK[i + 1]);
    put(i + 1, k1);
    k2 = key_step(k2, k3, k0, k1, kCK[i + 2]);
    put(i + 2, k2);
    k3 = key_step(k3, k0, k1, k2, kCK[i + 3]);
    put(i + 3, k3);
  }
}

template <Mode M, class Aes>
SM4_INLINE void run(const unsigned char* key, bool decrypt, const unsigned char* iv,
                    const unsigned char* in, size_t length, unsigned char* out) {
  constexpr int kFullGroups = Aes::kGroups;
  constexpr size_t kBatchBlocks = 8 * size_t{kFullGroups};
  constexpr size_t kBatchBytes = 16 * kBatchBlocks;
  alignas(32) uint32_t rk[32];
  expand_key(key, decrypt, rk);

  __m256i chain = _mm256_setzero_si256();
  if constexpr (M == Mode::kCbcDecrypt) {
    chain =
        _mm256_inserti128_si256(chain, _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), 1);
  }
  size_t blocks = length / 16;
  while (blocks >= kBatchBlocks) {
    process_batch<kFullGroups, M, Aes>(rk, in, out, chain);
    in += kBatchBytes;
    out += kBatchBytes;
    blocks -= kBatchBlocks;
  }
  if (blocks != 0) {
    // Tail: same batch code on a zero-padded stack copy.
    alignas(32) unsigned char buf[kBatchBytes];
    std::memset(buf, 0, sizeof(buf));
    std::memcpy(buf, in, blocks * 16);
    // Smallest batch shape that covers the tail (branch on length only).
    if (blocks <= 8) {
      process_batch<1, M, Aes>(rk, buf, buf, chain);
    } else if (blocks <= 16) {
      process_batch<(kFullGroups > 2 ? 2 : kFullGroups), M, Aes>(rk, buf, buf, chain);
    } else {
      process_batch<kFullGroups, M, Aes>(rk, buf, buf, chain);
    }
    std::memcpy(out, buf, blocks * 16);
    secure_wipe(buf, sizeof(buf));
  }
  secure_wipe(rk, sizeof(rk));
  _mm256_zeroall();
}

SM4_TARGET_BASE void ecb_aesni(const unsigned char* key, bool decrypt, const unsigned char* in,
                               size_t length, unsigned char* out) {
  run<Mode::kEcb, AesNiHalves>(key, decrypt, nullptr, in, length, out);
}
SM4_TARGET_VAES void ecb_vaes(const unsigned char* key, bool decrypt, const unsigned char* in,
                              size_t length, unsigned char* out) {
  run<Mode::kEcb, Vaes256>(key, decrypt, nullptr, in, length, out);
}
SM4_TARGET_BASE void cbc_dec_aesni(const unsigned char* key, const unsigned char* iv,
                                   const unsigned char* in, size_t length, unsigned char* out) {
  run<Mode::kCbcDecrypt, AesNiHalves>(key, true, iv, in, length, out);
}
SM4_TARGET_VAES void cbc_dec_vaes(const unsigned char* key, const unsigned char* iv,
                                  const unsigned char* in, size_t length, unsigned char* out) {
  run<Mode::kCbcDecrypt, Vaes256>(key, true, iv, in, length, out);
}

template <class Aes>
SM4_INLINE void sbox_bytes(const unsigned char* in, size_t length, unsigned char* out) {
  for (size_t i = 0; i + 32 <= length; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sbox<Aes>(x));
  }
  _mm256_zeroall();
}
SM4_TARGET_BASE void sbox_bytes_aesni(const unsigned char* in, size_t length, unsigned char* out) {
  sbox_bytes<AesNiHalves>(in, length, out);
}
SM4_TARGET_VAES void sbox_bytes_vaes(const unsigned char* in, size_t length, unsigned char* out) {
  sbox_bytes<Vaes256>(in, length, out);
}

// ---------------------------------------------------------------------------
// CPU feature detection and flavour choice.
// ---------------------------------------------------------------------------
constexpr int kCapsUnknown = -1;
std::atomic<int> g_caps{kCapsUnknown};  // bit 0: AES-NI+AVX2 usable, bit 1: VAES usable
std::atomic<int> g_forced{SM4_ACCEL_FLAVOUR_AUTO};

int detect_caps() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const bool aes = (c >> 25) & 1;
  const bool osxsave = (c >> 27) & 1;
  const bool avx = (c >> 28) & 1;
  if (!aes || !osxsave || !avx) return 0;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ __volatile__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6) != 0x6) return 0;  // XMM and YMM state enabled by the OS
  if (__get_cpuid_max(0, nullptr) < 7) return 0;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b >> 5) & 1;
  const bool vaes = (c >> 9) & 1;
  if (!avx2) return 0;
  return 1 | (vaes ? 2 : 0);
}

int caps() {
  int c = g_caps.load(std::memory_order_relaxed);
  if (c == kCapsUnknown) {
    c = detect_caps();
    g_caps.store(c, std::memory_order_relaxed);
  }
  return c;
}

int current_flavour() {
  const int c = caps();
  if ((c & 1) == 0) return SM4_ACCEL_FLAVOUR_NONE;
  const int forced = g_forced.load(std::memory_order_relaxed);
  if (forced != SM4_ACCEL_FLAVOUR_AUTO) return forced;
  return (c & 2) ? SM4_ACCEL_FLAVOUR_VAES : SM4_ACCEL_FLAVOUR_AESNI;
}

#endif  // SM4_ACCEL_X86

}  // namespace

#if SM4_ACCEL_X86

extern "C" int SM4_accel_available(void) { return (caps() & 1) ? 1 : 0; }

extern "C" int SM4_accel_force_flavour(int flavour) {
  const int c = caps();
  bool ok = false;
  switch (flavour) {
    case SM4_ACCEL_FLAVOUR_AUTO:
      ok = true;
      break;
    case SM4_ACCEL_FLAVOUR_AESNI:
      ok = (c & 1) != 0;
      break;
    case SM4_ACCEL_FLAVOUR_VAES:
      ok = (c & 3) == 3;
      break;
    default:
      break;
  }
  if (ok) g_forced.store(flavour, std::memory_order_relaxed);
  return ok ? 1 : 0;
}

extern "C" int SM4_accel_flavour(void) { return current_flavour(); }

namespace {

// Covers the deepest frame of the work functions (about 2 KiB) with room to spare.
constexpr size_t kWorkStackBytes = 4096;

// Called right after a work function returns, from the same depth: its frame lies where the
// spill slots of the work function were.
__attribute__((noinline)) void wipe_work_stack() {
  alignas(16) unsigned char area[kWorkStackBytes];
  secure_wipe(area, sizeof area);
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

}  // namespace

extern "C" void SM4_accel_ECB(const unsigned char* key, int decrypt, const unsigned char* in,
                              size_t length, unsigned char* out) {
  switch (current_flavour()) {
    case SM4_ACCEL_FLAVOUR_VAES:
      ecb_vaes(key, decrypt != 0, in, length, out);
      break;
    case SM4_ACCEL_FLAVOUR_AESNI:
      ecb_aesni(key, decrypt != 0, in, length, out);
      break;
    default:
      return;  // precondition violated: nothing can run here
  }
  wipe_work_stack();
}

extern "C" void SM4_accel_Decrypt_CBC(const unsigned char* key, const unsigned char* iv,
                                      const unsigned char* in, size_t length, unsigned char* out) {
  switch (current_flavour()) {
    case SM4_ACCEL_FLAVOUR_VAES:
      cbc_dec_vaes(key, iv, in, length, out);
      break;
    case SM4_ACCEL_FLAVOUR_AESNI:
      cbc_dec_aesni(key, iv, in, length, out);
      break;
    default:
      return;
  }
  wipe_work_stack();
}

extern "C" void SM4_accel_sbox_bytes(const unsigned char* in, size_t length, unsigned char* out) {
  switch (current_flavour()) {
    case SM4_ACCEL_FLAVOUR_VAES:
      sbox_bytes_vaes(in, length, out);
      break;
    case SM4_ACCEL_FLAVOUR_AESNI:
      sbox_bytes_aesni(in, length, out);
      break;
    default:
      break;
  }
}

#else  // not x86-64: the accelerated path does not exist here.

extern "C" int SM4_accel_available(void) { return 0; }
extern "C" int SM4_accel_force_flavour(int flavour) {
  return flavour == SM4_ACCEL_FLAVOUR_AUTO ? 1 : 0;
}
extern "C" int SM4_accel_flavour(void) { return SM4_ACCEL_FLAVOUR_NONE; }
extern "C" void SM4_accel_ECB(const unsigned char*, int, const unsigned char*, size_t,
                              unsigned char*) {}
extern "C" void SM4_accel_Decrypt_CBC(const unsigned char*, const unsigned char*,
                                      const unsigned char*, size_t, unsigned char*) {}
extern "C" void SM4_accel_sbox_bytes(const unsigned char*, size_t, unsigned char*) {}

#endif
