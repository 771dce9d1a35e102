// Aspect cone decisions at the configured compare sites, with their object state and counters.
#include "enhance/widescreen_aspect_cone.h"

#include <math.h>
#include <string.h>

#include <new>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"
#include "enhance/site_check.h"
#include "enhance/widescreen_mode.h"
#include "exec/interp_hooks.h"

namespace {

// Decides at configured compare instructions whether an object the game would reject is still kept
// on a wider picture. gpu_ws_set_aspect_cone fills the site table; the interpreter stores its
// registers through ws_aspect_cone_set_cpu and then asks psx_ws_aspect_cone_site, which extracts
// the operands for psx_ws_aspect_cone_result, the same function compiled code reaches by callback
// slot. That function checks the table against memory once, then tests the cone at growing
// margins, with per-object state and queue counts settling the borderline cases. Settings, learnt
// state and the register pointer are separate records, so a machine reset can clear the last two
// alone.
struct ConeSite {
    uint32_t addr, word;
    int32_t threshold;
    uint8_t obj_reg, x_reg, z_reg, y_reg, queue_guard;
};
// One slot of a small hash table keyed by site and object. An object of 0 marks the slot as free,
// frame is the last frame it was looked up, and visible holds the latest verdict.
struct ObjectState {
    uint32_t site, object, frame;
    uint8_t visible;
};
// The configuration (game.toml, at start-up): outlives a machine reset.
struct Cone {
    ConeSite ws_aspect_cone_sites[256];
    int ws_aspect_cone_n = 0;
    uint32_t ws_aspect_cone_forward_addr = 0;
    int32_t ws_aspect_cone_forward_offsets[3] = {0, 2, 4};
    int ws_aspect_cone_object_type_offset = 0, ws_aspect_cone_hysteresis_pixels = 0, ws_aspect_cone_queue_reserve = 0;
    // Bit t of a type mask puts objects of type t in that queue; a zero address or capacity means
    // the queue sets no limit.
    uint32_t ws_aspect_cone_queue_count_addrs[3] = {}, ws_aspect_cone_queue_type_masks[3] = {};
    int32_t ws_aspect_cone_queue_capacities[3] = {};
};
// What the decisions learnt: the memory check, per-object hysteresis, queue high marks, counts.
struct ConeState {
    uint32_t highwater[3] = {};
    // The size must stay a power of two, because state_for wraps its probe with a mask of 511.
    ObjectState state[512];
    // Set once a decision may have filled the table, so the path without margin clears it a single
    // time instead of on each call.
    int latched = 0;
    int checked = 0;  // 0 unchecked, 1 accepted, -1 refused
    WsAspectConeCounters n_all{};
    WsAspectConeCounters site_n[256];
};
// The registers of the instruction being evaluated: set by the interpreter's site hook just
// before each question, never kept across one.
struct ConeScratch {
    const uint32_t* s_gpr = nullptr;
};
Cone c;
ConeState g_cone;
ConeScratch g_cone_scratch;

// Rescales a pixel distance from the current cull half width to one of 160, rounding to nearest.
// With a half width of 213, a margin of 53 gives (8480 + 106) / 213 = 40.
int to_320(int v) {
    const int h = ws_cull_half_width();
    return h == 160 ? v : (int)(((long long)v * 160 + h / 2) / h);
}

ObjectState& state_for(uint32_t site, uint32_t object) {
    const uint32_t key = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    const uint32_t now = (uint32_t)psx_video_timing_frame_count();
    ObjectState* oldest = nullptr;
    // The whole probe window is searched for a match before a slot is claimed. Taking the first
    // free slot at once could create a second entry for an object stored further along.
    for (uint32_t i = 0; i < 8; i++) {
        ObjectState& e = g_cone.state[(key + i) & 511];
        if (e.object == object && e.site == site) {
            e.frame = now;
            return e;
        }
    }
    for (uint32_t i = 0; i < 8; i++) {
        ObjectState& e = g_cone.state[(key + i) & 511];
        // The unsigned difference stays right when the frame count wraps. An entry untouched for
        // more than 120 frames may be reused.
        if (!e.object || now - e.frame > 120) {
            e = ObjectState{site, object, now, 0};
            return e;
        }
        // The signed difference orders frames correctly across a wrap of the counter.
        if (!oldest || (int32_t)(e.frame - oldest->frame) < 0) oldest = &e;
    }
    *oldest = ObjectState{site, object, now, 0};
    // With the window full, the least recently used object loses its entry; the cost is that it
    // starts again as not visible.
    return *oldest;
}

// The queue check: 0 keeps, 1 rejects.
bool queue_takes(uint32_t object) {
    // True means there is room and the borderline keep may stand; false, the answer for a null
    // object, makes the caller reject.
    if (!object) return false;
    const uint32_t type = psx_read_byte(object + (uint32_t)c.ws_aspect_cone_object_type_offset);
    // The masks hold 32 types, so a larger type belongs to no queue and must not reach the shift
    // below.
    if (type >= 32) return true;
    for (int q = 0; q < 3; q++) {
        if (!(c.ws_aspect_cone_queue_type_masks[q] >> type & 1)) continue;
        if (!c.ws_aspect_cone_queue_capacities[q] || !c.ws_aspect_cone_queue_count_addrs[q]) return true;
        const int count = psx_read_half(c.ws_aspect_cone_queue_count_addrs[q]);
        // The first queue whose mask matches decides. With a capacity of 40 and a reserve of 4, a
        // count of 35 still passes and 36 does not; a reserve as large as the capacity admits
        // nothing.
        return c.ws_aspect_cone_queue_reserve < c.ws_aspect_cone_queue_capacities[q] &&
               count < c.ws_aspect_cone_queue_capacities[q] - c.ws_aspect_cone_queue_reserve;
    }
    return true;
}

}  // namespace

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* thresholds,
                            const uint32_t* object_regs, const uint32_t* x_regs, const uint32_t* z_regs,
                            const uint32_t* y_regs, const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int object_type_offset, int hysteresis_pixels,
                            int queue_reserve, const uint32_t* queue_count_addrs, const int32_t* queue_capacities,
                            const uint32_t* queue_type_masks) {
    // Both resets come before the fields are filled. Clearing the learnt state also clears the
    // memory check, so the new table is compared afresh.
    psx_record_reset(c);
    psx_record_reset(g_cone);
    c.ws_aspect_cone_n = count < 0 ? 0 : count > 256 ? 256 : count;
    for (int i = 0; i < c.ws_aspect_cone_n; i++) {
        ConeSite& s = c.ws_aspect_cone_sites[i];
        // Dropping the segment bits lets one entry match all mirrors of an address: 0x80012340
        // becomes 0x00012340.
        s.addr = addrs[i] & 0x1FFFFFFFu;
        s.word = words[i];
        s.threshold = thresholds ? thresholds[i] : 0;
        s.obj_reg = object_regs ? object_regs[i] & 31 : 0;
        s.x_reg = x_regs ? x_regs[i] & 31 : 0;
        s.z_reg = z_regs ? z_regs[i] & 31 : 0;
        s.y_reg = y_regs ? y_regs[i] & 31 : 0;
        // Without a guard array the queue check applies at each site.
        s.queue_guard = queue_guards ? queue_guards[i] : 1;
    }
    c.ws_aspect_cone_forward_addr = forward_addr;
    for (int i = 0; i < 3; i++) {
        c.ws_aspect_cone_forward_offsets[i] = forward_offsets ? forward_offsets[i] : 2 * i;
        c.ws_aspect_cone_queue_count_addrs[i] = queue_count_addrs ? queue_count_addrs[i] : 0;
        c.ws_aspect_cone_queue_capacities[i] = queue_capacities ? queue_capacities[i] : 0;
        c.ws_aspect_cone_queue_type_masks[i] = queue_type_masks ? queue_type_masks[i] : 0;
    }
    c.ws_aspect_cone_object_type_offset = object_type_offset;
    c.ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    c.ws_aspect_cone_queue_reserve = queue_reserve;
    if (c.ws_aspect_cone_n) {
        g_psx_ws_sites_live = 1;
        interp_set_sites_live(1);
    }
}

// The forward vector is in 4.12 units, so a length of 4096 means one. Threshold and margin are
// checked first because the cosine is divided by below, and a cosine of 1024 would be a cone of no
// width.
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int cq, int m) {
    if (cq < 1 || cq > 1023 || m < 0) return 0;
    const double o = hypot((double)fx, (double)fz);
    // A camera looking straight up or down has no horizontal direction to widen along, and o is a
    // divisor later.
    if (o < 1) return 0;
    const double depth = ((double)fx * x + (double)fz * z + (double)fy * y) / 4096.0;
    if (depth <= 0) return 0;
    const double k = cq / 1024.0;
    // Turns the cosine into the tangent of the half angle, times depth. A threshold of 512 gives k
    // = 0.5 and a tangent of 1.732, so at depth 1000 the half extent is 1732.
    const double half = depth * sqrt((1 - k * k) / (k * k));
    const double vertical = fabs((double)fx * fy * x + (double)fz * fy * z - o * o * y) / (4096.0 * o);
    // The vertical limit ignores the margin. Height and side are tested separately, so the
    // accepted shape is a pyramid around the round cone.
    if (vertical > half) return 0;
    const double lateral = fabs((double)fz * x - (double)fx * z) / o;
    // A margin of 40 multiplies the sideways limit by 200 / 160 = 1.25, which takes 1732 to 2165.
    return lateral <= half * (160.0 + m) / 160.0;
}

// Can turn the game's reject into a keep but not the reverse: a guest value of 0 comes back as 0
// on each path.
int psx_ws_aspect_cone_result(uint32_t pc, int guest, uint32_t object, int16_t x, int16_t z, int16_t y) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    ConeSite* s = nullptr;
    for (int i = 0; i < c.ws_aspect_cone_n && !s; i++)
        if (c.ws_aspect_cone_sites[i].addr == phys) s = &c.ws_aspect_cone_sites[i];
    if (!s) return guest;
    // The table is compared with memory at the first decision, not when it is configured, and the
    // answer is cached. A mismatch hands all sites back to the game's own result until a reset.
    if (!g_cone.checked) {
        const auto addr = [](const ConeSite& r) { return r.addr; };
        const auto word = [](const ConeSite& r) { return r.word; };
        g_cone.checked = ws_site_table_matches_memory(c.ws_aspect_cone_sites, c.ws_aspect_cone_n, addr, word,
                                                      "[widescreen] ", "aspect cone")
                             ? 1
                             : -1;
    }
    if (g_cone.checked < 0) return guest;
    WsAspectConeCounters& sn = g_cone.site_n[s - c.ws_aspect_cone_sites];
    g_cone.n_all.calls++, sn.calls++;
    const int m = to_320(psx_ws_x_margin());
    if (m <= 0) {
        g_cone.n_all.identity++, sn.identity++;
        // Without a margin the remembered verdicts are stale, so a later return to widescreen must
        // not find them.
        if (g_cone.latched) memset(g_cone.state, 0, sizeof g_cone.state), g_cone.latched = 0;
        return guest;
    }
    g_cone.latched = 1;
    for (int q = 0; q < 3; q++)
        if (c.ws_aspect_cone_queue_count_addrs[q]) {
            const uint32_t v = psx_read_half(c.ws_aspect_cone_queue_count_addrs[q]);
            if (v > g_cone.highwater[q]) g_cone.highwater[q] = v;
        }
    // Fetched before the game's own verdict is looked at, so that an ordinary keep also marks the
    // object visible and arms the hysteresis.
    ObjectState& st = state_for(phys, object);
    const auto keep = [&](uint64_t WsAspectConeCounters::*counter) {
        g_cone.n_all.*counter += 1, sn.*counter += 1;
        st.visible = 1;
        return 0;
    };
    const auto reject = [&](uint64_t WsAspectConeCounters::*counter) {
        g_cone.n_all.*counter += 1, sn.*counter += 1;
        st.visible = 0;
        return 1;
    };
    if (guest == 0) return keep(&WsAspectConeCounters::vanilla_keep);
    const int fx =
        (int16_t)psx_read_half(c.ws_aspect_cone_forward_addr + (uint32_t)c.ws_aspect_cone_forward_offsets[0]);
    const int fz =
        (int16_t)psx_read_half(c.ws_aspect_cone_forward_addr + (uint32_t)c.ws_aspect_cone_forward_offsets[1]);
    const int fy =
        (int16_t)psx_read_half(c.ws_aspect_cone_forward_addr + (uint32_t)c.ws_aspect_cone_forward_offsets[2]);
    const int guard = to_320(ws_cull_guard_pixels());
    // The inner margin leaves out the guard band: a margin of 53 and a guard of 16 give 37. A
    // guard at least as wide as the margin leaves the original width.
    const int g = guard < m ? m - guard : 0;
    const auto inside = [&](int margin) { return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, s->threshold, margin); };
    // Objects inside the inner margin are kept without asking the queue.
    if (inside(g)) return keep(&WsAspectConeCounters::visible_keep);
    uint64_t WsAspectConeCounters::*band;
    if (inside(m)) {
        band = &WsAspectConeCounters::guard_keep;
    } else if (st.visible && inside(m + to_320(c.ws_aspect_cone_hysteresis_pixels))) {
        // An object kept last time gets a slightly wider limit before it is dropped, so one
        // resting on the edge does not flicker.
        band = &WsAspectConeCounters::hysteresis_keep;
    } else {
        return reject(&WsAspectConeCounters::outside_reject);
    }
    // Only the guard and hysteresis bands yield to a nearly full queue. A reject here also clears
    // the visible mark, so the object loses its hysteresis for the next test.
    if (!s->queue_guard || queue_takes(object)) return keep(band);
    return reject(&WsAspectConeCounters::queue_reject);
}

void ws_aspect_cone_set_cpu(const uint32_t* gpr) { g_cone_scratch.s_gpr = gpr; }

// On entry *out holds the instruction's own result. The return value of 1 says that the site
// matched, even if *out was left alone for want of registers.
int psx_ws_aspect_cone_site(uint32_t pc, uint32_t word, uint32_t, uint32_t, uint32_t* out) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (int i = 0; i < c.ws_aspect_cone_n; i++) {
        const ConeSite& s = c.ws_aspect_cone_sites[i];
        // A word of 0 from the caller skips the opcode comparison.
        if (s.addr != phys || (word && s.word != word)) continue;
        if (out && g_cone_scratch.s_gpr)
            *out = (uint32_t)psx_ws_aspect_cone_result(
                pc, (int)*out, g_cone_scratch.s_gpr[s.obj_reg], (int16_t)g_cone_scratch.s_gpr[s.x_reg],
                (int16_t)g_cone_scratch.s_gpr[s.z_reg], (int16_t)g_cone_scratch.s_gpr[s.y_reg]);
        return 1;
    }
    return 0;
}

WsAspectConeCounters ws_aspect_cone_counters(void) { return g_cone.n_all; }

void ws_aspect_cone_queue_high(uint32_t out[3]) {
    for (int q = 0; q < 3; q++) out[q] = g_cone.highwater[q];
}

void ws_aspect_cone_reset_runtime(void) {
    psx_record_reset(g_cone);
    psx_record_reset(g_cone_scratch);
}

const PsxStateRecord* ws_aspect_cone_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_aspect_cone", g_cone, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_aspect_cone.settings", c, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_aspect_cone.scratch", g_cone_scratch, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The caller's array needs nine 64-bit entries: the address in its 0x80000000 form, then the eight
// counters in declaration order.
int gpu_ws_get_aspect_cone_site_debug(uint32_t addr, uint64_t* out) {
    if (!out) return 0;
    for (int i = 0; i < c.ws_aspect_cone_n; i++)
        if (c.ws_aspect_cone_sites[i].addr == (addr & 0x1FFFFFFFu)) {
            out[0] = (uint64_t)(c.ws_aspect_cone_sites[i].addr | 0x80000000u);
            memcpy(out + 1, &g_cone.site_n[i], sizeof g_cone.site_n[i]);
            return 1;
        }
    return 0;
}

}  // extern "C"
