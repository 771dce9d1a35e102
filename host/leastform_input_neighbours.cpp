// Least form of the neighbouring services (see the header): nothing is active, no pad hotkey.
#include "host/leastform_input_neighbours.h"

extern "C" {
// Answers the input and audio code's questions with fixed values and keeps no state, so calls may
// come in any order. The queries answer 0 except for the initial pad type, and the void calls drop
// their arguments.
int psx_selfcheck_resim_active(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int replay_session_state(void) { return 0; }
int replay_session_owns_p1(void) { return 0; }
int input_route_session_preserves_ports_on_refresh(void) { return 0; }
int input_route_session_owns_ports(void) { return 0; }
int input_route_session_release_dualshock(uint16_t) { return 0; }
int input_route_session_recording(void) { return 0; }
int mod_controller_source_present(int) { return 0; }
// -1 is non-zero, so compare this answer by value and do not test it as a flag.
int mod_pad_transform_initial_type(int) { return -1; }
void psx_local_mouse_reset(void) {}
void audio_trace_init(void) {}
void audio_trace_set_tap_rate(int, int) {}
void audio_trace_note_frame(uint64_t) {}
int input_route_session_armed(void) { return 0; }
int g_title_direct_button = 0;
// The word behind the pointer is left unwritten, so the caller's own value stands.
int psx_selfcheck_mash_override(uint16_t*) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
int input_route_session_release_port2(uint16_t*) { return 0; }
}
