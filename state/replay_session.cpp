// Replay session, least form (see the header). Weak, so the real subsystem wins.
#include "state/replay_session.h"

extern "C" {
__attribute__((weak)) int replay_session_state(void) { return 0; }
__attribute__((weak)) int replay_session_owns_p1(void) { return 0; }
__attribute__((weak)) void replay_session_toggle_record(void) {}
}
