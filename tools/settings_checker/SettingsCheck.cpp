/*
 * Checks the plugin's settings file. CheckFile reads at most settings::kMaxFileBytes, rejects
 * archives and programs by their first bytes, and then hands the bytes to Check. Check parses them
 * with settings::ReadSettingsFile and turns each line read into a LineReport giving what the line
 * sets and the values found there. FormatText and FormatJson render a Report, and ExitStatus maps
 * it to 0, 1 or 2. JsonString keeps every string it emits valid JSON and valid UTF-8, and
 * TemplateText exposes the embedded sample.
 */
#include "tools/settings_checker/SettingsCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/HostConstants.h"
#include "settings/SettingsLayout.h"

// If the layout's aim rows or host value count drift from the host constants, the build stops here
// rather than the checker describing the wrong addresses.
static_assert(settings::kAimRowCount == host::kAimBlockRows && settings::kAimRowLength == host::kAimBlockColumns,
              "the file's aim rows are the host's aim block, row for row");
static_assert(settings::kHostValueCount == host::kAimValueCount, "one file line per host aim value");
#include "settings/NumberRules.h"
#include "settings/SettingsDiagnostics.h"
#include "settings/WeaponTable.h"
#include "settings_template.h"

namespace checker {

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    // "%0*X" takes the width from digits, so Hex(0x1A2B, 8) gives "0x00001A2B".
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

namespace {

// A value as the plugin's log prints it too.
std::string Number(float value) {
    char text[settings::kNumberTextSize];
    // FormatNumber returns the number of characters it wrote, so the string takes exactly those.
    return std::string(text, settings::FormatNumber(value, text));
}

std::string WhatItSets(int number) {
    const settings::LineLayout& layout = settings::kLayout[number - 1];
    switch (layout.kind) {
        case settings::LineKind::ReloadSwitch:
            return "live reload switch (0 off, anything else on)";
        case settings::LineKind::FreeText:
            return "free text (a heading, never read as values)";
        case settings::LineKind::HostValue:
            return "game value at " + Hex(host::kAimValues[layout.index]);
        case settings::LineKind::CodeConstant:
            return "the constant in the game's code at " + Hex(host::kAimCodeConstant);
        case settings::LineKind::AimRow:
            // Each column is 4 bytes, so row index r starts r * kAimBlockColumns * 4 bytes past
            // kAimBlock; with 3 columns, row 2 would start 24 bytes in.
            return "aim block row " + std::to_string(layout.index) + " (game " +
                   Hex(host::kAimBlock + host::kAimBlockColumns * 4u * static_cast<std::uint32_t>(layout.index)) + ")";
        case settings::LineKind::WeaponOffset:
            if (layout.index == 0) return "weapon offset row 0 (serves no weapon)";
            return "weapon offset row " + std::to_string(layout.index) + " (weapon type " +
                   std::to_string(weapons::CodeOfRow(layout.index)) + ")";
    }
    return "";
}

LineReport DescribeLine(int number, const settings::LineValues& given) {
    const settings::LineLayout& layout = settings::kLayout[number - 1];
    LineReport entry{number, WhatItSets(number), {}, layout.values};
    // The reload switch shows its integer form, and only when a value was given; free-text lines
    // list nothing; every other kind lists each float as the plugin's log prints it.
    if (layout.kind == settings::LineKind::ReloadSwitch && given.count)
        entry.values.push_back(std::to_string(given.integer));
    else if (layout.kind != settings::LineKind::FreeText)
        for (int i = 0; i < given.count; ++i) entry.values.push_back(Number(given.values[i]));
    return entry;
}

}  // namespace

Report Check(const std::string& bytes) {
    Report report;
    // Bytes already in memory are always readable; anything wrong with them arrives as parse
    // problems in file.problems.
    report.readable = true;
    settings::ReadSettingsFile(bytes.data(), bytes.size(), report.file);
    const settings::SettingsFile& file = report.file;
    for (int number = 1; number <= file.linesRead; ++number)
        report.lines.push_back(DescribeLine(number, file.lines[number - 1]));
    for (int i = 0; i < file.problems.Kept(); ++i)
        report.problems.push_back({file.problems.kept[i].line, file.problems.kept[i].text});
    if (file.problems.count > file.problems.Kept())
        report.problems.push_back(
            {0, std::to_string(file.problems.count - file.problems.Kept()) + " more problem(s) not listed"});
    return report;
}

namespace {

// After "no such file": the checker can look elsewhere.
const char kOrNameIt[] = "; or name the file to check: aimingsets-check path/to/aimingSets.dat";

// What a file is by its first bytes, when it is one that no settings file
// can be: an archive or a program. nullptr: none of those.
const char* NotSettingsKind(const std::string& bytes) {
    static const struct {
        const char* start;
        std::size_t length;
        const char* what;
    } kinds[] = {
        {"PK\x03\x04", 4, "a zip archive (unpack it, and check the aimingSets.dat inside)"},
        {"PK\x05\x06", 4, "an empty zip archive"},
        {"Rar!\x1A\x07", 6, "a RAR archive (unpack it, and check the aimingSets.dat inside)"},
        {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive (unpack it, and check the aimingSets.dat inside)"},
        {"\x1F\x8B", 2, "a gzip archive (unpack it, and check the aimingSets.dat inside)"},
        {"MZ", 2, "a Windows program or DLL (to check a game, name it after --game)"},
    };
    // std::string::compare on a shorter input compares only the bytes there, so a one-byte file
    // "M" does not match "MZ" and an empty file matches nothing.
    for (const auto& kind : kinds)
        if (bytes.compare(0, kind.length, kind.start, kind.length) == 0) return kind.what;
    return nullptr;
}

}  // namespace

Report CheckFile(const std::string& path) {
    // No more than the plugin reads.
    const FileBytes read = ReadFileBytes(path, settings::kMaxFileBytes);
    // Whatever the reason, the read failure leaves readable at Report's default, whereas only
    // Check sets it true.
    if (!read.read) {
        Report report;
        report.fullPath = read.fullPath;
        report.unreadable = read.why;
        if (read.missing) {
            report.unreadable += kOrNameIt;
            // A missing file also gets the hint to name a path, plus the Notepad hint when a
            // ".txt" copy of that name exists.
            if (FileExists(path + ".txt")) report.unreadable += std::string("; ") + settings::kNotepadTxtHint;
        }
        return report;
    }
    // Archives and programs are turned away before parsing, so they are never reported line by
    // line as settings.
    if (const char* kind = NotSettingsKind(read.bytes)) {
        Report report;
        report.fullPath = read.fullPath;
        report.unreadable = std::string("it is not a settings file: it is ") + kind;
        return report;
    }
    Report report = Check(read.bytes);
    report.fullPath = read.fullPath;
    // What the plugin's first load logs: a Notepad copy saved after the file.
    if (NewerFileExists(path + ".txt", path))
        report.problems.push_back({0, std::string(settings::kNotepadTxtHint) + " (it is newer than this one)"});
    return report;
}

int ExitStatus(const Report& report) {
    if (!report.readable) return 2;
    return report.problems.empty() ? 0 : 1;
}

std::string FormatText(const Report& report, const std::string& path) {
    std::string out;
    if (!report.readable)
        return path + ": cannot be read: " + report.unreadable + "\n  (looked at " + report.fullPath + ")\n";
    out += "checked " + report.fullPath + "\n";
    out += path + ": " + std::to_string(report.file.linesRead) + " line(s) read\n";
    out += "  encoding: " + std::string(settings::EncodingName(report.file.encoding)) + "\n";
    for (const LineReport& line : report.lines) {
        char head[96];
        // "%-52s" pads the description to 52 columns so the values line up; a longer one is cut
        // where head's 96 bytes end.
        std::snprintf(head, sizeof head, "  line %2d  %-52s", line.number, line.sets.c_str());
        out += head;
        for (const std::string& v : line.values) out += " " + v;
        out += "\n";
    }
    if (report.problems.empty()) {
        out += "no problems found\n";
        return out;
    }
    out += std::to_string(report.problems.size()) + " problem(s):\n";
    for (const Problem& p : report.problems)
        out += (p.line ? "  line " + std::to_string(p.line) + ": " : "  file: ") + p.text + "\n";
    return out;
}

namespace {
// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8Sequence(const std::string& text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Lead byte 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4; a
    // continuation byte or 0xF8 and above gives 0.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
    // 4.
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, so it is rejected as overlong; ED A0 80 decodes to D800, a
    // surrogate, and is rejected too.
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

// A JSON string of `text`: valid UTF-8 whatever the bytes were (a path on
// Linux may hold any); a byte that is no part of a character becomes U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Sequence(text, i);
        // The index advances one byte past a bad one, so the byte after it gets its own try.
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
            ++i;
        } else {
            // A valid multi-byte character is copied whole, and i skips past all its bytes.
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}

std::string FormatJson(const Report& report, const std::string& path) {
    std::string out =
        "{\n  \"file\": " + JsonString(path) + ",\n  \"readable\": " + (report.readable ? "true" : "false");
    // Every key but "unreadable" is always present, so a reader of the JSON finds the same fields
    // whatever the outcome.
    if (!report.readable) out += ",\n  \"unreadable\": " + JsonString(report.unreadable);
    out += ",\n  \"fullPath\": " + JsonString(report.fullPath);
    out += ",\n  \"status\": " + std::to_string(ExitStatus(report));
    out += ",\n  \"linesRead\": " + std::to_string(report.file.linesRead);
    out += ",\n  \"linesAfter31\": " + std::string(report.file.linesAfterLast ? "true" : "false");
    // A file not read has no encoding: null, not the reader's default.
    out += ",\n  \"encoding\": " +
           (report.readable ? JsonString(settings::EncodingName(report.file.encoding)) : std::string("null"));
    out += ",\n  \"aimRowsPublished\": " + std::to_string(report.file.aimRowsPublished);
    out += ",\n  \"lines\": [";
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        const LineReport& line = report.lines[i];
        out += std::string(i ? "," : "") + "\n    {\"line\": " + std::to_string(line.number) +
               ", \"sets\": " + JsonString(line.sets) + ", \"expected\": " + std::to_string(line.expected) +
               ", \"values\": [";
        for (std::size_t v = 0; v < line.values.size(); ++v)
            out += (v ? ", " : "") + (std::isdigit(static_cast<unsigned char>(line.values[v].back()))
                                          ? line.values[v]
                                          : JsonString(line.values[v]));
        out += "]}";
    }
    // Which line sets which weapon type ("which line is my weapon?"), and
    // whether this file gives it: type 59 is aimed with 0 0 0 by the plugin
    // itself, and no line sets it.
    out += "\n  ],\n  \"weapons\": [";
    bool first = true;
    // The loop walks the type codes from kFirstCode to kFirstCode + sizeof kRowByCode - 1; codes
    // with no row (kNone) are left out.
    for (std::uint32_t type = weapons::kFirstCode; type < weapons::kFirstCode + sizeof weapons::kRowByCode; ++type) {
        const int row = weapons::OffsetRow(type);
        if (row == weapons::kNone) continue;
        out += std::string(first ? "" : ",") + "\n    {\"type\": " + std::to_string(type);
        first = false;
        if (row == weapons::kZeroVector) {
            out += ", \"line\": null, \"offset\": [0, 0, 0]}";
            continue;
        }
        // For an unreadable file, given is always false rather than read from an empty parse.
        const bool given = report.readable && report.file.Given(settings::LineKind::WeaponOffset, row).count > 0;
        out += ", \"line\": " + std::to_string(settings::LineOf(settings::LineKind::WeaponOffset, row)) +
               ", \"given\": " + (given ? "true" : "false") + "}";
    }
    out += "\n  ],\n  \"problems\": [";
    for (std::size_t i = 0; i < report.problems.size(); ++i)
        out += std::string(i ? "," : "") + "\n    {\"line\": " + std::to_string(report.problems[i].line) +
               ", \"text\": " + JsonString(report.problems[i].text) + "}";
    out += "\n  ]\n}\n";
    return out;
}

const std::string& TemplateText() {
    // The function-local static is built once, on the first call, from the whole embedded array;
    // the returned reference stays valid until the program ends.
    static const std::string text(reinterpret_cast<const char*>(kSettingsTemplate), sizeof kSettingsTemplate);
    return text;
}

}  // namespace checker
