// What the plugin does to the host's call at 0x527A95.
#pragma once

#include <cstdint>

#include "codepatch/call_gate.h"

namespace plugin {

// The handler of the aim call's follow-up gate (codepatch/call_gate.h), whose
// context is the settings record (AimSettings) it reads. The gate has already asked
// host 0x56E210 for the current character (its prelude, with -1) and hands
// the record over. For the listed weapon-type codes of that character it
// puts the weapon's offset in the call's own space and returns nonzero: the
// gate then has host 0x5334F0 make the point from it there and calls host
// 0x521500 (or whatever the site called before the plugin) with that point
// as its first argument. Otherwise it returns 0, and the gate jumps on with
// the call unchanged. Nothing of the plugin is on the stack while the game
// runs, and the plugin calls none of the game's functions itself.
std::uint32_t __fastcall AimPointHook(void* context, std::uint32_t character, codepatch::gate_space* space) noexcept;
// The same, with the weapon log on: it also notes the weapon-type code of
// every aim call in the record's weaponInHand, for the frame callback to log.
std::uint32_t __fastcall AimPointHookNotingTheWeapon(void* context, std::uint32_t character,
                                                     codepatch::gate_space* space) noexcept;

}  // namespace plugin
