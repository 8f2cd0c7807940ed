// AimingPlugin.ini beside the real DLL: the options it gives, as the log and
// the verdict tell them, the toggle driven by the keys it names, and an ini
// edited while live reload is on.
#include "IniCases.h"
#include "PluginSupport.h"
#include "plugin/AimSettings.h"
#include "plugin/WeaponLog.h"
#include "settings/WeaponTable.h"

namespace {

using plugin_support::PluginTest;

class PluginIni : public PluginTest {
protected:
    std::string IniPath() const { return directory.Path() + "AimingPlugin.ini"; }
    void WriteIni(const std::string& contents) const {
        ASSERT_TRUE(standin::WriteWholeFile(standin::Wide(IniPath()), contents));
    }
    // The first component that reaches 0x5334F0 for weapon 22.
    float FirstComponent() {
        const auto offset = OffsetFor(22);
        EXPECT_TRUE(offset.has_value());
        return offset ? plugin_support::FloatOf((*offset)[0]) : -1.0f;
    }
    // One frame with exactly the keys `down` held.
    static void Frame(std::initializer_list<std::uint8_t> down) {
        BYTE state[256];
        GetKeyboardState(state);
        for (const int key : {0x02, 0x20, 0x05, 0x74, 0xA0, 0x51}) state[key] = 0;
        for (const std::uint8_t key : down) state[key] = 0x80;
        SetKeyboardState(state);
        standin::RunHostFrame();
    }
    static std::string Verdict(const std::string& log) {
        const std::size_t at = log.find("verdict: ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find("\r\n", at) - at);
    }
};

// Each file of the table read into the same options as the reader and the
// checker read it: the log names each mistake, and the verdict the keys.
TEST_F(PluginIni, EachFileGivesTheSameOptionsAsTheCheckerReads) {
    for (const ini_cases::Case& c : ini_cases::Cases()) {
        SCOPED_TRACE(c.name);
        DeleteFileA(IniPath().c_str());
        Prepare(1001, settings_cases::Join(settings_cases::ReferenceLines()));
        if (c.contents) WriteIni(*c.contents);
        Load();
        const std::string log = directory.ReadLog();
        Unload();
        char keys[64];
        EXPECT_NE(Verdict(log).find(std::string("toggle on (") + settings::DescribeKeys(c.expected, keys) + ")"),
                  std::string::npos)
            << log;
        if (!c.contents) {
            EXPECT_EQ(log.find("AimingPlugin.ini"), std::string::npos) << "no file, nothing said:\n" << log;
            continue;
        }
        char described[settings::kOptionsTextSize];
        EXPECT_NE(log.find(std::string("AimingPlugin.ini read: ") + settings::DescribeOptions(c.expected, described)),
                  std::string::npos)
            << log;
        if (*c.said) {
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
            EXPECT_NE(Verdict(log).find(" problem(s) in AimingPlugin.ini, see above"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("AimingPlugin.ini line"), std::string::npos) << log;
            EXPECT_EQ(Verdict(log).find("AimingPlugin.ini"), std::string::npos) << log;
        }
    }
}

// The toggle latched by the keys the ini names, and no longer by the old ones.
TEST_F(PluginIni, TheToggleFollowsTheKeysTheIniNames) {
    Prepare(1001, settings_cases::Join(settings_cases::ReferenceLines()));
    WriteIni("[Toggle]\nHold = X1Mouse\nPress = F5\n[Sound]\nToggle = on\n");
    Load();
    EXPECT_EQ(FirstComponent(), 17.0f);
    Frame({0x02, 0x20});  // right button and Space: not the keys any more
    EXPECT_EQ(FirstComponent(), 17.0f);
    Frame({0x74});  // F5 alone
    EXPECT_EQ(FirstComponent(), 17.0f);
    Frame({0x05, 0x74});  // X1 held, F5 pressed: latched (with a sound)
    EXPECT_EQ(FirstComponent(), 0.0f);
    Frame({0x05});  // F5 released: still latched
    EXPECT_EQ(FirstComponent(), 0.0f);
    Frame({});  // X1 released: cleared
    EXPECT_EQ(FirstComponent(), 17.0f);
}

// With live reload on, an edited ini is read again (its stamp is looked at
// once a second), and the new keys take over; with it off, it is not.
TEST_F(PluginIni, AnIniEditedWhileLiveReloadIsOnIsReadAgain) {
    for (const int reload : {1, 0}) {
        SCOPED_TRACE(reload);
        DeleteFileA(IniPath().c_str());
        Prepare(1001, settings_cases::ReferenceWith({{1, "reload " + std::to_string(reload)}}));
        Load();
        WriteIni("[Toggle]\nHold = LeftShift\nPress = Q\n");
        Sleep(1100);
        Frame({});
        Frame({0xA0, 0x51});
        const bool read = reload != 0;
        EXPECT_EQ(FirstComponent(), read ? 0.0f : 17.0f);
        const std::string log = directory.ReadLog();
        EXPECT_EQ(log.find("AimingPlugin.ini changed, read again: the toggle: LeftShift held, Q pressed") !=
                      std::string::npos,
                  read)
            << log;
        Frame({});
        Unload();
    }
}

// While live reload runs, a moment when the ini cannot be read (another
// program holds it without sharing) or reads half-written (an editor that
// empties it, then writes it) changes no option: the keys the file names
// stay in force, and the log says only the one change the save made.
TEST_F(PluginIni, AHeldOrHalfWrittenIniKeepsTheOptionsInForce) {
    DeleteFileA(IniPath().c_str());
    Prepare(1001, settings_cases::ReferenceWith({{1, "reload 1"}}));
    WriteIni("[Toggle]\nHold = LeftShift\nPress = Q\n");
    Load();
    const auto latchesWith = [this](std::initializer_list<std::uint8_t> keys) {
        Frame({});
        Frame(keys);
        return FirstComponent() == 0.0f;
    };
    EXPECT_TRUE(latchesWith({0xA0, 0x51}));

    // Held: no sharing at all, over more than a second of frames.
    HANDLE held = CreateFileA(IniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Sleep(1100);
    EXPECT_TRUE(latchesWith({0xA0, 0x51})) << "a held ini keeps its keys";
    CloseHandle(held);

    // Half-written: caught empty by the once-a-second look, whole on the
    // next frame.
    WriteIni("");
    Sleep(1100);
    Frame({});
    WriteIni("[Toggle]\nHold = X1Mouse\nPress = F5\n");
    Frame({});
    EXPECT_TRUE(latchesWith({0x05, 0x74})) << "the whole save is taken";
    EXPECT_FALSE(latchesWith({0xA0, 0x51})) << "the old keys are gone";
    const std::string log = directory.ReadLog();
    Unload();
    EXPECT_EQ(log.find("is gone"), std::string::npos) << log;
    EXPECT_EQ(log.find("the defaults"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be read"), std::string::npos) << log;
    const std::size_t changed = log.find("AimingPlugin.ini changed, read again: the toggle: X1Mouse held, F5 pressed");
    EXPECT_NE(changed, std::string::npos) << log;
    EXPECT_EQ(log.find("AimingPlugin.ini changed", changed + 1), std::string::npos) << "one change logged:\n" << log;
    EXPECT_EQ(log.find("AimingPlugin.ini changed"), changed) << "one change logged:\n" << log;
}

// [Log] Weapons = on: each weapon aimed with is named once, when it changes
// (the toggle's effect too), with the line of the shipped sample that sets
// it and the values in force; with the entry off, not a word.
TEST_F(PluginIni, TheWeaponLogNamesEachWeaponAimedWithAndItsLine) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        Prepare(1001, std::nullopt);
        ASSERT_TRUE(CopyFileA(AIMING_SAMPLE_SETTINGS_PATH, directory.SettingsPath().c_str(), FALSE));
        WriteIni(on ? "[Log]\nWeapons = on\n" : "[Log]\nWeapons = off\n");
        Load();
        for (const std::uint32_t weapon : {22u, 22u, 24u, 59u, 40u}) {
            OffsetFor(weapon);
            Frame({});
            Frame({});
        }
        OffsetFor(24);
        Frame({});
        Frame({0x02, 0x20});  // the toggle latched while weapon 24 is in hand
        Frame({0x02});
        const std::string log = directory.ReadLog();
        Unload();
        if (!on) {
            EXPECT_EQ(log.find("aiming with"), std::string::npos) << log;
            EXPECT_EQ(log.find("weapon log"), std::string::npos) << log;
            continue;
        }
        EXPECT_NE(log.find("AimingPlugin.ini read: the toggle: RightMouse held, Space pressed; sounds off; weapons "
                           "logged"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("weapon log on:"), std::string::npos) << log;
        std::vector<std::string> lines;
        for (std::size_t at = log.find("aiming with"); at != std::string::npos; at = log.find("aiming with", at + 1))
            lines.push_back(log.substr(at, log.find("\r\n", at) - at));
        const std::vector<std::string> expected = {
            "aiming with weapon type 22: line 17 of aimingSets.dat, 0.1 0 0.6",
            "aiming with weapon type 24: line 19 of aimingSets.dat, 0.15 0 0.62",
            "aiming with weapon type 59: no line of aimingSets.dat sets it; the plugin aims it with the offset 0 0 0",
            "aiming with weapon type 40: no line of aimingSets.dat sets it, so it keeps the game's own aim point",
            "aiming with weapon type 24: line 19 of aimingSets.dat, 0.15 0 0.62",
            "aiming with weapon type 24: line 19 of aimingSets.dat, 0.15 0 0.62; the toggle zeroes its first value "
            "now: 0 0 0.62",
        };
        EXPECT_EQ(lines, expected) << log;
    }
    // A build without the frame call has nowhere to write it from: it says so.
    Prepare(1011, std::nullopt);
    ASSERT_TRUE(CopyFileA(AIMING_SAMPLE_SETTINGS_PATH, directory.SettingsPath().c_str(), FALSE));
    WriteIni("[Log]\nWeapons = on\n");
    Load();
    OffsetFor(22);
    const std::string log = directory.ReadLog();
    Unload();
    EXPECT_NE(log.find("weapon log off (AimingPlugin.ini asks for it, but this build of the game has no frame call"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("aiming with"), std::string::npos) << log;
}

// What the weapon log says of each kind of weapon, from the record alone: a
// row given, a row never given, the zero-offset type, a type outside the
// table; the toggle's zero written as the aim handler makes it.
TEST(WeaponLogLine, NamesTheLineAndTheValuesInForce) {
    plugin::AimSettings record;
    const float given[3] = {-0.5f, 0, 1e-20f};
    record.BeginWeaponOffsetsWrite();
    record.WriteWeaponOffset(weapons::OffsetRow(24), given, 3);  // line 19
    record.EndWeaponOffsetsWrite();
    const struct {
        std::uint32_t type;
        bool toggled;
        const char* said;
    } cases[] = {
        {24, false, "aiming with weapon type 24: line 19 of aimingSets.dat, -0.5 0 1e-20"},
        {24, true,
         "aiming with weapon type 24: line 19 of aimingSets.dat, -0.5 0 1e-20; the toggle zeroes its first value now: "
         "0 0 1e-20"},
        {37, true,
         "aiming with weapon type 37: line 31 of aimingSets.dat is its line, but has given it no numbers, so it keeps "
         "the game's own aim point"},
        {59, true,
         "aiming with weapon type 59: no line of aimingSets.dat sets it; the plugin aims it with the offset 0 0 0"},
        {21, false,
         "aiming with weapon type 21: no line of aimingSets.dat sets it, so it keeps the game's own aim point"},
    };
    for (const auto& c : cases) {
        char line[plugin::kWeaponLineSize];
        EXPECT_STREQ(plugin::DescribeWeaponInHand(c.type, record, c.toggled, line), c.said);
    }
}

// With live reload on, an edit of the ini turns the weapon log on (the next
// aim is named) and off again (nothing more is named); the unload then puts
// the aim call back whichever handler its gate held.
TEST_F(PluginIni, AnEditTurnsTheWeaponLogOnAndOff) {
    DeleteFileA(IniPath().c_str());
    Prepare(1001, settings_cases::ReferenceWith({{1, "reload 1"}}));
    Load();
    const auto aimAndEdit = [this](std::uint32_t weapon, const char* ini) {
        OffsetFor(weapon);
        Frame({});
        WriteIni(ini);
        Sleep(1100);  // the ini is looked at once a second
        Frame({});
    };
    aimAndEdit(22, "[Log]\nWeapons = on\n");
    aimAndEdit(22, "[Log]\nWeapons = off\n");
    aimAndEdit(24, "[Log]\nWeapons = off\n");
    const std::string log = directory.ReadLog();
    Unload();
    EXPECT_EQ(standin::CallSiteBytes(host::kAimPointCallSite), standin::OriginalAimCallBytes());
    const std::size_t named = log.find("aiming with weapon type 22: line 17 of aimingSets.dat, 17 ");
    EXPECT_NE(named, std::string::npos) << log;
    EXPECT_EQ(log.find("aiming with", named + 1), std::string::npos) << "named once, then off:\n" << log;
    EXPECT_NE(log.find("AimingPlugin.ini changed, read again: the toggle: RightMouse held, Space pressed; sounds off; "
                       "weapons logged"),
              std::string::npos)
        << log;
}

// The sounds asked for: the start's, once settings are applied; the
// toggle's as it latches and as it releases; none within a quarter of a
// second of the last; none that the ini leaves off. (Recorded, not played.)
TEST_F(PluginIni, SoundsAreAskedForAsTheIniSays) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        const char* ini;
        std::vector<unsigned> sounds;
    };
    const std::string reference = settings_cases::Join(settings_cases::ReferenceLines());
    const Case cases[] = {
        {"both on",
         reference,
         "[Sound]\nToggle = on\nLoaded = on\n",
         {MB_ICONEXCLAMATION, MB_ICONASTERISK, MB_ICONASTERISK, MB_OK}},
        {"toggle only", reference, "[Sound]\nToggle = on\n", {MB_ICONASTERISK, MB_ICONASTERISK, MB_OK}},
        {"loaded only", reference, "[Sound]\nLoaded = on\n", {MB_ICONEXCLAMATION}},
        {"loaded, but nothing applied", std::nullopt, "[Sound]\nLoaded = on\n", {}},
        {"off", reference, "[Sound]\nToggle = off\nLoaded = off\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        directory.RemoveSettings();
        Prepare(1001, c.settings);
        WriteIni(c.ini);
        standin::FreezePluginClock(true);  // the quarter seconds, as the test moves them on
        Load();
        standin::AdvancePluginClock(300);
        Frame({0x02, 0x20});  // latched
        Frame({});            // released at once: too soon for a sound
        standin::AdvancePluginClock(300);
        Frame({0x02, 0x20});  // latched
        standin::AdvancePluginClock(300);
        Frame({0x02});  // still latched: nothing changes
        Frame({});      // released
        Unload();
        EXPECT_EQ(standin::Counters().soundsQueued, c.sounds);
    }
}

// A renamed DLL reads the ini named like it (and writes its log so), not
// AimingPlugin.ini.
TEST_F(PluginIni, ARenamedDllReadsTheIniNamedLikeIt) {
    Prepare(1001, settings_cases::Join(settings_cases::ReferenceLines()));
    WriteIni("[Toggle]\nHold = LeftShift\n");
    ASSERT_TRUE(CopyFileA(directory.PluginPath().c_str(), (directory.Path() + "Foo.dll").c_str(), FALSE));
    ASSERT_TRUE(
        standin::WriteWholeFile(standin::Wide(directory.Path() + "Foo.ini"), "[Toggle]\nHold = X1Mouse\nPress = F5\n"));
    {
        standin::PluginModule foo(directory.Path() + "Foo.dll");
        ASSERT_TRUE(foo.Loaded());
    }
    const std::string log = standin::ReadWholeFile(standin::Wide(directory.Path() + "Foo.log"));
    EXPECT_NE(log.find("Foo.ini read: the toggle: X1Mouse held, F5 pressed"), std::string::npos) << log;
    EXPECT_NE(Verdict(log).find("toggle on (X1Mouse held, F5 pressed)"), std::string::npos) << log;
}

}  // namespace
