/*
 * Turns one load of the settings file into log lines written as a single entry. LogSettingsLoad
 * opens the entry and writes a heading, LogOutcome explains why nothing was read or lists
 * encoding, problems, skipped destinations and a summary of what was applied, and LogValues ends
 * with the values. The `before` array separates the first logged load (null: every value line)
 * from later ones (only lines that change what is in force). NotepadCopyBeside looks for the
 * "<settings>.txt" copy at SettingsCopyPath().
 */
#include "plugin/SettingsLog.h"

#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <system_error>

#include "host/HostBuild.h"
#include "host/HostInterface.h"
#include "plugin/AimSettings.h"
#include "plugin/PluginLog.h"
#include "plugin/PluginPaths.h"
#include "settings/NumberRules.h"

namespace plugin {

namespace {

using settings::LineKind;

// What line `number` gave, " 1.5 0 2" (as the checker prints values too,
// whatever the game's locale says of decimal points), or " -" for nothing;
// in `text`.
void DescribeValues(int number, const settings::LineValues& given, char* text, std::size_t size) {
    // A count of zero means the line gave no value.
    if (given.count == 0) {
        std::snprintf(text, size, " -");
        return;
    }
    // `number` is 1-based, so the layout index is number - 1; the reload switch keeps its value in
    // `integer`, not in the floats, and prints as a whole number, e.g. " 1".
    if (settings::kLayout[number - 1].kind == LineKind::ReloadSwitch) {
        std::snprintf(text, size, " %ld", static_cast<long>(given.integer));
        return;
    }
    // The leading space takes one byte, so FormatNumbers gets size - 1.
    text[0] = ' ';
    settings::FormatNumbers(given.values, given.count, text + 1, size - 1);
}

// Only the first `count` floats are compared, and byte for byte, so 0.0 and -0.0 count as
// different values.
bool SameValues(const settings::LineValues& a, const settings::LineValues& b) {
    return a.count == b.count && a.integer == b.integer &&
           std::memcmp(a.values, b.values, static_cast<std::size_t>(a.count) * sizeof(float)) == 0;
}

// The values the lines gave: every value line for the first load; for a
// later one, only the lines that change what is in force (`before`: what
// the loads so far last gave each line). A line that gives nothing now
// changes nothing: its destination keeps its value.
void LogValues(const settings::SettingsFile& file, const settings::LineValues* before) {
    bool heading = false;
    for (int number = 1; number <= settings::kLineCount; ++number) {
        if (settings::kLayout[number - 1].kind == LineKind::FreeText) continue;
        const settings::LineValues& now = file.lines[number - 1];
        // For a later load, a line that gives nothing or gives what it gave before is not listed.
        if (before && (now.count == 0 || SameValues(now, before[number - 1]))) continue;
        // The heading goes out once, before the first listed line; a later load with no changed
        // line logs no heading at all.
        if (!heading) Log(before ? "  changed:" : "  values in effect, by line (-: none given, kept as it was):");
        heading = true;
        char values[160], was[160], role[settings::kLineRoleSize];
        DescribeValues(number, now, values, sizeof values);
        const char* sets = settings::LineRole(number, role);
        if (before) {
            // No earlier load gave this line, so what it replaced is the game's own value.
            if (before[number - 1].count == 0)
                std::snprintf(was, sizeof was, " the game's own");
            else
                DescribeValues(number, before[number - 1], was, sizeof was);
            Log("    line %2d (%s):%s (was%s)", number, sets, values, was);
        } else {
            Log("    line %2d (%s):%s", number, sets, values);
        }
    }
}

// Whether the settings file's "<path>.txt" is there (Notepad's Save As),
// and, unless `missing`, newer than the settings file at `path` itself.
bool NotepadCopyBeside(const wchar_t* path, bool missing) {
    WIN32_FILE_ATTRIBUTE_DATA txt, dat;
    const wchar_t* copy = SettingsCopyPath();
    // False when the copy's path did not fit (empty), the copy is absent, or it is a folder.
    if (copy[0] == L'\0' || !GetFileAttributesExW(copy, GetFileExInfoStandard, &txt) ||
        (txt.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // With no settings file to compare against, the copy's presence alone counts.
    if (missing) return true;
    // Strictly newer by last-write time; if the settings file's attributes cannot be read, this is
    // false.
    return GetFileAttributesExW(path, GetFileExInfoStandard, &dat) &&
           CompareFileTime(&txt.ftLastWriteTime, &dat.ftLastWriteTime) > 0;
}

void LogOutcome(const SettingsLoad& load, const settings::LineValues* before) {
    // Checked in order: no path, not a disk file, then not opened; each ends the outcome.
    if (load.path[0] == L'\0') {
        Log("  nothing read, nothing applied");
        return;
    }
    if (load.notRegular) {
        Log("  it is not a file on a disk (a device, a pipe or a folder): not read, nothing applied");
        return;
    }
    if (!load.file) {
        Log("  cannot be opened (Windows error %lu): %s; nothing applied", load.openError,
            settings::OpenFailureMeaning(settings::OpenFailureOf(load.openError)));
        if (NotepadCopyBeside(load.path, true)) Log("  %s", settings::kNotepadTxtHint);
        return;
    }
    // Once, at the first load: a save while the game runs is the player at work.
    if (!before && NotepadCopyBeside(load.path, false))
        Log("  file: %s (it is newer than this one)", settings::kNotepadTxtHint);
    const settings::SettingsFile& file = *load.file;
    const HostSettings& host = *load.host;
    Log("  %d line(s), %s", file.linesRead, settings::EncodingName(file.encoding));
    for (int i = 0; i < file.problems.Kept(); ++i) {
        const settings::Problem& problem = file.problems.kept[i];
        if (problem.line)
            Log("  line %d: %s", problem.line, problem.text);
        else
            Log("  file: %s", problem.text);
    }
    // problems.count counts every problem, including those not kept; only the kept ones are listed
    // above.
    if (file.problems.count > file.problems.Kept())
        Log("  file: %d more problem(s) not listed", file.problems.count - file.problems.Kept());
    for (int k = 0; k < settings::kHostValueCount; ++k)
        if (host.HostValueSkipped(k))
            Log("  line %d: the game value at 0x%06X is not writable memory in this game: left alone",
                settings::LineOf(LineKind::HostValue, k), host::kAimValues[k]);
    if (host.CodeConstantSkipped())
        Log("  line %d: the constant in the game's code at 0x%06X cannot be written: left alone",
            settings::LineOf(LineKind::CodeConstant), host::kAimCodeConstant);
    if (host.AimBlockSkipped())
        Log("  lines %d-%d: the aim block at 0x%06X is not writable memory in this game: left alone",
            settings::LineOf(LineKind::AimRow, 0), settings::LineOf(LineKind::AimRow, settings::kAimRowCount - 1),
            host::kAimBlock);
    int hostValues = 0, offsetRows = 0;
    for (int k = 0; k < settings::kHostValueCount; ++k) hostValues += file.Given(LineKind::HostValue, k).count ? 1 : 0;
    for (int r = 0; r < settings::kWeaponOffsetRows; ++r)
        offsetRows += file.Given(LineKind::WeaponOffset, r).count ? 1 : 0;
    Log("  applied: live reload %s, %d of %d game values, %s, %d of %d aim block rows, %d of %d weapon offset rows",
        !file.Given(LineKind::ReloadSwitch).count  ? "unchanged"
        : !load.record->reloadEveryFrame           ? "off"
        : host::HasFrameCall(host::GetHostBuild()) ? "on"
                                                   : "off (line 1 asks for it, but this build has no frame call)",
        hostValues, settings::kHostValueCount,
        file.Given(LineKind::CodeConstant).count ? "the code constant" : "no code constant",
        host.AimBlockSkipped() ? 0 : file.aimRowsPublished, settings::kAimRowCount, offsetRows,
        settings::kWeaponOffsetRows);
    LogValues(file, before);
}

}  // namespace

bool NewerNotepadCopyBeside(const wchar_t* path) {
    return NotepadCopyBeside(path, false);
}

void LogSettingsLoad(const SettingsLoad& load, const settings::LineValues* before) {
    // Every line up to EndLogEntry goes to the file in one write, and other threads' lines wait
    // until then.
    BeginLogEntry();
    // 64 bytes holds the longest heading, "settings file changed (hh:mm:ss):".
    char heading[64] = "settings file:";
    if (before) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::snprintf(heading, sizeof heading, "settings file changed (%02u:%02u:%02u):", now.wHour, now.wMinute,
                      now.wSecond);
    }
    if (PluginFolderFound()) {
        Log("%s %s", heading, Utf8Text(load.path).c_str());
    } else {
        wchar_t folder[1024];
        const DWORD length = GetCurrentDirectoryW(1024, folder);
        // A return of 0 is a failure and one of 1024 or more is the size needed, so in both cases
        // the folder is logged empty.
        if (length == 0 || length >= 1024) folder[0] = L'\0';
        Log("%s %s in the current folder, %s (the plugin's own folder could not be found)", heading,
            Utf8Text(load.path).c_str(), Utf8Text(folder).c_str());
    }
    LogOutcome(load, before);
    EndLogEntry();
}

}  // namespace plugin
