// Call gates: small routines in executable memory that the process keeps
// after the module that made them is unloaded.
//
//   around gate:    E8 rel32 -> gate: before handler (optional)
//                                     call target    (what the site called)
//                                     after handler  (optional)
//                                     ret            (the callee's way)
//
//   follow-up gate: E8 rel32 -> gate: prelude        (a game function)
//                                     handler        (decides)
//                                     follow-up call (a game function, if asked)
//                                     call target    (or, unchanged, a jmp)
//                                     ret
//
//   exception gate: the system   -> gate: handler        (answers, or names
//                                                         where to go on)
//                                         jmp on         (another filter)
//                                         or ret
//
// A module's own code runs only inside the handlers, and the gates count the
// calls inside them in the block's `inside` word (gate_stub.S); the game's
// functions are called by the gate itself, never counted, and return into
// the gate or straight to the game. Once the handlers are cleared,
// drain_call_gates (gate_drain.h) waits for that count to reach 0, and the
// module can go: whatever the thread, its stack or its fiber.
//
// A gate starts like an ordinary function (push ebp; mov ebp, esp), not with
// a jump: a hooking library that follows jumps from a call site finds the
// gate, which outlives the module, and never the handlers.
//
// A module's gates share one block per process (gate_registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "codepatch/gate_layout.h"

namespace codepatch {

// Code run by a gate. Fast-call convention (the first two in ECX and EDX):
// it is on the hot path. It must not block, take the loader lock or leave by
// an exception or a longjmp (the call would stay counted), and calls nothing
// of the game's: the gate makes those calls.
//
// An around gate's: `arguments` points at the call's stack arguments as the
// caller pushed them, `scratch` at 24 bytes of the gate's frame. `before`
// may replace arguments (the call then copies them on); returns nonzero when
// it did, 0 when the call may go on as the caller made it. `after`: its
// result is not looked at.
using gate_handler = std::uint32_t(__fastcall*)(void* context, std::uint32_t* arguments, void* scratch);

// An exception gate's handler is a gate_handler too: `arguments` points at
// the one argument (EXCEPTION_POINTERS*), and `scratch` at one word, where
// the call goes on, preset to the gate's target: the handler may change it.
// When that word is not 0 the gate jumps there with the caller's stack, and
// that filter answers the system; when it is 0 the handler's result is the
// gate's.

// A follow-up gate's call space, in the gate's frame on the caller's stack:
// what the follow-up makes (`result`) from what the handler gives it
// (`input`). It lasts until the call returns; a call made again on the same
// thread meanwhile has its own.
struct gate_space {
    float result[3];
    float input[3];
};
static_assert(sizeof(gate_space) == CODEPATCH_GATE_SCRATCH_SIZE, "the follow-up gate's space, at [ebp - FRAME]");
static_assert(CODEPATCH_GATE_FRAME - offsetof(gate_space, input) == CODEPATCH_GATE_SPACE_INPUT,
              "the follow-up gate hands the follow-up [ebp - INPUT] as the input");

// A follow-up gate's handler: given the prelude's result, it fills
// `space.input` and returns nonzero to have the follow-up make
// `space.result` and the call go on with it as its first argument; returns
// 0 to let the call go on unchanged.
using gate_follow_up_handler = std::uint32_t(__fastcall*)(void* context, std::uint32_t prelude_result,
                                                          gate_space* space);

// How the function called at a site takes its arguments: the number of
// 4-byte stack arguments the gate copies on, and whether the callee removes
// them (this-call, stdcall) or the caller does (cdecl).
struct gate_shape {
    std::uint32_t argument_words = 0;
    bool callee_removes_arguments = false;
    // A follow-up gate: a prelude, a gate_follow_up_handler and a follow-up,
    // for a function that takes nothing in registers but ECX.
    bool follow_up = false;
    // An exception gate: an exception filter or vectored handler's shape
    // (one argument, removed by the callee), whose handler answers.
    bool exception = false;
};
// The shape of an exception filter and of a vectored exception handler.
constexpr gate_shape exception_gate_shape{1, true, false, true};
constexpr std::uint32_t max_gate_argument_words = 8;

// The game functions a follow-up gate calls, uncounted: `function` (C
// convention, one argument: `argument`) before the handler, which gets its
// result; `follow_up` when the handler asks for it, as a this-call on that
// result with (&space.result, &space.input). Set before the handler: a
// follow-up gate with a handler calls them.
struct gate_prelude {
    std::uint32_t function = 0;
    std::uint32_t argument = 0;
    std::uint32_t follow_up = 0;
};

struct call_gate {
    std::uint32_t target;   // where the gate calls on: what the site called before
    std::uint32_t before;   // gate_handler (gate_follow_up_handler in a follow-up gate), or 0
    std::uint32_t after;    // gate_handler, or 0
    std::uint32_t context;  // handed to both handlers
    std::uint32_t shape;    // argument words, and 0x100 when the callee removes them
    std::uint32_t site;     // the call site the gate serves
    // What the site called when the gate was last handed back while another
    // hook held the site (0: none): that hook may call on through the gate.
    std::uint32_t displaced_by;
    std::uint32_t prelude;  // follow-up gates: gate_prelude
    std::uint32_t prelude_argument;
    std::uint32_t follow_up;
    std::uint32_t reserved[2];
    std::uint8_t code[CODEPATCH_GATE_CODE_SIZE];  // gate_stub.S, with this gate's addresses and argument copies
};
static_assert(sizeof(call_gate) == 256, "a gate is 256 bytes");
// The words gate_stub.S names by their offsets (GATE + n).
static_assert(offsetof(call_gate, target) == CODEPATCH_GATE_TARGET, "TARGET");
static_assert(offsetof(call_gate, before) == CODEPATCH_GATE_BEFORE, "BEFORE");
static_assert(offsetof(call_gate, after) == CODEPATCH_GATE_AFTER, "AFTER");
static_assert(offsetof(call_gate, context) == CODEPATCH_GATE_CONTEXT, "CONTEXT");
static_assert(offsetof(call_gate, prelude) == CODEPATCH_GATE_PRELUDE, "PRELUDE");
static_assert(offsetof(call_gate, prelude_argument) == CODEPATCH_GATE_PRELUDE_ARGUMENT, "PRELUDE_ARGUMENT");
static_assert(offsetof(call_gate, follow_up) == CODEPATCH_GATE_FOLLOW_UP, "FOLLOW_UP");
static_assert(offsetof(call_gate, code) == CODEPATCH_GATE_CODE, "the stub's copy");
// A placeholder is told from a real address by its value alone: the gate's
// words lie below the code, and the count's placeholder is not among them.
static_assert(static_cast<std::uint32_t>(CODEPATCH_INSIDE_PLACEHOLDER - CODEPATCH_GATE_PLACEHOLDER) >=
                  CODEPATCH_GATE_CODE,
              "the count's placeholder is no gate word's");

// The block that holds a module's gates, and what its name holds: where that
// block is. Two pages: the gates' page (executable, read-only), then the
// page of the counts, which the gates write: one word per gate, the calls
// inside its handlers (gate k's at inside + 4k).
struct call_gate_block {
    char magic[16];
    std::uint32_t process_id;
    std::uint32_t self;    // the block's own address
    std::uint32_t count;   // gates made
    std::uint32_t inside;  // the address of the counts of calls inside the handlers, one word per gate
    call_gate gates[(4096 - 32) / sizeof(call_gate)];
};
static_assert(sizeof(call_gate_block) <= 4096, "one page");
constexpr char call_gate_block_magic[16] = "codepatch gate5";
constexpr std::uint32_t call_gate_block_size = 4096;  // the gates' page; the count's page follows
// True when `address` is a block of gates that this process made: private
// committed executable memory that starts there and says so, followed by
// its count's writable page. A name that something else took can hold any
// address; this is what keeps us from writing to it.
bool is_call_gate_block(std::uint32_t address);

struct call_gate_record {
    char magic[16];
    std::uint32_t address;  // of the call_gate_block
    // The module that claims the process (claim_process): its base, and
    // where its mark is, from that base; 0 when none does.
    std::uint32_t claim_module;
    std::uint32_t claim_mark;
};

// The address a call site calls to go through the gate: its code.
inline std::uint32_t gate_address(const call_gate& gate) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(gate.code));
}
// The gate, of any module of this process, whose code starts at `address`;
// nullptr when no gate's does.
const call_gate* call_gate_at(std::uint32_t address);

// The name of an owner's gate record in a process
// ("Local\\<owner>.gates.<process id>"), into `name`.
inline void call_gate_record_name(wchar_t (&name)[128], const wchar_t* owner, unsigned long process_id) {
    std::swprintf(name, 128, L"Local\\%ls.gates.%lu", owner, process_id);
}

// The shape as a gate records it: a gate serves one shape of function.
std::uint32_t gate_shape_word(gate_shape shape);
// Fills `made` (to be copied to `at`) as the gate of `site`, leading
// straight on to `target`, no handlers, counting its handlers' calls in the
// word at `inside`; false when a function of `shape` takes more arguments
// than a gate can copy.
bool write_call_gate(call_gate& made, std::uint32_t at, std::uint32_t inside, std::uint32_t site, std::uint32_t target,
                     gate_shape shape);

// Writes one of the gate's words (one aligned store: a thread reading it
// meanwhile sees either the old value or the new one). Handlers are cleared
// with a full barrier, so that a drain that follows counts every call that
// read them before.
void set_gate_target(call_gate& gate, std::uint32_t target);
void set_gate_handlers(call_gate& gate, gate_handler before, gate_handler after, void* context);
void set_gate_follow_up_handler(call_gate& gate, gate_follow_up_handler handler, void* context);
void set_gate_prelude(call_gate& gate, gate_prelude prelude);
void clear_gate_handlers(call_gate& gate);

// The gates' page is executable and read-only; a write opens it for its
// own bytes and, done, makes it that again (PAGE_EXECUTE_READ), never what
// it found: a writer ended between its two protection changes leaves the
// page writable only until the next write, and the unload always writes.
constexpr unsigned long gate_page_protection = 0x20;  // PAGE_EXECUTE_READ

// Held by every write to a block of gates: one writer at a time, so that two
// interleaved (an unload clearing the handlers while a frame swaps one)
// cannot have the first close the page under the second's store. A holder
// only opens, writes and closes: the wait is that long. A holder whose
// thread has ended is passed over at once, and no wait lasts more than a
// second.
class gate_block_writer {
public:
    gate_block_writer();
    ~gate_block_writer();
    gate_block_writer(const gate_block_writer&) = delete;
    gate_block_writer& operator=(const gate_block_writer&) = delete;
};
// Puts `desired` in place of a follow-up gate's handler `expected`, in one
// locked compare-and-exchange: false, with nothing written, when the gate
// holds another (cleared by an unload meanwhile, say), so that a handler
// cleared is never set again behind the clearer's back.
bool replace_gate_follow_up_handler(call_gate& gate, gate_follow_up_handler expected, gate_follow_up_handler desired);
void set_gate_displaced_by(call_gate& gate, std::uint32_t destination);

// What a return address in a gate's code says of the call that pushed it:
// that the gate called its handler (the module's code, counted), or a
// function through one of its words (the game's: `target`, `prelude` or
// `follow_up`, named by `word`, its offset in call_gate).
enum class gate_call { none, handler, game_function };
struct gate_return {
    const call_gate* gate = nullptr;
    gate_call call = gate_call::none;
    std::uint32_t word = 0;
};
// `address` read as a return address into one of the gates [first, last)
// (gate_registry::made()): none unless it follows a call the gate makes.
gate_return gate_return_at(const call_gate* first, const call_gate* last, std::uint32_t address);

}  // namespace codepatch
