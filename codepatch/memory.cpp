/*
 * Implements page-protection brackets and the reads and writes built on them, plus checks of what
 * a range allows now. A bracket lifts the protection of a range to execute-read-write when it is
 * built and sets it back when it is destroyed. Every query walks the range region by region with
 * VirtualQuery. The try_ functions use these queries to decide whether an access can go ahead, or
 * whether it needs a bracket.
 */
#include "codepatch/memory.h"

#include <windows.h>

#include <cstring>

namespace codepatch {

protection_bracket::protection_bracket(patch_address address, std::uint32_t size) : address_(address), size_(size) {
    if (size_ == 0) return;
    DWORD old = 0;
    // lifted_ records whether the protection changed, so the destructor puts it back only then.
    lifted_ = VirtualProtect(address_.pointer(), size_, PAGE_EXECUTE_READWRITE, &old) != 0;
    old_protection_ = old;
}

protection_bracket::protection_bracket(patch_address address, std::uint32_t size, unsigned long restore)
    : protection_bracket(address, size) {
    restore_ = restore;
}

protection_bracket::~protection_bracket() {
    if (!lifted_) return;
    DWORD scratch = 0;
    // A restore value given to the constructor wins over the one the range held when it was
    // opened.
    VirtualProtect(address_.pointer(), size_, static_cast<DWORD>(restore_ ? restore_ : old_protection_), &scratch);
}

void protected_write(patch_address address, const void* source, std::uint32_t size, protection mode) {
    // Passing size 0 makes the bracket skip its system calls for keep.
    protection_bracket bracket(address, mode == protection::lift ? size : 0);
    if (size != 0) std::memcpy(address.pointer(), source, size);
}

void protected_read(patch_address address, void* destination, std::uint32_t size, protection mode) {
    protection_bracket bracket(address, mode == protection::lift ? size : 0);
    if (size != 0) std::memcpy(destination, address.pointer(), size);
}

void flush_instructions(patch_address address, std::uint32_t size) {
    FlushInstructionCache(GetCurrentProcess(), address.pointer(), size);
}

std::uint8_t peek_u8(patch_address address) {
    protection_bracket bracket(address, 1);
    // The volatile load keeps the read inside the bracket's lifetime.
    return *static_cast<const volatile std::uint8_t*>(address.pointer());
}

std::uint32_t peek_u32(patch_address address) {
    protection_bracket bracket(address, 4);
    std::uint32_t value;
    std::memcpy(&value, address.pointer(), 4);
    return value;
}

void poke_u32(patch_address address, std::uint32_t value) {
    protection_bracket bracket(address, 4);
    std::memcpy(address.pointer(), &value, 4);
}

namespace {

constexpr DWORD writable_protections =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD executable_protections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// True when every region the range touches is committed and `allowed` by
// its protection (null: any protection).
template <typename Allowed>
bool every_region(patch_address address, std::uint32_t size, Allowed allowed) {
    std::uint64_t at = address.value;
    // A size of 0 still checks the byte at address. The 64-bit end avoids wrapping when the range
    // reaches the top of the 32-bit address space.
    const std::uint64_t end = at + (size ? size : 1);
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)), &info, sizeof info) == 0)
            return false;
        if (info.State != MEM_COMMIT || !allowed(info.Protect)) return false;
        // A region may begin before the address, so the walk moves on to the region's end rather
        // than adding its size to at.
        at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace

bool is_committed(patch_address address, std::uint32_t size) {
    return every_region(address, size, [](DWORD) { return true; });
}

bool is_readable(patch_address address, std::uint32_t size) {
    return every_region(address, size, [](DWORD protect) { return (protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0; });
}

bool is_writable(patch_address address, std::uint32_t size) {
    return every_region(address, size, [](DWORD protect) {
        return (protect & writable_protections) != 0 && (protect & PAGE_GUARD) == 0;
    });
}

bool is_executable(patch_address address, std::uint32_t size) {
    return every_region(address, size, [](DWORD protect) {
        return (protect & executable_protections) != 0 && (protect & PAGE_GUARD) == 0;
    });
}

bool try_read(patch_address address, void* destination, std::uint32_t size) {
    // Memory that is not committed cannot be opened by a bracket, so it fails before any
    // protection change.
    if (!is_committed(address, size)) return false;
    // Readable memory is read as it stands; the rest inside a bracket.
    if (!is_readable(address, size)) {
        protection_bracket bracket(address, size);
        if (!bracket.lifted()) return false;
        std::memcpy(destination, address.pointer(), size);
        return true;
    }
    std::memcpy(destination, address.pointer(), size);
    return true;
}

bool try_peek_u32(patch_address address, std::uint32_t& value) {
    return try_read(address, &value, 4);
}

bool try_poke_u32(patch_address address, std::uint32_t value) {
    protection_bracket bracket(address, 4);
    // The store goes ahead when the bracket lifted the protection, or when the page already allows
    // writes.
    if (!bracket.lifted() && !is_writable(address, 4)) return false;
    std::memcpy(address.pointer(), &value, 4);
    return true;
}

}  // namespace codepatch
