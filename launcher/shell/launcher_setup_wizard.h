// The setup wizard ("First-run setup") and the setup progress modal: the launcher's dialogs that
// lead a first installation from the build tools to the BIOS and disc and the generate job, and
// show a running job's progress. Views of the launcher model only: every choice lives in the
// model and every button calls a model operation. Main thread, inside the launcher frame.
#pragma once
#include <stddef.h>

#include <string>

struct LauncherModel;
struct LauncherTheme;

// Draws the wizard, or the progress modal while a job runs, for this frame.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* theme);

// Case-insensitive substring test folding only A-Z; an empty part is in any non-empty text.
bool setup_plat_contains_ci(const char* text, const char* part);
enum SetupPlatformClass { SETUP_PLAT_PSX, SETUP_PLAT_GBA, SETUP_PLAT_SNES, SETUP_PLAT_OTHER };
SetupPlatformClass setup_platform_class(const char* platform_name);

// The media step's heading and explanation for the model's state.
struct SetupHeading {
    std::string heading, text;
};
SetupHeading setup_media_heading(const LauncherModel* m);
// Why the finish button is disabled (empty when it is not, or when no reason applies).
std::string setup_finish_blocker(const LauncherModel* m);
// A job status line drawn in the warning colour.
bool setup_status_is_warning(const char* text);
// The status line that fits `fits` (two lines of the modal): the whole text, or its longest
// prefix that fits with "…" appended, never cut inside a UTF-8 character.
std::string setup_status_fit(const char* text, bool (*fits)(const char* line, void* user), void* user);
