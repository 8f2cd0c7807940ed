// The layout that the gates' code (gate_stub.S) and the C++ that makes and
// sets gates (call_gate.h) share: included by both, so each number is
// written once. Plain #defines, for the assembler's sake; call_gate.h holds
// a static_assert for each against the structures it describes.
#pragma once

// Placeholders in the stubs, which the gate's maker replaces: the gate's own
// address (its words are at GATE + offset), the address of the count of
// calls inside the handlers, and the 16-bit operand of the final `ret` (the
// argument bytes the callee removes).
#define CODEPATCH_GATE_PLACEHOLDER 0x7A7E0000
#define CODEPATCH_INSIDE_PLACEHOLDER 0x7A7D0000
#define CODEPATCH_RET_PLACEHOLDER 0x7A7E

// The gate's words, by their offsets in call_gate.
#define CODEPATCH_GATE_TARGET 0
#define CODEPATCH_GATE_BEFORE 4
#define CODEPATCH_GATE_AFTER 8
#define CODEPATCH_GATE_CONTEXT 12
#define CODEPATCH_GATE_PRELUDE 28
#define CODEPATCH_GATE_PRELUDE_ARGUMENT 32
#define CODEPATCH_GATE_FOLLOW_UP 36
#define CODEPATCH_GATE_CODE 48  // where the stub's copy starts
#define CODEPATCH_GATE_CODE_SIZE 208

// The gates' frames, below EBP: two saved words, then the around gate's
// scratch for the handlers or the follow-up gate's call space (gate_space:
// 12 bytes of result, then 12 of input), at [ebp - FRAME].
#define CODEPATCH_GATE_FRAME 32
#define CODEPATCH_GATE_SCRATCH_SIZE 24  // FRAME less the two saved words
#define CODEPATCH_GATE_SPACE_INPUT 20   // [ebp - 20]: gate_space::input
