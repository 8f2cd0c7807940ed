// The crash report, through the real DLL in the stand-in host: each case
// runs in a child process (this module again, in the stand-in, with
// --crash-case=NAME) that loads the plugin from a folder of the test's and
// then fails as a game does. The test reads the log the plugin left there
// and the child's exit code, which must be the exception's own, and the
// same as the same failure's without the plugin (a child with --no-plugin).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "SettingsCases.h"
#include "codepatch/call_gate.h"
#include "host/HostConstants.h"
#include "standin_host/Standin.h"

namespace {

// ---- The child: what each case does as the game ---------------------------

constexpr std::uint32_t kGameFault = 0x52A1B3;  // game code that faults
constexpr DWORD kNoCrash = 77;                  // a child that did not stop: this exit code
constexpr DWORD kIllegalInstruction = 0xC000001D;
constexpr DWORD kCppException = 0xE06D7363;

// A fault in the game's own code: an illegal instruction (ud2, 0F 0B), the
// fault that arrives as itself where Wine runs emulated too.
void FaultInTheGame() {
    const std::uint8_t ud2[] = {0x0F, 0x0B};
    standin::WriteHostBytes(kGameFault, ud2, sizeof ud2);
    reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(kGameFault))();
}

// The game's own handler of exceptions, as its compiler makes one: a frame
// on the thread's list (fs:[0]) whose handler steps over the ud2.
EXCEPTION_DISPOSITION __cdecl StepOver(EXCEPTION_RECORD*, void*, CONTEXT* context, void*) {
    context->Eip += 2;
    return ExceptionContinueExecution;
}
__attribute__((noinline)) void FaultTheGameHandles() {
    struct {
        void* next;
        void* handler;
    } frame;
    frame.handler = reinterpret_cast<void*>(&StepOver);
    __asm__ volatile(
        "movl %%fs:0, %%eax\n\t"
        "movl %%eax, (%0)\n\t"
        "movl %0, %%fs:0\n\t"
        "ud2\n\t"
        "movl (%0), %%eax\n\t"
        "movl %%eax, %%fs:0"
        :
        : "r"(&frame)
        : "eax", "memory");
}

volatile int recursing = 1;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char room[256];
    room[0] = static_cast<char>(depth);
    return recursing ? Recurse(depth + 1) + room[0] : 0;
}

// The game's own filter, set after the plugin loaded: it notes what it was
// handed and whether the plugin's report was in the log by then, and ends
// the game as such filters do.
std::wstring gameFilterNote;
std::wstring gameLog;
LONG WINAPI GameFilter(EXCEPTION_POINTERS* pointers) {
    const std::string log = standin::ReadWholeFile(gameLog);
    char note[128];
    std::snprintf(note, sizeof note, "code %08lX at %p, report %s", pointers->ExceptionRecord->ExceptionCode,
                  pointers->ExceptionRecord->ExceptionAddress,
                  log.find("crash: ") != std::string::npos ? "there" : "missing");
    standin::WriteWholeFile(gameFilterNote, note);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Two filters of the game's, one set before the plugin loaded and one after,
// the later handing on to the one it displaced, as such filters do: each
// notes its turn.
LPTOP_LEVEL_EXCEPTION_FILTER displaced = nullptr;
void NoteTurn(const char* who) {
    standin::WriteWholeFile(gameFilterNote, standin::ReadWholeFile(gameFilterNote) + who);
}
LONG WINAPI FirstFilter(EXCEPTION_POINTERS*) {
    NoteTurn("first ");
    return EXCEPTION_EXECUTE_HANDLER;
}
LONG WINAPI LaterFilter(EXCEPTION_POINTERS* pointers) {
    NoteTurn("later ");
    return displaced ? displaced(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// The plugin's next GetLocalTime faults: the report fails as it starts.
void WINAPI FaultingGetLocalTime(SYSTEMTIME*) {
    __asm__ volatile("ud2");
}

LONG WINAPI EndTheGame(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

struct HeldFrame {
    static DWORD WINAPI Run(void*) {
        standin::RunHostFrame();
        return 0;
    }
};

// The game reaches its aim call.
void AimCall() {
    static int hostObject = 0x0B1EC7;
    static const float point[3] = {1, 2, 3};
    standin::AimCallArgs args;
    args.object = &hostObject;
    args.point = point;
    standin::RunHostAimCall(args);
}

int RunCrashCase(const std::string& name, const std::string& folder, bool withPlugin) {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    gameFilterNote = standin::Wide(folder + "game-filter.txt");
    if (name == "filters_chain") SetUnhandledExceptionFilter(&FirstFilter);
    std::unique_ptr<standin::PluginModule> plugin;
    if (withPlugin) {
        plugin = std::make_unique<standin::PluginModule>(folder + "AimingPlugin.dll");
        if (!plugin->Loaded()) return 90;
    }
    if (name == "game_fault" || name == "crash_dump") {
        FaultInTheGame();
    } else if (name == "handler_fault") {
        // The game's record lookup hands the aim call a record that is not
        // there: the aim handler reads it.
        standin::SetCharacterLookupResult(reinterpret_cast<void*>(0x10));
        AimCall();
    } else if (name == "gate_called_fault") {
        // The game's record lookup, which the aim call's gate calls, fails.
        const std::uint8_t ud2[] = {0x0F, 0x0B};
        standin::WriteHostBytes(host::kCharacterLookupFunction, ud2, sizeof ud2);
        AimCall();
    } else if (name == "other_thread") {
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        standin::HoldNextKeyQuery(entered, release);
        CreateThread(nullptr, 0, &HeldFrame::Run, nullptr, 0, nullptr);
        if (WaitForSingleObject(entered, 30000) != WAIT_OBJECT_0) return 91;
        // The game ends itself (no debugger is started for it, which the
        // second thread could keep waiting where Wine runs emulated).
        SetUnhandledExceptionFilter(&EndTheGame);
        FaultInTheGame();
    } else if (name == "handled") {
        FaultTheGameHandles();
        return static_cast<int>(kNoCrash);
    } else if (name == "filters_chain") {
        displaced = SetUnhandledExceptionFilter(&LaterFilter);
        FaultInTheGame();
    } else if (name == "game_filter_after_load") {
        gameLog = standin::Wide(folder + "AimingPlugin.log");
        SetUnhandledExceptionFilter(&GameFilter);
        FaultInTheGame();
    } else if (name == "stack_overflow") {
        Recurse(0);
    } else if (name == "cpp_exception") {
        // As the game's compiler throws: the magic number, the object, its type.
        const ULONG_PTR thrown[3] = {0x19930520, 0, 0};
        RaiseException(kCppException, EXCEPTION_NONCONTINUABLE, 3, thrown);
    } else if (name == "after_unload") {
        plugin.reset();
        FaultInTheGame();
    } else if (name == "report_fails") {
        if (plugin && !standin::ReplaceImport(plugin->Handle(), "KERNEL32.dll", "GetLocalTime",
                                              reinterpret_cast<void*>(&FaultingGetLocalTime)))
            return 92;
        FaultInTheGame();
    } else {
        return 93;
    }
    return static_cast<int>(kNoCrash);
}

// ---- The test: the cases, run as children ---------------------------------

struct CrashCase {
    const char* name;
    const char* ini;          // AimingPlugin.ini, or null for none
    const char* firstLine;    // what the report's first line holds; null: no report at all
    const char* where;        // what its "where:" line holds
    const char* verdict;      // the verdict's opening words
    bool withControl;         // the same failure without the plugin gives the exit code to expect
                              // (else the code the report names: a failure only the plugin's call reaches)
    bool twoThreads = false;  // emulated Wine ends such a process its own way: its exit code is checked natively
};

std::string Describe(const testing::TestParamInfo<CrashCase>& info) {
    return info.param.name;
}

const char* const kNone = "The plugin had no part in this crash";

const CrashCase kCases[] = {
    {"game_fault", nullptr, "illegal instruction (C000001D)", "standin-host.exe+0x12A1B3", kNone, true},
    {"handler_fault", nullptr, "(C0000", "AimingPlugin.dll+0x", "The plugin's code was running when the game stopped",
     false},
    {"gate_called_fault", nullptr, "illegal instruction (C000001D)", "standin-host.exe+0x16E210",
     "The plugin was on this thread's way to the crash, but not running", false},
    {"other_thread", nullptr, "illegal instruction (C000001D)", "standin-host.exe+0x12A1B3",
     "A call of the game was inside the plugin on another thread when the game stopped", false, true},
    {"handled", nullptr, nullptr, nullptr, nullptr, true},
    {"game_filter_after_load", nullptr, "illegal instruction (C000001D)", "standin-host.exe+0x12A1B3", kNone, true},
    {"filters_chain", nullptr, "illegal instruction (C000001D)", "standin-host.exe+0x12A1B3", kNone, true},
    {"stack_overflow", nullptr, "stack overflow (C00000FD)", "crash_tests.dll+0x", kNone, true},
    {"cpp_exception", nullptr, "a C++ exception that nothing caught (E06D7363)", "where: 0x", kNone, true},
    {"crash_dump", "[Log]\nCrashDump = on\n", "illegal instruction (C000001D)", "standin-host.exe+0x12A1B3", kNone,
     true},
    {"after_unload", nullptr, nullptr, nullptr, nullptr, true},
    {"report_fails", nullptr, "the report stops here", nullptr, nullptr, true},
};

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

// Runs this module as the game in a child, the plugin loaded from `folder`
// (which ends in a backslash); its exit code (kNoCrash: it did
// not stop; 0xDEAD: it was still running after two minutes, and was ended).
DWORD RunChild(const std::string& name, const std::string& folder, bool withPlugin) {
    std::wstring command = L"\"" + ModulePath(nullptr) + L"\" \"" + ModulePath(standin::ThisModule()) +
                           L"\" --crash-case=" + standin::Wide(name) + L" \"--folder=" +
                           standin::Wide(folder.substr(0, folder.size() - 1)) + L"\"";  // no \ before the quote
    if (!withPlugin) command += L" --no-plugin";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(nul);
        return 0xBAD;
    }
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 0xDEAD);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    return code;
}

// The lines of the log that begin with "crash: ".
std::string CrashLines(const std::string& log) {
    std::string lines;
    for (std::size_t at = log.find("crash: "); at != std::string::npos; at = log.find("crash: ", at + 1))
        lines += log.substr(at, log.find("\r\n", at) - at) + "\n";
    return lines;
}

class CrashReport : public testing::TestWithParam<CrashCase> {
protected:
    static void SetUpTestSuite() {
        // No debugger is started for a failing child (Wine would start one
        // where Windows asks the player): the child ends with its exception's code.
        const char* overrides = std::getenv("WINEDLLOVERRIDES");
        std::string value = overrides ? overrides : "";
        SetEnvironmentVariableA("WINEDLLOVERRIDES", (value + (value.empty() ? "" : ";") + "winedbg.exe=d").c_str());
    }
};

TEST_P(CrashReport, SaysWhetherThePluginHadAPartAndEndsTheGameAsWithoutIt) {
    const CrashCase& c = GetParam();
    standin::PluginSandbox directory, bare;  // the plugin's folder, and the control's
    directory.WriteSettings(settings_cases::Join(settings_cases::ReferenceLines()));
    if (c.ini) {
        ASSERT_TRUE(standin::WriteWholeFile(standin::Wide(directory.Path() + "AimingPlugin.ini"), c.ini));
    }
    const DWORD code = RunChild(c.name, directory.Path(), true);
    const std::string log = directory.ReadLog();
    const std::string report = CrashLines(log);
    ASSERT_NE(log.find("crash report on"), std::string::npos) << "exit code " << std::hex << code << ": " << log;

    if (!c.firstLine) {
        EXPECT_EQ(report, "") << "nothing failed that the game did not handle";
    } else {
        ASSERT_NE(report, "") << log;
        EXPECT_NE(report.substr(0, report.find('\n')).find(c.firstLine), std::string::npos) << report;
        if (c.where) {
            EXPECT_NE(report.find(c.where), std::string::npos) << report;
        }
        if (c.verdict) {
            EXPECT_NE(report.find(std::string("crash: ") + c.verdict), std::string::npos) << report;
            int verdicts = 0;
            for (const char* v : {"The plugin's code was running", "A call of the game was inside the plugin",
                                  "The plugin was on this thread's way", "The plugin had no part"})
                verdicts += report.find(v) != std::string::npos;
            EXPECT_EQ(verdicts, 1) << "one verdict: " << report;
            EXPECT_NE(report.find("crash: registers: EAX="), std::string::npos) << report;
            EXPECT_NE(report.find("crash: settings in force: "), std::string::npos) << report;
        }
    }

    // The game ends as it would have without the plugin.
    const char* runs = std::getenv("AIMING_WINE_RUNS");
    if (c.twoThreads && runs && std::strncmp(runs, "emulated", 8) == 0) {
        std::printf(
            "note: %s: the exit code is checked where Wine runs natively (emulated, it ends a process with "
            "a second thread its own way)\n",
            c.name);
    } else if (c.withControl) {
        EXPECT_EQ(code, RunChild(c.name, bare.Path(), false)) << "the same failure without the plugin";
    } else {
        const std::size_t open = report.find("(C0000");
        ASSERT_NE(open, std::string::npos) << report;
        EXPECT_EQ(code, std::strtoul(report.substr(open + 1, 8).c_str(), nullptr, 16)) << report;
    }
    if (c.firstLine) {
        EXPECT_NE(code, kNoCrash);
    }

    const std::string name = c.name;
    if (name == "game_filter_after_load") {
        const std::string note = standin::ReadWholeFile(standin::Wide(directory.Path() + "game-filter.txt"));
        char expected[64];
        std::snprintf(expected, sizeof expected, "code %08lX at %p, report there", kIllegalInstruction,
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(kGameFault)));
        EXPECT_EQ(note, expected) << "the game's filter ran after the report, with the same exception";
    }
    if (name == "filters_chain") {
        EXPECT_EQ(standin::ReadWholeFile(standin::Wide(directory.Path() + "game-filter.txt")), "later first ")
            << "the game's filters ran in their own order, once each";
        EXPECT_EQ(standin::ReadWholeFile(standin::Wide(bare.Path() + "game-filter.txt")), "later first ")
            << "as without the plugin";
    }
    if (name == "after_unload") {
        EXPECT_EQ(log.substr(log.size() - 10), "unloaded\r\n") << log;
    }
    if (name == "crash_dump") {
        // A minidump: "MDMP", and its exception stream holds the fault's code.
        const std::size_t named = report.find("dump written: ");
        ASSERT_NE(named, std::string::npos) << report;
        const std::string file = report.substr(named + 14, report.find(' ', named + 14) - named - 14);
        EXPECT_EQ(file.rfind("AimingPlugin-crash-", 0), 0u) << file;
        const std::string dump = standin::ReadWholeFile(standin::Wide(directory.Path() + file));
        ASSERT_GE(dump.size(), 32u) << file;
        EXPECT_EQ(dump.substr(0, 4), "MDMP");
        std::uint32_t streams = 0, directoryAt = 0;
        std::memcpy(&streams, dump.data() + 8, 4);
        std::memcpy(&directoryAt, dump.data() + 12, 4);
        bool found = false;
        for (std::uint32_t i = 0; i < streams && directoryAt + 12 * (i + 1) <= dump.size(); ++i) {
            std::uint32_t type = 0, size = 0, at = 0;
            std::memcpy(&type, dump.data() + directoryAt + 12 * i, 4);
            std::memcpy(&size, dump.data() + directoryAt + 12 * i + 4, 4);
            std::memcpy(&at, dump.data() + directoryAt + 12 * i + 8, 4);
            if (type != 6 || at + 12 > dump.size()) continue;  // the exception stream
            std::uint32_t dumped = 0;
            std::memcpy(&dumped, dump.data() + at + 8, 4);
            EXPECT_EQ(dumped, kIllegalInstruction);
            found = true;
        }
        EXPECT_TRUE(found) << "an exception stream";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashReport, testing::ValuesIn(kCases), Describe);

// The process's top-level exception filter, as it stands (set and put back).
LPTOP_LEVEL_EXCEPTION_FILTER TopFilter() {
    const LPTOP_LEVEL_EXCEPTION_FILTER found = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(found);
    return found;
}

LONG WINAPI GamesOwnFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

// An exception the game handles: raised, and let go on by a vectored
// handler registered after the plugin's (so the plugin's sees it first).
LONG WINAPI GoOn(EXCEPTION_POINTERS* pointers) {
    return pointers->ExceptionRecord->ExceptionCode == 0xE0000001 ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}
void AnExceptionTheGameHandles() {
    void* handler = AddVectoredExceptionHandler(0, &GoOn);
    RaiseException(0xE0000001, 0, 0, nullptr);
    RemoveVectoredExceptionHandler(handler);
}

// The crash report's filter is the plugin's gate (never the DLL's code) while
// the plugin is loaded; the unload puts back the filter it displaced, and
// leaves one that the game set after it where it is.
TEST(CrashReportFilter, IsThePluginsGateWhileItIsLoadedAndGoesWithIt) {
    standin::ResetHost(1001);
    standin::PluginSandbox directory;
    directory.WriteSettings(settings_cases::Join(settings_cases::ReferenceLines()));
    std::unique_ptr<standin::PluginModule> plugin;
    const auto Load = [&] { plugin = std::make_unique<standin::PluginModule>(directory.PluginPath()); };
    const auto Unload = [&] { plugin.reset(); };
    const LPTOP_LEVEL_EXCEPTION_FILTER before = TopFilter();
    Load();
    const LPTOP_LEVEL_EXCEPTION_FILTER ours = TopFilter();
    EXPECT_NE(ours, before);
    EXPECT_NE(codepatch::call_gate_at(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ours))), nullptr)
        << "the filter is a gate, which outlives the DLL";
    Unload();
    EXPECT_EQ(TopFilter(), before);

    // The game sets its own after the plugin loaded: the next exception puts
    // the plugin's back on top, and the unload gives the game its own back.
    Load();
    SetUnhandledExceptionFilter(&GamesOwnFilter);
    AnExceptionTheGameHandles();
    EXPECT_EQ(TopFilter(), ours);
    Unload();
    EXPECT_EQ(TopFilter(), &GamesOwnFilter);

    // Set since the plugin last took the top: the unload leaves it there.
    SetUnhandledExceptionFilter(before);
    Load();
    SetUnhandledExceptionFilter(&GamesOwnFilter);
    Unload();
    EXPECT_EQ(TopFilter(), &GamesOwnFilter);
    SetUnhandledExceptionFilter(before);
    EXPECT_EQ(directory.ReadLog().find("crash: "), std::string::npos) << "no report for what the game handles";
}

}  // namespace

extern "C" __declspec(dllexport) int standin_module_main(int argc, char** argv) {
    std::string crashCase, folder;
    bool withPlugin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--crash-case=", 0) == 0) crashCase = arg.substr(13);
        if (arg.rfind("--folder=", 0) == 0) folder = arg.substr(9) + "\\";
        if (arg == "--no-plugin") withPlugin = false;
    }
    if (!crashCase.empty()) return RunCrashCase(crashCase, folder, withPlugin);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
