/*
 * Passes the record, function, argument and stack to the assembly routine, and points a faulting
 * thread's context at that routine's resume point.
 */
#include "codepatch/guarded_run.h"

#include <cstddef>

// guarded_run.S
extern "C" int codepatch_run_guarded(codepatch::guarded_run* run, void (*function)(void*), void* argument,
                                     void* stack_top);
extern "C" const unsigned char codepatch_run_guarded_resume[];

namespace codepatch {

// Fixes the field offsets the assembly uses, so reordering the struct breaks the build instead of
// the routine.
static_assert(offsetof(guarded_run, caller_esp) == 0 && offsetof(guarded_run, handler_list) == 4 &&
                  offsetof(guarded_run, resume_esp) == 8,
              "guarded_run.S reads the record at these offsets");

bool run_guarded(guarded_run& run, void (*function)(void*), void* argument, void* stack_top) {
    return codepatch_run_guarded(&run, function, argument, stack_top) != 0;
}

void abandon_guarded_run(const guarded_run& run, CONTEXT& context) {
    context.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(codepatch_run_guarded_resume));
    // The stack pointer saved on the run's own stack, where the resume code restores the caller's
    // state from.
    context.Esp = run.resume_esp;
    context.EFlags &= ~0x400u;  // the direction flag clear, as the C convention expects
}

}  // namespace codepatch
