// Mapping of a host's connections onto session slots: each connected seat gets exactly one slot
// 1..count-1, by seat id or by seat number. Pure; callable from any thread.
#pragma once

extern "C" {

// 0 with `slots` filled, else -1 and `error` set (1 bad arguments, 2 a connected seat holds no
// slot, 3 two connections for one seat, 4 a slot has no connection).
int psx_ice_hub_map_seats(const int* seat_ids, int by_id, int slot_count, int shift, const int* conn_seats,
                          int conn_count, int* slots, int* error);
const char* psx_ice_hub_map_error_text(int error);
}
