// Waiting, at a module's unload, for the calls inside its gates' handlers
// (call_gate.h), without stopping or looking at any thread.
//
// The gates count the calls inside the handlers in words of their block,
// with locked instructions, and read a handler's word again once counted.
// Once the handlers are cleared (a full barrier), a call that read a
// handler before the clear is in the count, and one that reads the word
// after it finds no handler and passes straight through: the count can
// only fall. The drain reads it until it is 0 or the bound has run out; its
// time does not depend on the number of threads or on their stacks.
//
// The game's functions never run counted (the gates call them), so what is
// waited for is the module's own handlers only.
#pragma once

#include <cstdint>

#include "codepatch/gate_registry.h"

namespace codepatch {

struct gate_drain {
    std::uint32_t calls_waited_for = 0;    // inside a handler at the first look
    std::uint32_t calls_still_inside = 0;  // inside when the bound ran out
    double milliseconds = 0;
    // True when no call can be inside a handler any more.
    bool clear() const { return calls_still_inside == 0; }
};

// Call after clearing the handlers of `gates`. Waits at most
// `bound_milliseconds` for the calls inside; a call inside the function a
// gate calls (the game's) is not inside a handler, and is not waited for. A
// call counted and never given back (a handler left by a longjmp) keeps the
// count up: the drain then reports it still inside at the bound, never as
// gone.
gate_drain drain_call_gates(const gate_registry& gates, std::uint32_t bound_milliseconds);

}  // namespace codepatch
