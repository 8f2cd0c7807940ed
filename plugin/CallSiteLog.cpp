/*
 * Turns the gated-call code's route and revert results into log wording, and formats up to 16
 * bytes of patched memory as hex for log lines. Callers pass a result from the gated-call code and
 * get words or a logged line back. HexBytes checks each byte is committed before reading it.
 */
#include "plugin/CallSiteLog.h"

#include <cstdio>

#include "codepatch/memory.h"
#include "plugin/PluginLog.h"

namespace plugin {

const char* CallSiteRoute(codepatch::gated_call::route route) {
    switch (route) {
        case codepatch::gated_call::route::site_to_gate:
            return "redirected to the plugin through its gate";
        case codepatch::gated_call::route::gate_from_earlier_load:
            return "the gate leads to the plugin again";
        case codepatch::gated_call::route::gate_behind_other_hook:
            return "that mod hooked this call while the plugin was last loaded and calls on through the plugin's "
                   "gate: the call is left to it, and the gate leads to the plugin again";
    }
    // Reached only for a value outside the listed routes, so callers get an empty string rather
    // than null.
    return "";
}

void LogCallSiteRemoval(const char* call, std::uint32_t site, codepatch::gated_call::revert_result result) {
    switch (result) {
        case codepatch::gated_call::revert_result::not_redirected:
            // A call the plugin never redirected logs nothing on unload.
            break;
        case codepatch::gated_call::revert_result::restored:
            Log("unload: %s call 0x%06X put back", call, site);
            break;
        case codepatch::gated_call::revert_result::displaced:
            Log("unload: %s call 0x%06X is another mod's now (it changed the call after the plugin): left to it; "
                "the plugin's gate stays in the game and calls straight on, for whatever still calls through it",
                call, site);
            break;
    }
}

void HexBytes(codepatch::patch_address at, std::uint32_t count, char (&text)[3 * 16 + 1]) {
    char* out = text;
    *out = '\0';
    for (std::uint32_t i = 0; i < count && i < 16; ++i) {
        const char* separator = i ? " " : "";
        if (codepatch::is_committed(at + i, 1))
            out += std::snprintf(out, 4, "%s%02X", separator, codepatch::peek_u8(at + i));
        else
            out += std::snprintf(out, 4, "%s??", separator);
    }
}

}  // namespace plugin
