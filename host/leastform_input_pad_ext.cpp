// Least form of the external pad pipeline (see the header): the local view is the pad.
#include "host/leastform_input_pad_ext.h"

#include "sio/sio.h"

bool pad_ext_resolve(const PadExtCallbacks*, int player, PsxNetPad* out) {
    return capture_pad_slot_view(player, out, pad_sampling_guard_holds(), false);
}

extern "C" {
void psx_pad_update_input(int port, const PsxNetPad* pad) {
    sio_set_pad_state_slot(port, pad->buttons);
    sio_set_pad_sticks(port, pad->lx, pad->ly, pad->rx, pad->ry);
}
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->type);
}
int savestate_input_guard_active(void) { return 0; }
}
