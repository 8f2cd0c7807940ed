// What the plugin costs the host on its hot paths, measured in the stand-in
// host with the real DLL, each figure beside a reference taken in the same
// run. Medians over repeated batches.
//
//   standin-host.exe plugin_bench.dll [--json FILE] [--batches N]
//   standin-host.exe plugin_bench.dll --count [--per-batch N]
//
// --count runs the aim and frame figures only, few calls each, with every
// batch between two calls of CountMark and no clock read, and prints where
// the modules and the gates are: scripts/bench.sh --count runs it under
// qemu's trace and counts the instructions each call executes
// (benchmarks/count_calls.py).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codepatch/branch.h"
#include "codepatch/call_patch.h"
#include "codepatch/memory.h"
#include "host/FrameEvent.h"
#include "host/HostInterface.h"
#include "plugin/CrashWatch.h"
#include "settings/SettingsFile.h"
#include "settings/WeaponTable.h"
#include "standin_host/Standin.h"
#include "tests/stacked_hooks/function_hooker.h"

namespace {

int batches = 51;
bool counting = false;  // --count

// A batch's start and end, where --count's trace cuts it.
extern "C" __attribute__((noinline)) void CountMark() {
    __asm__ volatile("" ::: "memory");
}

// Where a module's image lies, for the trace's filter.
void PrintImage(const char* name, HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
    std::printf("count range %s 0x%08lX 0x%08lX\n", name,
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(module)),
                static_cast<unsigned long>(nt->OptionalHeader.SizeOfImage));
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Median over batches of the mean time of one call, in nanoseconds. With
// --count: the batches between marks, named `label`, and no time.
double MedianNs(int perBatch, const std::function<void()>& work, const char* label = nullptr) {
    for (int i = 0; i < perBatch / 4 + 1; ++i) work();  // warm up
    if (counting) {
        // Two batches, of perBatch calls and of twice as many: the
        // difference is perBatch calls exactly, without the loop's own start
        // and end.
        std::printf("count figure %s %d\n", label, perBatch);
        std::fflush(stdout);
        for (int calls : {perBatch, 2 * perBatch}) {
            CountMark();
            for (int i = 0; i < calls; ++i) work();
            CountMark();
        }
        return 1;
    }
    std::vector<double> samples;
    for (int b = 0; b < batches; ++b) {
        const double start = Now();
        for (int i = 0; i < perBatch; ++i) work();
        samples.push_back((Now() - start) * 1e9 / perBatch);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

struct Row {
    std::string figure, reference;
    double value, referenceValue;
    double target;  // ratio to the reference; 0: measured and reported only; -1: must be 0
    std::string unit;
    double limit = -1;  // when set: the value itself must not exceed it (no reference)
};

bool Met(const Row& r) {
    if (r.limit >= 0) return r.value <= r.limit;
    if (r.target < 0) return r.value == 0;
    return r.target == 0 || r.value / r.referenceValue <= r.target;
}
std::vector<Row> rows;
std::vector<std::string> unmeasured;  // figures this run could not take, and why

void Report(Row row) {
    rows.push_back(std::move(row));
}

// ---- References: the least work each job can take ------------------------------
int hostObject = 0;
const float hostPoint[3] = {1, 2, 3};
float referenceOffsets[16][3];

std::uint32_t HOST_THISCALL ReferenceAim(void* object, const float* point, std::uint32_t a2, std::uint32_t a3,
                                         std::uint32_t a4) {
    const auto aim = reinterpret_cast<host::AimPointFunction>(host::kAimPointFunction);
    void* character = reinterpret_cast<host::CharacterLookupFunction>(host::kCharacterLookupFunction)(-1);
    std::uint32_t state, code;
    std::memcpy(&state, static_cast<char*>(character) + host::kRecordStateWord, 4);
    const std::uint8_t slot = static_cast<std::uint8_t*>(character)[host::kRecordCurrentSlot];
    std::memcpy(&code, static_cast<char*>(character) + host::kRecordWeaponSlots + 28 * slot, 4);
    if ((state & 0x100) || code != 22) return aim(object, point, a2, a3, a4);
    float substitute[3];
    reinterpret_cast<host::OffsetToPointFunction>(host::kOffsetToPointFunction)(character, substitute,
                                                                                referenceOffsets[1]);
    return aim(object, substitute, a2, a3, a4);
}

// What a plain hook does for the same result, written the ordinary way: a
// routine the site calls, which asks the game for the character, looks the
// weapon up in the table, takes the row if a file gave it, applies the
// toggle, has the game make the point on its own stack, and calls the
// game's function itself.
float sameWorkOffsets[16][3];
bool sameWorkGiven[16];
volatile std::uint8_t sameWorkToggle = 0;

std::uint32_t HOST_THISCALL SameWorkAim(void* object, const float* point, std::uint32_t a2, std::uint32_t a3,
                                        std::uint32_t a4) {
    const auto aim = reinterpret_cast<host::AimPointFunction>(host::kAimPointFunction);
    void* character = reinterpret_cast<host::CharacterLookupFunction>(host::kCharacterLookupFunction)(-1);
    if (!character) return aim(object, point, a2, a3, a4);
    std::uint32_t state, code;
    std::memcpy(&state, static_cast<char*>(character) + host::kRecordStateWord, 4);
    const std::uint8_t slot = static_cast<std::uint8_t*>(character)[host::kRecordCurrentSlot];
    std::memcpy(&code, static_cast<char*>(character) + host::kRecordWeaponSlots + 28 * slot, 4);
    const int row = weapons::OffsetRow(code);
    if ((state & 0x100) || row == weapons::kNone) return aim(object, point, a2, a3, a4);
    float offset[3] = {0, 0, 0};
    if (row != weapons::kZeroVector) {
        if (!sameWorkGiven[row]) return aim(object, point, a2, a3, a4);
        std::memcpy(offset, sameWorkOffsets[row], sizeof offset);
    }
    if (sameWorkToggle) offset[0] *= 0.0f;
    float substitute[3];
    reinterpret_cast<host::OffsetToPointFunction>(host::kOffsetToPointFunction)(character, substitute, offset);
    return aim(object, substitute, a2, a3, a4);
}

// The plugin's frame callback as the benchmark can call it directly: the same
// work (one key query through a function pointer, as through an import; the
// flag; the reload switch), with the key queries answered by a stub.
SHORT WINAPI KeysUp(int) {
    return 0;
}
SHORT(WINAPI* volatile queryKey)(int) = &KeysUp;
volatile std::uint8_t referenceFlag = 0;
volatile std::int32_t referenceReload = 0;
void ReferenceCallback() {
    if (queryKey(VK_RBUTTON) & 0x80) {
        if (queryKey(VK_SPACE) & 0x8000) referenceFlag = 1;
    } else {
        referenceFlag = 0;
    }
    if (referenceReload != 0) std::abort();
}

std::uint32_t ReferenceFrame() {
    const std::uint32_t result = reinterpret_cast<host::FrameFunction>(standin::kHostFrameFunction)();
    ReferenceCallback();
    return result;
}

// Where the plugin's image and its gates' page lie.
void PrintPluginRanges(HMODULE plugin) {
    PrintImage("plugin", plugin);
    if (const codepatch::call_gate_block* block = standin::PluginGateBlock())
        std::printf("count range gates-plugin 0x%08lX 0x00001000\n",
                    static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)));
}

void PointSiteAt(std::uint32_t site, const void* function) {
    codepatch::redirect_call(codepatch::patch_address(site),
                             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function)));
}

void RestoreSites() {
    const auto aim = standin::OriginalAimCallBytes();
    const auto frame = standin::OriginalFrameCallBytes();
    standin::WriteHostBytes(host::kAimPointCallSite, aim.data(), 5);
    standin::WriteHostBytes(host::kFrameCallSite, frame.data(), 5);
}

std::string WriteSettingsFor(const standin::PluginSandbox& directory, bool reload) {
    std::FILE* in = std::fopen(AIMING_DIST_SETTINGS, "rb");
    std::string text;
    if (in) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    text = (reload ? "reloadEveryFrame 1" : "reloadEveryFrame 0") +
           text.substr(text.find('\r') == std::string::npos ? text.find('\n') : text.find('\r'));
    directory.WriteSettings(text);
    return text;
}

// ---- Figures ------------------------------------------------------------------
void AimCall(int perBatch) {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    standin::AimCallArgs args{&hostObject, hostPoint, 0x3F800000, 0x3F800000, 0x3F800000};
    auto run = [&] { standin::RunHostAimCall(args); };

    PointSiteAt(host::kAimPointCallSite, reinterpret_cast<const void*>(&ReferenceAim));
    standin::Character().SetWeapon(22);
    const double refSub = MedianNs(perBatch, run, "refSub");
    standin::Character().SetWeapon(40);
    const double refPass = MedianNs(perBatch, run, "refPass");
    PointSiteAt(host::kAimPointCallSite, reinterpret_cast<const void*>(&SameWorkAim));
    standin::Character().SetWeapon(22);
    const double sameSub = MedianNs(perBatch, run, "sameSub");
    standin::Character().SetWeapon(40);
    const double samePass = MedianNs(perBatch, run, "samePass");
    RestoreSites();

    // The plugin as shipped, then with the weapon log on (its aim handler
    // also notes the weapon in hand).
    double sub = 0, pass = 0, subLogged = 0, passLogged = 0;
    for (const bool logWeapons : {false, true}) {
        standin::PluginSandbox directory;
        WriteSettingsFor(directory, false);
        if (logWeapons)
            standin::WriteWholeFile(standin::Wide(directory.Path() + "AimingPlugin.ini"), "[Log]\r\nWeapons = on\r\n");
        standin::PluginModule plugin(directory.PluginPath(), false);
        if (counting) PrintPluginRanges(plugin.Handle());
        if (logWeapons) standin::RunHostFrame();  // the frame puts the noting handler in
        standin::Character().SetWeapon(22);
        (logWeapons ? subLogged : sub) = MedianNs(perBatch, run, logWeapons ? "subLogged" : "sub");
        standin::Character().SetWeapon(40);
        (logWeapons ? passLogged : pass) = MedianNs(perBatch, run, logWeapons ? "passLogged" : "pass");
    }
    Report({"host aim call, substitution (weapon 22)", "plain hook, same work", sub, sameSub, 1.1, "ns"});
    Report({"host aim call, pass-through (weapon 40)", "plain hook, same work", pass, samePass, 1.05, "ns"});
    Report({"aim substitution, against weapon 22's row hard-coded", "-", sub, refSub, 0, "ns"});
    Report({"aim pass-through, against one code compared with 22", "-", pass, refPass, 0, "ns"});
    Report({"aim substitution, weapon log on", "weapon log off", subLogged, sub, 0, "ns"});
    Report({"aim pass-through, weapon log on", "weapon log off", passLogged, pass, 0, "ns"});
}

void FrameCall(int perBatch) {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    auto run = [] { standin::RunHostFrame(); };
    PointSiteAt(host::kFrameCallSite, reinterpret_cast<const void*>(&ReferenceFrame));
    const double reference = MedianNs(perBatch, run, "frameRef");
    RestoreSites();

    {
        standin::PluginSandbox directory;
        WriteSettingsFor(directory, false);
        standin::PluginModule plugin(directory.PluginPath(), false);
        // The key-state queries cost whatever the platform charges: out of the figure.
        standin::ReplaceImport(plugin.Handle(), "user32.dll", "GetKeyState", reinterpret_cast<void*>(&KeysUp));
        const double viaPlugin = MedianNs(perBatch, run, "framePlugin");
        Report({"host frame call, plugin's frame event, 1 callback", "host function + callback, called directly",
                viaPlugin, reference, 2.5, "ns"});
    }

    // Stacked hooks: this module's own frame event (the same code as in the
    // plugin), then one or two call-site manager hooks over it.
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    static codepatch::gate_registry gates(L"plugin_bench");
    static host::FrameEvent event(gates);
    event.AddCallback(host::FrameEvent::Phase::After, &ReferenceCallback);
    using StackedHooker = stacked_hooks::function_hooker<host::FrameCallSite, std::uint32_t()>;
    std::vector<std::unique_ptr<StackedHooker>> extra;
    for (int hooks = 1; hooks <= 3; ++hooks) {
        if (hooks > 1) {
            extra.push_back(std::make_unique<StackedHooker>());
            extra.back()->install([](StackedHooker::continuation_type next) { return next(); });
        }
        const double value = MedianNs(perBatch, run, ("stack" + std::to_string(hooks)).c_str());
        Report({"host frame call, " + std::to_string(hooks) + " stacked hook(s), 1 callback (*)",
                "host function + callback, called directly", value, reference, hooks == 1 ? 2.5 : 0.0, "ns"});
    }
    if (counting) {
        const codepatch::gate_range made = gates.made();
        std::printf("count range gates-bench 0x%08lX 0x00001000\n", static_cast<unsigned long>(made.first & ~0xFFFu));
        extra.clear();
        return;
    }
    // Heap allocations of this module while the host calls through all three.
    std::optional<standin::AllocationCount> allocations(standin::ThisModule());
    constexpr int kCalls = 100000;
    for (int i = 0; i < kCalls; ++i) run();
    const long counted = allocations->Count();
    allocations.reset();
    Report({"heap allocations per frame call, 3 stacked hooks (*)", "-", static_cast<double>(counted) / kCalls, 0, -1,
            "count"});
    extra.clear();
}

// Median over batches of the mean time of `work`, each run after an untimed
// `setup`, in nanoseconds.
double MedianNsAfter(int perBatch, const std::function<void(int)>& setup, const std::function<void()>& work) {
    std::vector<double> samples;
    int n = 0;
    for (int b = 0; b < batches; ++b) {
        double total = 0;
        for (int i = 0; i < perBatch; ++i) {
            setup(n++);
            const double start = Now();
            work();
            total += Now() - start;
        }
        samples.push_back(total * 1e9 / perBatch);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

void Reload(int perBatch) {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    auto run = [] { standin::RunHostFrame(); };
    standin::PluginSandbox directory;
    const std::string sample = WriteSettingsFor(directory, true);
    const std::string path = directory.SettingsPath();

    // The floor: open the file, read its 31 lines without converting
    // anything, close it, and one protection bracket around a 4-byte write.
    auto floor = [&] {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        char buffer[4096];
        DWORD got = 0;
        int lines = 0;
        while (lines < 31 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
            for (DWORD i = 0; i < got && lines < 31; ++i) lines += buffer[i] == '\n';
        CloseHandle(file);
        codepatch::poke_u32(codepatch::patch_address(host::kAimCodeConstant), static_cast<std::uint32_t>(lines));
    };
    const double floorNs = MedianNs(perBatch, floor);
    // Each edit below is a save (untimed) that changes one value; the file
    // system charges the first look at a file just saved, so the edit's floor
    // is taken after the same saves: the floor's work, one size-and-time
    // query, one log line appended.
    const std::size_t at = sample.find("\n", sample.find("\n") + 1) + 1;  // line 3
    std::string edited[2] = {sample, sample};
    edited[0].replace(at, sample.find('\n', at) - at, "value3 1.25");
    edited[1].replace(at, sample.find('\n', at) - at, "value3 1.75");
    auto save = [&](int i) { directory.WriteSettings(edited[i % 2]); };
    const std::string logPath = directory.Path() + "reference.log";
    HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string line = "settings file changed: " + path + "\r\n";
    auto editFloor = [&] {
        floor();
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
        DWORD done = 0;
        WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    };
    const double editFloorNs = MedianNsAfter(perBatch / 4, save, editFloor);
    CloseHandle(log);
    DeleteFileA(logPath.c_str());
    directory.WriteSettings(sample);

    standin::PluginModule plugin(directory.PluginPath(), false);
    standin::ReplaceImport(plugin.Handle(), "user32.dll", "GetKeyState", reinterpret_cast<void*>(&KeysUp));
    const double unchanged = MedianNs(perBatch * 20, run);
    const double edit = MedianNsAfter(perBatch / 4, save, run);

    Report({"live reload frame, file unchanged", "open + read 31 lines + close + 1 bracketed write", unchanged, floorNs,
            0.25, "ns"});
    Report({"live reload frame that picks up an edit", "the same + 1 size-and-time query + 1 log line", edit,
            editFloorNs, 1.25, "ns"});
    // What of the edit's cost is the reader's own: the sample read from its
    // bytes in memory, against the floor's file system calls.
    static settings::SettingsFile read;
    const double parse =
        MedianNs(perBatch * 20, [&] { settings::ReadSettingsFile(sample.data(), sample.size(), read); });
    Report({"reading the settings file from its bytes (no file system)", "the floor above", parse, floorNs, 0, "ns"});
}

// An editor that saves the file as many do it, exclusively (no sharing), while
// the game runs frames back to back with live reload on: saves that fail.
struct SaveLoop {
    std::string path, text[2];
    volatile bool done = false;
    int failed = 0;
};

DWORD WINAPI SaveRepeatedly(void* context) {
    auto* loop = static_cast<SaveLoop*>(context);
    for (int i = 0; i < 1000; ++i) {
        HANDLE file = CreateFileA(loop->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ++loop->failed;
        } else {
            DWORD done = 0;
            const std::string& text = loop->text[i % 2];
            if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr)) ++loop->failed;
            CloseHandle(file);
        }
        Sleep(25);  // a player's saves lie seconds apart; 25 ms is an editor's autosave in a hurry
    }
    loop->done = true;
    return 0;
}

void SavesDuringFrames() {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    standin::PluginSandbox directory;
    const std::string sample = WriteSettingsFor(directory, true);
    standin::PluginModule plugin(directory.PluginPath(), false);
    standin::ReplaceImport(plugin.Handle(), "user32.dll", "GetKeyState", reinterpret_cast<void*>(&KeysUp));
    SaveLoop loop;
    loop.path = directory.SettingsPath();
    loop.text[0] = sample;
    loop.text[1] = sample + "\n";
    HANDLE writer = CreateThread(nullptr, 0, &SaveRepeatedly, &loop, 0, nullptr);
    SetThreadAffinityMask(writer, 1);
    long frames = 0;
    while (!loop.done) {
        standin::RunHostFrame();
        ++frames;
    }
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    Row row{"failed saves of 1000, frames back to back (" + std::to_string(frames) + " frames)",
            "-",
            static_cast<double>(loop.failed),
            0,
            0,
            "saves"};
    row.limit = 10;  // 1%
    Report(row);
}

void Allocations() {
    standin::ResetHost(1001);
    standin::PluginSandbox directory;
    WriteSettingsFor(directory, false);
    standin::PluginModule plugin(directory.PluginPath(), true);
    standin::LogHostEvents(false);
    standin::AimCallArgs args{&hostObject, hostPoint, 0, 0, 0};
    const long start = standin::Counters().allocations;
    constexpr int kCalls = 100000;
    for (int i = 0; i < kCalls; ++i) {
        standin::Character().SetWeapon(i % 2 ? 22u : 40u);
        standin::RunHostAimCall(args);
    }
    const long afterAim = standin::Counters().allocations;
    for (int i = 0; i < kCalls; ++i) standin::RunHostFrame();
    const long afterFrames = standin::Counters().allocations;
    Report({"heap allocations per aim call", "-", static_cast<double>(afterAim - start) / kCalls, 0, -1, "count"});
    Report({"heap allocations per frame (no reload)", "-", static_cast<double>(afterFrames - afterAim) / kCalls, 0, -1,
            "count"});
}

}  // namespace

// The toggle latched on one frame and released on the next, frame after
// frame: the held button is down on every other frame, the key always.
volatile long keyFrames = 0;
SHORT WINAPI AlternatingKeys(int key) {
    if (key == VK_RBUTTON) return ++keyFrames % 2 ? static_cast<SHORT>(0xFF80) : 0;
    return static_cast<SHORT>(0xFF80);
}

// A frame whose toggle changes and asks for a sound, against the same frame
// without one: the request is queued for a system worker and the frame goes
// on (the sound itself is played elsewhere, and not timed). The plugin plays
// at most one sound in a quarter of a second, so the frames timed lie that
// far apart.
void ToggleSounds(int perBatch) {
    auto run = [] { standin::RunHostFrame(); };
    double ns[2] = {};
    for (const bool sounds : {false, true}) {
        standin::ResetHost(1001);
        standin::LogHostEvents(false);
        standin::PluginSandbox directory;
        WriteSettingsFor(directory, false);
        standin::WriteWholeFile(standin::Wide(directory.Path() + "AimingPlugin.ini"),
                                std::string("[Sound]\r\nToggle = ") + (sounds ? "on" : "off") + "\r\n");
        standin::PluginModule plugin(directory.PluginPath(), false);
        standin::ReplaceImport(plugin.Handle(), "user32.dll", "GetKeyState", reinterpret_cast<void*>(&AlternatingKeys));
        // A quarter of a second between the frames timed: each asks for a sound.
        ns[sounds] = MedianNsAfter(
            perBatch, [](int) { Sleep(260); }, run);
        Sleep(200);  // the queued sounds played before the plugin goes
    }
    Report({"frame that latches or releases the toggle, with its sound", "the same frame, sounds off", ns[1], ns[0], 0,
            "ns"});
}

DWORD WINAPI IdleUntil(void* event) {
    return WaitForSingleObject(event, INFINITE);
}

// How long the plugin's unload takes with 64 idle threads that have 16 MB
// stacks, against none: the unload waits for the calls inside the plugin by
// their count, so neither the threads nor their stacks should show.
void UnloadWithIdleThreads() {
    // Where Wine runs emulated, a process that starts a few threads that
    // wait crashes in qemu (no plugin loaded, seen at 2 to 7 threads): the
    // row is measured where Wine runs natively.
    char runs[64];
    const DWORD length = GetEnvironmentVariableA("AIMING_WINE_RUNS", runs, sizeof runs);
    if (length > 0 && length < sizeof runs && std::strncmp(runs, "emulated", 8) == 0) {
        unmeasured.push_back(
            "unload with 64 idle threads of 16 MB stacks: measured where Wine runs natively (emulated "
            "Wine crashes starting threads that wait)");
        return;
    }
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    standin::PluginSandbox directory;
    WriteSettingsFor(directory, false);
    const auto unloadMs = [&] {
        std::vector<double> samples;
        for (int b = 0; b < 5; ++b) {
            standin::PluginModule plugin(directory.PluginPath(), false);
            const double start = Now();
            plugin.Free();
            samples.push_back((Now() - start) * 1e3);
        }
        std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
        return samples[samples.size() / 2];
    };
    const double alone = unloadMs();
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> idle;
    for (int i = 0; i < 64; ++i) {
        HANDLE thread = CreateThread(nullptr, 16u << 20, &IdleUntil, stop, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) break;  // the address space of a 32-bit process is 2 GB
        idle.push_back(thread);
    }
    const double withThreads = unloadMs();
    SetEvent(stop);
    for (HANDLE thread : idle) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(stop);
    Report({"unload, " + std::to_string(idle.size()) + " idle threads with 16 MB stacks", "unload, no other thread",
            withThreads, alone, 0, "ms"});
}

// A load pinned by a thread that the game ended inside its frame handler
// (its call never given back), then a copy under another name: what the
// copy's unload costs, against the same unload before anything was
// stranded. The pinned load stays in the process: this row runs last.
DWORD WINAPI FrameOnItsThread(void*) {
    standin::RunHostFrame();
    return 0;
}

void UnloadAfterAStrandedLoad() {
    standin::ResetHost(1001);
    standin::LogHostEvents(false);
    standin::PluginSandbox directory;
    WriteSettingsFor(directory, false);
    const auto copyUnloadMs = [&](const char* name) {
        const std::string copy = directory.Path() + name;
        CopyFileA(directory.PluginPath().c_str(), copy.c_str(), FALSE);
        std::vector<double> samples;
        for (int b = 0; b < 5; ++b) {
            standin::PluginModule plugin(copy, false);
            const double start = Now();
            plugin.Free();
            samples.push_back((Now() - start) * 1e3);
        }
        std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
        return samples[samples.size() / 2];
    };
    const double before = copyUnloadMs("AimingPluginBefore.dll");
    {
        standin::PluginModule pinned(directory.PluginPath());
        standin::EndThreadInNextKeyQuery();
        HANDLE thread = CreateThread(nullptr, 0, &FrameOnItsThread, nullptr, 0, nullptr);
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    const double after = copyUnloadMs("AimingPluginAfter.dll");
    Report({"unload of a copy, after a load pinned by an ended thread", "the same unload, nothing stranded", after,
            before, 2.0, "ms"});
}

// What the crash report adds to the plugin's start-up and unload: its gates,
// its stack, the top-level filter taken and the vectored handler
// registered, then all of it given back. A gate block of its own name, as a
// second plugin would have.
void CrashReportSetUp(int times) {
    codepatch::gate_registry gates{L"AimingPluginBench"};
    settings::PluginOptions options;
    plugin::CrashFacts facts;
    facts.options = &options;
    std::vector<double> samples;
    for (int i = 0; i < times; ++i) {
        const double start = Now();
        {
            plugin::CrashWatch watch;
            if (!watch.Start(gates, facts)) {
                unmeasured.push_back("the crash report's set-up: it could not start");
                return;
            }
            watch.Stop();
        }
        samples.push_back((Now() - start) * 1e6);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    Row row{"crash report: set up at start-up, taken down at unload (us)", "", samples[samples.size() / 2], 0, 0, "us"};
    row.limit = 2000;  // 2 ms
    Report(row);
}

// --count: the aim and frame figures only, and where the code they run lies.
int Count(int perBatch) {
    counting = true;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&CountMark), &self);
    PrintImage("exe", GetModuleHandleA(nullptr));
    PrintImage("bench", self);
    std::printf("count mark 0x%08lX\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&CountMark)));
    std::fflush(stdout);
    AimCall(perBatch);
    FrameCall(perBatch);
    std::printf("count done\n");
    return 0;
}

extern "C" __declspec(dllexport) int standin_module_main(int argc, char** argv) {
    std::string json;
    bool count = false;
    int perBatch = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = true;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
        if (std::strcmp(argv[i], "--batches") == 0) batches = std::max(3, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--per-batch") == 0) perBatch = std::max(1, std::atoi(argv[i + 1]));
    }
    SetProcessAffinityMask(GetCurrentProcess(), 1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    for (int i = 0; i < 3; ++i) referenceOffsets[1][i] = sameWorkOffsets[1][i] = 0.5f;
    for (bool& given : sameWorkGiven) given = true;
    if (count) return Count(perBatch);

    AimCall(20000);
    FrameCall(20000);
    Reload(200);
    ToggleSounds(8);
    SavesDuringFrames();
    UnloadWithIdleThreads();
    CrashReportSetUp(51);
    Allocations();
    UnloadAfterAStrandedLoad();  // last: it leaves a pinned load behind

    // How Wine ran decides what the figures mean: under an emulator the code
    // around each system call runs many times slower, the calls do not.
    char runs[128];
    const DWORD length = GetEnvironmentVariableA("AIMING_WINE_RUNS", runs, sizeof runs);
    const std::string wine = length > 0 && length < sizeof runs ? runs : "unknown (run it through scripts/bench.sh)";
    std::printf("Wine ran %s\n", wine.c_str());
    std::printf("%-58s %12s %12s %8s  %s\n", "figure", "value", "reference", "ratio", "target");
    bool allMet = true;
    for (const Row& r : rows) {
        const bool met = Met(r);
        allMet &= met;
        if (r.limit >= 0) {
            std::printf("%-58s %12.0f %12s %8s  <= %.0f (%s)\n", r.figure.c_str(), r.value, "-", "-", r.limit,
                        met ? "met" : "MISSED");
            continue;
        }
        if (r.target < 0) {
            std::printf("%-58s %12.3f %12s %8s  0 (%s)\n", r.figure.c_str(), r.value, "-", "-", met ? "met" : "MISSED");
            continue;
        }
        const double ratio = r.value / r.referenceValue;
        std::string target = "reported";
        if (r.target > 0) {
            char t[64];
            std::snprintf(t, sizeof t, "<= %.2fx (%s)", r.target, met ? "met" : "MISSED");
            target = t;
        }
        const int digits = r.unit == "ms" ? 2 : 0;  // milliseconds in hundredths, nanoseconds whole
        std::printf("%-58s %9.*f %s %9.*f %s %7.2fx  %s\n", r.figure.c_str(), digits, r.value, r.unit.c_str(), digits,
                    r.referenceValue, r.unit.c_str(), ratio, target.c_str());
    }
    for (const std::string& why : unmeasured) std::printf("not measured: %s\n", why.c_str());
    std::printf(
        "(*) the benchmark's own frame event and call-site manager: the same code as the plugin's,\n"
        "    with one to three hooks on 0x53E981; the plugin itself installs exactly one.\n");
    if (!json.empty()) {
        std::FILE* out = std::fopen(json.c_str(), "w");
        if (out) {
            std::fprintf(out, "[\n");
            for (std::size_t i = 0; i < rows.size(); ++i)
                std::fprintf(out,
                             "  {\"figure\": \"%s\", \"value\": %.3f, \"reference\": %.3f, \"target\": %.2f, "
                             "\"limit\": %.2f, \"unit\": \"%s\", \"met\": %s, \"wine\": \"%s\"}%s\n",
                             rows[i].figure.c_str(), rows[i].value, rows[i].referenceValue, rows[i].target,
                             rows[i].limit, rows[i].unit.c_str(), Met(rows[i]) ? "true" : "false", wine.c_str(),
                             i + 1 < rows.size() ? "," : "");
            std::fprintf(out, "]\n");
            std::fclose(out);
        }
    }
    return allMet ? 0 : 1;
}
