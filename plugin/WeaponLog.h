// The weapon log (AimingPlugin.ini, [Log] Weapons = on): which weapon type
// the player aims with, and which line of aimingSets.dat sets it, written on
// the frame after the aim handler noted it. The aim handler only notes the
// code in a word of its own; everything else happens here, on the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/AimSettings.h"

namespace plugin {

// The room one line of the weapon log takes.
constexpr std::size_t kWeaponLineSize = 256;

class WeaponLog {
public:
    // One frame with the log on: a line when what it says of the weapon in
    // hand changed since the last line (another weapon, the toggle, or its
    // line's values after a reload), and for the first weapon of the session.
    void Frame(const AimSettings& settings);
    // The log went off: when it comes on again, the weapon in hand is named
    // afresh, from the next aim call on (not one aimed with before).
    void Forget(AimSettings& settings) {
        logged_[0] = '\0';
        __atomic_store_n(&settings.weaponInHand, kNoWeaponSeen, __ATOMIC_RELAXED);
    }

private:
    char logged_[kWeaponLineSize] = "";
};

// The line that names `weaponType` ("aiming with weapon type 24: line 19 of
// aimingSets.dat, 0.15 0 0.62"), with the values `settings` holds now and
// the toggle as `toggled` says, into `out`.
const char* DescribeWeaponInHand(std::uint32_t weaponType, const AimSettings& settings, bool toggled,
                                 char (&out)[kWeaponLineSize]);

}  // namespace plugin
