#include "plugin/SettingsReload.h"

#include <cstring>

#include "plugin/AimSettings.h"
#include "plugin/Fingerprint.h"
#include "plugin/PluginPaths.h"
#include "plugin/SettingsLog.h"

namespace plugin {

namespace {

// Equal for two loads that read the same values with the same problems from
// a file opened the same way.
std::uint64_t FingerprintOf(const SettingsLoad& load) {
    Fingerprint f;
    f.Mix(load.openError);
    f.Mix(load.notRegular);
    f.Mix(load.file != nullptr);
    if (!load.file) return f.Value();
    const settings::SettingsFile& file = *load.file;
    for (int line = 0; line < file.linesRead; ++line) {
        f.Mix(file.lines[line].count);
        f.Mix(file.lines[line].integer);
        f.Mix(file.lines[line].values, static_cast<std::size_t>(file.lines[line].count) * sizeof(float));
    }
    f.Mix(file.aimRowsPublished);
    f.Mix(file.problems.count);
    for (int i = 0; i < file.problems.Kept(); ++i) {
        f.Mix(file.problems.kept[i].line);
        f.Mix(file.problems.kept[i].text, std::strlen(file.problems.kept[i].text));
    }
    return f.Value();
}

}  // namespace

int SettingsReload::DestinationsApplied() const {
    if (!fileRead_) return 0;
    using settings::LineKind;
    int applied = 0;
    for (int k = 0; k < settings::kHostValueCount; ++k)
        applied += file_.Given(LineKind::HostValue, k).count && !host_.HostValueSkipped(k) ? 1 : 0;
    applied += file_.Given(LineKind::CodeConstant).count && !host_.CodeConstantSkipped() ? 1 : 0;
    if (!host_.AimBlockSkipped()) applied += file_.aimRowsPublished;
    for (int r = 0; r < settings::kWeaponOffsetRows; ++r)
        applied += file_.Given(LineKind::WeaponOffset, r).count ? 1 : 0;
    return applied;
}

void SettingsReload::Frame() {
    if (record_.reloadEveryFrame == 0 && !stopUnconfirmed_) return;
    // An unconfirmed stop reads on every frame until a read confirms it.
    if (stopUnconfirmed_ || watch_.ReadDue())
        LoadAimSettings();
    else
        host_.Reapply(record_);
}

void SettingsReload::LoadAimSettings() {
    // The start-up's read counts as one with live reload on: a file it sees
    // empty or cut short (an editor saving it as the game starts) is watched
    // until one read finds it whole, whatever its line 1 said half-way.
    const bool reloadWasOn = record_.reloadEveryFrame != 0 || stopUnconfirmed_ || lastLoad_ == 0;
    SettingsLoad load;
    load.path = SettingsFilePath();
    load.host = &host_;
    load.record = &record_;
    if (!watch_.Started() && load.path[0] != L'\0') watch_.Start(load.path);
    if (load.path[0] != L'\0') {
        const WatchedFile::Contents contents = watch_.Read(bytes_, sizeof bytes_);
        load.openError = contents.openError;
        load.notRegular = contents.notRegular;
        if (contents.read) {
            settings::ReadSettingsFile(bytes_, contents.size, read_);
            load.file = &read_;
        }
    }
    const std::uint64_t fingerprint = FingerprintOf(load);
    // A file cut short that changed since the last load, while live reload
    // runs: an editor that empties the file and then writes it (as Notepad
    // saves) may be half-way. It is read again on the next frame and taken
    // only once two reads in a row agree; meanwhile the game keeps what the
    // last load gave it, and the log hears nothing.
    if (anyLogged_ && reloadWasOn && load.file && read_.linesRead < settings::kLineCount && fingerprint != lastLoad_) {
        lastLoad_ = fingerprint;
        watch_.ReadAgain();
        host_.Reapply(record_);
        return;
    }
    host_.Forget();
    if (load.file) {
        file_ = read_;
        load.file = &file_;
        host_.Apply(file_, record_);
    }
    fileRead_ = load.file != nullptr;
    // A save that turns live reload off ends it once it has been read whole:
    // all its lines, or the same text twice in a row. A frame that caught the
    // editor half-way through writing it would otherwise keep the half it saw.
    stopUnconfirmed_ = reloadWasOn && load.file && record_.reloadEveryFrame == 0 &&
                       file_.linesRead < settings::kLineCount && fingerprint != lastLoad_;
    lastLoad_ = fingerprint;
    if (anyLogged_ && fingerprint == lastLogged_) return;
    LogSettingsLoad(load, anyLogged_ ? loggedLines_ : nullptr);
    if (load.file) GetLocalTime(&readAt_);
    // What is in force now: a line a load does not give keeps its value.
    if (load.file)
        for (int line = 0; line < settings::kLineCount; ++line)
            if (file_.lines[line].count) loggedLines_[line] = file_.lines[line];
    lastLogged_ = fingerprint;
    anyLogged_ = true;
}

}  // namespace plugin
