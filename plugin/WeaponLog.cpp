/*
 * Builds the weapon log's line for the weapon type the aim handler last noted, and writes it only
 * when its text changes. DescribeWeaponInHand finds the type's offset row, reads that row's values
 * from the settings, and words the line for each case: no row, a zero-vector row, a row with no
 * numbers, or numbers with or without the toggle. Frame reads the noted type and the toggle with
 * relaxed atomic loads and compares the result with the last line logged.
 */
#include "plugin/WeaponLog.h"

#include <cstdio>
#include <cstring>

#include "plugin/PluginLog.h"
#include "settings/NumberRules.h"
#include "settings/SettingsLayout.h"
#include "settings/WeaponTable.h"

namespace plugin {

const char* DescribeWeaponInHand(std::uint32_t weaponType, const AimSettings& settings, bool toggled,
                                 char (&out)[kWeaponLineSize]) {
    const unsigned long type = weaponType;
    const int row = weapons::OffsetRow(weaponType);
    // Both cases share one message and differ only in the suffix.
    if (row == weapons::kNone || row == weapons::kZeroVector) {
        std::snprintf(out, sizeof out, "aiming with weapon type %lu: no line of aimingSets.dat sets it%s", type,
                      row == weapons::kNone ? ", so it keeps the game's own aim point"
                                            : "; the plugin aims it with the offset 0 0 0");
        return out;
    }
    const int line = settings::LineOf(settings::LineKind::WeaponOffset, row);
    float offset[3];
    // A false read means the row holds no given numbers; the line still names the file line it
    // belongs to.
    if (!settings.ReadWeaponOffset(row, offset)) {
        std::snprintf(
            out, sizeof out,
            "aiming with weapon type %lu: line %d of aimingSets.dat is its line, but has given it no numbers, "
            "so it keeps the game's own aim point",
            type, line);
        return out;
    }
    char given[3 * settings::kNumberTextSize];
    settings::FormatNumbers(offset, 3, given, sizeof given);
    if (!toggled) {
        std::snprintf(out, sizeof out, "aiming with weapon type %lu: line %d of aimingSets.dat, %s", type, line, given);
        return out;
    }
    // As the aim handler applies the toggle, a multiplication (a NaN stays
    // NaN), shown without the sign a negative value leaves on its zero.
    offset[0] = offset[0] * 0.0f + 0.0f;
    // Only the first value differs from `given`: for example, 0.15 0 0.62 shows as 0 0 0.62.
    char zeroed[3 * settings::kNumberTextSize];
    settings::FormatNumbers(offset, 3, zeroed, sizeof zeroed);
    std::snprintf(out, sizeof out,
                  "aiming with weapon type %lu: line %d of aimingSets.dat, %s; the toggle zeroes its first value now: "
                  "%s",
                  type, line, given, zeroed);
    return out;
}

void WeaponLog::Frame(const AimSettings& settings) {
    const std::uint32_t weapon = __atomic_load_n(&settings.weaponInHand, __ATOMIC_RELAXED);
    if (weapon == kNoWeaponSeen) return;
    char line[kWeaponLineSize];
    DescribeWeaponInHand(weapon, settings, __atomic_load_n(&settings.zeroOffsetX, __ATOMIC_RELAXED) != 0, line);
    // logged_ starts empty, so the first weapon seen is always logged; Forget empties it again.
    if (std::strcmp(line, logged_) == 0) return;
    std::memcpy(logged_, line, sizeof logged_);
    Log("%s", line);
}

}  // namespace plugin
