// Backdrop X values and edge values: scaled about the display centre onto the wide surface (or
// squeezed in the widened mode), and backdrop row edges pushed out by the configured margin mode.
#include "enhance/widescreen_backdrop_edges.h"

#include <string.h>

#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"
#include "enhance/widescreen_json.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// The sites and switches: game.toml and mods at start-up, kept across a machine reset.
struct Edges {
    // The addresses have their segment bits removed, so one entry matches the same code through
    // any mirror. Just the first n entries mean anything.
    uint32_t sites[kWsBackdropSiteCap];
    int n = 0;
    int margin_mode = 0;
    int ws_auto_backdrop_on_cfg = 0;
};
// The debug ring of backdrop decisions.
struct EdgesRing {
    WsBackdropRingEntry ring[kWsBackdropRing];
    // Counts every entry written since the last reset, not the entries held. The slot is its low
    // bits, which is why kWsBackdropRing has to stay a power of two.
    uint64_t seq = 0;
};
Edges e;
EdgesRing g_bd_ring;

// Rounds to the nearest integer, halves away from zero. Integer division truncates towards zero,
// so the half that is added takes the sign of num: 7 / 2 gives 4 and -7 / 2 gives -4. The rounding
// holds for a positive den, and the callers rule out zero before they call.
int round_div(long long num, int den) {
    const int r = num < 0 ? -den / 2 : den / 2;
    return (int)((num + r) / den);
}
void ring_write(const WsBackdropRingEntry& entry) { g_bd_ring.ring[g_bd_ring.seq++ & (kWsBackdropRing - 1)] = entry; }

}  // namespace

extern "C" {

void gpu_ws_set_backdrop_margin(int mode) { e.margin_mode = mode; }
// Counts outside the range are clamped rather than refused. Masking to 29 bits turns 0x80012344
// into 0x00012344, the form the lookup compares. The tables are refreshed last, once the new list
// is complete.
int psx_ws_set_backdrop_sites(const uint32_t* addrs, int count) {
    e.n = !addrs || count < 0 ? 0 : count > kWsBackdropSiteCap ? kWsBackdropSiteCap : count;
    for (int i = 0; i < e.n; i++) e.sites[i] = addrs[i] & 0x1FFFFFFFu;
    ws_tables_refresh_live();
    return e.n;
}
int ws_backdrop_site_count(void) { return e.n; }
void ws_set_auto_backdrop(int on) { e.ws_auto_backdrop_on_cfg = on != 0; }
// Writes the same field as gpu_ws_set_backdrop_margin, so whichever is called last decides, and a
// flag of 0 also drops a fixed widening set earlier.
int gpu_ws_set_adaptive_backdrop_preload(int flag) { return e.margin_mode = flag ? -2 : 0; }
int psx_ws_backdrop_preload(void) { return e.ws_auto_backdrop_on_cfg && ws_native_wide_active(); }

// A linear search is enough for at most 16 entries. The pc gets the same mask as the stored sites.
int psx_ws_is_backdrop_site(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < e.n; i++)
        if (e.sites[i] == p) return 1;
    return 0;
}

// Takes the low 16 bits as a signed coordinate, so 0xFFFF is -1, and an unscaled result is that
// truncated value too. On the wide surface distances from the display centre grow by (W + 2 *
// offset) / W: with W 320, display start 0 and offset 53, the centre is 160, x 0 becomes -53 and x
// 320 becomes 373.
int32_t psx_ws_backdrop_x(int32_t value) {
    const int v = (int16_t)value, W = ws_disp_w(), c = ws_disp_x() + W / 2;
    if (W > 0 && ws_native_wide_active()) return c + round_div((long long)(W + 2 * ws_nw_offset()) * (v - c), W);
    const bool narrowed = (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) || gpu_ws_present_native_43();
    const int num = gpu_ws_params()->ws_xnum, den = gpu_ws_params()->ws_xden;
    // The other case scales by num / den instead: at 3/4 and centre 160, x 0 moves to 40. It is
    // left out when the ratio is 1, when den is 0, and when a mode other than 0 shows a narrowed
    // scene.
    if (num != den && den && (gpu_ws_params()->ws_mode == 0 || !narrowed)) return c + round_div((long long)num * (v - c), den);
    return v;
}

int32_t psx_ws_backdrop_value(int32_t v, int high, int16_t extent) {
    const int from_interp = g_ws_bd_from_interp;
    // The flag is read and cleared before the early return, so it describes this one call and
    // cannot leak into the next.
    g_ws_bd_from_interp = 0;
    if (!e.ws_auto_backdrop_on_cfg || !ws_native_wide_active()) return v;
    const int mag = extent < 0 ? -extent : extent, W = ws_disp_w(), margin = psx_ws_x_margin();
    int32_t out = v;
    if (e.margin_mode == -2) {
        int h = 0;
        if (margin > 0 && mag > 0 && W > 0) {
            // Widens in proportion to the extent, rounded up so that a part column still counts:
            // extent 100, margin 53 and W 320 give 5619 / 320 = 17. The product is formed in 64
            // bits and the step is capped at 0x3FFF.
            const long long q = ((long long)mag * margin + W - 1) / W;
            h = q > 0x3FFF ? 0x3FFF : (int)q;
        }
        const int32_t r = high ? v + h : v - h;
        // Keeps the edge within the non-negative signed 16-bit range.
        out = r < 0 ? 0 : r > 0x7FFF ? 0x7FFF : r;
    } else if (e.margin_mode < 0) {
        out = high ? 0x7FFF : 0;
    } else if (e.margin_mode > 0) {
        out = high ? v + e.margin_mode : v - e.margin_mode;
    }
    // Skipped when the flag was set. Kind 1 is a low edge and 2 a high edge, and pc stays 0
    // because this call does not receive it. An entry is written even if the value did not change.
    if (!from_interp)
        ring_write(WsBackdropRingEntry{(uint32_t)psx_video_timing_frame_count(), 0, (uint32_t)v, (uint32_t)out, 0,
                                       0, high ? 2u : 1u, (uint32_t)mag, 0, 0, 0});
    return out;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int16_t magnitude, uint32_t source, uint32_t result,
                               int16_t r23_lo, int16_t camera_hi, uint32_t byte, uint32_t r20, uint32_t r16) {
    // The initialiser is positional and its order differs from the parameters: r20 and r16 land in
    // base and dl, r23_lo in ext, camera_hi in cam and byte in cnt. The two 16-bit values are
    // sign-extended first, so the JSON writer's int casts give the negative numbers back.
    ring_write(WsBackdropRingEntry{(uint32_t)psx_video_timing_frame_count(), pc, source, result, r20, r16,
                                   (uint32_t)kind, (uint32_t)(magnitude < 0 ? -magnitude : magnitude),
                                   (uint32_t)(int32_t)r23_lo, (uint32_t)(int32_t)camera_hi, byte});
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size) {
    WsJsonOut out(buffer, size);
    const uint64_t n = g_bd_ring.seq < kWsBackdropRing ? g_bd_ring.seq : uint64_t{kWsBackdropRing};
    out.put("\"seq\":%u,\"n\":%d,\"ents\":[", (unsigned)g_bd_ring.seq, (int)n);
    // Stops while there are still 200 characters of room, leaving space for the closing bracket.
    // The oldest entries come first, so a small buffer loses the newest, and "n" may then be
    // larger than the number listed.
    for (uint64_t i = 0; i < n && out.room() >= 200; i++) {
        const WsBackdropRingEntry& r = g_bd_ring.ring[(g_bd_ring.seq - n + i) & (kWsBackdropRing - 1)];
        out.put("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
                "\"base\":\"%08x\",\"dl\":\"%08x\"}",
                i ? "," : "", r.f, r.pc, (int)r.k, (int)r.wc, (int16_t)r.o, (int16_t)r.fin, (int)r.ext, (int)r.cam,
                (int)r.cnt, r.base, r.dl);
    }
    out.put("]");
    return (int)out.at;
}

uint64_t ws_backdrop_ring_seq(void) { return g_bd_ring.seq; }
const WsBackdropRingEntry* ws_backdrop_ring_at(uint64_t seq) {
    // Only the last 512 sequence numbers are still held: after 600 writes, 88 to 599 give an entry
    // and anything else gives null. The pointer leads into the ring, so a later write can replace
    // what it shows.
    return seq < g_bd_ring.seq && g_bd_ring.seq - seq <= kWsBackdropRing ? &g_bd_ring.ring[seq & (kWsBackdropRing - 1)]
                                                                         : nullptr;
}
// Clears the configured sites and switches as well as the ring, unlike the runtime reset below.
void ws_backdrop_edges_reset(void) {
    psx_record_reset(e);
    psx_record_reset(g_bd_ring);
}
void ws_backdrop_edges_reset_runtime(void) { psx_record_reset(g_bd_ring); }

const PsxStateRecord* ws_backdrop_edges_state_records(size_t* count) {
    // The ring and the settings are separate records because they belong to different state
    // classes. The array is static, so the caller must not free it.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_backdrop_edges", g_bd_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("ws_backdrop_edges.settings", e, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
