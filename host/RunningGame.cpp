/*
 * Presents the running host as a host::GameImage that also recognises this plugin's gates from an
 * earlier load, and passes it to host::CheckGame and host::CheckFrameSite. Each check builds a
 * fresh RunningGame over the cached image base and size.
 */
#include "host/RunningGame.h"

#include "codepatch/gate_registry.h"
#include "host/HostBuild.h"

namespace host {

namespace {

class RunningGame final : public LoadedImage {
public:
    explicit RunningGame(const codepatch::gate_registry& gates)
        : LoadedImage(GetHostImageBase(), GetHostImageSize()), gates_(gates) {}
    bool EarlierGate(std::uint32_t site, std::uint32_t destination) const override {
        const codepatch::call_gate* gate = gates_.existing(codepatch::patch_address(site));
        // True only when the registry already holds a gate for this site and the call leads to
        // that gate's address; a site with no gate gives false.
        return gate && destination == codepatch::gate_address(*gate);
    }

private:
    const codepatch::gate_registry& gates_;
};

}  // namespace

host::GameCheck CheckRunningGame(const codepatch::gate_registry& gates) {
    return host::CheckGame(RunningGame(gates));
}

host::FrameSiteCheck CheckRunningFrameSite(const codepatch::gate_registry& gates) {
    return host::CheckFrameSite(RunningGame(gates), GetHostBuild());
}

}  // namespace host
