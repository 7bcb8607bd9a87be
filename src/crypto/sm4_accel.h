// SM4's accelerated kernels, chosen at run time from what the CPU reports.
//
// A flavour is one set of kernels for one kind of CPU, in a kernel file of its own that exports
// its record (SM4AccelKernels, declared in crypto/sm4_accel_flavours.h). Each architecture's
// registry file (sm4_accel_registry_<arch>.cpp) lists the records, best first, and decodes the
// CPU features they ask for; the dispatcher (sm4_accel_dispatch.cpp) takes the first flavour whose
// features the CPU has. Tests, the constant-time checks, the benchmark and the docs read the list
// and the records (SM4_accel_flavours) instead of keeping lists of their own. Each kernel evaluates
// the S-box in registers: no memory access and no branch depends on the key or the data. The mode
// routines of crypto/sm4.h hand their work to the chosen flavour (SM4_accel_best) and fall back on
// the portable path where there is none.
//
// A kernel is a work function, always run through SM4_accel_run, which wipes the stack it used.
// Caller guarantees for every work function:
//   - key points to 16 readable bytes (MK0..MK3, big-endian); iv, where taken, to 16 bytes, only
//     read: the caller keeps track of the next chaining value.
//   - length is > 0 and a multiple of 16; in holds length readable bytes, out length writable
//     bytes; no alignment is required.
//   - in and out do not overlap, or out == in, or out starts before in. out starting inside
//     (in, in + length) is not supported.
// The work functions keep no state, allocate nothing, may run on several threads at once, wipe
// the vector registers they used, and return their stack pointer, so that SM4_accel_run can wipe
// the stack down to where they went.
//
// Names the kernel files share, one per idea:
//   key schedule   expandKey: the round keys of one direction from the 16-byte key, as the
//                  batches take them; imageSchedule: the same in the image, for the serial path.
//   batch          a run of word-sliced groups of blocks, the longest a kernel keeps in flight
//                  (batch_blocks); a shorter tail runs with as few groups as cover it.
//   serial path    ECB and CBC decryption of at most serial_max_bytes, and CBC encryption at any
//                  length: one chain of rounds, whose latency is the time (takesSerialPath in
//                  crypto/sm4_accel_common.h); SerialChain is its four words and next S-box
//                  input (SerialChainAllLanes: one block, each word in all four lanes).
//   image          the serial path's words mapped bytewise by the linear part of the S-box's
//                  input map (phi), so that a round starts at the S-box's core.
//   Shuffle        a byte-shuffle control of 32 bytes, the same 16 for both 128-bit lanes.
//   work function  a noinline entry of a record, run through SM4_accel_run.
#ifndef PENTAQ_SDF_CRYPTO_SM4_ACCEL_H
#define PENTAQ_SDF_CRYPTO_SM4_ACCEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CPU features the flavours ask for, as the architecture's file detects them. */
#define SM4_CPU_X86_AES (1u << 0)    /* AES-NI */
#define SM4_CPU_X86_AVX2 (1u << 1)   /* AVX2, with the YMM state saved by the OS */
#define SM4_CPU_X86_VAES (1u << 2)   /* VAES (256-bit VAESENCLAST) */
#define SM4_CPU_X86_GFNI (1u << 3)   /* GF2P8AFFINEQB and GF2P8AFFINEINVQB */
#define SM4_CPU_X86_AVX512 (1u << 4) /* AVX-512 F, BW and VL, with the ZMM and mask state saved */
#define SM4_CPU_ARM_NEON (1u << 8)   /* Advanced SIMD */
#define SM4_CPU_ARM_SM4 (1u << 9)    /* SM4E and SM4EKEY */

/* Returns the work function's stack pointer. decrypt: ECB only, 0 encrypts. */
typedef uintptr_t (*SM4AccelWork)(const unsigned char* key, const unsigned char* iv,
                                  const unsigned char* in, size_t length, unsigned char* out,
                                  int decrypt);

/* How a flavour's constant time is checked: valgrind with the secrets marked undefined
   (tests/sm4_ctgrind.cpp, on the flavours valgrind runs), or the machine code of its functions
   (tests/check_constant_time_disassembly.sh, for instructions valgrind cannot run). */
typedef enum SM4AccelTimingCheck {
  SM4_TIMING_VALGRIND = 1,
  SM4_TIMING_MACHINE_CODE = 2
} SM4AccelTimingCheck;

typedef struct SM4AccelKernels {
  const char* name;
  uint32_t features;         /* every SM4_CPU_* bit the kernels need */
  uint32_t batch_blocks;     /* blocks of one full batch */
  uint32_t serial_max_bytes; /* the longest ECB or CBC decryption on the serial path; 0: none */
  SM4AccelTimingCheck timing_check;
  /* The prefix of the demangled names of the flavour's functions, which the machine-code check
     reads (SM4_TIMING_MACHINE_CODE only, else null). */
  const char* code_prefix;
  SM4AccelWork ecb;
  SM4AccelWork decrypt_cbc;
  SM4AccelWork encrypt_cbc; /* null: CBC encryption takes the portable path */
} SM4AccelKernels;

/* The architecture's registry: its flavours, best first (count set; none where the build has no
   accelerated kernels), and the features of this CPU and OS, detected afresh on each call. */
const SM4AccelKernels* const* SM4_accel_flavours(size_t* count);
uint32_t SM4_accel_detect_features(void);

/* The dispatcher. The features of this CPU, detected once. */
uint32_t SM4_accel_cpu_features(void);
/* The first flavour of the registry whose features are all in `features`, or null. */
const SM4AccelKernels* SM4_accel_select(uint32_t features);
/* The flavour for this CPU (SM4_accel_select of its features), or null. */
const SM4AccelKernels* SM4_accel_best(void);
/* The name of the flavour the mode routines use here, or "portable". */
const char* SM4_accel_flavour_name(void);
/* Runs one work function, then wipes the stack it ran in (and, on aarch64, the vector
   registers). */
void SM4_accel_run(SM4AccelWork work, const unsigned char* key, const unsigned char* iv,
                   const unsigned char* in, size_t length, unsigned char* out, int decrypt);

#if defined(__x86_64__)
/* What CPUID and XGETBV report, as SM4_accel_detect_features reads them on x86-64. */
typedef struct SM4X86Cpuid {
  uint32_t max_leaf;  /* leaf 0, EAX */
  uint32_t leaf1_ecx; /* leaf 1, ECX */
  uint32_t leaf7_ebx; /* leaf 7 subleaf 0, EBX (0 when max_leaf < 7) */
  uint32_t leaf7_ecx; /* leaf 7 subleaf 0, ECX (0 when max_leaf < 7) */
  uint64_t xcr0;      /* XGETBV(0), 0 when OSXSAVE is clear */
} SM4X86Cpuid;

/* The SM4_CPU_X86_* bits the registers show, with the OS's register state taken into account. */
uint32_t SM4_x86_features(const SM4X86Cpuid* cpuid);
#endif

#ifdef __cplusplus
}
#endif

/* Stores the current stack pointer in the uintptr_t `sp` (the work functions return it). */
#if defined(__x86_64__)
#define SM4_READ_STACK_POINTER(sp) __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp))
#elif defined(__aarch64__)
#define SM4_READ_STACK_POINTER(sp) __asm__ __volatile__("mov %0, sp" : "=r"(sp))
#endif

#endif /* PENTAQ_SDF_CRYPTO_SM4_ACCEL_H */
