#include "plugin/CrashWatch.h"

#include <cwchar>

#include "plugin/PluginLog.h"
#include "plugin/PluginPaths.h"

namespace plugin {

namespace {

// The exception gates' places in the block, by keys that no call site has.
constexpr codepatch::patch_address kFilterGateKey{1};
constexpr codepatch::patch_address kWatchGateKey{2};

// The report's stack, and after it the dump's path stem.
constexpr std::size_t kStackBytes = 256 * 1024;
constexpr std::size_t kRoomBytes = kStackBytes + kPathCapacity * sizeof(wchar_t);

// How long a second failing thread waits for the first one's report.
constexpr DWORD kReportWaitMs = 10000;

std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

struct ReportRequest {
    CrashScene* scene;
    const CrashFacts* facts;
};

// The line that ends a report cut short by a fault of its own.
void WriteCutLine(void*) {
    static const char kCut[] =
        "crash: the report stops here: writing it failed too; the game's own handling of the crash goes on\r\n";
    LogCrashReport(kCut, sizeof kCut - 1);
}

}  // namespace

CrashWatch::~CrashWatch() {
    if (watching_) Stop();
    if (room_) VirtualFree(room_, 0, MEM_RELEASE);
}

LPTOP_LEVEL_EXCEPTION_FILTER CrashWatch::Filter() const {
    return filterGate_ ? reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(codepatch::gate_address(*filterGate_))
                       : nullptr;
}

bool CrashWatch::Start(codepatch::gate_registry& gates, const CrashFacts& facts) {
    facts_ = facts;
    room_ = VirtualAlloc(nullptr, kRoomBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!room_) return false;
    auto* stem = reinterpret_cast<wchar_t*>(static_cast<unsigned char*>(room_) + kStackBytes);
    // "...\\AimingPlugin.log" -> "...\\AimingPlugin": a dump's name is made
    // from it, should the ini ask for one when the game crashes.
    const wchar_t* log = LogFilePath();
    const std::size_t length = std::wcslen(log);
    if (length > 4 && length < kPathCapacity) {
        std::wmemcpy(stem, log, length - 4);
        stem[length - 4] = L'\0';
        facts_.dumpStem = stem;
    }
    const bool newFilterGate = gates.existing(kFilterGateKey) == nullptr;
    filterGate_ = gates.find(kFilterGateKey, 0, codepatch::exception_gate_shape);
    watchGate_ = gates.find(kWatchGateKey, 0, codepatch::exception_gate_shape);
    if (!filterGate_ || !watchGate_) return false;
    facts_.places.firstGate = gates.first_gate();
    facts_.places.lastGate = gates.last_gate();
    facts_.gates = &gates;
    facts_.sites[2] = {kFilterGateKey.value, "the crash report's filter"};
    facts_.sites[3] = {kWatchGateKey.value, "the crash report's handler"};
    // A gate made now sends what reaches it without the plugin to the filter
    // this load displaces; one made by an earlier load keeps sending it to
    // the filter that load displaced. A filter set later may hand on to the
    // gate, so the gate must never lead back to it.
    filters_[0] = filterGate_->target;
    filterCount_ = 1;
    Arm();
    if (newFilterGate && filterCount_ > 1) {
        filters_[0] = filters_[1];
        filterCount_ = 1;
        codepatch::set_gate_target(*filterGate_, filters_[0]);
    }
    return true;
}

void CrashWatch::Arm() {
    codepatch::set_gate_handlers(*filterGate_, &OnUnhandled, nullptr, this);
    codepatch::set_gate_handlers(*watchGate_, &OnException, nullptr, this);
    TakeTopFilter();
    vectored_ = AddVectoredExceptionHandler(
        0, reinterpret_cast<PVECTORED_EXCEPTION_HANDLER>(codepatch::gate_address(*watchGate_)));
    watching_ = true;
}

void CrashWatch::Resume() {
    if (!watching_ && filterGate_ && watchGate_) Arm();
}

void CrashWatch::Stop() {
    if (!watching_) return;
    watching_ = false;
    codepatch::clear_gate_handlers(*watchGate_);
    if (vectored_) RemoveVectoredExceptionHandler(vectored_);
    vectored_ = nullptr;
    // The filter the plugin displaced last goes back on top, but only over
    // the plugin's own: one that displaced the plugin's since stays.
    const LPTOP_LEVEL_EXCEPTION_FILTER last =
        reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(filters_[filterCount_ - 1]);
    const LPTOP_LEVEL_EXCEPTION_FILTER found = SetUnhandledExceptionFilter(last);
    if (found != Filter()) SetUnhandledExceptionFilter(found);
    codepatch::clear_gate_handlers(*filterGate_);
}

// Every exception passes the vectored handler first: the plugin's filter
// goes back on top when the game has set its own since, and that one is
// kept as the next to go on to. Past kMaxFilters the game's stays on top.
void CrashWatch::TakeTopFilter() {
    const LPTOP_LEVEL_EXCEPTION_FILTER found = SetUnhandledExceptionFilter(Filter());
    const LONG at = filterCount_;
    // The plugin's own, or the one it displaced last (put back by an unload
    // that then kept the plugin): nothing new to go on to.
    if (found == Filter() || (at > 0 && AddressOf(reinterpret_cast<const void*>(found)) == filters_[at - 1])) return;
    if (at >= kMaxFilters) {
        SetUnhandledExceptionFilter(found);
        return;
    }
    filters_[at] = AddressOf(reinterpret_cast<const void*>(found));
    InterlockedIncrement(&filterCount_);
}

std::uint32_t CrashWatch::NextFilter(int& below) const {
    while (below >= 0) {
        const std::uint32_t filter = filters_[below--];
        if (filter != codepatch::gate_address(*filterGate_)) return filter;
    }
    return 0;
}

std::uint32_t __fastcall CrashWatch::OnException(void* context, std::uint32_t* arguments, void*) {
    auto& self = *static_cast<CrashWatch*>(context);
    auto& pointers = *reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<std::uintptr_t>(arguments[0]));
    if (self.inRun_ && static_cast<DWORD>(self.reporter_) == GetCurrentThreadId()) {
        // The report itself failed: it ends there. Debug output (an
        // informational code) goes its way.
        if ((pointers.ExceptionRecord->ExceptionCode & 0xC0000000) == 0x40000000) return EXCEPTION_CONTINUE_SEARCH;
        codepatch::abandon_guarded_run(self.run_, *pointers.ContextRecord);
        return static_cast<std::uint32_t>(EXCEPTION_CONTINUE_EXECUTION);
    }
    self.TakeTopFilter();
    return EXCEPTION_CONTINUE_SEARCH;
}

std::uint32_t __fastcall CrashWatch::OnUnhandled(void* context, std::uint32_t* arguments, void* goOn) {
    auto& self = *static_cast<CrashWatch*>(context);
    auto& pointers = *reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<std::uintptr_t>(arguments[0]));
    auto& next = *static_cast<std::uint32_t*>(goOn);
    const DWORD thread = GetCurrentThreadId();
    Forwarding* slot = nullptr;
    for (Forwarding& f : self.forwarding_)
        if (static_cast<DWORD>(f.thread) == thread ||
            InterlockedCompareExchange(&f.thread, static_cast<LONG>(thread), 0) == 0) {
            slot = &f;
            break;
        }
    // Handed back by a filter the plugin's sent it on to: the next one down.
    if (slot && slot->record == pointers.ExceptionRecord) {
        next = self.NextFilter(slot->below);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    self.Report(pointers, thread);
    int below = self.filterCount_ - 1;
    next = self.NextFilter(below);
    if (slot) {
        slot->record = pointers.ExceptionRecord;
        slot->below = below;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void CrashWatch::ReportOnOwnStack(void* request) {
    const auto& r = *static_cast<const ReportRequest*>(request);
    WriteCrashReport(*r.scene, *r.facts);
}

void CrashWatch::Report(EXCEPTION_POINTERS& pointers, DWORD thread) {
    // A game whose crash handler fails again and again gets a few reports, not a log full of them.
    if (reports_ >= kMaxReports) return;
    if (InterlockedCompareExchange(&reporter_, static_cast<LONG>(thread), 0) != 0) {
        // Another thread writes its report: this one waits for it (one
        // report), never for long.
        const DWORD start = GetTickCount();
        while (reporter_ != 0 && GetTickCount() - start < kReportWaitMs) Sleep(1);
        return;
    }
    CrashScene scene;
    scene.record = pointers.ExceptionRecord;
    scene.context = pointers.ContextRecord;
    scene.thread = thread;
    __asm__("movl %%fs:4, %0" : "=r"(scene.stackBase));
    ReportRequest request{&scene, &facts_};
    void* stackTop = static_cast<unsigned char*>(room_) + kStackBytes;
    InterlockedExchange(&inRun_, 1);
    if (!codepatch::run_guarded(run_, &ReportOnOwnStack, &request, stackTop))
        codepatch::run_guarded(run_, &WriteCutLine, nullptr, stackTop);
    InterlockedExchange(&inRun_, 0);
    ++reports_;
    InterlockedExchange(&reporter_, 0);
}

}  // namespace plugin
