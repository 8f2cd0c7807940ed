#include "plugin/FrameInput.h"

#include <windows.h>

#include "host/FrameEvent.h"
#include "host/HostInterface.h"
#include "plugin/AimSettings.h"
#include "plugin/AimSite.h"
#include "plugin/OptionsFile.h"
#include "plugin/PluginLog.h"
#include "plugin/SettingsReload.h"
#include "plugin/Sounds.h"
#include "plugin/WeaponLog.h"

namespace plugin {

namespace {

// GetKeyState gives a down key as 0xFF80: the key-state byte 0x80, sign
// extended. Bit 7 and bit 15 are therefore both set for a key that is down
// (and both clear for one that is up), so testing the button by its low byte
// and the key by the sign bit reads the same state; bit 0 is the toggle state
// and is never looked at.
constexpr SHORT kButtonDown = 0x80;                     // bit 7
constexpr SHORT kKeyDown = static_cast<SHORT>(0x8000);  // bit 15

// The weapon log as the ini has it now (an edit with live reload on turns it
// on or off): the aim handler notes the weapon in hand while it is on, and
// the frame logs it when it changed.
__attribute__((noinline)) void FollowTheWeaponLog(const FrameInputParts& parts) noexcept {
    const bool on = parts.options->Options().logWeapons;
    parts.aimSite->NoteWeapons(on);
    if (on)
        parts.weaponLog->Frame(*parts.settings);
    else
        parts.weaponLog->Forget(*parts.settings);
}

// The button held and the key pressed sets zeroOffsetX; releasing the
// button clears it. Then the frame's turn of live reload.
void HandleFrameInput(const FrameInputParts& parts) noexcept {
    const settings::PluginOptions& options = parts.options->Options();
    std::uint8_t& zeroOffsetX = parts.settings->zeroOffsetX;
    const std::uint8_t before = zeroOffsetX;
    if (GetKeyState(options.holdKey) & kButtonDown) {
        if (GetKeyState(options.latchKey) & kKeyDown) zeroOffsetX = 1;
    } else {
        zeroOffsetX = 0;
    }
    if (options.toggleSound && zeroOffsetX != before)
        PlaySystemSound(zeroOffsetX ? Sound::ToggleLatched : Sound::ToggleReleased);
    if (parts.settings->reloadEveryFrame) parts.options->Frame();
    parts.reload->Frame();
    // The weapon log, off by default: a frame without it only looks.
    if (parts.options->Options().logWeapons || parts.aimSite->NotingWeapons()) FollowTheWeaponLog(parts);
}

// Registered as an object rather than as a function pointer: the frame event
// drops a plain function pointer that its list already holds, and this
// registration must always append. Holding one pointer, it fits in
// std::function's own buffer, so the stored copy costs no allocation.
struct FrameInputCallback {
    const FrameInputParts* parts;
    void operator()() const { HandleFrameInput(*parts); }
};

}  // namespace

void RegisterFrameInput(host::FrameEvent& event, const FrameInputParts& parts) {
    const FrameInputCallback callback{&parts};
    event.AddCallback(host::FrameEvent::Phase::After, callback);
}

}  // namespace plugin
