// AimingPlugin.ini, the plugin's options beside its DLL (named like the DLL):
// the two keys of the aim toggle and the sounds, read from the file's bytes
// into a value with every mistake named, as the settings file is. The plugin
// applies the value, the checker prints it. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/SettingsFile.h"
#include "settings/TextLines.h"

namespace settings {

// A key or mouse button by the name a player knows it by, and its Windows
// virtual-key code.
struct KeyName {
    const char* name;
    std::uint8_t code;
};
// Every name the ini takes, in the order README.txt lists them.
extern const KeyName kKeyNames[];
extern const std::size_t kKeyNameCount;
// The code named `name` (any case), or 0 for no such name.
std::uint8_t KeyCodeOf(const char* name, std::size_t length);
// The name of `code` ("RightMouse"), or "" for a code without one.
const char* KeyNameOf(std::uint8_t code);

struct PluginOptions {
    std::uint8_t holdKey = 0x02;   // the button held: the right mouse button
    std::uint8_t latchKey = 0x20;  // the key that latches, while it is held: Space
    bool toggleSound = false;      // a sound when the toggle latches and when it releases
    bool loadedSound = false;      // a sound when the plugin has loaded and applied the settings
    bool logWeapons = false;       // the log names each weapon type the player aims with, and its line
    bool crashDump = false;        // a crash writes a dump beside the log, as well as its report
};

// The ini's entries, one row each: what reads the file, its messages, the
// checker's JSON and the shipped sample's check all go by this table. An
// entry either names a key (`key`) or is on or off (`flag`).
struct IniEntry {
    const char* section;               // "Toggle": the entry goes under [Toggle]
    const char* name;                  // "Hold"
    std::uint8_t PluginOptions::*key;  // the key it names, or null
    bool PluginOptions::*flag;         // what it turns on or off, or null
    const char* what;                  // an on/off entry's subject in a message: "the sound"
    const char* json;                  // the checker's JSON field: "hold"
};
inline constexpr IniEntry kIniEntries[] = {
    {"Toggle", "Hold", &PluginOptions::holdKey, nullptr, nullptr, "hold"},
    {"Toggle", "Press", &PluginOptions::latchKey, nullptr, nullptr, "press"},
    {"Sound", "Toggle", nullptr, &PluginOptions::toggleSound, "the sound", "toggleSound"},
    {"Sound", "Loaded", nullptr, &PluginOptions::loadedSound, "the sound", "loadedSound"},
    {"Log", "Weapons", nullptr, &PluginOptions::logWeapons, "the weapon log", "logWeapons"},
    {"Log", "CrashDump", nullptr, &PluginOptions::crashDump, "the crash dump", "crashDump"},
};
inline constexpr int kIniEntryCount = static_cast<int>(sizeof kIniEntries / sizeof kIniEntries[0]);
// An entry's value in `options`, as the file writes it ("RightMouse", "off").
const char* IniValueText(const IniEntry& entry, const PluginOptions& options);

// The most of the file that is read: far more than any ini of these few
// entries holds, and a device or a giant file cannot hold the game up.
constexpr std::size_t kMaxIniBytes = 16 * 1024;

struct PluginIni {
    Encoding encoding;
    PluginOptions options;  // the defaults wherever the file says nothing usable
    Problems problems;
};

// Reads the ini from its bytes (at most the first kMaxIniBytes).
void ReadPluginIni(const char* bytes, std::size_t size, PluginIni& ini);

// The room DescribeOptions takes: its longest text with the longest key names.
inline constexpr std::size_t kOptionsTextSize = 160;

// The options in a player's words, as the log and the checker say them:
// "the toggle: RightMouse held, Space pressed; sounds off" (and "; weapons
// logged" with the weapon log on, "; crash dumps on" with the dump on).
const char* DescribeOptions(const PluginOptions& options, char (&out)[kOptionsTextSize]);
// The keys alone: "RightMouse held, Space pressed".
const char* DescribeKeys(const PluginOptions& options, char (&out)[64]);

// The commented sample that the release carries (settings/AimingPlugin.ini,
// built in): every option at its default, so that it changes nothing until
// a line is edited.
extern const char kIniTemplate[];

}  // namespace settings
