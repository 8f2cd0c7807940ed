// The per-frame callback: the aim toggle and live reload.
#pragma once

namespace host {
class FrameEvent;
}

namespace plugin {
class AimSite;
class OptionsFile;
class SettingsReload;
class WeaponLog;
struct AimSettings;

// What the frame callback works with: all outlive its registration.
struct FrameInputParts {
    AimSettings* settings;  // the plugin's settings record: the toggle's flag is written here
    SettingsReload* reload;
    OptionsFile* options;
    AimSite* aimSite;      // told whether to note the weapon in hand
    WeaponLog* weaponLog;  // ... which is logged here
};

// Registers the plugin's frame callback in the frame event's `after` list.
// On every frame it runs, the button held (the right mouse button unless
// the ini names another) and the key pressed (Space) sets zeroOffsetX, with
// a sound if the ini asks for one, and releasing the button clears it; then
// live reload has its frame, the settings file's and the ini's; then, with
// the weapon log on, the weapon in hand is logged when it changed.
void RegisterFrameInput(host::FrameEvent& event, const FrameInputParts& parts);

}  // namespace plugin
