// A module's call gates (call_gate.h) in the process: one block of two
// pages, found again under the owner's name at the module's next load, so
// that loading and unloading the module any number of times takes no more
// memory, address space or handles than the first load (the block and one
// handle to its name stay for the life of the process).
#pragma once

#include <cstdint>

#include "codepatch/call_gate.h"
#include "codepatch/patch_address.h"

namespace codepatch {

// How the page was had at this load: found again, made and registered under
// the owner's name, made for this load only because the name is held by
// something else (each load then takes a page of its own), made and
// registered in place of one that an earlier load left with a call counted
// inside that never came back (a thread ended inside its handler: that
// block stays, with its load, and this load counts its own calls), or none.
enum class gate_block_origin { none, found, made, made_unregistered, made_past_stranded };

// The range of a registry's gates, [first, last). Empty when it has none.
struct gate_range {
    std::uint32_t first = 0, last = 0;
};

class gate_registry {
public:
    // `owner`: the name under which the module finds its gates again; no two
    // modules may share one, since a gate leads to one module's handlers.
    // The page is looked up at the first use, not here.
    explicit gate_registry(const wchar_t* owner);
    gate_registry(const gate_registry&) = delete;
    gate_registry& operator=(const gate_registry&) = delete;

    // The gate of `site`, made on first use (for a function of `shape`,
    // leading straight on to `target`, no handlers); nullptr when none can
    // be had (no memory, the page is full, or the gate there serves a
    // function of another shape or is of the other kind).
    call_gate* find(patch_address site, std::uint32_t target, gate_shape shape);
    // The gate of `site` when there is one already, else nullptr.
    const call_gate* existing(patch_address site) const;

    gate_block_origin origin() const;
    gate_range made() const;
    // The gates made, [first, last); both null before the block is had.
    const call_gate* first_gate() const;
    const call_gate* last_gate() const;
    const wchar_t* owner() const { return owner_; }

    // The calls inside the handlers of the module's gates, as the gates
    // count them (gate_stub.S): of all of them, or of the gate of `site`
    // alone; 0 before the block is had.
    std::uint32_t calls_inside() const;
    std::uint32_t calls_inside(patch_address site) const;

private:
    void look_up() const;

    wchar_t owner_[64] = {};
    mutable bool looked_up_ = false;
    mutable call_gate_block* block_ = nullptr;
    mutable gate_block_origin origin_ = gate_block_origin::none;
};

}  // namespace codepatch
