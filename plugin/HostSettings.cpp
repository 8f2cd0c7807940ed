/*
 * Writes a parsed settings file into the host's float data words, a float constant inside its
 * code, its aim block and the plugin's record, remembering what each write was. Apply records in
 * last_ what this load wrote, so that Reapply can put the same values back on later frames.
 * Separately, the Written slots keep, per host value, the bits found before the plugin's first
 * write and the bits it wrote last. Restore uses those to give the host its own value back, but
 * only where it still holds the plugin's.
 */
#include "plugin/HostSettings.h"

#include <cstring>

#include "codepatch/memory.h"
#include "host/HostBuild.h"
#include "host/HostInterface.h"
#include "plugin/AimSettings.h"

namespace plugin {

namespace {

using settings::LineKind;

// Reads nothing; callers test Writable before dereferencing the pointer.
template <typename T>
T* HostData(host::Address address) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

bool Writable(host::Address address, std::uint32_t size) {
    return codepatch::is_writable(codepatch::patch_address(address), size);
}

// Only the code constant's address is rebased; the data words and aim block are used at their
// fixed addresses.
codepatch::patch_address CodeConstantSite() {
    return codepatch::patch_address(host::RebaseHostAddress(host::kAimCodeConstant));
}

// Comparisons are on the bit pattern, so 0.0 and -0.0 differ and a NaN matches itself.
std::uint32_t BitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

std::uint32_t WordAt(const void* at) {
    std::uint32_t bits;
    std::memcpy(&bits, at, 4);
    return bits;
}

}  // namespace

// original is taken only at the first write since start: host 1.0, then the file sets 2.0, then
// 3.0, leaves original 1.0 and last 3.0.
void HostSettings::Note(Written& written, const void* at, std::uint32_t bits) {
    if (!written.any) written.original = WordAt(at);
    written.any = true;
    written.last = bits;
}

// The host's data words and block are written with plain stores at their
// fixed addresses, and only where the memory is committed and writable; the
// constant inside the host's code goes through a protection bracket.
void HostSettings::Apply(const settings::SettingsFile& file, AimSettings& record) {
    // Clearing first means a line dropped from the file is no longer reapplied, and stale skip
    // flags vanish.
    Forget();
    const settings::LineValues& reload = file.Given(LineKind::ReloadSwitch);
    if (reload.count) record.reloadEveryFrame = reload.integer;

    for (int k = 0; k < settings::kHostValueCount; ++k) {
        const settings::LineValues& given = file.Given(LineKind::HostValue, k);
        if (!given.count) continue;
        if (!Writable(host::kAimValues[k], 4)) {
            last_.hostValueSkipped[k] = true;
            continue;
        }
        // Noted before the store, so original captures the host's value rather than the file's.
        Note(hostValueWritten_[k], HostData<float>(host::kAimValues[k]), BitsOf(given.values[0]));
        *HostData<float>(host::kAimValues[k]) = given.values[0];
        last_.hostValue[k] = true;
        last_.hostValues[k] = given.values[0];
    }

    const settings::LineValues& code = file.Given(LineKind::CodeConstant);
    if (code.count) {
        last_.codeBits = BitsOf(code.values[0]);
        const codepatch::patch_address at = CodeConstantSite();
        const bool readable = codepatch::is_readable(at, 4);
        // The 0 is never used, because the word is noted only when it was readable.
        const std::uint32_t before = readable ? WordAt(at.pointer()) : 0;
        // A failed poke marks the constant skipped, so Reapply leaves it alone.
        last_.codeConstantSkipped = !codepatch::try_poke_u32(at, last_.codeBits);
        last_.codeConstant = !last_.codeConstantSkipped;
        if (last_.codeConstant && readable) Note(codeConstantWritten_, &before, last_.codeBits);
    }

    // The rows go to the host over its block as it is now, so that what no
    // file gives keeps the host's own value.
    if (file.aimRowsPublished > 0) {
        // Without this copy, values the file omits would come from the record's previous contents
        // instead of the host.
        if (Writable(host::kAimBlock, host::kAimBlockBytes))
            std::memcpy(record.aimRows, HostData<void>(host::kAimBlock), sizeof record.aimRows);
        for (int r = 0; r < file.aimRowsPublished; ++r)
            for (int i = 0; i < file.AimValuesPublished(r); ++i) {
                record.aimRows[r][i] = file.Given(LineKind::AimRow, r).values[i];
                last_.aim[r][i] = true;
            }
        // Only published rows are written: with two rows, two rows' bytes, and later host rows
        // stay untouched.
        const std::size_t size = static_cast<std::size_t>(file.aimRowsPublished) * sizeof record.aimRows[0];
        if (Writable(host::kAimBlock, static_cast<std::uint32_t>(size))) {
            auto* block = HostData<float>(host::kAimBlock);
            // Only values the file gives are noted; the rest of each row is written back unchanged
            // from the host's own copy.
            for (int r = 0; r < file.aimRowsPublished; ++r)
                for (int i = 0; i < settings::kAimRowLength; ++i)
                    if (last_.aim[r][i])
                        Note(aimWritten_[r][i], &block[r * settings::kAimRowLength + i], BitsOf(record.aimRows[r][i]));
            std::memcpy(block, record.aimRows, size);
            last_.anyAim = true;
        } else {
            // The record keeps the file's values, but with no aim flags Reapply writes none of
            // them to the host.
            last_.aimBlockSkipped = true;
            std::memset(last_.aim, 0, sizeof last_.aim);
        }
    }

    // Whole rows to the aim hook, whichever thread it runs on.
    record.BeginWeaponOffsetsWrite();
    for (int r = 0; r < settings::kWeaponOffsetRows; ++r) {
        const settings::LineValues& given = file.Given(LineKind::WeaponOffset, r);
        if (given.count) record.WriteWeaponOffset(r, given.values, given.count);
    }
    record.EndWeaponOffsetsWrite();
}

// `record` must be the one Apply filled, since the aim values are read from its aimRows.
void HostSettings::Reapply(const AimSettings& record) const {
    for (int k = 0; k < settings::kHostValueCount; ++k)
        if (last_.hostValue[k] && Writable(host::kAimValues[k], 4))
            *HostData<float>(host::kAimValues[k]) = last_.hostValues[k];
    if (last_.anyAim && Writable(host::kAimBlock, host::kAimBlockBytes)) {
        auto* block = HostData<float>(host::kAimBlock);
        for (int r = 0; r < settings::kAimRowCount; ++r)
            for (int i = 0; i < settings::kAimRowLength; ++i)
                if (last_.aim[r][i]) block[r * settings::kAimRowLength + i] = record.aimRows[r][i];
    }
    if (last_.codeConstant) {
        const codepatch::patch_address at = CodeConstantSite();
        // The poke runs only when the bytes differ, which keeps an unchanged frame from touching
        // protection.
        if (!codepatch::is_readable(at, 4) || WordAt(at.pointer()) != last_.codeBits)
            codepatch::try_poke_u32(at, last_.codeBits);
    }
}

HostSettings::Restored HostSettings::Restore() {
    Restored restored;
    // A data word or a value of the block: a plain store, where it is still
    // what the plugin wrote last and can be written.
    const auto putBack = [&restored](Written& written, host::Address address) {
        // Cleared even when the value is not put back, so a second Restore counts nothing twice.
        if (!written.any) return;
        written.any = false;
        if (!Writable(address, 4)) {
            ++restored.notWritable;
        } else if (WordAt(HostData<void>(address)) != written.last) {
            ++restored.changedSince;
        } else {
            std::memcpy(HostData<void>(address), &written.original, 4);
            ++restored.putBack;
        }
    };
    for (int k = 0; k < settings::kHostValueCount; ++k) putBack(hostValueWritten_[k], host::kAimValues[k]);
    // Each float is 4 bytes: row r, value i sits at 4 × (r × row length + i) past the block start.
    for (int r = 0; r < settings::kAimRowCount; ++r)
        for (int i = 0; i < settings::kAimRowLength; ++i)
            putBack(aimWritten_[r][i],
                    host::kAimBlock + static_cast<host::Address>(4 * (r * settings::kAimRowLength + i)));
    // The constant in the host's code, through a protection bracket.
    if (codeConstantWritten_.any) {
        codeConstantWritten_.any = false;
        const codepatch::patch_address at = CodeConstantSite();
        if (!codepatch::is_readable(at, 4))
            ++restored.notWritable;
        else if (WordAt(at.pointer()) != codeConstantWritten_.last)
            ++restored.changedSince;
        else if (codepatch::try_poke_u32(at, codeConstantWritten_.original))
            ++restored.putBack;
        else
            ++restored.notWritable;
    }
    // Reapply after this writes nothing.
    last_ = LastApply{};
    return restored;
}

}  // namespace plugin
