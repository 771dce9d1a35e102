// Audio, input and hotkey settings: the audio rows (sample rate, volume, output device,
// high-quality sound, MSU-1 music, language), the input accessories (multitap, multitap analog,
// virtual stylus) and the hotkey list with its key chips and captures. Each group has a controls
// function the console's settings tabs call and a panel function the registry names ("audio",
// "input", "hotkeys"). Changes go through the model's operations and the hotkey store. Main thread.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherTheme;

void draw_audio_controls(LauncherModel* m, const LauncherTheme* t);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t);
void draw_input_controls(LauncherModel* m, const LauncherTheme* t);
void panel_input_draw(LauncherModel* m, const LauncherTheme* t);
bool avail_input(const LauncherModel* m);
void draw_hotkeys_controls(LauncherModel* m, const LauncherTheme* t);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t);

// The hotkeys shown: the profile's mask (hotkeys 0..10 without a profile), plus 11..13 with the
// solar sensor.
uint32_t hotkeys_shown_mask(const LauncherModel* m);
// Width of one key chip of a hotkey with `keys` keys.
float hotkey_chip_width(int keys);
// The chips' widths (one chip when `keys` is 0) from the width each label needs: that width
// while every label fits, else each label whole, sharing the row while it holds them all (a
// longer row wraps).
void hotkey_chip_widths(const float* needs, int keys, float* out);
// The audio panel has rows beyond the volume (high-quality sound, languages or output devices).
bool audio_panel_has_content(const LauncherModel* m);
