// The crash report: when the game stops on an exception that nothing in it
// handles, the lines the log gets (before the game's own crash handling
// runs), which say what the exception was, where, and whether the plugin
// had a part in it, with what a modder reads: the registers, the return
// addresses on the failing thread's stack, and the settings in force.
#pragma once

#include <windows.h>

#include <cstdint>

#include "codepatch/gate_registry.h"
#include "plugin/CrashScene.h"
#include "settings/PluginIni.h"

namespace plugin {

// What the plugin had a part in, as the report's verdict says it.
enum class CrashPart {
    Running,      // the faulting instruction is the plugin's, or its code called what faulted
    OtherThread,  // a call was inside the plugin's code on another thread
    OnTheWay,     // this thread came through a gate of the plugin into the game's function that failed
    None,
};

// The opening words of each verdict, as the log writes them.
const char* CrashPartWords(CrashPart part);

// What the report names, known before anything fails.
struct CrashFacts {
    PluginPlaces places;
    const codepatch::gate_registry* gates = nullptr;  // they count the calls inside the plugin's handlers
    // The gates' sites in a player's words: "the aim call at 0x527A95".
    struct Site {
        std::uint32_t site;
        const char* name;
    };
    Site sites[4] = {};
    // The settings in force, as the plugin keeps them.
    const wchar_t* settingsPath = nullptr;
    const SYSTEMTIME* settingsReadAt = nullptr;  // zero: never read
    const settings::PluginOptions* options = nullptr;
    // "<folder>\\<log's name less .log>": a dump goes to that followed by
    // "-crash-<date>-<time>.dmp", when the options in force ask for one.
    const wchar_t* dumpStem = nullptr;
};

// The verdict for `scene`, given what was found on its stack and the count
// of calls inside the plugin then (the thread's own call among them).
CrashPart JudgeCrash(const CrashScene& scene, const CrashFacts& facts, const StackReturns& returns,
                     std::uint32_t callsInside);

// Notes the time in `scene` and writes the whole report to the log (and the
// dump where asked for). Runs on the failing thread, on a stack of the
// plugin's own; allocates nothing.
void WriteCrashReport(CrashScene& scene, const CrashFacts& facts);

}  // namespace plugin
