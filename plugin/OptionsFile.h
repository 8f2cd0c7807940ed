// AimingPlugin.ini beside the DLL: the toggle's keys and the sounds. Read at
// start-up (no file: the defaults, and nothing said), and while live reload
// is on, again once it has changed; the log names what it found and every
// mistake, as the checker does.
#pragma once

#include <cstdint>

#include "plugin/WatchedFile.h"
#include "settings/PluginIni.h"

namespace plugin {

class OptionsFile {
public:
    OptionsFile() = default;
    OptionsFile(const OptionsFile&) = delete;
    OptionsFile& operator=(const OptionsFile&) = delete;

    void Load();
    // One frame with live reload on: the file's stamp is looked at once a
    // second (a frame in between costs one clock read), and the file read
    // again when it may have changed. A change that may be half of a save
    // (empty, or ending within a line) is taken once two reads in a row
    // agree; a file another program holds for a moment keeps the options in
    // force.
    void Frame();
    const settings::PluginOptions& Options() const { return ini_.options; }
    // The mistakes the last read of the file found (0: none, or no file).
    int Problems() const { return ini_.problems.count; }
    // The keys in a player's words: "RightMouse held, Space pressed".
    const char* Keys(char (&out)[64]) const;

private:
    void Read(bool atStart);
    void LogRead(bool atStart) const;

    settings::PluginIni ini_ = {};
    WatchedFile watch_;
    bool there_ = false;           // the options in force came from the file
    bool unreadableSaid_ = false;  // the log has said the file cannot be read
    std::uint64_t taken_ = 0;      // the fingerprint of the bytes in force
    std::uint64_t pending_ = 0;    // ... of a change read once, to be confirmed
    char bytes_[settings::kMaxIniBytes] = {};
};

}  // namespace plugin
