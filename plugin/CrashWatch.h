// The crash report's watch over the process. It is the process's top-level
// exception filter, by way of a gate (an exception gate of the plugin's
// block, which outlives the DLL), so that when the game stops on an
// exception that nothing in it handles, the report (CrashReport.h) is in
// the log before the game's own filter, or the system's, runs; then the
// call goes on to that filter, with the same exception record, exactly as
// it would have without the plugin.
//
// A game that sets its own filter after the plugin loaded is met by a
// vectored handler (through a gate too), which every exception passes first:
// it puts the plugin's filter back on top and keeps the game's as the one to
// go on to. A filter that hands the exception on to the one it displaced
// (the plugin's gate, as far as it knows) is sent on to the filter the
// plugin had displaced before it, so the game's filters run in the order
// they would have run without the plugin.
//
// The report runs on the failing thread, on a stack of the plugin's own (a
// thread whose stack overflowed has almost none left); a fault inside it
// ends the report, not the game differently. Two threads failing at once
// give one report. Nothing runs while the game does not fail.
#pragma once

#include <windows.h>

#include <cstdint>

#include "codepatch/gate_registry.h"
#include "codepatch/guarded_run.h"
#include "plugin/CrashReport.h"

namespace plugin {

class CrashWatch {
public:
    CrashWatch() = default;
    ~CrashWatch();
    CrashWatch(const CrashWatch&) = delete;
    CrashWatch& operator=(const CrashWatch&) = delete;

    // Takes the top-level filter and registers the vectored handler; false,
    // with nothing registered, when the gates or the report's stack cannot
    // be had. `facts` is copied (the gates and the dump's path are filled in
    // here); what it points to must outlive the watch.
    bool Start(codepatch::gate_registry& gates, const CrashFacts& facts);
    // The unload: the filter this watch displaced last is on top again
    // (unless something displaced the plugin's since: that stays, and the
    // plugin's gate sends what reaches it on to the filter before the
    // plugin's), the vectored handler is gone and the handlers are cleared.
    void Stop();
    // After a Stop whose unload keeps the plugin in memory: watching again.
    void Resume();
    bool Watching() const { return watching_; }

    // The filter gate's address, as SetUnhandledExceptionFilter is given it.
    LPTOP_LEVEL_EXCEPTION_FILTER Filter() const;

private:
    static std::uint32_t __fastcall OnUnhandled(void* self, std::uint32_t* arguments, void* goOn);
    static std::uint32_t __fastcall OnException(void* self, std::uint32_t* arguments, void* goOn);
    static void ReportOnOwnStack(void* request);

    void Arm();
    void TakeTopFilter();
    void Report(EXCEPTION_POINTERS& pointers, DWORD thread);
    std::uint32_t NextFilter(int& below) const;

    CrashFacts facts_;
    codepatch::call_gate* filterGate_ = nullptr;
    codepatch::call_gate* watchGate_ = nullptr;
    void* vectored_ = nullptr;
    bool watching_ = false;
    // The filters the plugin's displaced, oldest first: [0] is where its
    // gate sends a call when the plugin is gone.
    static constexpr int kMaxFilters = 8;
    std::uint32_t filters_[kMaxFilters] = {};
    volatile LONG filterCount_ = 0;
    // Each failing thread's exception, and the next filter down to send it
    // to when a filter hands it back.
    struct Forwarding {
        volatile LONG thread;
        const EXCEPTION_RECORD* record;
        int below;
    };
    Forwarding forwarding_[8] = {};
    volatile LONG reporter_ = 0;  // the thread writing the report
    volatile LONG inRun_ = 0;     // ... while inside the guarded run
    static constexpr int kMaxReports = 4;
    int reports_ = 0;
    codepatch::guarded_run run_;
    // The report's own stack, and the dump's path stem after it.
    void* room_ = nullptr;
};

}  // namespace plugin
