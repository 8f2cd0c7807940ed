#include "plugin/WeaponLog.h"

#include <cstdio>
#include <cstring>

#include "plugin/PluginLog.h"
#include "settings/NumberRules.h"
#include "settings/SettingsLayout.h"
#include "settings/WeaponTable.h"

namespace plugin {

namespace {

// "0.15 0 0.62", as the log prints values everywhere.
const char* ThreeValues(const float (&values)[3], char (&out)[3 * settings::kNumberTextSize]) {
    char* at = out;
    for (int i = 0; i < 3; ++i) {
        char number[settings::kNumberTextSize];
        const std::size_t length = settings::FormatNumber(values[i], number);
        if (i) *at++ = ' ';
        std::memcpy(at, number, length);
        at += length;
    }
    *at = '\0';
    return out;
}

}  // namespace

const char* DescribeWeaponInHand(std::uint32_t weaponType, const AimSettings& settings, bool toggled,
                                 char (&out)[192]) {
    const int row = weapons::OffsetRow(weaponType);
    if (row == weapons::kNone) {
        std::snprintf(out, sizeof out,
                      "aiming with weapon type %lu: no line of aimingSets.dat sets it, so it keeps the game's own aim "
                      "point",
                      static_cast<unsigned long>(weaponType));
        return out;
    }
    if (row == weapons::kZeroVector) {
        std::snprintf(out, sizeof out,
                      "aiming with weapon type %lu: no line of aimingSets.dat sets it; the plugin aims it with the "
                      "offset 0 0 0",
                      static_cast<unsigned long>(weaponType));
        return out;
    }
    const int line = settings::LineOf(settings::LineKind::WeaponOffset, row);
    float offset[3];
    if (!settings.ReadWeaponOffset(row, offset)) {
        std::snprintf(out, sizeof out,
                      "aiming with weapon type %lu: line %d of aimingSets.dat sets it, but has given it nothing, so it "
                      "keeps the game's own aim point",
                      static_cast<unsigned long>(weaponType), line);
        return out;
    }
    char values[3 * settings::kNumberTextSize];
    const int used = std::snprintf(out, sizeof out, "aiming with weapon type %lu: line %d of aimingSets.dat, %s",
                                   static_cast<unsigned long>(weaponType), line, ThreeValues(offset, values));
    if (toggled && used > 0 && static_cast<std::size_t>(used) < sizeof out) {
        offset[0] *= 0.0f;
        std::snprintf(out + used, sizeof out - static_cast<std::size_t>(used),
                      "; the toggle zeroes its first value now: %s", ThreeValues(offset, values));
    }
    return out;
}

void WeaponLog::Frame(const AimSettings& settings) {
    const std::uint32_t weapon = __atomic_load_n(&settings.weaponInHand, __ATOMIC_RELAXED);
    if (weapon == kNoWeaponSeen) return;
    char line[sizeof logged_];
    DescribeWeaponInHand(weapon, settings, __atomic_load_n(&settings.zeroOffsetX, __ATOMIC_RELAXED) != 0, line);
    if (std::strcmp(line, logged_) == 0) return;
    std::memcpy(logged_, line, sizeof logged_);
    Log("%s", line);
}

}  // namespace plugin
