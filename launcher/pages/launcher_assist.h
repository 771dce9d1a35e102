// Host shortcuts in the launcher: the Assist Tools view (its switch, description, fast-forward
// speed and shortcut table) for a host that offers it, the assist card at the head of the
// Controller view's cards,
// with the fast-forward speed and mode and a table of the host's shortcuts, each bound to a key
// (when the host keeps keys for them) and to a button or chord of player 1's gamepad. A click
// arms a capture in the model; launcher_capture completes it. Also the Zapper card of a host
// with the NES light gun. Main thread, inside the frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherModel;
struct LauncherTheme;

// The host offers the Assist Tools view (its button on the dashboard).
bool assist_tools_offered(const LauncherModel* m);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* t);
// Draws the assist card for the Controller view's player; false (nothing drawn) when the host
// offers no shortcuts.
bool cfg_card_assist(LauncherModel* m, const LauncherTheme* t, int player);
// Heading, fast-forward block and shortcut table of the card.
void draw_controller_assist_shortcuts(LauncherModel* m, const LauncherTheme* t);
// The line that says single-button shortcuts need Select (PlayStation profile only).
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme* t);
// Whether the shortcut table shows its controller column: always off the PlayStation profile;
// on it only while player 1 plays on a connected gamepad.
bool assist_pad_column_available(const LauncherModel* m);

// The controller cell's text of a shortcut's pad code: "select + <button>" on the PlayStation
// profile for a single button or axis (codes 1..999), else the code's label.
void assist_pad_text(const LauncherModel* m, int32_t code, char* out, size_t size);
// The stored fast-forward speed for a typed or slid speed `x` (in multiples): clamped to the
// host's range and rounded to its units; `current` when `x` is not a finite number.
int32_t assist_fast_forward_units(double x, int32_t lo, int32_t hi, int32_t scale, int32_t current);

// The light-gun card of a host that offers the NES Zapper: the mouse as the Zapper and its
// crosshair, kept in the host's settings or in the Zapper binding store. False (nothing drawn)
// for every other host.
bool cfg_card_zapper(LauncherModel* m, const LauncherTheme* t);
