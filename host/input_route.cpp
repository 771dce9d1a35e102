// Input route session, least form (see the header).
#include "host/input_route.h"

extern "C" {
int input_route_session_armed(void) { return 0; }
int input_route_session_preserves_ports_on_refresh(void) { return 0; }
int input_route_session_owns_ports(void) { return 0; }
int input_route_session_release_dualshock(uint16_t) { return 0; }
int input_route_session_release_port2(uint16_t*) { return 0; }
int input_route_session_recording(void) { return 0; }
}
