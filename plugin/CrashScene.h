// What the crash report reads while the game fails: memory, read only where
// the system says it can be (a fault inside the report would be a second
// crash), the modules the loader has mapped (read from its own list, without
// the loader lock a failing thread may hold), and the return addresses on
// the failing thread's stack. Nothing here allocates or takes a lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "codepatch/call_gate.h"

namespace plugin {

// Copies `size` bytes at `address` into `out` when every page they lie on is
// committed and readable; false, with nothing read, otherwise.
bool ReadMemory(std::uint32_t address, void* out, std::size_t size);

struct LoadedModule {
    std::uint32_t base = 0, end = 0;  // the image, [base, end)
    char name[64] = {};               // its file name, UTF-8 ("KERNEL32.dll")
    wchar_t wideName[64] = {};        // ... as the loader has it
    std::uint32_t checksum = 0, timeStamp = 0;
};

// The modules of the process, as the loader lists them.
struct LoadedModules {
    static constexpr int kCapacity = 256;
    LoadedModule list[kCapacity];
    int count = 0;
    const LoadedModule* Containing(std::uint32_t address) const;
};
void ListLoadedModules(LoadedModules& out);

// The failing thread: its exception, its registers, and its stack's top.
struct CrashScene {
    const EXCEPTION_RECORD* record = nullptr;
    const CONTEXT* context = nullptr;
    DWORD thread = 0;
    std::uint32_t stackBase = 0;  // the highest address of its stack (its TEB's StackBase)
    SYSTEMTIME time = {};
};

// The return addresses found on the failing thread's stack (words that
// follow a call instruction in a module's code or in a gate), from its top
// down, and what they say of the plugin.
struct StackReturns {
    static constexpr int kCapacity = 32;
    std::uint32_t addresses[kCapacity] = {};
    int count = 0;
    bool pluginCode = false;  // a return into the plugin's module
    // A gate's call of its handler, and of a game function (the first
    // found, nearest the fault): the gate and which of its words it called.
    codepatch::gate_return handler, gameFunction;
};

// The plugin's own places: its module, and its gates [firstGate, lastGate).
struct PluginPlaces {
    std::uint32_t moduleBase = 0, moduleEnd = 0;
    const codepatch::call_gate* firstGate = nullptr;
    const codepatch::call_gate* lastGate = nullptr;
    bool InModule(std::uint32_t address) const { return address >= moduleBase && address < moduleEnd; }
    bool InGates(std::uint32_t address) const;
};

void FindStackReturns(const CrashScene& scene, const LoadedModules& modules, const PluginPlaces& plugin,
                      StackReturns& out);

}  // namespace plugin
