// Input route session: hands the console's pad ports to a session that owns them (a match, a
// recording) instead of the local pads. Least form: no route is ever armed, so the local pads
// keep both ports and nothing is released or recorded.
#pragma once
#include <stdint.h>

extern "C" {
int input_route_session_armed(void);
int input_route_session_preserves_ports_on_refresh(void);
int input_route_session_owns_ports(void);
int input_route_session_release_dualshock(uint16_t word);
int input_route_session_release_port2(uint16_t* word);
int input_route_session_recording(void);
}
