#include "plugin/OptionsFile.h"

#include "plugin/Fingerprint.h"
#include "plugin/PluginLog.h"
#include "plugin/PluginPaths.h"

namespace plugin {

namespace {

// The stamp is looked at once a second: the ini changes rarely, and the
// settings file's own glance is the one that runs on every frame.
constexpr unsigned kGlanceMs = 1000;

}  // namespace

void OptionsFile::Load() {
    Read(true);
}

void OptionsFile::Frame() {
    if (watch_.ReadDue()) Read(false);
}

void OptionsFile::Read(bool atStart) {
    if (!watch_.Started()) watch_.Start(IniFilePath(), kGlanceMs);
    const WatchedFile::Contents contents = watch_.Read(bytes_, sizeof bytes_);
    const Utf8Text name(FileNameOf(IniFilePath()));
    char described[settings::kOptionsTextSize];
    if (!contents.read) {
        if (contents.Gone()) {
            unreadableSaid_ = false;
            // No file at start-up: the defaults, as without any; nothing to say.
            if (!there_) return;
            ini_ = settings::PluginIni{};
            there_ = false;
            taken_ = pending_ = 0;
            Log("%s is gone: the defaults again (%s)", name.c_str(),
                settings::DescribeOptions(ini_.options, described));
        } else if (!contents.Passing() && !unreadableSaid_) {
            // Not a passing hold (the read is then made again on the next
            // frame, and the options stay in force meanwhile).
            unreadableSaid_ = true;
            Log("%s could not be read (Windows error %lu): %s (%s)", name.c_str(), contents.openError,
                there_ ? "the options stay as they were" : "the defaults",
                settings::DescribeOptions(ini_.options, described));
        }
        return;
    }
    unreadableSaid_ = false;
    Fingerprint fingerprint;
    fingerprint.Mix(bytes_, contents.size);
    if (there_ && fingerprint.Value() == taken_) {
        pending_ = 0;
        return;
    }
    // A change while the game runs that may be half of a save (an editor
    // that empties the file and then writes it): empty, or cut off in a
    // line. It counts once a second read agrees.
    const bool whole = contents.size > 0 && (bytes_[contents.size - 1] == '\n' || bytes_[contents.size - 1] == '\r');
    if (!atStart && !whole && fingerprint.Value() != pending_) {
        pending_ = fingerprint.Value();
        watch_.ReadAgain();
        return;
    }
    settings::ReadPluginIni(bytes_, contents.size, ini_);
    there_ = true;
    taken_ = fingerprint.Value();
    pending_ = 0;
    LogRead(atStart);
}

void OptionsFile::LogRead(bool atStart) const {
    const Utf8Text name(FileNameOf(IniFilePath()));
    char described[settings::kOptionsTextSize];
    Log("%s %s: %s", name.c_str(), atStart ? "read" : "changed, read again",
        settings::DescribeOptions(ini_.options, described));
    for (int i = 0; i < ini_.problems.Kept(); ++i) {
        const settings::Problem& problem = ini_.problems.kept[i];
        if (problem.line)
            Log("  %s line %d: %s", name.c_str(), problem.line, problem.text);
        else
            Log("  %s: %s", name.c_str(), problem.text);
    }
    if (ini_.problems.count > ini_.problems.Kept())
        Log("  %s: %d more problem(s) not listed", name.c_str(), ini_.problems.count - ini_.problems.Kept());
}

const char* OptionsFile::Keys(char (&out)[64]) const {
    return settings::DescribeKeys(ini_.options, out);
}

}  // namespace plugin
