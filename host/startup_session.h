// What the process entry knows about the session it is starting: the command line, the game
// configuration, the player's settings and the paths settled from them. One instance lives in
// the entry for the whole run; the start-up steps fill it in order.
#pragma once
#include "config/config_loader.h"
#include "config/user_settings.h"
#include "host/netplay_stub.h"
#include "host/startup_cli.h"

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
    bool setup_host = false;                    // no BIOS backend linked
    bool fullscreen = false;
};
