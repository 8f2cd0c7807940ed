// The gates' page, as any module of the process can recognise it.
#include <windows.h>

#include <cstring>

#include "codepatch/call_gate.h"

namespace codepatch {

namespace {

// Gates and blocks are handled as 32-bit addresses, so the pointer is truncated to its low word.
std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

// The header is read only after VirtualQuery shows committed private memory that starts exactly at
// `address`, spans at least a page, and is execute-read. The header must then match the magic,
// name this process and its own address, and put the counts at address + 4096. That count page
// must be committed, read-write and part of the same allocation.
bool is_call_gate_block(std::uint32_t address) {
    const void* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    MEMORY_BASIC_INFORMATION info;
    if (address == 0 || VirtualQuery(at, &info, sizeof info) == 0) return false;
    if (info.State != MEM_COMMIT || info.Type != MEM_PRIVATE || info.AllocationBase != at ||
        info.RegionSize < call_gate_block_size || info.Protect != PAGE_EXECUTE_READ)
        return false;
    const auto* block = static_cast<const call_gate_block*>(at);
    if (std::memcmp(block->magic, call_gate_block_magic, sizeof call_gate_block_magic) != 0 ||
        block->process_id != GetCurrentProcessId() || block->self != address ||
        block->inside != address + call_gate_block_size)
        return false;
    // The count's page: the gates write it.
    const void* count = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(block->inside));
    return VirtualQuery(count, &info, sizeof info) != 0 && info.State == MEM_COMMIT && info.AllocationBase == at &&
           info.Protect == PAGE_READWRITE;
}

const call_gate* call_gate_at(std::uint32_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info, sizeof info) == 0)
        return nullptr;
    const std::uint32_t base = address_of(info.AllocationBase);
    if (!is_call_gate_block(base)) return nullptr;
    const auto* block = reinterpret_cast<const call_gate_block*>(static_cast<std::uintptr_t>(base));
    // The scan stops at `count` or at the array's capacity, whichever is lower: (4096 - 32) / 256
    // = 15 gates, so a corrupt count never reads past the page.
    for (std::uint32_t i = 0; i < block->count && i < sizeof block->gates / sizeof block->gates[0]; ++i)
        if (gate_address(block->gates[i]) == address) return &block->gates[i];
    return nullptr;
}

}  // namespace codepatch
