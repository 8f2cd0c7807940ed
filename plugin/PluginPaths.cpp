#include "plugin/PluginPaths.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <utility>

#include "plugin/ErrorReport.h"

namespace plugin {

namespace {

// Every path the plugin takes, each as long as the longest Windows knows.
struct PluginPaths {
    wchar_t module[kPathCapacity];  // then the module's file name with another extension
    wchar_t directory[kPathCapacity];
    wchar_t settings[kPathCapacity];
    wchar_t settingsCopy[kPathCapacity];  // settings + ".txt": what Notepad's Save As makes
    wchar_t log[kPathCapacity];
    wchar_t ini[kPathCapacity];
};
PluginPaths paths;

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// The module's path, whole, or empty: GetModuleFileNameW cuts a path that
// does not fit and says so only through its length. False when the module
// could not be identified, and the path is the host executable's.
bool FindModulePath() {
    HMODULE module = nullptr;
    bool own = true;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&FindModulePath), &module)) {
        ReportError("FILESYSTEM\nFailed to retrieve plugin dir path");
        module = nullptr;  // GetModuleFileNameW then names the host's executable
        own = false;
    }
    const DWORD length = GetModuleFileNameW(module, paths.module, kPathCapacity);
    paths.module[length < kPathCapacity ? length : 0] = L'\0';
    return own;
}

void FindPaths() {
    const bool own = FindModulePath();
    std::wcscpy(paths.directory, paths.module);
    CutAfterLastSeparator(paths.directory);
    if (paths.module[0] == L'\0') {
        // No path of its own at all: the bare names, which Windows looks up
        // in the process's current folder.
        std::wcscpy(paths.settings, kSettingsFileName);
        std::wcscpy(paths.settingsCopy, L"aimingSets.dat.txt");
        std::wcscpy(paths.log, L"AimingPlugin.log");
        std::wcscpy(paths.ini, L"AimingPlugin.ini");
        return;
    }
    ComposePath(paths.directory, kSettingsFileName, paths.settings, kPathCapacity);
    const std::size_t settingsLength = std::wcslen(paths.settings);
    if (settingsLength + 5 <= kPathCapacity) {
        std::wmemcpy(paths.settingsCopy, paths.settings, settingsLength);
        std::wmemcpy(paths.settingsCopy + settingsLength, L".txt", 5);
    }
    // Beside the host's executable, the plugin's own names: a log named
    // after the game ("Game.log") would be the game's own file.
    if (!own) {
        ComposePath(paths.directory, L"AimingPlugin.log", paths.log, kPathCapacity);
        ComposePath(paths.directory, L"AimingPlugin.ini", paths.ini, kPathCapacity);
        return;
    }
    // The module's own name with another extension, made where the module's
    // path stood: a renamed DLL has its own log and ini.
    wchar_t* name = paths.module + std::wcslen(paths.directory);
    if (wchar_t* dot = std::wcsrchr(name, L'.')) *dot = L'\0';
    const std::size_t nameLength = std::wcslen(name);
    if (static_cast<std::size_t>(name - paths.module) + nameLength + 5 > kPathCapacity) return;
    for (const auto& [extension, out] :
         {std::pair<const wchar_t*, wchar_t*>{L".log", paths.log}, {L".ini", paths.ini}}) {
        std::wmemcpy(name + nameLength, extension, 5);
        ComposePath(paths.directory, name, out, kPathCapacity);
    }
}

const PluginPaths& Paths() {
    static const bool found = (FindPaths(), true);
    (void)found;
    return paths;
}

}  // namespace

void CutAfterLastSeparator(wchar_t* path) {
    wchar_t* backslash = std::wcsrchr(path, L'\\');
    wchar_t* slash = std::wcsrchr(path, L'/');
    wchar_t* last = backslash > slash ? backslash : slash;
    if (last) last[1] = L'\0';
}

bool ComposePath(const wchar_t* directory, const wchar_t* name, wchar_t* out, std::size_t capacity) {
    const std::size_t directoryLength = std::wcslen(directory);
    const std::size_t nameLength = std::wcslen(name);
    const wchar_t* prefix = L"";
    const wchar_t* rest = directory;
    if (directoryLength + nameLength >= MAX_PATH && !StartsWith(directory, L"\\\\?\\")) {
        if (StartsWith(directory, L"\\\\")) {
            prefix = L"\\\\?\\UNC\\";  // \\server\share\... -> \\?\UNC\server\share\...
            rest = directory + 2;
        } else if (directory[0] != L'\0' && directory[1] == L':') {
            prefix = L"\\\\?\\";
        }
    }
    const std::size_t prefixLength = std::wcslen(prefix);
    const std::size_t restLength = std::wcslen(rest);
    if (prefixLength + restLength + nameLength + 1 > capacity) {
        if (capacity) out[0] = L'\0';
        return false;
    }
    std::wmemcpy(out, prefix, prefixLength);
    std::wmemcpy(out + prefixLength, rest, restLength);
    std::wmemcpy(out + prefixLength + restLength, name, nameLength + 1);
    // The long-path form takes no forward slashes.
    if (prefixLength)
        for (wchar_t* p = out + prefixLength; *p; ++p)
            if (*p == L'/') *p = L'\\';
    return true;
}

bool PluginFolderFound() {
    return Paths().module[0] != L'\0';
}

const wchar_t* SettingsFilePath() {
    return Paths().settings;
}

const wchar_t* LogFilePath() {
    return Paths().log;
}

const wchar_t* IniFilePath() {
    return Paths().ini;
}

const wchar_t* SettingsCopyPath() {
    return Paths().settingsCopy;
}

const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/') name = at + 1;
    return name;
}

}  // namespace plugin
