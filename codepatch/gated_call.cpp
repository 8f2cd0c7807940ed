/*
 * Routes one call site through its gate and hands it back. take gets or makes the gate in the
 * registry, then either takes over the gate alone or points the gate at the site's callee, sets
 * the handlers and rewrites the site to call the gate. release undoes this in the opposite order.
 * gate_ and site_ are set only when take succeeds, and release reads them.
 */
#include "codepatch/gated_call.h"

namespace codepatch {

namespace {

void set_gate_handlers_of(call_gate& gate, const gated_call::handlers& with) {
    // A follow-up handler replaces the before and after pair; the prelude is set before the
    // handler that uses it.
    if (with.follow_up) {
        set_gate_prelude(gate, with.prelude);
        set_gate_follow_up_handler(gate, with.follow_up, with.context);
    } else {
        set_gate_handlers(gate, with.before, with.after, with.context);
    }
}

}  // namespace

gated_call::take_result gated_call::take(gate_registry& gates, patch_address site, std::uint32_t found,
                                         bool game_function, gate_shape shape, const handlers& with) {
    // Anything this object held before is handed back first, so one object holds at most one site.
    release();
    call_gate* gate = gates.find(site, found, shape);
    if (!gate) return take_result::no_gate;
    const std::uint32_t entry = gate_address(*gate);
    const auto set_handlers = [&] { set_gate_handlers_of(*gate, with); };
    if (!game_function && (found == entry || (gate->displaced_by != 0 && found == gate->displaced_by))) {
        // The site is left as it is, but must still be what the check saw.
        if (!is_call_to(site, found)) return take_result::site_changed;
        route_ = found == entry ? route::gate_from_earlier_load : route::gate_behind_other_hook;
        set_handlers();
    } else {
        set_gate_target(*gate, found);
        set_handlers();
        // If the site was not rewritten in one step, the handlers are cleared again, so a gate
        // reached some other way calls straight through.
        if (retarget_call(site, found, entry) != retarget_result::atomic) {
            clear_gate_handlers(*gate);
            return take_result::site_changed;
        }
        set_gate_displaced_by(*gate, 0);
        route_ = route::site_to_gate;
    }
    gate_ = gate;
    site_ = site;
    return take_result::taken;
}

void gated_call::set_handlers(const handlers& with) {
    if (gate_) set_gate_handlers_of(*gate_, with);
}

bool gated_call::replace_follow_up(gate_follow_up_handler from, gate_follow_up_handler to) {
    call_gate* gate = __atomic_load_n(&gate_, __ATOMIC_ACQUIRE);
    return gate && replace_gate_follow_up_handler(*gate, from, to);
}

gated_call::revert_result gated_call::release() {
    if (!gate_) return revert_result::not_redirected;
    call_gate& gate = *gate_;
    // gate_ is cleared with release order before the handlers go, so replace_follow_up on another
    // thread that reads null leaves the gate alone.
    __atomic_store_n(&gate_, nullptr, __ATOMIC_RELEASE);
    clear_gate_handlers(gate);
    // Whoever holds the site now: while it calls the gate, it goes back.
    if (retarget_call(site_, gate_address(gate), gate.target) == retarget_result::atomic) {
        set_gate_displaced_by(gate, 0);
        return revert_result::restored;
    }
    // The gate records the bytes that now hold the site, so a later take can recognise that hook
    // calling on through the gate.
    set_gate_displaced_by(gate, branch_target(site_));
    return revert_result::displaced;
}

}  // namespace codepatch
