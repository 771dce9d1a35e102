// What the process entry knows about the session it is starting: the command line, the game
// configuration, the player's settings and the paths settled from them. One instance lives in
// the entry for the whole run; the start-up steps fill it in order.
#pragma once
#include "config/config_loader.h"
#include "config/user_settings.h"
#include "host/input/netplay_stub.h"
#include "host/startup/startup_cli.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct StartupSession {
    int argc = 0;
    char** argv = nullptr;
    const char* argv0 = "";
    StartupCli cli;
    PsxNetplayConfig net{};
    bool hidden_from_env = false;
    std::filesystem::path game_toml;           // active game.toml, empty without one
    std::optional<AmbertideV4::GameConfig> game;
    AmbertideV4::UserSettings settings;
    std::filesystem::path memcard_dir;
    std::filesystem::path card1, card2;        // explicit card paths, empty for the defaults
    bool card1_enabled = true, card2_enabled = true;
    int selected_disc = 1;                      // 1-based position in the program's disc set
    std::string window_title = "Gale Harbor";
    std::string disc_path;                      // default disc path, then the session disc
    std::vector<std::filesystem::path> program_discs;  // the set's discs this build boots
    int video_renderer = -1;
    // The session controller before the player's settings: device, mode (1 analog, 2 digital,
    // 3 neGcon), deadzones in 1/32767 of the stick range (-1: the general one is unset), locks.
    std::string controller_device = "keyboard";
    int controller_mode = 1;
    int p1_deadzone = 3277, deadzone = -1;
    bool controller_mode_locked = false, controller_device_locked = false;
    // Port 2's device, mode and deadzone (-1: the general one) from settings.toml.
    std::string controller2_device = "none";
    int controller2_mode = 1, p2_deadzone = -1;
    bool setup_host = false;                    // no BIOS backend linked
    bool fullscreen = false;
};
