// Game mode: the couch / handheld way of starting (fullscreen at once, no launcher window),
// decided once at start-up from the command line and the session's environment. Pure decision;
// the process entry gathers the inputs and acts on the answer.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGameModeInputs {
    const char* psx_game_mode;            // PSX_GAME_MODE, null when unset
    const char* xdg_current_desktop;      // XDG_CURRENT_DESKTOP
    const char* gamescope_wayland_display;  // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui;         // SteamGamepadUI
    int32_t cli_choice;                   // -1 none, 1 --game-mode, 0 --no-game-mode
} PsxGameModeInputs;

// 1 for game mode, 0 for desktop; the reason (a static text) goes through `reason` when given.
int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason);

#ifdef __cplusplus
}
#endif
