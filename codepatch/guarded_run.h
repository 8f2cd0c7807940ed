// Code that a fault must be able to end without ending its thread: it runs
// on a stack of its own (a thread whose stack has overflowed has almost
// none left), and a vectored handler that sees it fault sends the thread
// back to where the run began, with its registers, its stack and its list
// of exception handlers as they were.
#pragma once

#include <windows.h>

#include <cstdint>

namespace codepatch {

// What run_guarded keeps for the way back (guarded_run.S reads and writes
// it at these offsets).
struct guarded_run {
    std::uint32_t caller_esp = 0;    // the caller's stack, its registers saved on it
    std::uint32_t handler_list = 0;  // the thread's exception-handler list (fs:[0])
    std::uint32_t resume_esp = 0;    // where an abandoned run goes on, on its own stack
};

// Calls `function(argument)` on the stack whose top (16-byte aligned, at
// least a few pages below it free) is `stack_top`. True when it returned;
// false when abandon_guarded_run ended it.
bool run_guarded(guarded_run& run, void (*function)(void*), void* argument, void* stack_top);

// From a vectored handler of an exception raised inside `run` on the
// thread that runs it: `context` goes on where run_guarded returns false.
// The handler then returns EXCEPTION_CONTINUE_EXECUTION.
void abandon_guarded_run(const guarded_run& run, CONTEXT& context);

}  // namespace codepatch
