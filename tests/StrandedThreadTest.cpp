// A thread that the game ends inside the plugin (ExitThread, as a crash
// handler that kills a thread or a thread that exits from a callback does):
// it leaves no writable code page, its call that never came back keeps that
// load of the plugin in memory and no other, and the log says so. Each case
// pins a copy of the plugin, so these run in a process of their own (the
// suite's name ends in KeptInMemory).
#include "PluginSupport.h"
#include "host/HostConstants.h"

namespace {

using plugin_support::PluginTest;

enum class EndedIn { GateWrite, Handler };

std::string EndedInName(const testing::TestParamInfo<EndedIn>& info) {
    return info.param == EndedIn::GateWrite ? "GateWrite" : "Handler";
}

DWORD WINAPI FrameThread(void*) {
    standin::RunHostFrame();
    return 0;
}

class StrandedKeptInMemory : public PluginTest, public testing::WithParamInterface<EndedIn> {
protected:
    void TearDown() override { standin::FreezePluginClock(false); }
};

TEST_P(StrandedKeptInMemory, TheEndedThreadPinsItsLoadAloneAndLeavesTheGatesClosed) {
    // Live reload on, so that the frame reads the ini again; the weapon log
    // turned on there makes the frame write to its gate.
    Prepare(1001, settings_cases::ReferenceWith({{1, "reload 1"}}));
    directory.AgeSettings();
    const std::wstring ini = standin::Wide(directory.Path() + "AimingPlugin.ini");
    ASSERT_TRUE(standin::WriteWholeFile(ini, "[Log]\nWeapons = off\n"));
    standin::FreezePluginClock(true);
    Load();
    standin::RunHostFrame();
    if (GetParam() == EndedIn::GateWrite) {
        ASSERT_TRUE(standin::WriteWholeFile(ini, "[Log]\nWeapons = on\n"));
        standin::AdvancePluginClock(1100);
        standin::EndThreadInNextGateWrite();
    } else {
        standin::EndThreadInNextKeyQuery();
    }
    HANDLE thread = CreateThread(nullptr, 0, &FrameThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the frame's thread ended";
    CloseHandle(thread);
    const codepatch::call_gate_block* pinnedBlock = standin::PluginGateBlock();
    ASSERT_NE(pinnedBlock, nullptr);
    const auto pinnedPage = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pinnedBlock->self));
    Unload();

    // The gates' page runs, and nothing writes it.
    MEMORY_BASIC_INFORMATION page;
    ASSERT_NE(VirtualQuery(pinnedPage, &page, sizeof page), 0u);
    EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ)) << "the gates' page after the unload";
    const std::string log = directory.ReadLog();
    EXPECT_NE(log.find("still inside the plugin (in its frame handler)"), std::string::npos) << log;
    EXPECT_NE(log.find("loading this DLL again does nothing until the game is restarted"), std::string::npos) << log;

    // A copy under another name: it counts its own calls, works, and
    // unloads at once, putting the game's values back.
    const std::string copy = directory.Path() + "AimingPluginCopy.dll";
    ASSERT_TRUE(CopyFileA(directory.PluginPath().c_str(), copy.c_str(), FALSE));
    // What the game holds now: the pinned load's values stay as its file set them.
    const std::uint32_t held = standin::ReadHostWord(host::kAimValues[0]);
    plugin = std::make_unique<standin::PluginModule>(copy);
    ASSERT_TRUE(plugin->Loaded());
    const auto offset = OffsetFor(22);
    ASSERT_TRUE(offset.has_value()) << "weapon 22's offset applies";
    EXPECT_EQ((*offset)[0], plugin_support::Bits(17.0f));
    standin::RunHostFrame();
    Unload();
    const std::string copyLog = standin::ReadWholeFile(standin::Wide(directory.Path() + "AimingPluginCopy.log"));
    EXPECT_NE(copyLog.find("counts its own calls, in gates of its own"), std::string::npos) << copyLog;
    EXPECT_NE(copyLog.find("unload: no call left inside the plugin"), std::string::npos) << copyLog;
    EXPECT_NE(copyLog.find("are back as the game had them before"), std::string::npos) << copyLog;
    EXPECT_EQ(standin::ReadHostWord(host::kAimValues[0]), held) << "the copy put back the value it found";
    EXPECT_EQ(standin::CallSiteBytes(host::kAimPointCallSite), standin::OriginalAimCallBytes());

    // Loading the pinned DLL again gives the pinned module, which does
    // nothing: the log had said so.
    HMODULE again = LoadLibraryA(directory.PluginPath().c_str());
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(standin::CallSiteBytes(host::kAimPointCallSite), standin::OriginalAimCallBytes());
    if (again) FreeLibrary(again);
}

INSTANTIATE_TEST_SUITE_P(Table, StrandedKeptInMemory, testing::Values(EndedIn::GateWrite, EndedIn::Handler),
                         EndedInName);

}  // namespace
