// sdf_call_with_callee_saved (callee_saved.h) for the Windows x64 calling convention: saves the
// caller's callee-saved registers, loads the call's patterns into them, calls the function, stores
// what it left, and restores the caller's. Its frame, above the callee's shadow space (0-31) and
// its four stack arguments (32-63):
//   64      the CheckedCall pointer      72  the caller's MXCSR     76  its x87 control word
//   80-239  the caller's xmm6-xmm15
#include "callee_saved.h"

#define FRAME 248
#define BEFORE(field) (SDF_CALL_BEFORE + SDF_REGS_##field)
#define AFTER(field) (SDF_CALL_AFTER + SDF_REGS_##field)

        .text
        .globl  sdf_call_with_callee_saved
        .def    sdf_call_with_callee_saved; .scl 2; .type 32; .endef
        .seh_proc sdf_call_with_callee_saved
sdf_call_with_callee_saved:
        push    %rbp
        .seh_pushreg %rbp
        push    %rbx
        .seh_pushreg %rbx
        push    %rdi
        .seh_pushreg %rdi
        push    %rsi
        .seh_pushreg %rsi
        push    %r12
        .seh_pushreg %r12
        push    %r13
        .seh_pushreg %r13
        push    %r14
        .seh_pushreg %r14
        push    %r15
        .seh_pushreg %r15
        sub     $FRAME, %rsp
        .seh_stackalloc FRAME
        movdqa  %xmm6, 80(%rsp)
        .seh_savexmm %xmm6, 80
        movdqa  %xmm7, 96(%rsp)
        .seh_savexmm %xmm7, 96
        movdqa  %xmm8, 112(%rsp)
        .seh_savexmm %xmm8, 112
        movdqa  %xmm9, 128(%rsp)
        .seh_savexmm %xmm9, 128
        movdqa  %xmm10, 144(%rsp)
        .seh_savexmm %xmm10, 144
        movdqa  %xmm11, 160(%rsp)
        .seh_savexmm %xmm11, 160
        movdqa  %xmm12, 176(%rsp)
        .seh_savexmm %xmm12, 176
        movdqa  %xmm13, 192(%rsp)
        .seh_savexmm %xmm13, 192
        movdqa  %xmm14, 208(%rsp)
        .seh_savexmm %xmm14, 208
        movdqa  %xmm15, 224(%rsp)
        .seh_savexmm %xmm15, 224
        .seh_endprologue
        mov     %rcx, 64(%rsp)
        stmxcsr 72(%rsp)
        fnstcw  76(%rsp)

        // The patterns, from the CheckedCall in rax (not an argument register).
        mov     %rcx, %rax
        ldmxcsr BEFORE(MXCSR)(%rax)
        fldcw   BEFORE(X87_CONTROL)(%rax)
        movdqa  BEFORE(XMM) + 0(%rax), %xmm6
        movdqa  BEFORE(XMM) + 16(%rax), %xmm7
        movdqa  BEFORE(XMM) + 32(%rax), %xmm8
        movdqa  BEFORE(XMM) + 48(%rax), %xmm9
        movdqa  BEFORE(XMM) + 64(%rax), %xmm10
        movdqa  BEFORE(XMM) + 80(%rax), %xmm11
        movdqa  BEFORE(XMM) + 96(%rax), %xmm12
        movdqa  BEFORE(XMM) + 112(%rax), %xmm13
        movdqa  BEFORE(XMM) + 128(%rax), %xmm14
        movdqa  BEFORE(XMM) + 144(%rax), %xmm15
        mov     BEFORE(GPR) + 0(%rax), %rbx
        mov     BEFORE(GPR) + 8(%rax), %rbp
        mov     BEFORE(GPR) + 16(%rax), %rdi
        mov     BEFORE(GPR) + 24(%rax), %rsi
        mov     BEFORE(GPR) + 32(%rax), %r12
        mov     BEFORE(GPR) + 40(%rax), %r13
        mov     BEFORE(GPR) + 48(%rax), %r14
        mov     BEFORE(GPR) + 56(%rax), %r15

        // The arguments: four in registers, four on the stack above the shadow space.
        mov     SDF_CALL_ARGUMENTS + 32(%rax), %r10
        mov     %r10, 32(%rsp)
        mov     SDF_CALL_ARGUMENTS + 40(%rax), %r10
        mov     %r10, 40(%rsp)
        mov     SDF_CALL_ARGUMENTS + 48(%rax), %r10
        mov     %r10, 48(%rsp)
        mov     SDF_CALL_ARGUMENTS + 56(%rax), %r10
        mov     %r10, 56(%rsp)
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
        movdqa  %xmm6, AFTER(XMM) + 0(%rcx)
        movdqa  %xmm7, AFTER(XMM) + 16(%rcx)
        movdqa  %xmm8, AFTER(XMM) + 32(%rcx)
        movdqa  %xmm9, AFTER(XMM) + 48(%rcx)
        movdqa  %xmm10, AFTER(XMM) + 64(%rcx)
        movdqa  %xmm11, AFTER(XMM) + 80(%rcx)
        movdqa  %xmm12, AFTER(XMM) + 96(%rcx)
        movdqa  %xmm13, AFTER(XMM) + 112(%rcx)
        movdqa  %xmm14, AFTER(XMM) + 128(%rcx)
        movdqa  %xmm15, AFTER(XMM) + 144(%rcx)
        mov     %rbx, AFTER(GPR) + 0(%rcx)
        mov     %rbp, AFTER(GPR) + 8(%rcx)
        mov     %rdi, AFTER(GPR) + 16(%rcx)
        mov     %rsi, AFTER(GPR) + 24(%rcx)
        mov     %r12, AFTER(GPR) + 32(%rcx)
        mov     %r13, AFTER(GPR) + 40(%rcx)
        mov     %r14, AFTER(GPR) + 48(%rcx)
        mov     %r15, AFTER(GPR) + 56(%rcx)

        // The caller's registers back.
        ldmxcsr 72(%rsp)
        fldcw   76(%rsp)
        movdqa  80(%rsp), %xmm6
        movdqa  96(%rsp), %xmm7
        movdqa  112(%rsp), %xmm8
        movdqa  128(%rsp), %xmm9
        movdqa  144(%rsp), %xmm10
        movdqa  160(%rsp), %xmm11
        movdqa  176(%rsp), %xmm12
        movdqa  192(%rsp), %xmm13
        movdqa  208(%rsp), %xmm14
        movdqa  224(%rsp), %xmm15
        add     $FRAME, %rsp
        pop     %r15
        pop     %r14
        pop     %r13
        pop     %r12
        pop     %rsi
        pop     %rdi
        pop     %rbx
        pop     %rbp
        ret
        .seh_endproc
