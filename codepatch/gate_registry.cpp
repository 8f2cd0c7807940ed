/*
 * Keeps one block of call gates per owner name and process, and finds it again at a later load
 * through a named page-file mapping that holds the block's address. The first call that needs the
 * block runs look_up, and only that first call; every accessor after it works from block_ and from
 * the gate count stored inside the block. find appends gates one at a time into the executable
 * page and then flushes the instruction cache. The page after the gates holds one 32-bit count per
 * gate, which counted and calls_inside read.
 */
#include "codepatch/gate_registry.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "codepatch/memory.h"

namespace codepatch {

namespace {

using gate_block = call_gate_block;
using block_record = call_gate_record;

// Addresses are kept as 32-bit words in the block, the record and the gates; the process runs x86
// code (the CONTEXT here has Eip and Esp), so the cast loses nothing.
std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The gates' page, executable and read-only once written, and after it the
// page of the count of calls inside the handlers, which the gates write.
gate_block* make_block() {
    // Both pages start read-write and zeroed, so count and every gate's call count begin at 0;
    // only the first page is turned executable below, and the counts' page stays writable for the
    // gates.
    void* memory = VirtualAlloc(nullptr, 2 * call_gate_block_size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) return nullptr;
    auto* block = static_cast<gate_block*>(memory);
    std::memcpy(block->magic, call_gate_block_magic, sizeof call_gate_block_magic);
    block->process_id = GetCurrentProcessId();
    block->self = address_of(block);
    // The counts' page starts right after the gates' page: a block at address A puts gate i's
    // count at A + call_gate_block_size + 4 * i.
    block->inside = block->self + call_gate_block_size;
    DWORD old = 0;
    // On failure the whole two-page reservation is released: a size of 0 with MEM_RELEASE frees
    // all of it.
    if (!VirtualProtect(memory, call_gate_block_size, PAGE_EXECUTE_READ, &old)) {
        VirtualFree(memory, 0, MEM_RELEASE);
        return nullptr;
    }
    return block;
}

// The calls counted inside the handlers of `block`'s gates.
std::uint32_t counted(const gate_block* block) {
    std::uint32_t calls = 0;
    const auto* words = reinterpret_cast<const volatile std::uint32_t*>(static_cast<std::uintptr_t>(block->inside));
    // Stops at the array's length as well as at count, so a count read from an earlier load's
    // block never reads past the counts. Counts of 1, 0 and 2 give 3.
    for (std::uint32_t i = 0; i < block->count && i < sizeof block->gates / sizeof block->gates[0]; ++i)
        calls += __atomic_load_n(&words[i], __ATOMIC_SEQ_CST);
    return calls;
}

struct block_lookup {
    gate_block* block = nullptr;
    gate_block_origin origin = gate_block_origin::none;
};

// The name joins the owner with the process id. ERROR_ALREADY_EXISTS means an earlier load in this
// process created the name, so its record may point at a block.
block_lookup look_up_block(const wchar_t* owner) {
    wchar_t name[128];
    call_gate_record_name(name, owner, GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(block_record), name);
    const bool existed = mapping && GetLastError() == ERROR_ALREADY_EXISTS;
    auto* record = mapping ? static_cast<block_record*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    block_lookup found;
    // Without the shared record the block cannot be found again, so each such load makes a block
    // of its own.
    if (!record) {
        if (mapping) CloseHandle(mapping);
        if ((found.block = make_block())) found.origin = gate_block_origin::made_unregistered;
        return found;
    }
    // A record is trusted only when the name already existed, its magic matches and
    // is_call_gate_block accepts the address it holds.
    const bool known = existed &&
                       std::memcmp(record->magic, call_gate_block_magic, sizeof call_gate_block_magic) == 0 &&
                       is_call_gate_block(record->address);
    auto* earlier = known ? reinterpret_cast<gate_block*>(static_cast<std::uintptr_t>(record->address)) : nullptr;
    // An earlier load's call that never came back pins that load, and no
    // other: this one counts its own calls, in gates of its own.
    if (earlier && counted(earlier) == 0) {
        // Taken over only when none of its gates has a call still inside a handler.
        found.block = earlier;
        found.origin = gate_block_origin::found;
    } else if ((found.block = make_block())) {
        // The record is rewritten to point at the new block, so the next load finds this one
        // rather than the stranded one.
        std::memcpy(record->magic, call_gate_block_magic, sizeof call_gate_block_magic);
        record->address = address_of(found.block);
        found.origin = earlier ? gate_block_origin::made_past_stranded : gate_block_origin::made;
    }
    UnmapViewOfFile(record);
    // The first handle to the name is never closed: it keeps the name, and
    // with it the way back to the block, after this module is gone. A later
    // load closes the handle it opened.
    if (existed) CloseHandle(mapping);
    return found;
}

}  // namespace

gate_registry::gate_registry(const wchar_t* owner) {
    // Copies at most 63 characters; the rest of owner_ stays zero, so a longer name is cut short
    // and still ends in a terminator.
    for (std::size_t i = 0; i + 1 < sizeof owner_ / sizeof owner_[0] && owner[i]; ++i) owner_[i] = owner[i];
}

void gate_registry::look_up() const {
    if (looked_up_) return;
    // Set before the lookup, so a failed lookup is not retried: block_ stays null, and every later
    // call gets nullptr, an empty range or 0.
    looked_up_ = true;
    const block_lookup found = look_up_block(owner_);
    block_ = found.block;
    origin_ = found.origin;
}

const call_gate* gate_registry::existing(patch_address site) const {
    look_up();
    if (!block_) return nullptr;
    for (std::uint32_t i = 0; i < block_->count; ++i)
        if (block_->gates[i].site == site.value) return &block_->gates[i];
    return nullptr;
}

call_gate* gate_registry::find(patch_address site, std::uint32_t target, gate_shape shape) {
    look_up();
    if (!block_) return nullptr;
    if (const call_gate* found = existing(site))
        return found->shape == gate_shape_word(shape) ? const_cast<call_gate*>(found) : nullptr;
    if (block_->count >= sizeof block_->gates / sizeof block_->gates[0]) return nullptr;
    call_gate& gate = block_->gates[block_->count];
    call_gate made;
    // A gate's count has the same index as the gate: the third gate (count 2) counts at inside +
    // 8.
    const std::uint32_t inside = block_->inside + 4 * block_->count;  // this gate's own count
    // The gate is built in a local copy first, so the page is written only once the gate is
    // complete.
    if (!write_call_gate(made, address_of(&gate), inside, site.value, target, shape)) return nullptr;
    {
        const gate_block_writer one;
        // The bracket sets gate_page_protection at its end, whatever protection the page held when
        // it was opened.
        protection_bracket bracket(patch_address(address_of(block_)), call_gate_block_size, gate_page_protection);
        protected_write(patch_address(address_of(&gate)), &made, sizeof made, protection::keep);
        // count rises only after the gate's bytes are in place, so a reader that walks gates[0,
        // count) never meets a half-written gate.
        const std::uint32_t count = block_->count + 1;
        protected_write(patch_address(address_of(&block_->count)), &count, 4, protection::keep);
    }
    flush_instructions(patch_address(address_of(&gate)), sizeof made);
    return &gate;
}

gate_block_origin gate_registry::origin() const {
    look_up();
    return origin_;
}

gate_range gate_registry::made() const {
    gate_range range;
    // Does not trigger the lookup. With three gates the range runs from gates[0] to the end of
    // gates[2], one past the last.
    if (!looked_up_ || !block_) return range;
    range.first = address_of(&block_->gates[0]);
    range.last = address_of(&block_->gates[block_->count]);
    return range;
}

const call_gate* gate_registry::first_gate() const {
    return looked_up_ && block_ ? &block_->gates[0] : nullptr;
}

const call_gate* gate_registry::last_gate() const {
    return looked_up_ && block_ ? &block_->gates[block_->count] : nullptr;
}

std::uint32_t gate_registry::calls_inside() const {
    return looked_up_ && block_ ? counted(block_) : 0;
}

std::uint32_t gate_registry::calls_inside(patch_address site) const {
    const call_gate* gate = looked_up_ && block_ ? existing(site) : nullptr;
    if (!gate) return 0;
    const auto* words = reinterpret_cast<const volatile std::uint32_t*>(static_cast<std::uintptr_t>(block_->inside));
    // The gate's index in the block is also the index of its count.
    return __atomic_load_n(&words[gate - block_->gates], __ATOMIC_SEQ_CST);
}

}  // namespace codepatch
