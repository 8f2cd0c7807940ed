/*
 * Reads the plugin's INI text into PluginOptions and gathers a problem for each line it cannot
 * use. ReadPluginIni decodes the bytes with TextLines and walks them line by line, keeping the
 * current section as the index of that section's first row in kIniEntries. Each entry is matched
 * against that table by section and name, case-insensitively. A row with a key member takes a key
 * name from kKeyNames; any other row takes on or off. The first line that gives an entry a usable
 * value holds it. The Describe helpers and IniValueText spell options back with the same names the
 * reader accepts.
 */
#include "settings/PluginIni.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "settings/SettingsDiagnostics.h"

namespace settings {

// clang-format off
const KeyName kKeyNames[] = {
    {"LeftMouse", 0x01}, {"RightMouse", 0x02}, {"MiddleMouse", 0x04}, {"X1Mouse", 0x05}, {"X2Mouse", 0x06},
    {"Space", 0x20}, {"Enter", 0x0D}, {"Tab", 0x09}, {"Backspace", 0x08}, {"CapsLock", 0x14},
    {"Shift", 0x10}, {"LeftShift", 0xA0}, {"RightShift", 0xA1},
    {"Ctrl", 0x11}, {"LeftCtrl", 0xA2}, {"RightCtrl", 0xA3},
    {"Alt", 0x12}, {"LeftAlt", 0xA4}, {"RightAlt", 0xA5},
    {"Insert", 0x2D}, {"Delete", 0x2E}, {"Home", 0x24}, {"End", 0x23}, {"PageUp", 0x21}, {"PageDown", 0x22},
    {"Up", 0x26}, {"Down", 0x28}, {"Left", 0x25}, {"Right", 0x27},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75}, {"F7", 0x76},
    {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47}, {"H", 0x48},
    {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E}, {"O", 0x4F}, {"P", 0x50},
    {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55}, {"V", 0x56}, {"W", 0x57}, {"X", 0x58},
    {"Y", 0x59}, {"Z", 0x5A},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34}, {"5", 0x35}, {"6", 0x36}, {"7", 0x37},
    {"8", 0x38}, {"9", 0x39},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
};
// clang-format on
const std::size_t kKeyNameCount = sizeof kKeyNames / sizeof kKeyNames[0];

namespace {

// ASCII only: bytes of UTF-8 sequences pass unchanged, so names outside A-Z compare byte for byte.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length check comes first, so a prefix never matches: "Left" is not "LeftShift", while
// "leftshift" (9 bytes) matches it.
bool SameWord(const char* word, std::size_t length, const char* name) {
    if (std::strlen(name) != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Lower(word[i]) != Lower(name[i])) return false;
    return true;
}

// A piece of a line: [begin, end).
struct Span {
    // Both pointers point into the line being read; a Span owns nothing and is only valid while
    // that line is.
    const char* begin;
    const char* end;
    std::size_t Length() const { return static_cast<std::size_t>(end - begin); }
    bool Empty() const { return begin == end; }
    bool Is(const char* name) const { return SameWord(begin, Length(), name); }
};

// A span of blanks only ends up empty, with both ends at `end`.
Span Trimmed(const char* begin, const char* end) {
    while (begin != end && IsBlank(*begin)) ++begin;
    while (end != begin && IsBlank(end[-1])) --end;
    return {begin, end};
}

// Whether the line is text: no control character but tab, and no character
// that stands for bytes that were none (U+FFFD, from UTF-16 that pairs with
// nothing) or that UTF-8 has not.
bool IsText(const char* text, std::size_t length) {
    // ASCII bytes below 0x20 fail, except tab and carriage return. The lead byte gives the
    // sequence length: 0xC2-0xDF gives 2, 0xE0-0xEF gives 3, 0xF0-0xF4 gives 4. Any other byte of
    // 0x80 or above gives 0 and fails. For example, C3 A9 has size 2 and its continuation byte A9
    // & 0xC0 is 0x80, so it passes.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\r') return false;
            ++i;
            continue;
        }
        const std::size_t size = c >= 0xC2 && c <= 0xDF   ? 2
                                 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4
                                                          : 0;
        // A sequence cut off by the end of the span fails as well.
        if (size == 0 || i + size > length) return false;
        for (std::size_t k = 1; k < size; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        if (size == 3 && c == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD) return false;  // U+FFFD
        i += size;
    }
    return true;
}

// The first entry of entry `entry`'s section.
int FirstOfSection(int entry) {
    // The scan always stops, at `entry` itself at the latest. With rows 0 and 1 under "Toggle" and
    // row 2 under "Sound", FirstOfSection(1) is 0 and FirstOfSection(2) is 2.
    int first = 0;
    while (std::strcmp(kIniEntries[first].section, kIniEntries[entry].section) != 0) ++first;
    return first;
}

// A section is known by the first entry of the table that goes under it.
constexpr int kNoSection = -1, kUnknownSection = -2;
// A name matching no row yields kUnknownSection (-2), never kNoSection (-1). The caller relies on
// this to keep the two cases apart.
int SectionNamed(const Span& name) {
    for (int entry = 0; entry < kIniEntryCount; ++entry)
        if (name.Is(kIniEntries[entry].section)) return FirstOfSection(entry);
    return kUnknownSection;
}

// "[Toggle] and [Sound]" (`last` " or ": "[Toggle] or [Sound]"): every
// section; or, given `section`, "Hold and Press": that section's entries.
const char* ListOf(int section, const char* last, char (&out)[96]) {
    // There are never more items than table rows. Without a section, only rows that begin a
    // section are kept, so each section name is listed once.
    const char* items[kIniEntryCount];
    int count = 0;
    for (int entry = 0; entry < kIniEntryCount; ++entry)
        if (section >= 0 ? FirstOfSection(entry) == section : FirstOfSection(entry) == entry)
            items[count++] = section >= 0 ? kIniEntries[entry].name : kIniEntries[entry].section;
    out[0] = '\0';
    for (int i = 0; i < count; ++i) {
        const std::size_t used = std::strlen(out);
        // Each call is bounded by the room left, so a long list is cut short but stays
        // NUL-terminated. Three items A, B, C with " and " give "A, B and C".
        std::snprintf(out + used, sizeof out - used, section >= 0 ? "%s%s" : "%s[%s]",
                      i == 0           ? ""
                      : i == count - 1 ? last
                                       : ", ",
                      items[i]);
    }
    return out;
}

// The entry named `name` under `section`, or kIniEntryCount for none.
int EntryNamed(int section, const Span& name) {
    // kIniEntryCount serves as the "none" value, one past the last valid index.
    int entry = 0;
    while (entry < kIniEntryCount && !(FirstOfSection(entry) == section && name.Is(kIniEntries[entry].name))) ++entry;
    return entry;
}

// The entry that sets `key`.
int EntryOfKey(std::uint8_t PluginOptions::*key) {
    // The scan stops at the last row even when no row matches. The result therefore always indexes
    // givenOn safely.
    int entry = 0;
    while (entry < kIniEntryCount - 1 && kIniEntries[entry].key != key) ++entry;
    return entry;
}

// "on"/"off" and their kin; -1 for anything else.
int OnOff(const Span& value) {
    // Both word lists are matched case-insensitively, so "ON" and "Yes" also count.
    for (const char* on : {"on", "1", "true", "yes"})
        if (value.Is(on)) return 1;
    for (const char* off : {"off", "0", "false", "no"})
        if (value.Is(off)) return 0;
    return -1;
}

}  // namespace

// No row of kKeyNames has code 0, so 0 can mean "no such name".
std::uint8_t KeyCodeOf(const char* name, std::size_t length) {
    for (const KeyName& key : kKeyNames)
        if (SameWord(name, length, key.name)) return key.code;
    return 0;
}

// If two names share a code, the earlier row's name is returned. An unknown code gives "", never
// null.
const char* KeyNameOf(std::uint8_t code) {
    for (const KeyName& key : kKeyNames)
        if (key.code == code) return key.name;
    return "";
}

// Options and problems are reset first, so the result reflects this text alone. Input beyond
// kMaxIniBytes is never read.
void ReadPluginIni(const char* bytes, std::size_t size, PluginIni& ini) {
    ini.options = PluginOptions{};
    ini.problems.count = 0;
    TextLines text(bytes, size < kMaxIniBytes ? size : kMaxIniBytes);
    ini.encoding = text.TextEncoding();
    int section = kNoSection;
    // The line that first gave each entry a usable value (0: none yet).
    int givenOn[kIniEntryCount] = {};
    char list[96];
    Line line;
    // `number` advances for every line, skipped ones included, so each problem names the line as
    // it stands in the file.
    for (int number = 1; text.Next(line); ++number) {
        const ProblemReporter problem(number, ini.problems);
        const Span whole = Trimmed(line.text, line.text + line.length);
        const int shown = static_cast<int>(whole.Length() < 60 ? whole.Length() : 60);
        // Whole-line comments and blank lines are dropped before the length check. An overlong
        // comment line is therefore not reported.
        if (whole.Empty() || *whole.begin == ';' || *whole.begin == '#') continue;
        if (line.truncated) {
            problem("the line is longer than %u characters: ignored", static_cast<unsigned>(kLineBufferSize - 1));
            continue;
        }
        // What follows a comment mark after a blank is a comment, in any
        // encoding.
        const char* end = whole.end;
        // A mark counts only after a blank. "Hold = F5 ; mine" ends at ';', while "x=a;b" keeps
        // ";b". Starting at begin + 1 keeps p[-1] inside the line.
        for (const char* p = whole.begin + 1; p < end; ++p)
            if ((*p == ';' || *p == '#') && IsBlank(p[-1])) end = p;
        const Span content = Trimmed(whole.begin, end);
        // Only the text before any inline comment is checked, so odd bytes in a comment do not
        // reject the line.
        if (!IsText(content.begin, content.Length())) {
            problem(
                "the line holds characters that are not text (is the file saved in an encoding other than UTF-8 or "
                "UTF-16?): ignored");
            continue;
        }
        if (*content.begin == '[') {
            const char* close = static_cast<const char*>(std::memchr(content.begin, ']', content.Length()));
            // Without a closing ']', the rest of the line is taken as the name.
            const Span name = Trimmed(content.begin + 1, close ? close : content.end);
            section = SectionNamed(name);
            if (section == kUnknownSection)
                problem("[%.*s] is no section the plugin knows (it knows %s): the lines under it are ignored",
                        static_cast<int>(name.Length() < 40 ? name.Length() : 40), name.begin,
                        ListOf(kNoSection, " and ", list));
            else if (!close)
                problem("the section's name lacks its closing ]: read as [%s]", kIniEntries[section].section);
            continue;
        }
        const char* equals = static_cast<const char*>(std::memchr(content.begin, '=', content.Length()));
        if (!equals) {
            problem("\"%.*s\" is not an entry (name = value): ignored", shown, whole.begin);
            continue;
        }
        const Span name = Trimmed(content.begin, equals);
        const Span value = Trimmed(equals + 1, content.end);
        // This is checked after the '=' test, so a line that is no entry is still reported under
        // an unknown section.
        if (section == kUnknownSection) continue;  // said once, at the section
        if (section == kNoSection) {
            problem("\"%.*s\" stands before any section: ignored (entries go under %s)", shown, whole.begin,
                    ListOf(kNoSection, " or ", list));
            continue;
        }
        const int entry = EntryNamed(section, name);
        if (entry == kIniEntryCount) {
            problem("\"%.*s\" is no entry of [%s] (it has %s): ignored",
                    static_cast<int>(name.Length() < 40 ? name.Length() : 40), name.begin, kIniEntries[section].section,
                    ListOf(section, " and ", list));
            continue;
        }
        const IniEntry& row = kIniEntries[entry];
        const char* entryName = row.name;
        // A line whose value was rejected never sets givenOn. A later line for the same entry is
        // then still read.
        if (givenOn[entry]) {
            problem("%s is given again (first on line %d): this line is ignored, line %d's holds", entryName,
                    givenOn[entry], givenOn[entry]);
            continue;
        }
        const int valueShown = static_cast<int>(value.Length() < 40 ? value.Length() : 40);
        // A row with a key member takes a key name; every other row writes through its flag
        // member.
        if (row.key) {
            const std::uint8_t code = KeyCodeOf(value.begin, value.Length());
            std::uint8_t& key = ini.options.*row.key;
            // A rejected name leaves the key at its default, since no earlier line can have set
            // it.
            if (code == 0) {
                problem("no key is named \"%.*s\" (README.txt lists the names): %s stays %s", valueShown, value.begin,
                        entryName, KeyNameOf(key));
                continue;
            }
            key = code;
        } else {
            const int on = OnOff(value);
            bool& flag = ini.options.*row.flag;
            if (on < 0) {
                problem("%s takes on or off, not \"%.*s\": %s stays %s", entryName, valueShown, value.begin, row.what,
                        flag ? "on" : "off");
                continue;
            }
            flag = on == 1;
        }
        givenOn[entry] = number;
    }
    // One key for both: holding it presses it, so the toggle works only
    // while it is down. Told at the later of the two lines.
    if (ini.options.holdKey == ini.options.latchKey) {
        const int hold = givenOn[EntryOfKey(&PluginOptions::holdKey)];
        const int press = givenOn[EntryOfKey(&PluginOptions::latchKey)];
        const ProblemReporter problem(hold > press ? hold : press, ini.problems);
        problem(
            "Hold and Press name the same key (%s): the toggle then zeroes the offset only while that key is down, "
            "and latches nothing; name two keys for a latch",
            KeyNameOf(ini.options.holdKey));
    }
    // The read limit is reported after the lines that were read.
    if (text.LimitReached()) DiagnoseReadLimit(kMaxIniBytes, ini.problems);
}

const char* DescribeKeys(const PluginOptions& options, char (&out)[64]) {
    std::snprintf(out, sizeof out, "%s held, %s pressed", KeyNameOf(options.holdKey), KeyNameOf(options.latchKey));
    return out;
}

// With holdKey 0x12, latchKey 0x70 and only toggleSound and logWeapons on, the result is "the
// toggle: Alt held, F1 pressed; sounds on for the toggle; weapons logged".
const char* DescribeOptions(const PluginOptions& options, char (&out)[kOptionsTextSize]) {
    char keys[64];
    const char* sounds = options.toggleSound && options.loadedSound ? "on for the toggle and the start"
                         : options.toggleSound                      ? "on for the toggle"
                         : options.loadedSound                      ? "on for the start"
                                                                    : "off";
    std::snprintf(out, sizeof out, "the toggle: %s; sounds %s%s%s", DescribeKeys(options, keys), sounds,
                  options.logWeapons ? "; weapons logged" : "", options.crashDump ? "; crash dumps on" : "");
    return out;
}

// The spelling is one the reader accepts: a kKeyNames name, or "on"/"off". Written back, the value
// reads the same.
const char* IniValueText(const IniEntry& entry, const PluginOptions& options) {
    if (entry.key) return KeyNameOf(options.*entry.key);
    return options.*entry.flag ? "on" : "off";
}

// settings/AimingPlugin.ini, as the build found it.
#include "settings_ini_template.h"

}  // namespace settings
