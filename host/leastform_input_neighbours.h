// Least form of the session, netplay, replay, input-route, mod and OSD services the input and
// audio Parts ask (all answer "off"); the modules that own them replace these.
#pragma once
#include <stdint.h>

#include "host/host_osd.h"

#include "core/session_switches.h"

extern "C" {
int psx_netplay_is_resimulating(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int replay_session_state(void);
int replay_session_owns_p1(void);
int input_route_session_preserves_ports_on_refresh(void);
int input_route_session_owns_ports(void);
int input_route_session_release_dualshock(uint16_t word);
int input_route_session_recording(void);
int mod_controller_source_present(int player);
int mod_pad_transform_initial_type(int player);
void psx_local_mouse_reset(void);
void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int rate);
void audio_trace_note_frame(uint64_t frame);
}

// Least form of the input route's arming and of the title's direct-button setting (button 0).
// The pad hotkey rule and bindings live in the host frame (host/host_overlay.h).
extern "C" {
int input_route_session_armed(void);
extern int g_title_direct_button;
}

// Least form of the rollback self-check's pad hooks and the input route's second port: no
// mash word, nothing noted, port 2 never released.
extern "C" {
int psx_selfcheck_mash_override(uint16_t* word);
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
int input_route_session_release_port2(uint16_t* word);
}

// The panels and menus input defers to (save-state panel, rewind view, runtime disc menu, UI
// capture) are the host frame's least forms.
#include "host/leastform_video_menus.h"
