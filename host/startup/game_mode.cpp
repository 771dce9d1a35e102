// Game mode decision: the first rule that applies wins, so an explicit command-line choice
// beats the host switch, which beats the compositor and Steam signs.
#include "host/startup/game_mode.h"

#include <cstring>

static int game_mode_answer(const char** reason, const char* why, int result) {
    if (reason) *reason = why;
    return result;
}

int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason) {
    if (!in) return game_mode_answer(reason, "no environment", 0);
    if (in->cli_choice >= 0)
        return game_mode_answer(reason, in->cli_choice ? "--game-mode" : "--no-game-mode",
                                in->cli_choice ? 1 : 0);
    if (in->psx_game_mode && in->psx_game_mode[0])
        // Only "0" exactly means off, so "00" or "0 " still switch game mode on.
        return game_mode_answer(reason, "PSX_GAME_MODE", std::strcmp(in->psx_game_mode, "0") != 0);
    if (in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope"))
        return game_mode_answer(reason, "gamescope session", 1);
    if (in->gamescope_wayland_display && in->gamescope_wayland_display[0])
        return game_mode_answer(reason, "gamescope session", 1);
    if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0)
        return game_mode_answer(reason, "Steam gamepad session", 1);
    return game_mode_answer(reason, "desktop", 0);
}
