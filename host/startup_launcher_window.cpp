// Launcher window call of the process entry.
#include "host/startup_launcher_window.h"

#include <cstring>

#include "launcher/launcher_window.h"

int startup_run_launcher_window(const std::string& title, const std::string& initial_disc,
                                int (*disc_verify)(const char*, void*), std::string* chosen) {
    VantorLauncherCGameInfo game;
    std::memset(&game, 0, sizeof game);
    game.title = title.c_str();
    game.system_name = "PlayStation";
    game.system_id = "psx";
    game.media_noun = "disc";
    game.max_players = 2;
    game.disc_verify = reinterpret_cast<int (*)(const char*, VantorLauncherCDiscVerify*)>(disc_verify);
    VantorLauncherCSettings settings;
    std::memset(&settings, 0, sizeof settings);
    char out[1024] = {};
    const int r = vantor_launcher_run_window(title.c_str(), &settings, &game, nullptr,
                                             initial_disc.empty() ? nullptr : initial_disc.c_str(), out, sizeof out);
    if (chosen) *chosen = out;
    return r;
}
