#include "plugin/CrashScene.h"

#include <cstring>

namespace plugin {

namespace {

constexpr DWORD kUnreadable = PAGE_NOACCESS | PAGE_GUARD;

bool Readable(std::uint32_t address, std::size_t size) {
    if (size == 0) return true;
    const std::uint64_t end = std::uint64_t{address} + size;
    if (end > 0x100000000ull || address < 0x10000) return false;
    std::uint64_t at = address;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)), &info, sizeof info) == 0)
            return false;
        if (info.State != MEM_COMMIT || info.Protect == 0 || (info.Protect & kUnreadable)) return false;
        at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

template <typename T>
bool Read(std::uint32_t address, T& out) {
    return ReadMemory(address, &out, sizeof out);
}

// The instruction that ends right before `address` is a call: E8 rel32, or
// FF /2 (call through a register or memory) in its usual lengths.
bool FollowsCall(std::uint32_t address) {
    std::uint8_t b[7];
    if (!ReadMemory(address - 7, b, sizeof b)) return false;
    const auto callRm = [](std::uint8_t modrm) { return (modrm & 0x38) == 0x10; };
    if (b[2] == 0xE8) return true;                                                              // E8 rel32
    if (b[1] == 0xFF && callRm(b[2]) && (b[2] & 0xC7) == 0x05) return true;                     // FF 15 [abs32]
    if (b[1] == 0xFF && callRm(b[2]) && (b[2] & 0xC0) == 0x80 && (b[2] & 7) != 4) return true;  // [reg+d32]
    if (b[0] == 0xFF && callRm(b[1]) && (b[1] & 0xC0) == 0x80 && (b[1] & 7) == 4) return true;  // [sib+d32]
    if (b[4] == 0xFF && callRm(b[5]) && (b[5] & 0xC0) == 0x40 && (b[5] & 7) != 4) return true;  // [reg+d8]
    if (b[3] == 0xFF && callRm(b[4]) && (b[4] & 0xC0) == 0x40 && (b[4] & 7) == 4) return true;  // [sib+d8]
    if (b[4] == 0xFF && callRm(b[5]) && (b[5] & 0xC7) == 0x04) return true;                     // [sib]
    if (b[5] == 0xFF && callRm(b[6]) &&
        ((b[6] & 0xC0) == 0xC0 || ((b[6] & 0xC0) == 0 && (b[6] & 7) != 4 && (b[6] & 7) != 5)))
        return true;  // call reg, call [reg]
    return false;
}

}  // namespace

bool ReadMemory(std::uint32_t address, void* out, std::size_t size) {
    if (!Readable(address, size)) return false;
    std::memcpy(out, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), size);
    return true;
}

const LoadedModule* LoadedModules::Containing(std::uint32_t address) const {
    for (int i = 0; i < count; ++i)
        if (address >= list[i].base && address < list[i].end) return &list[i];
    return nullptr;
}

// The loader's list in load order, from the process block (fs:[0x30]):
// PEB+0x0C the loader's data, +0x0C in it the list's head; each entry holds
// its links at +0x00, the image's base at +0x18, its size at +0x20 and its
// file name (a counted UTF-16 string) at +0x2C. Another thread may be
// loading a module meanwhile: every word is read as memory that may be gone.
void ListLoadedModules(LoadedModules& out) {
    out.count = 0;
    std::uint32_t peb = 0;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    std::uint32_t loader = 0, entry = 0;
    if (!Read(peb + 0x0C, loader) || !Read(loader + 0x0C, entry)) return;
    const std::uint32_t head = loader + 0x0C;
    for (int steps = 0; entry != head && steps < 1024 && out.count < LoadedModules::kCapacity; ++steps) {
        std::uint32_t base = 0, size = 0, nameBuffer = 0, next = 0;
        std::uint16_t nameBytes = 0;
        if (!Read(entry + 0x18, base) || !Read(entry + 0x20, size) || !Read(entry + 0x2C, nameBytes) ||
            !Read(entry + 0x30, nameBuffer) || !Read(entry, next))
            return;
        LoadedModule& module = out.list[out.count];
        module = LoadedModule{};
        module.base = base;
        module.end = base + size;
        const std::size_t units = nameBytes / 2 < 63 ? nameBytes / 2 : 63;
        if (ReadMemory(nameBuffer, module.wideName, units * 2))
            WideCharToMultiByte(CP_UTF8, 0, module.wideName, static_cast<int>(units), module.name,
                                sizeof module.name - 1, nullptr, nullptr);
        else
            module.wideName[0] = L'\0';
        IMAGE_DOS_HEADER dos;
        IMAGE_NT_HEADERS32 nt;
        if (Read(base, dos) && Read(base + static_cast<std::uint32_t>(dos.e_lfanew), nt)) {
            module.checksum = nt.OptionalHeader.CheckSum;
            module.timeStamp = nt.FileHeader.TimeDateStamp;
        }
        if (base && size) ++out.count;
        entry = next;
    }
}

bool PluginPlaces::InGates(std::uint32_t address) const {
    if (!firstGate) return false;
    const auto first = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(firstGate));
    const auto last = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lastGate));
    return address >= first && address < last;
}

void FindStackReturns(const CrashScene& scene, const LoadedModules& modules, const PluginPlaces& plugin,
                      StackReturns& out) {
    out = StackReturns{};
    // At most 256 KB of stack, read a page at a time.
    const std::uint32_t top = scene.context->Esp & ~3u;
    std::uint32_t end = scene.stackBase;
    if (end <= top || end - top > 256 * 1024) end = top + 256 * 1024;
    std::uint32_t words[1024];
    for (std::uint32_t at = top; at < end && out.count < StackReturns::kCapacity;) {
        const std::uint32_t pageEnd = (at | 0xFFF) + 1;
        const std::uint32_t chunkEnd = pageEnd < end ? pageEnd : end;
        const std::size_t count = (chunkEnd - at) / 4;
        if (count == 0 || !ReadMemory(at, words, count * 4)) break;
        for (std::size_t i = 0; i < count && out.count < StackReturns::kCapacity; ++i) {
            const std::uint32_t word = words[i];
            if (plugin.InGates(word)) {
                const codepatch::gate_return found = codepatch::gate_return_at(plugin.firstGate, plugin.lastGate, word);
                if (found.call == codepatch::gate_call::none) continue;
                if (found.call == codepatch::gate_call::handler && !out.handler.gate) out.handler = found;
                if (found.call == codepatch::gate_call::game_function && !out.gameFunction.gate)
                    out.gameFunction = found;
                out.addresses[out.count++] = word;
                continue;
            }
            // A frame's stale copy of the word just listed says nothing new.
            if (out.count > 0 && out.addresses[out.count - 1] == word) continue;
            if (!modules.Containing(word) || !FollowsCall(word)) continue;
            if (plugin.InModule(word)) out.pluginCode = true;
            out.addresses[out.count++] = word;
        }
        at = chunkEnd;
    }
}

}  // namespace plugin
