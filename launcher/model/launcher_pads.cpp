// Connected gamepads of the launcher frame (see the header).
#include "launcher/model/launcher_pads.h"

#include <SDL.h>

#include <cstdio>

#include "launcher/model/model_state.h"

namespace {
LauncherPads s_pads;
}  // namespace

const LauncherPads& launcher_pads() { return s_pads; }

void launcher_pads_poll() {
    s_pads.count = 0;
    for (int i = 0; i < SDL_NumJoysticks() && s_pads.count < LAUNCHER_MAX_PADS; ++i) {
        if (!SDL_IsGameController(i)) continue;
        LauncherGamepadInfo& p = s_pads.pad[s_pads.count++];
        p = LauncherGamepadInfo{};
        p.id = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(p.name, sizeof p.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), p.guid, sizeof p.guid);
        // Only a pad the launcher already opened (for menu navigation) is asked about its gyro.
        SDL_GameController* c = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(p.id));
        if (c && SDL_GameControllerHasSensor(c, SDL_SENSOR_GYRO)) {
            if (!SDL_GameControllerIsSensorEnabled(c, SDL_SENSOR_GYRO))
                SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_GYRO, SDL_TRUE);
            // A pad whose reading failed this poll shows no gyro rather than a stale rate.
            float rate[3] = {};
            if (SDL_GameControllerGetSensorData(c, SDL_SENSOR_GYRO, rate, 3) == 0) {
                p.has_gyro = 1;
                p.gyro_rate = rate[2];
            }
        }
    }
}

// Polled afresh each frame from the devices.
void launcher_pads_state_reset() { psx_record_reset(s_pads); }

const PsxStateRecord* launcher_pads_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("launcher_pads", s_pads, PSX_STATE_SCRATCH)};
    *count = 1;
    return kRecords;
}
