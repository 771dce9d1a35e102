// The connected gamepads as the launcher frame sees them: polled once a frame from SDL (name,
// identifier, instance id, and the gyro's rate where the pad has one) into one record, which the
// controller cards and the binding stores' per-frame upkeep read through launcher_pads(). Main
// thread only.
#pragma once
#include <stdint.h>

// A connected gamepad as the launcher's input poll reports it.
struct LauncherGamepadInfo {
    uint32_t id;    // SDL joystick instance id
    char name[64];  // "Gamepad" when SDL has none
    char guid[40];
    int32_t has_gyro = 0;    // a gyro reading was taken this poll
    float gyro_rate = 0.0f;  // roll: radians per second about the pad's Z axis (SDL's third component)
};
// The earlier name, still used by the controller cards.
using LauncherPadInfo = LauncherGamepadInfo;

enum { LAUNCHER_MAX_PADS = 8 };
struct LauncherPads {
    LauncherGamepadInfo pad[LAUNCHER_MAX_PADS];
    int count = 0;
};
const LauncherPads& launcher_pads();

// Refreshes the record from the game controllers SDL reports, in SDL's order.
void launcher_pads_poll();
