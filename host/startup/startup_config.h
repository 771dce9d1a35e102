// Configuration steps of the process entry, in their run order: find and read game.toml, apply
// settings.toml (a broken file is moved aside), settle the memory-card folder. Each returns -1 to
// go on or the exit code that ends the run.
#pragma once
#include "host/startup/startup_session.h"

std::filesystem::path startup_find_game_toml(const StartupSession& s);
int startup_read_game_toml(StartupSession& s);

// Overlay region floor from the executable's load address and text size, then the
// configuration's and the environment's override (only values with a bit of 16..28 set count).
void startup_overlay_region_floor(uint32_t load_address, uint32_t text_size, uint32_t config_floor,
                                  const char* env_value, uint32_t& floor, uint32_t& text_lo);
// game.toml's [netplay] local-viewport keys to the display and the GPU's widescreen layer.
void startup_apply_netplay_view(const AmbertideV4::GameConfig& g);
int startup_apply_settings_toml(StartupSession& s);
// [disc] selected of settings.toml over a multi-disc program: the number clamped to the set, and
// the default disc moved to it (or, without it, the number taken from the default disc).
void startup_apply_selected_disc(StartupSession& s);
int startup_settle_memcard_dir(StartupSession& s);
int startup_arm_game_options(StartupSession& s);
