// The BIOS HLE plan: which shortcuts a run gets from the player's requests and what the active
// image supports. Start-up fills the input and reports the refusals; pure function.
#include "exec/bios_hle.h"

// in: call HLE requested, keep intro, fast boot requested, image supports call HLE, image
// supports boot skip, game entry known.
uint32_t* psx_bios_hle_plan(uint32_t* out, const uint32_t* in) {
    const bool call_req = in[0], keep_intro = in[1], fast_boot = in[2];
    const bool call_ok = in[3], skip_ok = in[4], entry_known = in[5];
    out[0] = call_req && call_ok;
    out[2] = call_req && !call_ok;
    const bool skip_wanted = fast_boot || (call_req && !keep_intro);
    out[1] = skip_wanted && entry_known && skip_ok;
    out[3] = skip_wanted && entry_known && !skip_ok;
    return out;
}
