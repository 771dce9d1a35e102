// Player seats, controller sources and binding captures: how many seats the game shows (the
// multitap), which source drives each seat, the pad type per seat, and the press-a-key captures
// of the controller pages, plus the name tables the views print. Rules are keyed on the system
// profile; only the PlayStation one is reachable in this build. Main thread only.
#pragma once
#include "launcher/model/launcher_model.h"

enum { LAUNCHER_SRC_NONE = 0, LAUNCHER_SRC_KEYBOARD = 1, LAUNCHER_SRC_GAMEPAD = 2, LAUNCHER_SRC_MOUSE = 3, LAUNCHER_SRC_GUN = 4 };

int launcher_model_visible_player_count(const LauncherModel* m);
// The tabbed dashboard's player tabs: none for one player, for a game whose controllers the host
// hides, or for an untabbed profile; the chosen tab is kept within them.
int launcher_model_player_tabs(const LauncherModel* m);
int launcher_model_player_tab(const LauncherModel* m);
void launcher_model_set_player_tab(LauncherModel* m, int tab);
// The memory-card tabs of a tabbed profile with memory cards (one per slot, two at most; 0: no
// tabs) and the tab shown, kept within them.
int launcher_model_card_tabs(const LauncherModel* m);
int launcher_model_card_tab(const LauncherModel* m);
void launcher_model_set_card_tab(LauncherModel* m, int tab);
bool launcher_model_multitap_available(const LauncherModel* m);
bool launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
// DualShock sticks on multitap seats: a PS1 game of more than two players offers them unless it
// fixes the pad type (offers_multitap_analog clear) and sets multitap_analog_mode 2.
bool launcher_model_multitap_analog_available(const LauncherModel* m);
bool launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
bool launcher_model_virtual_stylus_available(const LauncherModel* m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
void launcher_model_set_source(LauncherModel* m, int seat, int kind, int pad, const char* name, const char* guid);
void launcher_model_set_primary_source(LauncherModel* m, int kind, int pad, const char* name, const char* guid);
// Player 1 on the keyboard, with or without the mouse beside it (only where the host offers it);
// where the pairing is served the mouse beside it is the PS1 Mouse in port 2.
void launcher_model_set_mouse_source(LauncherModel* m, int on);
// The PS1 Mouse and the GunCon: aimed devices that take no pad type.
bool launcher_model_source_is_pointer(int kind);
void launcher_model_cycle_player_src(LauncherModel* m, int seat);
// The PS1 pointer devices and the NeGcon pad type (PlayStation only).
bool launcher_model_mouse_source_available(const LauncherModel* m);
bool launcher_model_guncon_source_available(const LauncherModel* m);
bool launcher_model_negcon_mode_available(const LauncherModel* m);
// A one-player PlayStation game whose runtime drives both ports (serves_mouse_pairing) may plug
// the PS1 Mouse into port 1 or 2 with a pad in the other:
// the mouse's port (0 when no seat of the two holds it), the pad's seat (-1 then), and a move of
// the mouse to the other port (seats 1 and 2 trade everything).
bool launcher_model_mouse_pair_available(const LauncherModel* m);
int launcher_model_mouse_pair_port(const LauncherModel* m);
int launcher_model_mouse_pair_pad_seat(const LauncherModel* m);
void launcher_model_set_mouse_pair_port(LauncherModel* m, int port);
// A note under an Auto pad type for a game that ignores the analog stick; null for the others.
const char* launcher_model_analog_note(const LauncherModel* m);
void swap_seats_0_1(LauncherModel* m);
void launcher_model_set_pad_mode(LauncherModel* m, int seat, int mode);
int launcher_model_active_button_count(const LauncherModel* m, int seat);
// A host keeping bindings in its settings: the seat's key and gamepad bindings from its defaults.
void launcher_model_reset_player_bindings(LauncherModel* m, int seat);
void launcher_model_deadzone_delta(LauncherModel* m, int seat, int delta);
void launcher_model_set_deadzone(LauncherModel* m, int seat, int value);
const char* launcher_model_player_src_label(const LauncherModel* m, int seat);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

int launcher_model_begin_capture(LauncherModel* m, int input);
int launcher_model_begin_capture_slot(LauncherModel* m, int input, int slot);
int launcher_model_begin_pad_capture(LauncherModel* m, int input);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int index, int pad);
// Every shortcut's key and pad binding back to the host's defaults.
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_set_captured_key(LauncherModel* m, int key);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
// The stored form of a lone gamepad button captured for host shortcut `shortcut`: button + 1, or
// for the title's direct shortcut the one-button chord 1000 + its bit; 0 for a button of 32 or more.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int shortcut, int button);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int control);
void launcher_model_cancel_camera_capture(LauncherModel* m);

// The console mouse driven from the keyboard seat, and the gyro of player 1's pad.
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);  // 0.01..0.5
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
// The input a mouse button (0 left, 1 right, 2 middle) presses; -1 for none.
void launcher_model_set_mouse_bind(LauncherModel* m, int button, int input);
// Only when the host offers the gyro: 0.25..4.
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);

const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_view_name(int i);
const char* launcher_source_name(int i);
// The map-all order of the PlayStation pad's 24 inputs.
extern const int kPsxGamepadBindOrder[24];
