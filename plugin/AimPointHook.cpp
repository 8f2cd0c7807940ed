#include "plugin/AimPointHook.h"

#include <cstring>

#include "codepatch/call_gate.h"
#include "host/HostInterface.h"
#include "plugin/AimSettings.h"
#include "settings/WeaponTable.h"

namespace plugin {

namespace {

template <typename T>
T Field(const void* record, std::uint32_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// A multiplication, not a store: -x gives -0.0, an infinity or NaN gives NaN.
inline void ApplyToggle(const AimSettings& record, float (&offset)[3]) {
    if (__atomic_load_n(&record.zeroOffsetX, __ATOMIC_RELAXED)) offset[0] *= 0.0f;
}

// The substitution's slow way: a load was writing the rows, or no file has
// given this one (its weapon then keeps the host's own point).
__attribute__((noinline)) std::uint32_t __fastcall SubstituteAfterAWrite(const AimSettings* record, int row,
                                                                         codepatch::gate_space* space) noexcept {
    if (!record->ReadWeaponOffset(row, space->input)) return 0;
    ApplyToggle(*record, space->input);
    return 1;
}

// The substitution, for a weapon of the table: its row, as one load left it,
// in the call's own space. Apart, so that the pass-through saves and
// restores no register; each part with the handler's convention and stack
// arguments, so that each ends in a jump to the next.
__attribute__((noinline))
std::uint32_t __fastcall SubstituteRow(const AimSettings* record, int row, codepatch::gate_space* space) noexcept {
    float(&offset)[3] = space->input;
    if (row == weapons::kZeroVector)
        offset[0] = offset[1] = offset[2] = 0.0f;
    else if (!record->TryReadWeaponOffset(row, offset))
        return SubstituteAfterAWrite(record, row, space);
    ApplyToggle(*record, offset);
    return 1;
}

// The weapon-type code of the weapon `character` holds in its current slot.
inline std::uint32_t WeaponInHand(const void* character) {
    const std::uint8_t slot = Field<std::uint8_t>(character, host::kRecordCurrentSlot);
    return Field<std::uint32_t>(character,
                                host::kRecordWeaponSlots + host::kWeaponSlotSize * slot + host::kSlotWeaponType);
}

inline bool AimBlocked(const void* character) {
    return !character || (Field<std::uint32_t>(character, host::kRecordStateWord) & host::kStateAimBlocked);
}

}  // namespace

std::uint32_t __fastcall AimPointHook(void* context, std::uint32_t characterWord,
                                      codepatch::gate_space* space) noexcept {
    const void* character = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(characterWord));
    if (AimBlocked(character)) return 0;
    const int row = weapons::OffsetRow(WeaponInHand(character));
    if (row == weapons::kNone) return 0;
    return SubstituteRow(static_cast<const AimSettings*>(context), row, space);
}

// The weapon log's handler: the note (one store to a word of the record's
// own), then the handler above, whose instructions stay as they are.
std::uint32_t __fastcall AimPointHookNotingTheWeapon(void* context, std::uint32_t characterWord,
                                                     codepatch::gate_space* space) noexcept {
    const void* character = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(characterWord));
    if (AimBlocked(character)) return 0;
    const std::uint32_t weaponType = WeaponInHand(character);
    __atomic_store_n(&static_cast<AimSettings*>(context)->weaponInHand, weaponType, __ATOMIC_RELAXED);
    const int row = weapons::OffsetRow(weaponType);
    if (row == weapons::kNone) return 0;
    return SubstituteRow(static_cast<const AimSettings*>(context), row, space);
}

}  // namespace plugin
