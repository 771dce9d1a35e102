// Pad record normalising and application (see the header).
#include "host/input/psx_pad_apply.h"

#include "sio/sio.h"

namespace {

// Puts pad records into canonical form and writes them to the SIO controller ports. Applying does
// not normalise: only an out-of-range type is replaced on the way, so stick bytes go through as
// they stand unless the caller normalised the record first.
constexpr uint8_t kCentre = 0x80;

void centre_if_dead(uint8_t& v) {
    if (v >= 105 && v <= 151) v = kCentre;
}

}  // namespace

extern "C" void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->type > 3) pad->type = 0;
    if (pad->type == 0) {
        pad->lx = pad->ly = pad->rx = pad->ry = kCentre;
        return;
    }
    centre_if_dead(pad->lx);
    if (pad->type == 3) return;  // a negCon's other bytes are its I, II and L, never centred
    centre_if_dead(pad->ly);
    centre_if_dead(pad->rx);
    centre_if_dead(pad->ry);
}

extern "C" void psx_pad_update_input(int port, const PsxNetPad* pad) {
    if (!pad || port < 0 || port > 1) return;
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->type == 3) {
        // Only lx is a stick axis on a negCon; the others are sent centred so its analog button
        // values never show up as stick movement.
        sio_set_pad_sticks(port, pad->lx, kCentre, kCentre, kCentre);
        sio_set_pad_negcon(port, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(port, pad->lx, pad->ly, pad->rx, pad->ry);
        // Zeroes replace whatever an earlier negCon record set on this port.
        sio_set_pad_negcon(port, 0, 0, 0);
    }
}

extern "C" void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (!pad || port < 0 || port > 1) return;
    if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) sio_set_pad_config_capable(port, 0);
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->type > 3 ? 0 : pad->type);
}
