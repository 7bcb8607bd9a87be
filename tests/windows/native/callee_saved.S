// sdf_call_with_callee_saved (callee_saved.h) for the Windows x64 calling convention: saves the
// caller's callee-saved registers, loads the call's patterns into them, calls the function, stores
// what it left, and restores the caller's. Its frame, above the callee's shadow space (0-31) and
// its four stack arguments (32-63):
//   64      the CheckedCall pointer      72  the caller's MXCSR     76  its x87 control word
//   80-239  the caller's xmm6-xmm15
#include "callee_saved.h"

#define FRAME 248
#define SAVED_XMM(n) (80 + 16 * ((n) - 6))
#define BEFORE(field) (SDF_CALL_BEFORE + SDF_REGS_##field)
#define AFTER(field) (SDF_CALL_AFTER + SDF_REGS_##field)

// The general registers in the order of CalleeSaved.gpr, and the vector ones.
#define GPRS rbx, rbp, rdi, rsi, r12, r13, r14, r15
#define XMMS 6, 7, 8, 9, 10, 11, 12, 13, 14, 15

        .text
        .globl  sdf_call_with_callee_saved
        .def    sdf_call_with_callee_saved; .scl 2; .type 32; .endef
        .seh_proc sdf_call_with_callee_saved
sdf_call_with_callee_saved:
        .irp    reg, GPRS
        push    %\reg
        .seh_pushreg %\reg
        .endr
        sub     $FRAME, %rsp
        .seh_stackalloc FRAME
        .irp    n, XMMS
        movdqa  %xmm\n, SAVED_XMM(\n)(%rsp)
        .seh_savexmm %xmm\n, SAVED_XMM(\n)
        .endr
        .seh_endprologue
        mov     %rcx, 64(%rsp)
        stmxcsr 72(%rsp)
        fnstcw  76(%rsp)

        // The patterns, from the CheckedCall in rax (not an argument register).
        mov     %rcx, %rax
        ldmxcsr BEFORE(MXCSR)(%rax)
        fldcw   BEFORE(X87_CONTROL)(%rax)
        .irp    n, XMMS
        movdqa  BEFORE(XMM) + 16 * (\n - 6)(%rax), %xmm\n
        .endr
        offset = 0
        .irp    reg, GPRS
        mov     BEFORE(GPR) + offset(%rax), %\reg
        offset = offset + 8
        .endr

        // The arguments: four in registers, four on the stack above the shadow space.
        .irp    slot, 4, 5, 6, 7
        mov     SDF_CALL_ARGUMENTS + 8 * \slot(%rax), %r10
        mov     %r10, 8 * \slot(%rsp)
        .endr
        mov     SDF_CALL_ARGUMENTS + 0(%rax), %rcx
        mov     SDF_CALL_ARGUMENTS + 8(%rax), %rdx
        mov     SDF_CALL_ARGUMENTS + 16(%rax), %r8
        mov     SDF_CALL_ARGUMENTS + 24(%rax), %r9
        call    *SDF_CALL_FUNCTION(%rax)

        // What the function left, through the CheckedCall pointer of this frame.
        mov     64(%rsp), %rcx
        mov     %rax, SDF_CALL_RESULT(%rcx)
        pushfq
        pop     %rax
        mov     %rax, SDF_CALL_FLAGS_AFTER(%rcx)
        stmxcsr AFTER(MXCSR)(%rcx)
        fnstcw  AFTER(X87_CONTROL)(%rcx)
        .irp    n, XMMS
        movdqa  %xmm\n, AFTER(XMM) + 16 * (\n - 6)(%rcx)
        .endr
        offset = 0
        .irp    reg, GPRS
        mov     %\reg, AFTER(GPR) + offset(%rcx)
        offset = offset + 8
        .endr

        // The caller's registers back.
        ldmxcsr 72(%rsp)
        fldcw   76(%rsp)
        .irp    n, XMMS
        movdqa  SAVED_XMM(\n)(%rsp), %xmm\n
        .endr
        add     $FRAME, %rsp
        .irp    reg, r15, r14, r13, r12, rsi, rdi, rbp, rbx
        pop     %\reg
        .endr
        ret
        .seh_endproc

// sdf_work_filling_home_area (callee_saved.h): a work function that copies the 32 bytes at `in`
// into its home area, the shadow space its caller leaves above the return address, which the
// Windows x64 convention gives the callee to write.
        .globl  sdf_work_filling_home_area
        .def    sdf_work_filling_home_area; .scl 2; .type 32; .endef
sdf_work_filling_home_area:
        movdqu  (%r8), %xmm0
        movdqu  %xmm0, 8(%rsp)
        movdqu  16(%r8), %xmm0
        movdqu  %xmm0, 24(%rsp)
        pxor    %xmm0, %xmm0
        mov     %rsp, %rax
        ret
