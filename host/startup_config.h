// Configuration steps of the process entry, in their run order: find and read game.toml, apply
// settings.toml (a broken file is moved aside), settle the memory-card folder. Each returns -1 to
// go on or the exit code that ends the run.
#pragma once
#include "host/startup_session.h"

std::filesystem::path startup_find_game_toml(const StartupSession& s);
int startup_read_game_toml(StartupSession& s);
int startup_apply_settings_toml(StartupSession& s);
int startup_settle_memcard_dir(StartupSession& s);
