/*
 * Waits, for at most a bound, until the registry's count of calls inside its gates' handlers
 * reaches 0, sleeping 1 ms between reads. It reports the count at the first read, the count left
 * if the bound ran out, and the time spent.
 */
#include "codepatch/gate_drain.h"

#include <windows.h>

namespace codepatch {

namespace {

double milliseconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

gate_drain drain_call_gates(const gate_registry& registry, std::uint32_t bound_milliseconds) {
    gate_drain drain;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    // A handler neither blocks nor calls the game, so the calls inside are
    // out soon.
    drain.calls_waited_for = registry.calls_inside();
    // A first count of 0 returns at once, with calls_still_inside 0. At the bound, the last count
    // read is reported, with no further read.
    for (std::uint32_t count = drain.calls_waited_for; count != 0; count = registry.calls_inside()) {
        if (milliseconds_since(start) >= bound_milliseconds) {
            drain.calls_still_inside = count;
            break;
        }
        Sleep(1);
    }
    drain.milliseconds = milliseconds_since(start);
    return drain;
}

}  // namespace codepatch
