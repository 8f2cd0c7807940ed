/*
 * Reads the plugin's ini file through ReadFileBytes, capped at settings::kMaxIniBytes, and parses
 * it with settings::ReadPluginIni into an IniReport. The report is then rendered as text or JSON
 * and mapped to an exit status. CheckIniFile must come first: the formatters and IniExitStatus
 * dereference report.ini only after checking readable, and the ini is allocated only on the
 * readable path. An unreadable file gives status 2, any counted problem gives 1, and none gives 0.
 */
#include "tools/settings_checker/IniCheck.h"

#include "tools/settings_checker/FileBytes.h"
#include "tools/settings_checker/SettingsCheck.h"

namespace checker {

bool LooksLikeIni(const std::string& path) {
    return HasExtension(path, ".ini");
}

IniReport CheckIniFile(const std::string& path) {
    IniReport report;
    const FileBytes file = ReadFileBytes(path, settings::kMaxIniBytes);
    report.fullPath = file.fullPath;
    // A missing file gets the fixed hint naming the template option, and any other read failure
    // keeps the reader's own reason; neither case allocates report.ini.
    if (!file.read) {
        // No ini is no mistake: the plugin then keeps its defaults.
        report.unreadable = file.missing
                                ? "no such file: without it the plugin keeps its defaults (aimingsets-check --template "
                                  "AimingPlugin.ini writes a sample)"
                                : file.why;
        return report;
    }
    report.readable = true;
    report.ini = std::make_unique<settings::PluginIni>();
    settings::ReadPluginIni(file.bytes.data(), file.bytes.size(), *report.ini);
    return report;
}

std::string FormatIniText(const IniReport& report, const std::string& path) {
    if (!report.readable)
        return path + ": cannot be read: " + report.unreadable + "\n  (looked at " + report.fullPath + ")\n";
    const settings::PluginIni& ini = *report.ini;
    char described[settings::kOptionsTextSize];
    std::string out =
        "checked " + report.fullPath + "\n" + path + ": " + settings::DescribeOptions(ini.options, described) + "\n";
    out += "  encoding: " + std::string(settings::EncodingName(ini.encoding)) + "\n";
    // problems.count counts every problem while kept holds only the first Kept() of them; with
    // count 12 and Kept() 10, ten lines are listed and then "2 more problem(s) not listed".
    if (ini.problems.count == 0) return out + "no problems found\n";
    out += std::to_string(ini.problems.count) + " problem(s):\n";
    for (int i = 0; i < ini.problems.Kept(); ++i) {
        const settings::Problem& p = ini.problems.kept[i];
        out += (p.line ? "  line " + std::to_string(p.line) + ": " : std::string("  file: ")) + p.text + "\n";
    }
    if (ini.problems.count > ini.problems.Kept())
        out += "  file: " + std::to_string(ini.problems.count - ini.problems.Kept()) + " more problem(s) not listed\n";
    return out;
}

std::string FormatIniJson(const IniReport& report, const std::string& path) {
    std::string out = "{\n  \"ini\": " + JsonString(path) +
                      ",\n  \"readable\": " + (report.readable ? "true" : "false") +
                      ",\n  \"fullPath\": " + JsonString(report.fullPath);
    if (!report.readable) return out + ",\n  \"unreadable\": " + JsonString(report.unreadable) + "\n}\n";
    const settings::PluginIni& ini = *report.ini;
    out += ",\n  \"encoding\": " + JsonString(settings::EncodingName(ini.encoding));
    // Entries with a key print their value text as a JSON string; the others are flags read
    // through the pointer-to-member entry.flag and print as JSON booleans.
    for (const settings::IniEntry& entry : settings::kIniEntries) {
        const char* value = settings::IniValueText(entry, ini.options);
        out += ",\n  \"" + std::string(entry.json) +
               "\": " + (entry.key ? JsonString(value) : std::string(ini.options.*entry.flag ? "true" : "false"));
    }
    out += ",\n  \"problems\": [";
    for (int i = 0; i < ini.problems.Kept(); ++i)
        out += std::string(i ? ",\n" : "\n") + "    {\"line\": " + std::to_string(ini.problems.kept[i].line) +
               ", \"text\": " + JsonString(ini.problems.kept[i].text) + "}";
    // An empty list closes as "[]" on the same line; otherwise the bracket gets its own line.
    return out + (ini.problems.Kept() ? "\n  ]" : "]") + "\n}\n";
}

int IniExitStatus(const IniReport& report) {
    if (!report.readable) return 2;
    // This uses count rather than Kept(), so problems beyond the listed ones still give status 1.
    return report.ini->problems.count ? 1 : 0;
}

}  // namespace checker
