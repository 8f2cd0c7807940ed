// The plugin's directory, its settings path and its one error report.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "PluginSupport.h"
#include "plugin/ErrorReport.h"
#include "plugin/PluginPaths.h"

namespace {

using plugin_support::PluginTest;

// CutAfterLastSeparator keeps everything up to and including whichever of '\\' or '/' comes last,
// and leaves a string with no separator unchanged. ComposePath then appends the file name with no
// separator of its own. So "plugin.dll" yields "plugin.dllaimingSets.dat" and an empty path yields
// the bare name. Short paths keep their slashes exactly as given.
TEST(PluginPaths, DirectoryEndsAfterTheLaterSeparator) {
    struct Case {
        const wchar_t* modulePath;
        const wchar_t* directory;
        const wchar_t* settingsPath;
    };
    // Mixed cases check that the later separator wins. In "C:\\x/y\\plugin.dll" the cut falls
    // after "y\\", not after "x/".
    const Case cases[] = {
        {L"C:\\x\\y\\plugin.dll", L"C:\\x\\y\\", L"C:\\x\\y\\aimingSets.dat"},
        {L"C:/x/y/plugin.dll", L"C:/x/y/", L"C:/x/y/aimingSets.dat"},
        {L"C:\\x/y\\plugin.dll", L"C:\\x/y\\", L"C:\\x/y\\aimingSets.dat"},
        {L"C:/x\\y/plugin.dll", L"C:/x\\y/", L"C:/x\\y/aimingSets.dat"},
        {L"plugin.dll", L"plugin.dll", L"plugin.dllaimingSets.dat"},
        {L"", L"", L"aimingSets.dat"},
        {L"\\\\server\\share\\p.dll", L"\\\\server\\share\\", L"\\\\server\\share\\aimingSets.dat"},
        {L"C:\\Игры\\フォルダ\\p.dll", L"C:\\Игры\\フォルダ\\", L"C:\\Игры\\フォルダ\\aimingSets.dat"},
    };
    for (const Case& c : cases) {
        // Every module path here is far shorter than MAX_PATH, so wcscpy and ComposePath both fit
        // with room to spare.
        wchar_t directory[MAX_PATH];
        wcscpy(directory, c.modulePath);
        plugin::CutAfterLastSeparator(directory);
        EXPECT_STREQ(directory, c.directory);
        wchar_t path[MAX_PATH];
        // ComposePath returns true only when the whole result, terminator included, fits in the
        // given capacity.
        EXPECT_TRUE(plugin::ComposePath(directory, plugin::kSettingsFileName, path, MAX_PATH));
        EXPECT_STREQ(path, c.settingsPath);
    }
}

// Results too long for MAX_PATH take the "\\\\?\\" form, with every '/' turned into '\\'. A UNC
// share becomes "\\\\?\\UNC\\", a path already in that form is kept, and a short path is left as
// it is. When the result does not fit, the call returns false, leaves an empty string and writes
// nothing past the capacity.
TEST(PluginPaths, LongPathsTakeTheLongPathFormAndNothingIsWrittenBeyond) {
    // 300 units, so each long directory alone already exceeds MAX_PATH.
    const std::wstring deep(300, L'd');
    struct Case {
        std::wstring directory;
        std::wstring expected;  // empty: does not fit
        std::size_t capacity;
    };
    const Case cases[] = {
        {L"C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\aimingSets.dat", plugin::kPathCapacity},
        {L"C:/" + deep + L"/", L"\\\\?\\C:\\" + deep + L"\\aimingSets.dat", plugin::kPathCapacity},
        {L"\\\\server\\share\\" + deep + L"\\", L"\\\\?\\UNC\\server\\share\\" + deep + L"\\aimingSets.dat",
         plugin::kPathCapacity},
        {L"\\\\?\\C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\aimingSets.dat", plugin::kPathCapacity},
        {L"C:\\short\\", L"C:\\short\\aimingSets.dat", plugin::kPathCapacity},
        {L"C:\\" + deep + L"\\", L"", 310},  // 4 + 304 + 14 + 1 units do not fit 310
    };
    for (const Case& c : cases) {
        // The buffer runs 16 units past the capacity and is filled with 'Z', so any unit written
        // beyond the capacity shows up as a changed sentinel.
        std::vector<wchar_t> buffer(c.capacity + 16, L'Z');
        const bool fits =
            plugin::ComposePath(c.directory.c_str(), plugin::kSettingsFileName, buffer.data(), c.capacity);
        EXPECT_EQ(fits, !c.expected.empty());
        // For the case that does not fit, the expected string is empty. ComposePath must therefore
        // leave a terminator at index 0 rather than a partial path.
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
        // ASSERT ends the test at the first overwritten unit instead of reporting all 16.
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], L'Z');
    }
}

// ReportError, linked into this module, with MessageBoxA recorded instead of shown.
struct RecordedBox {
    // Owned copies of the strings, so the record does not depend on the caller's buffers after the
    // call returns.
    std::string text, caption;
    UINT type;
    HWND owner;
};
// Filled by RecordBox and cleared before each use in the test.
std::vector<RecordedBox> recordedBoxes;
// Has MessageBoxA's signature and calling convention so it can take the import entry's place.
// Returns IDOK as if the box were dismissed.
int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    recordedBoxes.push_back({text, caption, type, owner});
    return IDOK;
}

TEST(ErrorReport, FormatsIntoItsBufferAndShowsOneErrorBox) {
    // ReplaceImport swaps this module's import entry for MessageBoxA and returns the previous
    // pointer. ReportError's call goes through that entry because it is linked into this module.
    void* real =
        standin::ReplaceImport(standin::ThisModule(), "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&RecordBox));
    // A null pointer means nothing was replaced, and the restore below would then write null into
    // the entry.
    ASSERT_NE(real, nullptr);
    recordedBoxes.clear();
    EXPECT_FALSE(plugin::ReportError("FILESYSTEM\nFailed to retrieve plugin dir path"));
    // A 5000-character argument overflows the formatting buffer. The text is cut to 1023
    // characters plus the terminator, so the "|42" never appears.
    EXPECT_FALSE(plugin::ReportError("%s|%d", std::string(5000, 'q').c_str(), 42));
    // Restored before any ASSERT, since a failing ASSERT returns early and would leave RecordBox
    // installed.
    standin::ReplaceImport(standin::ThisModule(), "user32.dll", "MessageBoxA", real);
    ASSERT_EQ(recordedBoxes.size(), 2u);
    EXPECT_EQ(recordedBoxes[0].text, "FILESYSTEM\nFailed to retrieve plugin dir path");
    EXPECT_EQ(recordedBoxes[0].caption, "marlinth");
    EXPECT_EQ(recordedBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(recordedBoxes[1].text, std::string(1023, 'q'));  // cut to the 1024-character buffer
}

// The module-lookup failure switch is process-wide. TearDown turns it off even when a test stops
// early, so it cannot leak into later tests.
class PluginDirectoryLookup : public PluginTest {
protected:
    void TearDown() override { standin::FailPluginModuleLookup(false); }
};

// Six opens are the load plus one reload per frame. A single module lookup shows the directory is
// found once and reused for every reload.
TEST_F(PluginDirectoryLookup, ModuleIsLookedUpOnceAcrossEveryReload) {
    std::vector<std::string> lines = settings_cases::ReferenceLines();
    lines[0] = "reload 1";
    Prepare(1001, settings_cases::Join(lines));
    Load();
    for (int frame = 0; frame < 5; ++frame) {
        // Frames 0 to 4 write "a 0.5" through "a 4.5", so the file differs from the last one read
        // on every frame.
        lines[2] = "a " + std::to_string(frame) + ".5";  // an edit on every frame: a load on every frame
        directory.WriteSettings(settings_cases::Join(lines));
        standin::RunHostFrame();
    }
    EXPECT_EQ(standin::Counters().settingsOpens, 6);
    EXPECT_EQ(standin::Counters().moduleLookups, 1);
    EXPECT_TRUE(standin::Counters().messageBoxes.empty());
}

// When the plugin's own module cannot be looked up, exactly one error box appears. Settings are
// read beside the host executable, and the plugin writes its own log there under its own name,
// leaving the game's log untouched.
TEST_F(PluginDirectoryLookup, FailedModuleLookupShowsTheBoxAndReadsBesideTheHost) {
    char hostPath[MAX_PATH];
    GetModuleFileNameA(nullptr, hostPath, MAX_PATH);
    std::string hostSettings = hostPath;
    // Cut after the last backslash of the host's path, then the settings name appended.
    hostSettings = hostSettings.substr(0, hostSettings.find_last_of('\\') + 1) + "aimingSets.dat";
    ASSERT_TRUE(
        standin::WriteWholeFile(standin::Wide(hostSettings), settings_cases::Join(settings_cases::ReferenceLines())));
    // The game's own log, named after its executable: never the plugin's.
    const std::string folder = hostSettings.substr(0, hostSettings.find_last_of('\\') + 1);
    const std::string gameLog = folder + "standin-host.log", pluginLog = folder + "AimingPlugin.log";
    ASSERT_TRUE(standin::WriteWholeFile(standin::Wide(gameLog), "the game's own log\r\n"));
    std::vector<std::string> lines = settings_cases::ReferenceLines();
    lines[2] = "a 99.5";  // the plugin's own directory: must not be the one read
    Prepare(1001, settings_cases::Join(lines));
    standin::FailPluginModuleLookup(true);
    Load();
    // Safe to delete right after Load, which is when the settings are read.
    DeleteFileA(hostSettings.c_str());
    EXPECT_EQ(standin::ReadWholeFile(standin::Wide(gameLog)), "the game's own log\r\n");
    EXPECT_NE(standin::ReadWholeFile(standin::Wide(pluginLog)).find("AimingPlugin "), std::string::npos)
        << "the plugin's log, by its own name, beside the game";
    ASSERT_EQ(standin::Counters().messageBoxes.size(), 1u);
    const standin::MessageBoxShown& box = standin::Counters().messageBoxes[0];
    EXPECT_EQ(box.text, "FILESYSTEM\nFailed to retrieve plugin dir path");
    EXPECT_EQ(box.caption, "marlinth");
    EXPECT_EQ(box.type, static_cast<unsigned>(MB_ICONERROR));
    ExpectSameAsHost(Observe(), settings_cases::Reference());  // the file beside the host
    Unload();
    DeleteFileA(gameLog.c_str());
    DeleteFileA(pluginLog.c_str());
}

// Without any path of its own (GetModuleFileNameW fails), the plugin reads
// aimingSets.dat by its bare name, from the game's current folder, writes its
// log there, and says so.
TEST_F(PluginDirectoryLookup, WithoutAPathOfItsOwnTheCurrentFolderIsUsedAndNamed) {
    Prepare(1001, settings_cases::Join(settings_cases::ReferenceLines()));
    standin::PluginSandbox current;
    current.WriteSettings(settings_cases::ReferenceWith({{3, "a 99.5"}}));
    wchar_t before[MAX_PATH];
    // Saved so the test's process can return to its own folder after the plugin is loaded
    // elsewhere.
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(current.Path().c_str()));
    // Failing only around Load, so Observe and Unload run normally.
    standin::FailPluginModuleFileName(true);
    Load();
    standin::FailPluginModuleFileName(false);
    const settings_cases::Snapshot seen = Observe();
    Unload();
    SetCurrentDirectoryW(before);
    EXPECT_EQ(seen.hostValues[0], plugin_support::Bits(99.5f)) << "line 3 of the file in the current folder";
    const std::string log = current.ReadLog();
    EXPECT_NE(log.find("settings file: aimingSets.dat in the current folder, "), std::string::npos) << log;
    EXPECT_NE(log.find("(the plugin's own folder could not be found)"), std::string::npos) << log;
    EXPECT_TRUE(directory.ReadLog().empty()) << "no log beside the DLL: the plugin could not tell where that is";
}

// A folder under the temp directory named `name` (any script), whose path is
// made at least `length` units long with nested folders, holding a copy of
// the plugin and the reference settings file. Removed on destruction.
class PluginFolder {
public:
    // The "\\\\?\\" prefix lets CreateDirectoryW and CopyFileW take paths past MAX_PATH. The
    // process id in the top folder's name keeps concurrent test processes apart.
    PluginFolder(const std::wstring& name, std::size_t length) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        top_ = std::wstring(L"\\\\?\\") + temp + L"aimplugin-folder-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        path_ = top_ + name + L"\\";
        CreateDirectoryW(top_.c_str(), nullptr);
        CreateDirectoryW(path_.c_str(), nullptr);
        // The 4-unit prefix is not counted. Each round adds 91 units, so a length of 0 adds no
        // nesting, and 300 adds rounds until the plain path reaches at least 300 units.
        while (path_.size() - 4 < length) {
            path_ += std::wstring(90, L'p') + L"\\";
            CreateDirectoryW(path_.c_str(), nullptr);
        }
        // Ready reports only whether the DLL was copied; the settings write is not checked.
        copied_ = CopyFileW(standin::Wide(standin::BuiltPluginPath()).c_str(), Dll().c_str(), FALSE) != 0;
        standin::WriteWholeFile(path_ + L"aimingSets.dat", settings_cases::Join(settings_cases::ReferenceLines()));
    }
    ~PluginFolder() {
        for (const wchar_t* file : {L"AimingPlugin.dll", L"aimingSets.dat", L"AimingPlugin.log"})
            DeleteFileW((path_ + file).c_str());
        // Searching from size-2 skips a folder's own trailing backslash and finds its parent's.
        // Folders are removed deepest first, top_ last, since RemoveDirectoryW removes only empty
        // folders.
        for (std::wstring dir = path_; dir.size() > top_.size() - 1;
             dir = dir.substr(0, dir.find_last_of(L'\\', dir.size() - 2) + 1))
            RemoveDirectoryW(dir.c_str());
    }
    bool Ready() const { return copied_; }
    std::wstring Dll() const { return path_ + L"AimingPlugin.dll"; }
    std::wstring Log() const { return path_ + L"AimingPlugin.log"; }

private:
    std::wstring top_, path_;
    bool copied_ = false;
};

TEST_F(PluginDirectoryLookup, FoldersInAnyScriptAndOfAnyLengthWork) {
    struct Case {
        const char* name;
        std::wstring folder;
        std::size_t length;
    };
    const Case cases[] = {
        {"cyrillic", L"Папка", 0},
        {"japanese", L"フォルダ", 0},
        {"polish", L"Łódź", 0},
        {"longer_than_260", L"long", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads a fresh copy of the plugin, so the host is reset to build 1001 before
        // it.
        standin::ResetHost(1001);
        {
            PluginFolder folder(c.folder, c.length);
            ASSERT_TRUE(folder.Ready()) << GetLastError();
            {
                // Inner scope unloads the plugin before its log is read, and before PluginFolder's
                // destructor deletes the DLL.
                standin::PluginModule inFolder(folder.Dll());
                ASSERT_TRUE(inFolder.Loaded()) << GetLastError();
                EXPECT_EQ(standin::Counters().settingsOpens, 1);
                ExpectSameAsHost(Observe(), settings_cases::Reference());
            }
            const std::string log = standin::ReadWholeFile(folder.Log());
            const std::size_t line = log.find("settings file: ");
            ASSERT_NE(line, std::string::npos) << log;
            // The single log line that names the settings file, up to its '\r'.
            const std::string settingsLine = log.substr(line, log.find('\r', line) - line);
            // The folder name appears in UTF-8 followed by a backslash, so the name survived
            // conversion from UTF-16 intact.
            EXPECT_NE(settingsLine.find(standin::Utf8(c.folder) + "\\"), std::string::npos) << settingsLine;
            // 14 is the length of "aimingSets.dat", so the line ends with the file name.
            EXPECT_EQ(settingsLine.substr(settingsLine.size() - 14), "aimingSets.dat") << settingsLine;
        }
    }
}

}  // namespace
