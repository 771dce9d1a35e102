// Connection to slot mapping (see the header).
#include "host/netplay/netplay_ice_hub.h"

namespace {

// Matches connections to session slots one to one: a call succeeds only when each connection gets
// its own slot and no slot from 1 to slot_count - 1 stays free. Every failure leaves through one
// helper, which stores the code if the caller gave a place for it and returns -1. The output array
// may be partly filled by then, so use it only after a 0.
int fail(int* error, int code) {
    if (error) *error = code;
    return -1;
}

}  // namespace

extern "C" {

int psx_ice_hub_map_seats(const int* seat_ids, int by_id, int slot_count, int shift, const int* conn_seats,
                          int conn_count, int* slots, int* error) {
    if (error) *error = 0;
    // The upper bound of 32 keeps every slot index inside slot_used.
    if (!conn_seats || !slots || conn_count < 1 || conn_count > 8 || slot_count < 2 || slot_count > 32 ||
        (by_id && !seat_ids))
        return fail(error, 1);
    bool slot_used[32] = {};
    for (int i = 0; i < conn_count; ++i) {
        const int seat = conn_seats[i];
        if (seat < 0) return fail(error, 2);
        for (int j = 0; j < i; ++j)
            if (conn_seats[j] == seat) return fail(error, 3);
        int slot = -1;
        if (by_id) {
            // Index 0 is skipped, so a seat whose id stands only there is refused.
            for (int k = 1; k < slot_count; ++k)
                if (seat_ids[k] == seat) {
                    slot = k;
                    break;
                }
            if (slot < 0) return fail(error, 2);
        } else {
            if (!shift && seat == 0) return fail(error, 2);
            // With shift, seat 0 takes slot 1; with slot_count 4, seat 3 would give 4 and is
            // refused.
            slot = shift ? seat + 1 : seat;
            if (slot >= slot_count) return fail(error, 2);
        }
        if (slot_used[slot]) return fail(error, 3);
        slot_used[slot] = true;
        slots[i] = slot;
    }
    for (int k = 1; k < slot_count; ++k)
        if (!slot_used[k]) return fail(error, 4);
    return 0;
}

const char* psx_ice_hub_map_error_text(int error) {
    switch (error) {
    case 0: return "ok";
    case 1: return "bad arguments";
    case 2: return "a connected seat holds no session slot";
    case 3: return "two connections for one seat";
    case 4: return "a session slot has no connection";
    default: return "unknown";
    }
}
}
