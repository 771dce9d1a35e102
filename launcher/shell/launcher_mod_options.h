// The mod option widget and the error line that the settings views and the mod pages share,
// acting on the mod system's provider table (the feature switch, which also asks for a feature's
// missing files, is the pages': launcher_mod_resources.h). Main thread, inside the launcher frame.
#pragma once
#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// A changed mod choice can change which BIOS the game needs: the BIOS status is checked again.
void mod_recheck_bios(LauncherModel* m);
// The provider's last error, or "The mod operation failed.", into the model's mod error line.
void mod_note_error(LauncherModel* m);
// Why mods cannot change now, with what to do, into the error line; false (nothing noted) when
// they can.
bool mod_note_blocked(LauncherModel* m);
// A change that took: the line loses the failure noted above, but keeps any notice written since.
void mod_clear_failure(LauncherModel* m);
// Stores an option's value through the provider; a refusal is noted.
bool mod_set_option(LauncherModel* m, const VantorLauncherCModFeature& f, const char* option, const char* value);
// One option row: a checkbox (boolean), a combo (choice), an integer or a text field; `label`
// replaces the option's own when given. Disabled while the option is.
void draw_mod_feature_option(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f,
                             const VantorLauncherCModOption& o, const char* label = nullptr);

// The text field of a text option: 1 with `out` filled when the player left the field after an
// edit (typing alone commits nothing).
int draw_mod_text_option(const VantorLauncherCModOption& o, char out[128]);
// The field of an integer option with minus and plus: 1 with `out` filled when the player left
// the field after an edit or stepped it; the value is clamped and snapped onto the step grid.
int draw_mod_integer_option(const VantorLauncherCModOption& o, char out[128]);
// An integer option's stored text as a number: `min` for text that is no whole number (an
// overflow, trailing characters, no digits), 0 for an empty text.
long long mod_integer_parse(const char* text, long long min);
// The value committed for `v`: clamped to min..max (when max >= min) and snapped down onto the
// grid that starts at min with the given step (1 when it is not positive).
long long mod_integer_snap(long long v, long long min, long long max, long long step);

