/* Per-game field-of-view scale: the key fov_scale of the [video] table of game.toml, read once
 * by start-up; the GTE gets the plain value through gte_set_fov_scale (frame loop). */
#pragma once
#include <filesystem>

/* The configured scale, or 1.0 (with a message on standard error for a bad value or file). */
double psx_projection_scale_load_config(const std::filesystem::path& path);
