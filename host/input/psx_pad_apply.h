// Pad records into the console's controller ports: the canonical form of a record and its
// application to port 1 or 2. The controller sampling path applies the local record every frame, the
// replay self-check recorded ones, and the netplay barrier normalises the record it stages.
// Main (emulation) thread.
#pragma once
#include "host/input/psx_net_pad.h"

extern "C" {
// Valid 1, an unknown type digital, centred analog bytes for a digital record and inside the
// dead zone 105..151 (a negCon only its first analog byte). Null is ignored.
void psx_netplay_normalize_pad(PsxNetPad* pad);
// Buttons and analog bytes (negCon: sticks and its three analog values) to port 0 or 1; ignored
// for a null record or any other port.
void psx_pad_update_input(int port, const PsxNetPad* pad);
// The same, after switching off configuration commands of a pad on a multitap without
// multitap-analog compatibility, and last the record's pad type requested for the next poll.
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);
}
