// The code of the call gates (call_gate.h), copied into each gate and never
// run where it stands. Absolute operands are placeholders: GATE + n stands
// for the address of the gate's word at offset n, INSIDE for the count of
// calls inside the module's handlers (call_gate_block::inside), and the
// 16-bit operand of the final `ret` for the number of argument bytes the
// callee removes. The copy puts the real values in. Every offset and
// placeholder comes from gate_layout.h, which call_gate.h checks against
// the structures.
//
// The around and follow-up gates are entered by the call site's call, with
// the caller's return address on top and the call's stack arguments above
// it; the exception gate by the system, as an exception filter or handler.
//
// A handler runs only between `lock inc [INSIDE]` and `lock dec [INSIDE]`,
// and its word is read again after the increment: a locked instruction is a
// full barrier, so either the unload's clear of the word is seen here (and
// no handler runs) or the unload sees the count (and waits). Nothing but a
// handler runs counted: the game's functions are called by the gate, with
// the count down, and return into the gate, which outlives the module.
#include "codepatch/gate_layout.h"
    .intel_syntax noprefix
    .set GATE,      CODEPATCH_GATE_PLACEHOLDER
    .set TARGET,    GATE + CODEPATCH_GATE_TARGET
    .set BEFORE,    GATE + CODEPATCH_GATE_BEFORE
    .set AFTER,     GATE + CODEPATCH_GATE_AFTER
    .set CONTEXT,   GATE + CODEPATCH_GATE_CONTEXT
    .set PRELUDE,   GATE + CODEPATCH_GATE_PRELUDE
    .set PRELUDE_ARGUMENT, GATE + CODEPATCH_GATE_PRELUDE_ARGUMENT
    .set FOLLOW_UP, GATE + CODEPATCH_GATE_FOLLOW_UP
    .set INSIDE,    CODEPATCH_INSIDE_PLACEHOLDER
    .set FRAME,     CODEPATCH_GATE_FRAME
    .set SCRATCH,   CODEPATCH_GATE_SCRATCH_SIZE
    .set INPUT,     CODEPATCH_GATE_SPACE_INPUT
// The around gate's frame, from EBP: [ebp-4] the caller's ECX, [ebp-8] its
// EDX, then the scratch the handlers are given. The follow-up gate keeps
// ECX alone.
.macro save_caller_registers
    push ecx
    push edx
.endm
.macro restore_caller_registers
    mov ecx, dword ptr [ebp-4]
    mov edx, dword ptr [ebp-8]
.endm
// Calls the handler in EAX as handler(context, &arguments, scratch), its
// fast-call convention: ECX, EDX, then the scratch on the stack, which the
// handler removes.
.macro call_handler scratch
    lea edx, [ebp-\scratch]
    push edx
    lea edx, [ebp+8]
    mov ecx, dword ptr ds:[CONTEXT]
    call eax
.endm

// Calls the `before` handler, counted, when one is set: the count first,
// then the handler's word read again (the module may be gone), and the
// count given back when it returns. Jumps on to the caller's `1:` label
// when none is set; EAX is 0 when no handler ran.
.macro counted_before scratch
    cmp dword ptr ds:[BEFORE], 0
    je 1f
    lock inc dword ptr ds:[INSIDE]
    mov eax, dword ptr ds:[BEFORE]     // again, counted: the module may be gone
    test eax, eax
    jz 0f
    call_handler \scratch
0:  lock dec dword ptr ds:[INSIDE]
.endm

    .section .rdata,"dr"

// The around gate (scratch: 24 bytes at [ebp-32]):
//   1. when a `before` handler is set: calls it, counted; when it returns 0
//      (the arguments as they were) and no `after` handler is set, jumps to
//      `target` with the caller's own stack, and is done;
//   2. calls `target` with a copy of the arguments (the first may have been
//      replaced) and the caller's ECX and EDX, so that the function returns
//      here, into memory that outlives any module; the copy is one
//      `push dword ptr [ebp+4+4k]` per argument, last first, which the gate's
//      maker puts where the stub is cut (codepatch_gate_stub_copy);
//   3. when an `after` handler is set: the same as 1, the result kept;
//   4. returns the result in EAX:EDX, removing the argument bytes.
    .globl _codepatch_gate_stub_begin
    .globl _codepatch_gate_stub_copy
    .globl _codepatch_gate_stub_return
    .globl _codepatch_gate_stub_end
_codepatch_gate_stub_begin:
    push ebp
    mov ebp, esp
    save_caller_registers
    sub esp, SCRATCH
    xor eax, eax
    counted_before FRAME
1:  test eax, eax
    jnz 2f
    cmp dword ptr ds:[AFTER], 0
    jne 2f
    restore_caller_registers
    leave
    jmp dword ptr ds:[TARGET]
2:
_codepatch_gate_stub_copy:
    restore_caller_registers
    call dword ptr ds:[TARGET]
    lea esp, [ebp-FRAME]               // whatever the callee removed
    cmp dword ptr ds:[AFTER], 0
    je 6f
    push eax
    push edx
    lock inc dword ptr ds:[INSIDE]
    mov eax, dword ptr ds:[AFTER]      // again, counted
    test eax, eax
    jz 5f
    call_handler FRAME
5:  lock dec dword ptr ds:[INSIDE]
    pop edx
    pop eax
6:  leave
_codepatch_gate_stub_return:
    ret CODEPATCH_RET_PLACEHOLDER
_codepatch_gate_stub_end:

// The follow-up gate, for a site with a handler that only decides, whose
// function takes nothing in registers but ECX. Its frame, from EBP: [ebp-4]
// the caller's ECX, [ebp-8] the prelude's result, [ebp-32] the call's space
// (gate_space: 12 bytes of result, then 12 of input):
//   1. no handler set: jumps to `target` at once, with the caller's stack
//      (after a push ebp; mov ebp, esp that a hooking library can move);
//   2. calls `prelude` (C convention, one argument), uncounted: it is the
//      game's, and may block or never come back;
//   3. calls the handler, counted, as handler(context, prelude's result,
//      &space), fast-call;
//   4. when the handler returns 0: jumps to `target` with the caller's stack
//      and ECX;
//   5. otherwise calls `follow_up`, uncounted, as a this-call on the
//      prelude's result with (&space.result, &space.input), then calls
//      `target` with the caller's arguments, the first replaced by
//      &space.result (one push each, put where the stub is cut, as in the
//      around gate), and the caller's ECX, and returns its result, removing
//      the argument bytes. The space lasts until the call returns: one per
//      call in flight, on the caller's own stack.
    .globl _codepatch_follow_stub_begin
    .globl _codepatch_follow_stub_copy
    .globl _codepatch_follow_stub_return
    .globl _codepatch_follow_stub_end
_codepatch_follow_stub_begin:
    push ebp
    mov ebp, esp
    cmp dword ptr ds:[BEFORE], 0
    je 8f
    push ecx
    push dword ptr ds:[PRELUDE_ARGUMENT]   // [ebp-8]: the argument, then the result
    call dword ptr ds:[PRELUDE]
    mov dword ptr [esp], eax
    sub esp, SCRATCH
    lock inc dword ptr ds:[INSIDE]
    mov edx, eax
    mov eax, dword ptr ds:[BEFORE]     // again, counted: the module may be gone
    test eax, eax
    jz 2f
    push esp                           // &space, removed by the handler
    mov ecx, dword ptr ds:[CONTEXT]
    call eax
2:  lock dec dword ptr ds:[INSIDE]
    test eax, eax
    jnz 3f
    mov ecx, dword ptr [ebp-4]
    leave
    jmp dword ptr ds:[TARGET]
8:  pop ebp
    jmp dword ptr ds:[TARGET]
3:  lea eax, [ebp-INPUT]
    push eax
    lea eax, [ebp-FRAME]
    push eax
    mov ecx, dword ptr [ebp-8]
    call dword ptr ds:[FOLLOW_UP]
    lea esp, [ebp-FRAME]               // whatever it removed
    mov dword ptr [ebp+8], esp         // the first argument: &space.result
_codepatch_follow_stub_copy:
    mov ecx, dword ptr [ebp-4]
    call dword ptr ds:[TARGET]
    leave
_codepatch_follow_stub_return:
    ret CODEPATCH_RET_PLACEHOLDER
_codepatch_follow_stub_end:

// The exception gate, for a filter or a vectored handler the system calls
// (LONG WINAPI f(EXCEPTION_POINTERS*)): the handler answers, and may send the
// call on to another filter. Its frame, from EBP: [ebp-4] where the call
// goes on, preset to `target`:
//   1. when a handler is set: calls it, counted, as handler(context,
//      &arguments, &[ebp-4]), fast-call;
//   2. when [ebp-4] is not 0: jumps there with the caller's stack (the
//      filter it hands on to answers the system itself, uncounted);
//   3. otherwise returns the handler's result (0, EXCEPTION_CONTINUE_SEARCH,
//      when none ran), removing the argument bytes.
    .globl _codepatch_exception_stub_begin
    .globl _codepatch_exception_stub_copy
    .globl _codepatch_exception_stub_return
    .globl _codepatch_exception_stub_end
_codepatch_exception_stub_begin:
    push ebp
    mov ebp, esp
    push dword ptr ds:[TARGET]         // [ebp-4]: where the call goes on
    xor eax, eax
    counted_before 4
1:  mov edx, dword ptr [ebp-4]
    leave
    test edx, edx
    jz 2f
    jmp edx
2:
_codepatch_exception_stub_copy:
_codepatch_exception_stub_return:
    ret CODEPATCH_RET_PLACEHOLDER
_codepatch_exception_stub_end:
