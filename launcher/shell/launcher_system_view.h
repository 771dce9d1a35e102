// The system files view: the "system" panel where the player chooses the console BIOS outside the
// setup wizard, its two layouts (one named BIOS file, or a retail image against the built-in
// OpenBIOS) shared with the settings view, and the one place a BIOS file picker is built. The
// choice itself is the model's (launcher_model_request_bios_path); these only show its state.
// Main thread, inside the launcher frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// An open-file pick of a BIOS image (title null or empty: "Select BIOS file"); a chosen path goes
// to launcher_model_request_bios_path, a cancelled one changes nothing. Without a file dialog the
// wizard's error line (in_wizard) or the panel's note says so.
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard);
bool avail_system(const LauncherModel* m);
void panel_system_draw(LauncherModel* m, const LauncherTheme* t);
void draw_named_system_file(LauncherModel* m, const LauncherTheme* t);
void draw_system_controls(LauncherModel* m, const LauncherTheme* t);

// The picker's patterns: the game's non-null BIOS patterns with its description (else "BIOS
// image"), or "*.bin" and "*.rom" described as "BIOS image (.bin .rom)". Returns the count.
int system_bios_patterns(const LauncherModel* m, const char* out[16], const char** description);
// Width of the shown value: the room less the button and a small gap, never below 50.
float system_value_width(float avail, float button_w, float gap);
