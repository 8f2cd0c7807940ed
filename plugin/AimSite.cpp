/*
 * Installs and removes the plugin's hook on the host's aim call. Install logs what the earlier
 * check found, and only for a Hooked verdict builds the gate's handlers and shape and asks the
 * gated_call to take the site. It falls back to SettingsOnly when the site changed in the meantime
 * or no gate memory was available, and whyNoOffsets_ keeps the reason. NoteWeapons swaps the
 * follow-up handler between the plain and weapon-noting variants, and Remove releases the site.
 */
#include "plugin/AimSite.h"

#include <cstdint>

#include "codepatch/call_gate.h"
#include "host/HostInterface.h"
#include "plugin/AimPointHook.h"
#include "plugin/CallSiteLog.h"
#include "plugin/PluginLog.h"

namespace plugin {

host::AimVerdict AimSite::Install(const host::AimSiteCheck& check) {
    using Verdict = host::AimVerdict;
    const codepatch::patch_address site(check.site);
    // Sized for 3 characters for each of up to 16 bytes plus a terminator; it holds the site's
    // first relative_branch_size bytes for the log lines below.
    char held[3 * 16 + 1];
    HexBytes(site, codepatch::relative_branch_size, held);
    switch (check.verdict) {
        case Verdict::Undecided:  // (a file's verdict: the running game always shows where a branch leads)
        case Verdict::Unknown:
            Log("aim call 0x%06X (at 0x%08X) holds %s and %s: this is not a game the plugin knows (or another mod "
                "changed it beyond recognition), so the plugin changes nothing in it: no settings, no aim offsets, "
                "no toggle",
                host::kAimPointCallSite, site.value, held, check.what);
            // Undecided is also reported as Unknown, so callers only ever see Unknown,
            // SettingsOnly or Hooked; whyNoOffsets_ stays as it was.
            return Verdict::Unknown;
        case Verdict::SettingsOnly:
            Log("aim call 0x%06X (at 0x%08X) holds %s and %s: left to that mod, so no per-weapon aim offsets this "
                "time; the settings file and the frame call are used all the same",
                host::kAimPointCallSite, site.value, held, check.what);
            whyNoOffsets_ = check.WhyNoOffsets();
            return check.verdict;
        case Verdict::Hooked:
            break;
    }
    // The prelude calls the character lookup with kCurrentCharacter, and its follow_up names the
    // host function that turns the handler's offset into a point. context is the settings record
    // that AimPointHook gets as its first argument.
    codepatch::gated_call::handlers handlers;
    handlers.follow_up = &AimPointHook;  // the weapon log's twin is put in by NoteWeapons
    handlers.context = &settings_;
    handlers.prelude.function = host::kCharacterLookupFunction;
    handlers.prelude.argument = static_cast<std::uint32_t>(host::kCurrentCharacter);
    handlers.prelude.follow_up = host::kOffsetToPointFunction;
    codepatch::gate_shape shape;
    // Four argument words that the callee removes describe the original call's stack; follow_up =
    // true has the gate run handlers.follow_up.
    shape.argument_words = 4;
    shape.callee_removes_arguments = true;  // this-call
    shape.follow_up = true;
    const bool gameFunction = check.holds == host::AimSiteHolds::GameCall;
    switch (patch_.take(gates_, site, check.destination, gameFunction, shape, handlers)) {
        case codepatch::gated_call::take_result::taken:
            break;
        case codepatch::gated_call::take_result::site_changed:
            // Read again so the log shows what the site holds now, not what the check saw.
            HexBytes(site, codepatch::relative_branch_size, held);
            Log("aim call 0x%06X (at 0x%08X) changed between the plugin's check and its write (another mod writing "
                "it at the same moment?) and now holds %s: left alone, so no per-weapon aim offsets this time",
                host::kAimPointCallSite, site.value, held);
            whyNoOffsets_ = "another mod changed the aim call as the plugin wrote it";
            return Verdict::SettingsOnly;
        case codepatch::gated_call::take_result::no_gate:
            Log("aim call 0x%06X (at 0x%08X): no memory for the plugin's call gate, so no per-weapon aim offsets "
                "this time",
                host::kAimPointCallSite, site.value);
            whyNoOffsets_ = "no memory for the plugin's call gate";
            return Verdict::SettingsOnly;
    }
    Log("aim call 0x%06X (at 0x%08X): held %s, %s; %s", host::kAimPointCallSite, site.value, held, check.what,
        CallSiteRoute(patch_.how()));
    // Both origins below still leave the site hooked; they only add a line about the extra memory
    // this load keeps.
    if (gates_.origin() == codepatch::gate_block_origin::made_unregistered)
        Log("aim call: the name under which the next load finds the plugin's gate again is taken by something else, "
            "so each load of the plugin keeps a page of memory of its own in the game");
    if (gates_.origin() == codepatch::gate_block_origin::made_past_stranded)
        Log("aim call: an earlier load of the plugin in this game still counts a call that never came back (its "
            "thread was ended inside the plugin) and stays in memory; this load counts its own calls, in gates of "
            "its own (8 KB), so that it can unload at once");
    return Verdict::Hooked;
}

void AimSite::NoteWeapons(bool on) {
    if (on == notingWeapons_) return;
    notingWeapons_ = on;
    // One exchange of the handler's word, and only while the gate holds the
    // other one: an unload that cleared it meanwhile keeps it cleared.
    patch_.replace_follow_up(on ? &AimPointHook : &AimPointHookNotingTheWeapon,
                             on ? &AimPointHookNotingTheWeapon : &AimPointHook);
}

codepatch::gated_call::revert_result AimSite::Remove() {
    return patch_.release();
}

}  // namespace plugin
