// A settings file applied to the host: its values into the host's data words,
// the constant in the host's code, the host's aim block and the plugin's own
// record, and put back on frames that do not read the file; and, at unload,
// the host's own values as they were before the plugin first wrote them.
#pragma once

#include <cstdint>

#include "plugin/AimSettings.h"
#include "settings/SettingsFile.h"

namespace plugin {

class HostSettings {
public:
    // Writes every value `file` gives into its destination, the host's and
    // `record`'s; a destination the file does not give keeps its value, and
    // so does host memory that is not writable. What the last Apply wrote is
    // forgotten.
    void Apply(const settings::SettingsFile& file, AimSettings& record);
    // A load that read no file: there is nothing to put back.
    void Forget() { last_ = LastApply{}; }
    // Puts back into the host what the last Apply wrote, with plain stores;
    // the code constant only where its bytes differ, so that an unchanged
    // frame lifts no protection. The host then holds what reading the file
    // again would give.
    void Reapply(const AimSettings& record) const;

    // What the last Apply found not writable, and so left alone.
    bool HostValueSkipped(int index) const { return last_.hostValueSkipped[index]; }
    bool CodeConstantSkipped() const { return last_.codeConstantSkipped; }
    bool AimBlockSkipped() const { return last_.aimBlockSkipped; }

    // What Restore did with the host's values the plugin had written.
    struct Restored {
        int putBack = 0;       // as the host had them before the plugin first wrote them
        int changedSince = 0;  // the host wrote them since: left as the host has them
        int notWritable = 0;   // the memory can no longer be written: left as the file set them
    };
    // Puts back, in each host value the plugin has written (the data words,
    // the aim block's values, the code constant), what the host held before
    // the plugin first wrote it, where it still holds what the plugin wrote
    // last. Once no frame can load or reapply any more (the unload).
    Restored Restore();

private:
    // A host value as the plugin found it and as it last wrote it.
    struct Written {
        bool any = false;
        std::uint32_t original = 0;
        std::uint32_t last = 0;
    };
    static void Note(Written& written, const void* at, std::uint32_t bits);

    struct LastApply {
        bool hostValueSkipped[settings::kHostValueCount] = {};
        bool codeConstantSkipped = false;
        bool aimBlockSkipped = false;
        // What was written, to be put back.
        bool hostValue[settings::kHostValueCount] = {};
        float hostValues[settings::kHostValueCount] = {};
        bool codeConstant = false;
        std::uint32_t codeBits = 0;
        bool aim[settings::kAimRowCount][settings::kAimRowLength] = {};  // values in AimSettings::aimRows
        bool anyAim = false;
    };
    LastApply last_;
    // Every value the plugin has written since it started, for Restore.
    Written hostValueWritten_[settings::kHostValueCount];
    Written codeConstantWritten_;
    Written aimWritten_[settings::kAimRowCount][settings::kAimRowLength];
};

}  // namespace plugin
