// The session's field-of-view scale: game.toml's [video] fov_scale, then the player's settings.toml
// value, then PSX_GTE_FOV_SCALE, in that order, each replacing the one before. Start-up sets it on
// the main thread; the host frame hands it to the GTE once a frame (video_fov_push_to_gte).
#pragma once

// A value from game.toml (already checked by its reader).
void video_fov_take_game(double scale);
// The player's settings.toml value: outside (0, 8] it is refused with a message and the scale stays.
void video_fov_take_setting(double scale);
// PSX_GTE_FOV_SCALE, when set; a bad value is refused with a message.
void video_fov_apply_env(void);
// The GTE takes the scale as 1000 over the nearest integer to 1000 x scale.
void video_fov_push_to_gte(void);
void video_fov_reset(void);
