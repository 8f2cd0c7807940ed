/*
 * Wraps the host's frame event for the plugin. Install registers the frame callback and then logs
 * how the hook came out, in that order, because the registration is what sets the event's hook
 * state. Hooked and WhyNot read that same state, so the log, the flag and the player's reason
 * always agree. Remove hands the event's revert result back to the caller to log.
 */
#include "plugin/FrameSite.h"

#include "host/FrameEvent.h"
#include "host/GameCheck.h"
#include "host/HostInterface.h"
#include "plugin/CallSiteLog.h"
#include "plugin/FrameInput.h"
#include "plugin/PluginLog.h"

namespace plugin {

// Whether the frame call was hooked, and if not, why.
void FrameSite::LogHook() const {
    // The site's first six bytes as text, used only by the two messages that report what the site
    // holds instead of the call.
    const codepatch::patch_address site = host::FrameCallSite::address();
    char held[3 * 16 + 1];
    HexBytes(site, 6, held);
    switch (event_.State()) {
        case host::FrameEvent::HookState::Installed:
            Log("frame call 0x%06X (at 0x%08X): %s; the aim toggle and live reload work", host::kFrameCallSite,
                site.value, CallSiteRoute(event_.Route()));
            break;
        case host::FrameEvent::HookState::SiteChanged:
            Log("frame call 0x%06X (at 0x%08X) changed between the plugin's check and its write (another mod "
                "writing it at the same moment?) and now holds %s: left alone, so no aim toggle and no live reload "
                "this time",
                host::kFrameCallSite, site.value, held);
            break;
        case host::FrameEvent::HookState::SiteNotACall:
            Log("frame call 0x%06X (at 0x%08X) holds %s, not a 5-byte call (another mod may have changed it): "
                "left alone, so no aim toggle and no live reload this time",
                host::kFrameCallSite, site.value, held);
            break;
        case host::FrameEvent::HookState::NoGate:
            Log("frame call 0x%06X (at 0x%08X): no memory for the plugin's call gate, so no aim toggle and no live "
                "reload this time",
                host::kFrameCallSite, site.value);
            break;
        // Any other state is reported as a build without the frame call, matching WhyNot's
        // default.
        default:
            Log("frame call: this game build has none the plugin hooks; no aim toggle, and the settings file is read "
                "once, now");
            break;
    }
}

void FrameSite::Install(const FrameInputParts& parts) {
    RegisterFrameInput(event_, parts);
    LogHook();
}

bool FrameSite::Hooked() const {
    return event_.State() == host::FrameEvent::HookState::Installed;
}

// SiteChanged and SiteNotACall share one reason; an installed hook gives the empty string, never
// null.
const char* FrameSite::WhyNot() const {
    switch (event_.State()) {
        case host::FrameEvent::HookState::SiteNotACall:
        case host::FrameEvent::HookState::SiteChanged:
            return host::WhyNoFrameHook(host::FrameSiteHolds::NotACall);
        case host::FrameEvent::HookState::NoGate:
            return "no memory for the plugin's call gate";
        case host::FrameEvent::HookState::Installed:
            return "";
        default:
            return host::WhyNoFrameHook(host::FrameSiteHolds::NoFrameCall);
    }
}

codepatch::gated_call::revert_result FrameSite::Remove() {
    return event_.RemoveHook();
}

}  // namespace plugin
