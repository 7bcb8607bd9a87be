// Calls a function with the registers that the Windows x64 calling convention has a callee
// preserve set to known values, and reads them back after the return: xmm6-xmm15 (their low 128
// bits; the upper halves belong to the callee), rbx, rbp, rdi, rsi, r12-r15, the MXCSR and the
// x87 control word. The direction flag must be clear on return. callee_saved.S does the call; the
// offsets below are the ones it uses, checked against the structures here.
#ifndef PENTAQ_SDF_TESTS_WINDOWS_NATIVE_CALLEE_SAVED_H
#define PENTAQ_SDF_TESTS_WINDOWS_NATIVE_CALLEE_SAVED_H

#define SDF_CALL_FUNCTION 0
#define SDF_CALL_ARGUMENTS 8
#define SDF_CALL_RESULT 72
#define SDF_CALL_FLAGS_AFTER 80
#define SDF_CALL_BEFORE 96
#define SDF_CALL_AFTER 336
#define SDF_REGS_XMM 0
#define SDF_REGS_GPR 160
#define SDF_REGS_MXCSR 224
#define SDF_REGS_X87_CONTROL 228

#ifndef __ASSEMBLER__
#include <stddef.h>
#include <stdint.h>

namespace sdf::windows {

// The callee-saved state, in the order the names of kRegisterNames give.
struct alignas(16) CalleeSaved {
  uint64_t xmm[10][2];  // xmm6 ... xmm15, low quadword first
  uint64_t gpr[8];      // rbx, rbp, rdi, rsi, r12, r13, r14, r15
  uint32_t mxcsr;
  uint16_t x87Control;
  uint16_t unused;
};

inline constexpr const char* kGprNames[8] = {"rbx", "rbp", "rdi", "rsi",
                                             "r12", "r13", "r14", "r15"};

// One call: `function` with up to eight integer or pointer arguments (the first four in rcx, rdx,
// r8 and r9, the others on the stack above the shadow space), entered with `before` in the
// registers. A function of fewer arguments ignores the rest.
struct alignas(16) CheckedCall {
  using Function = uintptr_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                 uint64_t, uint64_t);
  Function function;
  uint64_t arguments[8];
  uintptr_t result;  // what the function returned (rax)
  uint64_t flags;    // RFLAGS after the return
  uint64_t unused;
  CalleeSaved before;
  CalleeSaved after;  // the registers as the function left them
};

static_assert(offsetof(CheckedCall, function) == SDF_CALL_FUNCTION);
static_assert(offsetof(CheckedCall, arguments) == SDF_CALL_ARGUMENTS);
static_assert(offsetof(CheckedCall, result) == SDF_CALL_RESULT);
static_assert(offsetof(CheckedCall, flags) == SDF_CALL_FLAGS_AFTER);
static_assert(offsetof(CheckedCall, before) == SDF_CALL_BEFORE);
static_assert(offsetof(CheckedCall, after) == SDF_CALL_AFTER);
static_assert(offsetof(CalleeSaved, xmm) == SDF_REGS_XMM);
static_assert(offsetof(CalleeSaved, gpr) == SDF_REGS_GPR);
static_assert(offsetof(CalleeSaved, mxcsr) == SDF_REGS_MXCSR);
static_assert(offsetof(CalleeSaved, x87Control) == SDF_REGS_X87_CONTROL);
static_assert(sizeof(CalleeSaved) == SDF_CALL_AFTER - SDF_CALL_BEFORE);

}  // namespace sdf::windows

extern "C" void sdf_call_with_callee_saved(sdf::windows::CheckedCall* call);

// A work function (crypto/sm4_accel.h) that copies the 32 bytes at `in` into its home area (the
// 32 bytes above its return address) and returns its stack pointer; it touches nothing else.
extern "C" uintptr_t sdf_work_filling_home_area(const unsigned char* key, const unsigned char* iv,
                                                const unsigned char* in, size_t length,
                                                unsigned char* out, int decrypt);
#endif

#endif  // PENTAQ_SDF_TESTS_WINDOWS_NATIVE_CALLEE_SAVED_H
