// Backdrop coordinates the game's code computes at configured or recognised sites, widened into
// the revealed side areas, and the ring of recent evaluations the debug server reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kWsBackdropSiteCap = 16, kWsBackdropRing = 512 };
// -2 adaptive, other negative whole row, positive a fixed widening, 0 off.
void gpu_ws_set_backdrop_margin(int mode);
// game.toml's backdrop X sites: the first 16, as physical addresses; no array or a count of 0 or
// less clears the list. Returns how many were kept.
int psx_ws_set_backdrop_sites(const uint32_t* addrs, int count);
int ws_backdrop_site_count(void);
void ws_set_auto_backdrop(int on);
// The mod service: adaptive margin (-2) on, or the margin off; returns the mode.
int gpu_ws_set_adaptive_backdrop_preload(int flag);

typedef struct WsBackdropRingEntry {
    uint32_t f, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
} WsBackdropRingEntry;
uint64_t ws_backdrop_ring_seq(void);
// The ring as JSON members for the debug server, oldest first, bounded by `size`; the length.
int psx_ws_backdrop_ring_json(char* buffer, size_t size);
const WsBackdropRingEntry* ws_backdrop_ring_at(uint64_t seq);
void ws_backdrop_edges_reset(void);
// Machine reset: the ring empties; the sites and switches stay.
void ws_backdrop_edges_reset_runtime(void);
const PsxStateRecord* ws_backdrop_edges_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
