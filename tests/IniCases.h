// AimingPlugin.ini files and what reading each must give: the options, and
// what must be said of it. Shared by the reader's native tests, the
// checker's, and the plugin's (the real DLL with the file beside it).
// Expected values are written out from the file's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/PluginIni.h"

namespace ini_cases {

// One AimingPlugin.ini case. Reading `contents` must give exactly `expected` in every option. When
// `said` is non-empty, the text of one reported problem must contain it. Otherwise nothing at all
// may be reported.
struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: no file at all
    settings::PluginOptions expected;
    const char* said;  // part of one problem's text; "": nothing at all
};

// Leaves every option other than the two keys at the default of a fresh PluginOptions. A case that
// uses it therefore also requires the sounds and logs to stay at their defaults.
inline settings::PluginOptions Keys(std::uint8_t hold, std::uint8_t press) {
    settings::PluginOptions options;
    options.holdKey = hold;
    options.latchKey = press;
    return options;
}

// Sets only the two sound switches, so both keys and both log switches must keep their defaults.
inline settings::PluginOptions Sounds(bool toggle, bool loaded) {
    settings::PluginOptions options;
    options.toggleSound = toggle;
    options.loadedSound = loaded;
    return options;
}

// Sets only the weapon log switch. Every other option must keep its default.
inline settings::PluginOptions WeaponLog(bool on) {
    settings::PluginOptions options;
    options.logWeapons = on;
    return options;
}

// Sets only the crash dump switch. In crash_dump_on the Weapons = off line must therefore leave
// the weapon log at its default.
inline settings::PluginOptions CrashDump(bool on) {
    settings::PluginOptions options;
    options.crashDump = on;
    return options;
}

// `text` (ASCII) as Notepad's "Unicode" saves it.
inline std::string Utf16(const std::string& text) {
    // The two bytes FF FE open the text as little-endian UTF-16, and each ASCII character becomes
    // its byte followed by a zero byte. For example "Q" gives FF FE 51 00. A character outside
    // ASCII would not be encoded correctly this way.
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Built anew on each call, so a test suite that changes its copy cannot affect another suite's.
inline std::vector<Case> Cases() {
    const settings::PluginOptions defaults;
    // A case that names only one key still expects the other at its default. In duplicate, the
    // first Hold (F5, 0x74) holds and Press keeps 0x20, which is the value any_case_and_comments
    // keeps where its comment says Press stays Space. A rejected line leaves the rest of the file
    // working: before_any_section still turns Loaded on, and another_encoding still sets Press to
    // Enter while Hold stays at 0x02.
    return {
        {"no_file", std::nullopt, defaults, ""},
        {"empty", std::string(), defaults, ""},
        {"the_sample", std::string(settings::kIniTemplate), defaults, ""},
        {"other_keys", "[Toggle]\r\nHold = X1Mouse\r\nPress = F5\r\n", Keys(0x05, 0x74), ""},
        {"any_case_and_comments", "[toggle] ; the keys\nhold=LEFTSHIFT ; my key\n# press stays Space\n",
         Keys(0xA0, 0x20), ""},
        {"sounds_on", "[Sound]\nToggle = on\nLoaded = yes\n", Sounds(true, true), ""},
        {"weapon_log_on", "[Log]\nWeapons = on\n", WeaponLog(true), ""},
        {"weapon_log_not_on_or_off", "[Log]\nWeapons = please\n", defaults,
         "Weapons takes on or off, not \"please\": the weapon log stays off"},
        {"weapons_under_another_section", "[Sound]\nWeapons = on\n", defaults,
         "\"Weapons\" is no entry of [Sound] (it has Toggle and Loaded)"},
        {"crash_dump_on", "[Log]\nWeapons = off\nCrashDump = on\n", CrashDump(true), ""},
        {"crash_dump_misspelt", "[Log]\nCrashDumps = on\n", defaults,
         "\"CrashDumps\" is no entry of [Log] (it has Weapons and CrashDump)"},
        {"utf16_with_a_mark", Utf16("[Toggle]\r\nHold = MiddleMouse\r\nPress = Q\r\n"), Keys(0x04, 0x51), ""},
        {"unknown_key_name", "[Toggle]\nHold = RightMous\nPress = F5\n", Keys(0x02, 0x74),
         "no key is named \"RightMous\" (README.txt lists the names): Hold stays RightMouse"},
        {"the_same_key_twice", "[Toggle]\nHold = Space\nPress = Space\n", Keys(0x20, 0x20),
         "Hold and Press name the same key (Space): the toggle then zeroes the offset only while that key is down"},
        {"unknown_section", "[Toggel]\nHold = F5\n", defaults, "[Toggel] is no section the plugin knows"},
        {"unknown_entry", "[Toggle]\nHld = F5\n", defaults, "\"Hld\" is no entry of [Toggle] (it has Hold and Press)"},
        {"duplicate", "[Toggle]\nHold = F5\nHold = F6\n", Keys(0x74, 0x20),
         "Hold is given again (first on line 2): this line is ignored, line 2's holds"},
        {"before_any_section", "Hold = F5\n[Sound]\nLoaded = on\n", Sounds(false, true),
         "\"Hold = F5\" stands before any section"},
        {"not_on_or_off", "[Sound]\nToggle = loud\n", defaults,
         "Toggle takes on or off, not \"loud\": the sound stays off"},
        {"not_an_entry", "[Toggle]\nRightMouse\n", defaults, "\"RightMouse\" is not an entry (name = value)"},
        {"another_encoding", "[Toggle]\nHold = F\xF6\nPress = Enter\n", Keys(0x02, 0x0D),
         "not text (is the file saved in an encoding other than UTF-8 or UTF-16?)"},
    };
}

}  // namespace ini_cases
