// The plugin's settings record: what the settings file gave the plugin
// itself, the aim toggle, and the weapon in hand. The plugin owns it; the
// aim site hands it to the aim handler through its gate, to read (and, with
// the weapon log on, to note the weapon in hand); the settings loader and
// the frame callback are given it to write.
#pragma once

#include <cstdint>

#include "host/HostConstants.h"
#include "settings/SettingsLayout.h"

namespace plugin {

// The file's layout and the host's, which the loader copies one onto the other.
static_assert(settings::kHostValueCount == host::kAimValueCount, "one file line per host aim value");
// The addresses the file's words name are the ones the plugin writes.
constexpr bool SameGameAddresses() {
    for (int k = 0; k < settings::kHostValueCount; ++k)
        if (settings::kGameValueAddresses[k] != host::kAimValues[k]) return false;
    return settings::kGameCodeConstantAddress == host::kAimCodeConstant;
}
static_assert(SameGameAddresses(), "the settings file's words name the game's addresses the plugin writes");
static_assert(settings::kAimRowCount == host::kAimBlockRows && settings::kAimRowLength == host::kAimBlockColumns,
              "the file's aim rows are the host's aim block, row for row");

// No weapon seen yet (no weapon-type code is this large).
constexpr std::uint32_t kNoWeaponSeen = 0xFFFFFFFF;

struct AimSettings {
    std::int32_t reloadEveryFrame = 0;  // line 1; non-zero: load again every frame
    std::uint8_t zeroOffsetX = 0;       // written by HandleFrameInput only
    // Lines 11-14 over the host's block at 0x8CC4C0, copied there whole.
    float aimRows[settings::kAimRowCount][settings::kAimRowLength] = {};
    float weaponOffsets[settings::kWeaponOffsetRows][3] = {};  // lines 16-31, read by AimPointHook
    // A file has given the row: until then its weapon keeps the host's point.
    bool weaponOffsetGiven[settings::kWeaponOffsetRows] = {};
    // Odd while a load writes weaponOffsets and weaponOffsetGiven, bumped
    // before and after: a reader that sees it odd or changed reads again.
    std::uint32_t weaponOffsetsVersion = 0;
    // The weapon-type code of the last aim call, written by the aim handler
    // while the weapon log is on (the one word it writes), read by the frame
    // callback to log it, and set back to kNoWeaponSeen by the frame callback
    // when the log goes off.
    std::uint32_t weaponInHand = kNoWeaponSeen;

    // One row of weaponOffsets as one load left it, never half of one load
    // and half of the next, whichever thread reads while the frame thread
    // loads. Waits for no lock and allocates nothing: a read that a write
    // overlapped is simply made again (`offset`, the reader's own, may hold
    // half a row meanwhile). False when no file has given the row.
    inline bool ReadWeaponOffset(int row, float (&offset)[3]) const;
    // ReadWeaponOffset's first try alone: true when the row was given and
    // read whole; false when no file has given it or a write overlapped the
    // read (ReadWeaponOffset then tells which).
    inline bool TryReadWeaponOffset(int row, float (&offset)[3]) const;

    // A load's writes of weaponOffsets and weaponOffsetGiven go between
    // these (one writer at a time: the thread that loads the settings).
    void BeginWeaponOffsetsWrite();
    void WriteWeaponOffset(int row, const float* values, int count);
    void EndWeaponOffsetsWrite();

private:
    // ReadWeaponOffset's retries, while a write is under way: out of the
    // aim call's way.
    bool ReadWeaponOffsetAfterAWrite(int row, float (&offset)[3]) const;
};
static_assert(sizeof(AimSettings::aimRows) == host::kAimBlockBytes, "aimRows is the image of the host block");
static_assert(sizeof(AimSettings::weaponOffsets) == 192, "16 rows of 3 floats");

// A sequence lock: the version is odd while a write is under way. The fields
// are read and written with atomic accesses of their own size, so that a
// read that overlaps a write is a retry, never a torn float. The first try
// is inline and writes straight into `offset` (the reader's own): it is on
// the aim call's path, and a write is rare.
inline bool AimSettings::TryReadWeaponOffset(int row, float (&offset)[3]) const {
    const std::uint32_t before = __atomic_load_n(&weaponOffsetsVersion, __ATOMIC_ACQUIRE);
    if (!__atomic_load_n(&weaponOffsetGiven[row], __ATOMIC_RELAXED)) return false;
    __atomic_load(&weaponOffsets[row][0], &offset[0], __ATOMIC_RELAXED);
    __atomic_load(&weaponOffsets[row][1], &offset[1], __ATOMIC_RELAXED);
    __atomic_load(&weaponOffsets[row][2], &offset[2], __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return (before & 1) == 0 && __atomic_load_n(&weaponOffsetsVersion, __ATOMIC_RELAXED) == before;
}

inline bool AimSettings::ReadWeaponOffset(int row, float (&offset)[3]) const {
    return TryReadWeaponOffset(row, offset) || ReadWeaponOffsetAfterAWrite(row, offset);
}

}  // namespace plugin
