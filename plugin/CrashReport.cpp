/*
 * Builds the crash report the plugin logs when the game faults. It works out what part the plugin
 * played, then writes lines on the exception, the faulting address, a verdict, the registers, the
 * stack's return addresses, the settings in force and, when enabled, a minidump. WriteCrashReport
 * drives it: it lists the modules, collects return addresses, lets JudgeCrash pick a CrashPart and
 * hands that to VerdictLine. PlaceOf names addresses, checking the plugin's gates before the
 * modules. The text builds up in a fixed 8 KiB buffer and goes to the log in one call at the end.
 */
#include "plugin/CrashReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin/CrashDump.h"
#include "plugin/PluginLog.h"
#include "plugin/PluginPaths.h"

namespace plugin {

namespace {

// Maps a Windows exception code to the words used in the report's first line.
struct ExceptionName {
    DWORD code;
    const char* words;
};
// Searched in order; a code not listed is reported only as "exception".
constexpr ExceptionName kExceptionNames[] = {
    {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000094, "division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC000008C, "array index out of bounds"},
    {0xC000008D, "floating-point error (denormal operand)"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point error (inexact result)"},
    {0xC0000090, "floating-point error (invalid operation)"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point error (stack check)"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000096, "privileged instruction"},
    {0xC0000006, "in-page error (a page of a file could not be read from disk)"},
    {0xC0000008, "invalid handle"},
    {0xC0000025, "an exception raised again after it was declared final"},
    {0xC0000026, "invalid exception disposition"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "security check failure (a stack buffer overrun)"},
    {0x80000001, "guard page touched"},
    {0x80000002, "misaligned data"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xE06D7363, "a C++ exception that nothing caught"},
};

// The report as it is written: whole lines, each "crash: ..." and CR LF.
class ReportText {
public:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Needs room for the 7-byte prefix and CR LF; when the buffer is nearly full, the whole
        // line is dropped.
        if (size_ + 8 >= sizeof text_) return;
        std::memcpy(text_ + size_, "crash: ", 7);
        size_ += 7;
        va_list args;
        va_start(args, format);
        // Two bytes are held back for CR LF.
        const int n = std::vsnprintf(text_ + size_, sizeof text_ - size_ - 2, format, args);
        va_end(args);
        // vsnprintf returns the full length even when it cuts the text, so a cut line counts only
        // what was stored: the limit minus the NUL. With a limit of 3, two characters are kept. A
        // negative return adds nothing.
        if (n > 0)
            size_ += static_cast<std::size_t>(n) < sizeof text_ - size_ - 2 ? static_cast<std::size_t>(n)
                                                                            : sizeof text_ - size_ - 3;
        // CR LF overwrite the NUL, so the text is not NUL-terminated and Size gives its length.
        text_[size_++] = '\r';
        text_[size_++] = '\n';
    }
    const char* Text() const { return text_; }
    std::size_t Size() const { return size_; }

private:
    char text_[8192];
    std::size_t size_ = 0;
};

// "the exception in words": the access violation names what was read,
// written or run.
void ExceptionWords(const EXCEPTION_RECORD& record, char (&out)[160]) {
    // For an access violation, the first parameter is the kind of access and the second is the
    // address. A kind of 0 means reading, 1 means writing, and any other value is worded as
    // running code.
    if (record.ExceptionCode == 0xC0000005 && record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        std::snprintf(out, sizeof out, "access violation %s address 0x%08lX",
                      kind == 0   ? "reading"
                      : kind == 1 ? "writing"
                                  : "running code at",
                      static_cast<unsigned long>(record.ExceptionInformation[1]));
        return;
    }
    // Other codes are looked up in the table; unknown ones get the bare word "exception".
    for (const ExceptionName& name : kExceptionNames)
        if (name.code == record.ExceptionCode) {
            std::snprintf(out, sizeof out, "%s", name.words);
            return;
        }
    std::snprintf(out, sizeof out, "exception");
}

const char* SiteName(const CrashFacts& facts, const codepatch::call_gate* gate) {
    // A null gate, or one whose address matches no named site, gives the generic wording.
    for (const CrashFacts::Site& site : facts.sites)
        if (site.name && gate && gate->site == site.site) return site.name;
    return "a call of the game's";
}

// Where `address` is, in a player's words: "AimingPlugin.dll+0x1A2B".
void PlaceOf(std::uint32_t address, const LoadedModules& modules, const CrashFacts& facts, char (&out)[160]) {
    if (facts.places.InGates(address)) {
        const auto first = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(facts.places.firstGate));
        // The gate index is the offset from the first gate divided by a gate's size: an address
        // 2.5 gates past the first falls in index 2.
        const codepatch::call_gate* gate = facts.places.firstGate + (address - first) / sizeof(codepatch::call_gate);
        std::snprintf(out, sizeof out, "the plugin's gates (the gate of %s)", SiteName(facts, gate));
        return;
    }
    if (const LoadedModule* module = modules.Containing(address)) {
        // Prints the offset from the module base in hex; a module with an empty name still gets
        // its offset.
        std::snprintf(out, sizeof out, "%s+0x%X", module->name[0] ? module->name : "a module without a name",
                      address - module->base);
        return;
    }
    std::snprintf(out, sizeof out, "no module (memory that the game or another mod allocated)");
}

const char* NameOf(std::uint32_t address, const LoadedModules& modules) {
    const LoadedModule* module = modules.Containing(address);
    return module && module->name[0] ? module->name : "code outside any module";
}

void VerdictLine(ReportText& report, CrashPart part, const CrashScene& scene, const CrashFacts& facts,
                 const StackReturns& returns, const LoadedModules& modules, std::uint32_t callsInside) {
    const auto eip = static_cast<std::uint32_t>(scene.context->Eip);
    const char* words = CrashPartWords(part);
    switch (part) {
        case CrashPart::Running:
            // Checks the module, then the gates, as JudgeCrash did. So when Running comes from a
            // handler on this stack, the line names whatever module holds EIP.
            if (facts.places.InModule(eip))
                report.Line("%s: the fault is in the plugin's own code. Please report it, with this log.", words);
            else if (facts.places.InGates(eip))
                report.Line("%s: the fault is in the plugin's gates. Please report it, with this log.", words);
            else
                report.Line("%s: it had called %s, where the fault is. Please report it, with this log.", words,
                            NameOf(eip, modules));
            return;
        case CrashPart::OtherThread:
            report.Line(
                "%s (%u call(s) inside the plugin's code then); on this thread the plugin's code was not "
                "running.",
                words, callsInside);
            return;
        case CrashPart::OnTheWay:
            // JudgeCrash gives OnTheWay only when gameFunction.gate is set, so the gate is not
            // null here. Which gate field is printed follows the word of the gate that the return
            // address pointed at.
            report.Line(
                "%s: its gate of %s had called the game's function at 0x%08X, and the fault is inside that "
                "call.",
                words, SiteName(facts, returns.gameFunction.gate),
                returns.gameFunction.word == CODEPATCH_GATE_TARGET    ? returns.gameFunction.gate->target
                : returns.gameFunction.word == CODEPATCH_GATE_PRELUDE ? returns.gameFunction.gate->prelude
                                                                      : returns.gameFunction.gate->follow_up);
            return;
        case CrashPart::None:
            report.Line("%s: none of its code was running on any thread, and this thread had not come through it.",
                        words);
            return;
    }
}

}  // namespace

const char* CrashPartWords(CrashPart part) {
    switch (part) {
        case CrashPart::Running:
            return "The plugin's code was running when the game stopped";
        case CrashPart::OtherThread:
            return "A call of the game was inside the plugin on another thread when the game stopped";
        case CrashPart::OnTheWay:
            return "The plugin was on this thread's way to the crash, but not running";
        case CrashPart::None:
            return "The plugin had no part in this crash";
    }
    return "";
}

CrashPart JudgeCrash(const CrashScene& scene, const CrashFacts& facts, const StackReturns& returns,
                     std::uint32_t callsInside) {
    const auto eip = static_cast<std::uint32_t>(scene.context->Eip);
    // EIP inside the plugin's module or gates settles it before the stack is considered.
    if (facts.places.InModule(eip) || facts.places.InGates(eip)) return CrashPart::Running;
    // The plugin's code runs in the game's threads only inside its handlers,
    // counted: a handler of this thread's that had called the system.
    const bool handlerHere = callsInside > 0 && returns.pluginCode && returns.handler.gate;
    if (handlerHere) return CrashPart::Running;
    // Another thread inside the plugin outranks this thread's own path through a gate;
    // WriteCrashReport adds a line for that path.
    if (callsInside > 0) return CrashPart::OtherThread;
    // Left only when this thread's stack shows a gate into a game function.
    if (returns.gameFunction.gate) return CrashPart::OnTheWay;
    return CrashPart::None;
}

void WriteCrashReport(CrashScene& scene, const CrashFacts& facts) {
    // Must come first: the first line, the dump's file name and its header stamp all read
    // scene.time.
    GetLocalTime(&scene.time);
    // The report itself is a call inside the plugin (its filter's handler): not counted here.
    const std::uint32_t counted = facts.gates ? facts.gates->calls_inside() : 0;
    // A count of 1 means only this report is inside, giving 0; a count of 0 also gives 0 instead
    // of wrapping.
    const std::uint32_t callsInside = counted > 0 ? counted - 1 : 0;
    // On the plugin's own stack: room enough for all of these.
    LoadedModules modules;
    ListLoadedModules(modules);
    StackReturns returns;
    FindStackReturns(scene, modules, facts.places, returns);
    const CrashPart part = JudgeCrash(scene, facts, returns, callsInside);
    ReportText report;
    const CONTEXT& c = *scene.context;
    const SYSTEMTIME& t = scene.time;
    char words[160];
    ExceptionWords(*scene.record, words);
    report.Line("%s (%08lX) at %04u-%02u-%02u %02u:%02u:%02u, thread %lu", words,
                static_cast<unsigned long>(scene.record->ExceptionCode), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, scene.thread);
    char place[160];
    PlaceOf(static_cast<std::uint32_t>(c.Eip), modules, facts, place);
    report.Line("where: 0x%08lX, %s", c.Eip, place);
    VerdictLine(report, part, scene, facts, returns, modules, callsInside);
    // OtherThread outranks OnTheWay in JudgeCrash, so this line keeps the gate path that the
    // verdict leaves out.
    if (part == CrashPart::OtherThread && returns.gameFunction.gate)
        report.Line("this thread had also come through the plugin's gate of %s into the game's function that failed",
                    SiteName(facts, returns.gameFunction.gate));
    report.Line(
        "registers: EAX=%08lX EBX=%08lX ECX=%08lX EDX=%08lX ESI=%08lX EDI=%08lX EBP=%08lX ESP=%08lX "
        "EIP=%08lX EFLAGS=%08lX",
        c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi, c.Ebp, c.Esp, c.Eip, c.EFlags);
    if (returns.count == 0) report.Line("return addresses on this thread's stack: none found");
    // Four places per line; the first line carries the heading and the rest start with two spaces.
    for (int i = 0; i < returns.count; i += 4) {
        // Room for four 160-byte places and their separators.
        char line[4 * 162] = "";
        for (int n = 0; n < 4 && i + n < returns.count; ++n) {
            char one[160];
            PlaceOf(returns.addresses[i + n], modules, facts, one);
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%s%s", n ? ", " : "", one);
        }
        report.Line("%s%s", i == 0 ? "return addresses on this thread's stack, innermost first: " : "  ", line);
    }
    char options[settings::kOptionsTextSize] = "";
    if (facts.options) settings::DescribeOptions(*facts.options, options);
    const SYSTEMTIME* read = facts.settingsReadAt;
    // A zero year means the settings were never read.
    if (read && read->wYear)
        report.Line("settings in force: %s, as read at %02u:%02u:%02u (the lines above say what it gave); options: %s",
                    Utf8Text(facts.settingsPath ? facts.settingsPath : L"").c_str(), read->wHour, read->wMinute,
                    read->wSecond, options);
    else
        report.Line("settings in force: none read from %s; options: %s",
                    Utf8Text(facts.settingsPath ? facts.settingsPath : L"").c_str(), options);
    // The dump is written only when the option is on and a non-empty stem is given; its outcome is
    // reported either way.
    if (facts.options && facts.options->crashDump && facts.dumpStem && facts.dumpStem[0]) {
        wchar_t dumpPath[kPathCapacity];
        const DWORD error = WriteCrashDump(facts.dumpStem, scene, modules, dumpPath);
        if (error == 0)
            report.Line("dump written: %s (attach it to your report, with this log)",
                        Utf8Text(FileNameOf(dumpPath)).c_str());
        else
            report.Line("the dump could not be written (Windows error %lu)", error);
    }
    report.Line("end of the report; the game's own handling of the crash goes on from here");
    // The text has no NUL after its last CR LF, so its size is passed along with it.
    LogCrashReport(report.Text(), report.Size());
}

}  // namespace plugin
