// The plugin module's own life in the process, in the order it runs:
//
//   load    the runtime constructs RuntimeRelease first (init_priority 101),
//           then the module's other global objects, among them the one
//           ModuleInstance, which makes the plugin (its start-up);
//   unload  DllMain notes whether the process is exiting; the runtime then
//           destroys the globals in reverse: ModuleInstance asks the plugin
//           to unload, and destroys it only when no game thread can be
//           inside it any more; otherwise the module stays in memory (one
//           way: StayInMemory) with the plugin whole; RuntimeRelease, last,
//           hands back the runtime's own resources unless the module stays.
#pragma once

#include <new>

namespace plugin {

// True while the module is unloaded by the process's exit (no other thread
// runs then, and nothing is to be waited for); false at any other unload.
bool ProcessIsExiting();

// Keeps this module mapped, with the C++ runtime's own resources, until the
// process ends, whatever FreeLibrary is called for it (the loader honours it
// during the unload under way): for an unload after which a game thread may
// still be inside the module.
void StayInMemory();

// The module's one object, in storage that the runtime never destroys by
// itself: `Plugin` starts in its constructor, and its `bool Unload()` says
// whether it may be destroyed (false: a thread may still be inside it, and
// the plugin stays whole, with the module's code, for the rest of the
// process).
template <typename Plugin>
class ModuleInstance {
public:
    ModuleInstance() noexcept { new (storage_) Plugin; }
    ~ModuleInstance() {
        Plugin& plugin = *std::launder(reinterpret_cast<Plugin*>(storage_));
        if (plugin.Unload())
            plugin.~Plugin();
        else
            StayInMemory();
    }
    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

private:
    alignas(Plugin) unsigned char storage_[sizeof(Plugin)];
};

}  // namespace plugin
