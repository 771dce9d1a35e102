// The host side's registrations into the host-side state list (host_state.h), bottom part first.
#include "host/startup/host_state.h"

#include "host/cards/cards_state.h"
#include "host/disc/disc_state.h"
#include "host/frame/frame_state.h"
#include "host/input/input_state.h"
#include "host/osd/osd_state.h"
#include "render_gl/gl_state.h"

void host_state_register(void) {
    gl_state_register();
    host_osd_state_register();
    host_cards_state_register();
    host_disc_state_register();
    host_input_state_register();
    host_frame_state_register();
}
