// The crash dump a player can attach to a report (AimingPlugin.ini,
// [Log] CrashDump = on): a small minidump of the failing thread, written by
// the plugin itself from its own memory, as any debugger reads one: the
// system, the failing thread with its registers and stack, the modules, and
// the exception.
#pragma once

#include <windows.h>

#include "plugin/CrashScene.h"
#include "plugin/PluginPaths.h"

namespace plugin {

// Writes "<stem>-crash-<date>-<time>.dmp" ("AimingPlugin-crash-2026-12-13-
// 140322.dmp"), a file of its own: never over one that is there (a second
// dump in the same second is named "...-2.dmp"). Returns 0, or the Windows
// error that stopped it; `path` gets the file's path.
DWORD WriteCrashDump(const wchar_t* stem, const CrashScene& scene, const LoadedModules& modules,
                     wchar_t (&path)[kPathCapacity]);

}  // namespace plugin
