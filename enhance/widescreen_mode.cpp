// Widescreen mode, margins, gameplay test, 4:3 presentation decision and native-wide geometry
// (widescreen_mode.h).
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <numeric>

#include "cop/gte.h"
#include "cop/gte_hooks.h"
#include "cop/mdec.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/mod_widescreen_forwards.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_split.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"

// Decides for each frame whether the picture is widened or shown 4:3, and derives the cull margins
// and native-wide offsets from that. Start-up choices sit in g_mode_cfg, while evidence gathered
// from drawing, such as projected vertices and sprite tags, is stamped by frame number in m.
// ws_refresh turns the aspect into mode 0 (no widening), 1 (squeezed projection) or 2
// (native-wide) and applies it through gpu_ws_configure. ws_present_native_43_decision weighs the
// gameplay test, the scene latch, the movie test and the retained-scene hold. ws_mode_attach hands
// these answers to the GPU and GTE as hooks.
int (*s_ws_native_scene_predicate)(void) = nullptr;
// Consulted in mode 2 alone, where a nonzero answer counts both as gameplay and as a scene to
// widen, with no need of the latch.
int (*s_ws_world_scene_predicate)(void) = nullptr;
// Returns a kind rather than a flag: 1 starts or continues a hold, 2 can continue one, and other
// values end it.
int (*s_ws_retained_scene_predicate)(void) = nullptr;

void gpu_ws_set_native_scene_predicate(int (*fn)(void)) { s_ws_native_scene_predicate = fn; }

namespace {

// A stamp of 0 would pass for fresh activity during the first frames. With this value frame 0 sees
// a distance of 1000, beyond the longest window of 45.
constexpr uint32_t kNever = 0xFFFFFFFFu - 999u;  // -1000: far enough back for every window

// What game.toml, the settings and the mods chose at start-up: kept across a machine reset.
struct ModeSettings {
    int ws_cfg_num = 4, ws_cfg_den = 3;
    uint32_t anchor_addr = 0;
    // Negative means no override. 0 or more replaces the computed margin, guard pixels included.
    int ws_margin_override = -1;
    int ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
    int ws_full_2d = 0, ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0;
    int native_wide = 1;
    // Address 0 switches the gate off, as does an empty value list.
    uint32_t ws_gameplay_state_addr = 0;
    int ws_gameplay_state_value_count = 0;
    uint32_t ws_gameplay_state_values[16] = {};
    int bounds_override = 0, bounds_min = 0, bounds_max = 0;
    int force_2d = -1;  // PSX_WS_FORCE_2D, read once
};
// What the frames taught: activity stamps, the scene latch, the refresh's last answer.
struct ModeState {
    uint32_t ws_last_gte_stamp = kNever, ws_last_tag_stamp = kNever;
    // GTE projection activity per frame.
    uint32_t gte_frame = kNever, gte_count = 0, gte_prev_verts = 0;
    uint32_t world_scale[2] = {kNever, kNever};
    // last_world3d is the latest frame that reached 48 projected vertices; sust_world3d is the
    // latest such frame that directly followed another.
    uint32_t last_world3d = kNever, sust_world3d = kNever;
    // Scene latch: recent evidence of widenable content, kept 6 frames past the last.
    uint32_t latch_frame = 0, latch_last = 0;
    int latch_valid = 0, latch_active = 0;
    uint32_t fmv_frame = 0xFFFFFFFFu;
    int fmv_cached = 0;
    // Retained-scene hold: the decision kept while a mod reports the same retained scene; area is
    // the displayed picture's VRAM position (y x 1024 + x), so a kind-2 scene that moves drops it.
    struct {
        // valid: result holds an earlier answer. latched: that answer belongs to a retained scene.
        // A result of 1 means 4:3.
        uint32_t valid = 0, result = 1, latched = 0, area = 0;
    } hold;
    // What the refresh last applied.
    int applied_mode = -1, applied_num = 0, applied_den = 0;
    // The first frame the refresh found widened, announced once; kNone until then.
    uint32_t first_wide_frame = 0xFFFFFFFFu;
};
ModeSettings g_mode_cfg;
// Saved and restored as raw bytes by the scene hooks, so its members must stay plain data without
// owned memory.
ModeState m;

uint32_t frame_now() { return (uint32_t)psx_video_timing_frame_count(); }
// The unsigned distance makes a stamp from the future fail: frame 5 against stamp 8 gives
// 0xFFFFFFFD. Frame 10 against stamp 8 passes for n = 2.
bool within(uint32_t f, uint32_t stamp, uint32_t n) { return (uint32_t)(f - stamp) <= n; }
int clamp_i(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Cross-multiplied to avoid fractions: 16:9 compares 48 with 36 and is wider, while 4:3 compares
// 12 with 12 and is not. The 64-bit products cannot overflow.
bool wider(int num, int den) { return (long long)num * 3 > (long long)den * 4; }

bool force_2d() {
    if (g_mode_cfg.force_2d < 0) {
        const char* v = getenv("PSX_WS_FORCE_2D");
        // Only the first character counts, and the stored 0 or 1 replaces the -1 that marks the
        // variable as unread.
        g_mode_cfg.force_2d = v && v[0] == '1';
    }
    return g_mode_cfg.force_2d != 0;
}

// A drawing pass feeds the activity stamps and the latch; its rollback puts the whole record back
// (the refresh's fields are unchanged by a pass, so restoring them too is exact).
size_t scene_save(void* out, size_t cap) {
    // A buffer that is too small saves nothing and returns 0; scene_restore then ignores that size
    // and leaves the record alone.
    if (cap < sizeof m) return 0;
    memcpy(out, &m, sizeof m);
    return sizeof m;
}
void scene_restore(const void* in, size_t size) {
    if (size == sizeof m) memcpy(&m, in, sizeof m);
}

bool native_scene() { return s_ws_native_scene_predicate && s_ws_native_scene_predicate(); }
bool view_configured() { return ws_view_configured() != 0; }

// A movie (24-bit display or recent MDEC work) is always shown 4:3; checked once per frame.
bool movie() {
    const uint32_t f = frame_now();
    if (f != m.fmv_frame) {
        m.fmv_frame = f;
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        m.fmv_cached = info.depth24 || mdec_recently_active(30);
    }
    return m.fmv_cached != 0;
}

int nw_configured_offset() {
    // The offset is per side and follows the configured aspect alone. Whether this frame is
    // widened is the concern of nw_offset.
    if (gpu_ws_params()->ws_mode != 2 || !wider(g_mode_cfg.ws_cfg_num, g_mode_cfg.ws_cfg_den)) return 0;
    if (const int extra = ws_split_wide_extra(nullptr)) return extra / 2;
    const long long n = g_mode_cfg.ws_cfg_num, d = g_mode_cfg.ws_cfg_den, w = ws_disp_w();
    // Adding half the divisor rounds to the nearest pixel. At 16:9 and width 320 this is (12 * 320
    // + 36) / 72 = 53 for each side, so the picture grows to 426.
    return (int)(((n * 3 - d * 4) * w + d * 4) / (d * 8));
}

int nw_offset() { return ws_native_wide_active() ? nw_configured_offset() : 0; }

void nw_sync_target() {
    // A 4:3 frame must drop both the view and the target, or drawing would go on into the wide
    // surface.
    if (!ws_native_wide_active()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int offset = nw_configured_offset();
    int wide = 0, x = 0;
    // The viewport layout supplies its own width; without one the width is the display plus both
    // margins.
    if (!ws_local_viewport_layout_impl(nullptr, nullptr, &wide, nullptr)) wide = ws_disp_w() + 2 * offset;
    gr_wide_configure(wide, offset);
    // First match wins. A configured local viewport without a target disables the wide target
    // instead of trying the rules below it, which use the display viewport and then the draw
    // area's left edge, if that is a listed origin.
    if (ws_local_viewport_draw_target_impl(&x)) gr_wide_set_target(x);
    else if (gpu_ws_params()->ws_local_viewport_cfg) gr_wide_disable_target();
    else if (ws_display_viewport_draw_target_impl(&x)) gr_wide_set_target(x);
    else if (gp0_ws_origin_listed(gpu_draw_area().left)) gr_wide_set_target(gpu_draw_area().left);
    else gr_wide_disable_target();
}

int cull_margin(bool use_override) {
    // Tested before the override, so even a forced margin is 0 while the local view is withheld.
    if (ws_local_view_withheld()) return 0;
    if (use_override && g_mode_cfg.ws_margin_override >= 0) return g_mode_cfg.ws_margin_override;
    // Native-wide keeps its margin without asking for the frame's 4:3 decision; a configured view
    // doubles the offset before the guard is added.
    if (gpu_ws_params()->ws_mode == 2 && wider(g_mode_cfg.ws_cfg_num, g_mode_cfg.ws_cfg_den))
        return nw_configured_offset() * (view_configured() ? 2 : 1) + g_mode_cfg.ws_cull_guard_pixels;
    if (gpu_ws_params()->ws_xnum == gpu_ws_params()->ws_xden) return 0;
    // The squeezed mode widens culling only on frames that are really shown wide.
    if (gpu_ws_params()->ws_mode != 1 || native_scene() || gpu_ws_present_native_43()) return 0;
    const int half = ws_cull_half_width();
    const int num = gpu_ws_params()->ws_xnum, den = gpu_ws_params()->ws_xden;
    // The squeeze num/den makes den/num times the half width visible, and the margin is the
    // excess, rounded. At 16:9 the ratio is 3/4, so a half width of 160 gives (160 + 1) / 3 = 53
    // before the guard.
    return ((den - num) * half + num / 2) / num + g_mode_cfg.ws_cull_guard_pixels;
}

uint32_t display_area() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return (uint32_t)info.display_y * 1024u + (uint32_t)info.display_x;
}

// Gameplay evidence of a scene wider than the screen: a world scene, polygons overhanging the 4:3
// edges, or 3D recent enough. False means the frame stays 4:3.
bool widen_candidate(uint32_t f) {
    const bool world = gpu_ws_params()->ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate();
    // These cases return before the latch is touched, so it learns nothing from such frames.
    if (world || g_mode_cfg.ws_gte_game_mode_cfg || g_mode_cfg.ws_full_2d || force_2d()) return true;
    // Seen when the frame count moves backwards, as after restoring an earlier state: the latch
    // came from a later frame and is dropped.
    if (m.latch_valid && (int32_t)(f - m.latch_frame) < 0) m.latch_active = 0;  // went back
    m.latch_valid = 1;
    m.latch_frame = f;
    // The explicit test for the unset value is needed: at frame 3 the distance to 0xFFFFFFFF wraps
    // to 4 and would pass as recent.
    if (gpu_ws_sustained_overhang_stamp() != 0xFFFFFFFFu && within(f, gpu_ws_sustained_overhang_stamp(), 6)) {
        m.latch_active = 1;
        m.latch_last = f;
        return true;
    }
    // Without 3D in the last 2 frames the latch runs out. If latch_last is 112, frames up to 118
    // still widen and 119 does not.
    if (!within(f, m.last_world3d, 2)) {
        if (m.latch_active && f - m.latch_last < 7) return true;
        m.latch_active = 0;
        return false;
    }
    // 3D alone does not open the latch, which takes an overhang; once open, continued 3D keeps it
    // alive.
    if (!m.latch_active) return false;
    m.latch_last = f;
    return true;
}

// The answer r for retained kind `kind`: kind 1 keeps the first answer, kind 2 keeps it while the
// picture stays where it is; a movie is always 4:3 and is what the hold keeps after it.
int finish_held(int r, int kind, uint32_t area) {
    auto& h = m.hold;
    if (movie()) {
        // Stores 4:3 and ends the hold, so a kind-1 scene right after the movie finds this answer
        // and stays 4:3.
        h.valid = 1, h.result = 1, h.latched = 0;
        return 1;
    }
    // Kind 1 records the position on each call, giving a later kind 2 something to compare with.
    if (kind == 1) h.area = area;
    if (kind == 1 || (kind == 2 && h.latched && h.area == area)) {
        h.latched = 1;
        // The stored answer wins over r, even when it dates from the frame before the scene was
        // reported. If frame 50 was wide and frame 51 reports kind 1 with r = 1, the result is
        // still 0.
        if (h.valid) return (int)h.result;
    } else {
        h.latched = 0;
    }
    h.valid = 1, h.result = (uint32_t)r;
    return r;
}

// A held 4:3 scene the mod no longer reports: what was learnt in it says nothing of the next one.
void forget_scene(uint32_t f) {
    // A distance of 1000 puts the stamps outside every window used here. The sprite-tag and GTE
    // gameplay stamps are left alone.
    const uint32_t gone = f - 1000u;
    m.latch_active = 0;
    gpu_ws_forget_overhang(gone);
    m.world_scale[0] = m.world_scale[1] = gone;
    m.sust_world3d = m.last_world3d = gone;
}

}  // namespace

extern "C" {

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    // Works on a copy of the current parameters, so those not set here keep their values when the
    // copy is written back.
    GpuWsParams p = *gpu_ws_params();
    p.ws_mode = mode;
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    g_mode_cfg.ws_cfg_num = num;
    g_mode_cfg.ws_cfg_den = den;
    if (mode == 1) {
        // Reduces (4 * den) / (3 * num): 16:9 gives 36/48, stored as 3/4.
        const int a = 4 * den, b = 3 * num, g = std::gcd(a, b);
        p.ws_xnum = a / g;
        p.ws_xden = b / g;
    } else {
        p.ws_xnum = p.ws_xden = 1;
    }
    g_mode_cfg.anchor_addr = anchor_addr;
    p.ws_hud_sprt = hud_sprt != 0;
    gpu_ws_set_params(&p);
    // Only the squeezed mode narrows the GTE's projection; native-wide draws at full scale.
    if (mode == 1) gte_set_display_aspect(num, den);
    else gte_set_display_aspect(4, 3);
    // Must come last, because it reads the mode and aspect stored above.
    nw_sync_target();
}

void gpu_ws_set_full_2d(int flag) { g_mode_cfg.ws_full_2d = flag != 0; }
void gpu_ws_set_clear_reveal(int flag) {
    GpuWsParams p = *gpu_ws_params();
    p.ws_clear_reveal = flag != 0;
    gpu_ws_set_params(&p);
}
void gpu_ws_set_gte_game_mode(int flag) { g_mode_cfg.ws_gte_game_mode_cfg = flag != 0; }
int ws_gte_game_mode_on(void) { return g_mode_cfg.ws_gte_game_mode_cfg; }
void gpu_ws_set_precise_nclip(int flag) { g_mode_cfg.ws_precise_nclip_cfg = flag != 0; }
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
    g_mode_cfg.ws_gameplay_state_addr = addr;
    // A null list counts as empty, and values past the sixteenth are dropped, which keeps the copy
    // inside the array.
    g_mode_cfg.ws_gameplay_state_value_count = values ? clamp_i(count, 0, 16) : 0;
    for (int i = 0; i < g_mode_cfg.ws_gameplay_state_value_count; i++)
        g_mode_cfg.ws_gameplay_state_values[i] = values[i];
}
void gpu_ws_set_cull_guard_pixels(int pixels) { g_mode_cfg.ws_cull_guard_pixels = clamp_i(pixels, 0, 256); }
int ws_cull_guard_pixels(void) { return g_mode_cfg.ws_cull_guard_pixels; }
void gpu_ws_set_activation_guard_pixels(int pixels) { g_mode_cfg.ws_activation_guard_pixels = clamp_i(pixels, 0, 256); }
void gpu_ws_set_margin_override(int pixels) { g_mode_cfg.ws_margin_override = pixels; }
int gpu_ws_set_view_bounds_override(int enable, int min, int max) {
    g_mode_cfg.bounds_min = min;
    g_mode_cfg.bounds_max = max;
    // A range with max below min is refused, but the bounds are stored either way; callers must go
    // by the returned flag.
    g_mode_cfg.bounds_override = enable != 0 && max >= min;
    return g_mode_cfg.bounds_override;
}
// Takes effect at the next ws_refresh, which chooses between modes 1 and 2.
void gpu_ws_set_native_wide(int flag) { g_mode_cfg.native_wide = flag != 0; }
int ws_view_bounds_override(int* min, int* max) {
    *min = g_mode_cfg.bounds_min;
    *max = g_mode_cfg.bounds_max;
    return g_mode_cfg.bounds_override;
}
uint32_t ws_sprite_anchor_addr(void) { return g_mode_cfg.anchor_addr; }
void ws_note_sprite_tag(void) { m.ws_last_tag_stamp = frame_now(); }
void ws_mode_activity(uint32_t* last_tag, uint32_t* gte_prev_verts, uint32_t* sust_world3d) {
    *last_tag = m.ws_last_tag_stamp;
    *gte_prev_verts = m.gte_prev_verts;
    *sust_world3d = m.sust_world3d;
}

void ws_refresh(int engaged, int num, int den) {
    // Disengaged or invalid input becomes 4:3, which is not wider than itself and so selects mode
    // 0.
    if (!engaged || num <= 0 || den <= 0) num = 4, den = 3;
    // Split views widen only inside their local-view scope: the whole picture keeps the 4:3
    // projection (mode 0) while the layer remembers the aspect for the scope.
    const int mode = !wider(num, den) ? 0 : g_mode_cfg.native_wide ? 2 : gpu_ws_local_view_only() ? 0 : 1;
    // Reconfigures only when something changed. The initial applied_mode of -1 matches no mode, so
    // the first call gets through.
    if (mode != m.applied_mode || num != m.applied_num || den != m.applied_den) {
        m.applied_mode = mode;
        m.applied_num = num;
        m.applied_den = den;
        gpu_ws_configure(num, den, g_mode_cfg.anchor_addr, gpu_ws_params()->ws_hud_sprt, mode);
    } else if (mode == 2) {
        nw_sync_target();  // the display width or the 4:3 decision may have moved
    }
    // Said once, so a player (and a test of the product) can tell a widened picture from a
    // pillarboxed one without looking at it.
    if (mode != 0 && m.first_wide_frame == 0xFFFFFFFFu &&
        (mode == 2 ? ws_native_wide_active() : !gpu_ws_present_native_43())) {
        m.first_wide_frame = frame_now();
        printf("ambertide: widescreen %d:%d widened the picture from frame %u (%s)\n", num, den, m.first_wide_frame,
               mode == 2 ? "native-wide" : "GTE X-squash");
        fflush(stdout);
    }
}

uint32_t ws_first_widened_frame(void) { return m.first_wide_frame; }

int ws_gameplay_rule_notice(int num, int den, char* text, size_t size) {
    // Returns 0 with the text buffer untouched when there is nothing to tell.
    if (!wider(num, den) || ws_gameplay_rule_configured()) return 0;
    snprintf(text, size,
             "widescreen %d:%d waits for game.toml: nothing says which frames are gameplay, so every frame is shown "
             "4:3 (pillarboxed); add gte_game_mode = true (3D games), full_2d = true (2D games), or "
             "gameplay_state_addr with gameplay_state_values to the [widescreen] table of the game's game.toml",
             num, den);
    return 1;
}

int ws_gameplay_rule_configured(void) {
    return g_mode_cfg.ws_full_2d || g_mode_cfg.ws_gte_game_mode_cfg ||
           (g_mode_cfg.ws_gameplay_state_addr && g_mode_cfg.ws_gameplay_state_value_count > 0) ||
           g_mode_cfg.anchor_addr != 0 || force_2d() || s_ws_world_scene_predicate != nullptr;
}

int ws_wider_than_43(void) { return wider(g_mode_cfg.ws_cfg_num, g_mode_cfg.ws_cfg_den); }
void ws_configured_aspect(int* num, int* den) {
    *num = g_mode_cfg.ws_cfg_num;
    *den = g_mode_cfg.ws_cfg_den;
}
int gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_cull_half_width(void) {
    int display_w;
    // A split view is half the display, so its half width is a quarter: 640 gives 160. Widths too
    // small to be plausible fall back to 160.
    if (ws_split_view() && ws_split_wide_extra(&display_w)) return display_w / 4 < 32 ? 160 : display_w / 4;
    const int w = ws_disp_w();
    return w < 64 ? 160 : w / 2;
}

int psx_ws_x_margin(void) { return cull_margin(true); }

int psx_ws_activation_margin(void) {
    const int margin = psx_ws_x_margin();
    // The guard is added only to a real margin, so frames without widening keep the guest's own
    // activation range.
    return margin <= 0 ? 0 : margin + g_mode_cfg.ws_activation_guard_pixels;
}

int psx_ws_x_margin_320(void) {
    const int margin = psx_ws_x_margin(), w = ws_disp_w(), h = w / 2;
    if (h == 160 || w < 64) return margin;
    // Rescales the margin from the current display width to a 320-pixel one, rounding: width 512
    // with margin 85 gives (85 * 160 + 128) / 256 = 53.
    return (margin * 160 + h / 2) / h;
}

int gpu_ws_precise_nclip_configured(void) { return g_mode_cfg.ws_precise_nclip_cfg; }
int gpu_ws_precise_nclip_enabled(void) {
    if (!g_mode_cfg.ws_precise_nclip_cfg) return 0;
    // An override decides by itself; below it the margin is computed with the override left out.
    if (g_mode_cfg.ws_margin_override >= 0) return g_mode_cfg.ws_margin_override != 0;
    return cull_margin(false) > 0;
}

int gpu_ws_configured_x_reveal(void) { return nw_configured_offset(); }

int ws_game_mode(void) {
    if (gpu_ws_params()->ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate()) return 1;
    // Both halves of the split must have been seen at most 8 frames ago; one half alone is not
    // enough.
    if (gpu_ws_params()->ws_local_viewport_cfg && ws_local_viewport_native() && gpu_ws_split_left_age() <= 8 &&
        gpu_ws_split_right_age() <= 8 && gp0_ws_gameplay_gate())
        return 1;
    if (g_mode_cfg.ws_gameplay_state_addr && g_mode_cfg.ws_gameplay_state_value_count > 0) {
        const uint32_t v = psx_read_word(g_mode_cfg.ws_gameplay_state_addr);
        for (int i = 0; i < g_mode_cfg.ws_gameplay_state_value_count; i++)
            if (g_mode_cfg.ws_gameplay_state_values[i] == v) return 1;
        // A configured state gate has the last word: a value not in the list means no gameplay,
        // and the activity stamps below are not consulted.
        return 0;
    }
    if (force_2d() || g_mode_cfg.ws_full_2d) return 1;
    const uint32_t f = frame_now();
    // GTE activity counts for 45 frames, so short pauses in 3D drawing do not end gameplay; a
    // sprite tag counts for 2.
    if (g_mode_cfg.ws_gte_game_mode_cfg && within(f, m.ws_last_gte_stamp, 45)) return 1;
    return within(f, m.ws_last_tag_stamp, 2);
}

int ws_present_native_43_decision(void) {
    const uint32_t f = frame_now();
    if (gpu_ws_params()->ws_mode != 2 || !s_ws_retained_scene_predicate) {
        if (!ws_game_mode()) {
            m.latch_active = 0;
            return 1;
        }
        if (!widen_candidate(f)) {
            // The answer is 4:3 either way, but the call still takes this frame's movie sample,
            // which later calls in the same frame reuse.
            movie();
            return 1;
        }
        return movie() ? 1 : 0;
    }
    const int kind = s_ws_retained_scene_predicate();
    const uint32_t area = display_area();
    const auto& h = m.hold;
    // True for a hold that kept a scene at 4:3; a held wide scene leaves its evidence in place
    // when it ends.
    const bool complete = h.valid && h.result && h.latched;
    // Has to run before the gameplay and widening tests, which would otherwise judge the new scene
    // by the old evidence.
    if (complete && kind != 1 && !(kind == 2 && area == h.area)) forget_scene(f);
    if (!ws_game_mode()) {
        m.latch_active = 0;
        // Passed through the hold rather than returned, so a retained scene that was wide stays
        // wide even when gameplay stops.
        return finish_held(1, kind, area);
    }
    return finish_held(widen_candidate(f) ? 0 : 1, kind, area);
}

void psx_mod_set_retained_scene_predicate(int (*fn)(void)) {
    // An answer held on behalf of the previous predicate must not carry over to the new one.
    m.hold.valid = 0, m.hold.result = 1, m.hold.latched = 0, m.hold.area = 0;
    s_ws_retained_scene_predicate = fn;
    m.world_scale[0] = m.world_scale[1] = frame_now() - 1000u;
}

int gpu_ws_present_native_43_impl(void) {
    if (gpu_ws_params()->ws_mode == 0) return 0;
    // Returns before the decision runs, so native scenes change neither the latch nor the hold.
    if (native_scene()) return 1;
    return ws_present_native_43_decision();
}

int ws_native_wide_active(void) { return gpu_ws_params()->ws_mode == 2 && !native_scene() && !gpu_ws_present_native_43(); }
int ws_nw_extra(void) { return 2 * nw_offset(); }
int ws_nw_present_width(void) {
    int display_w;
    // One view is half the display plus its two margins. Halving extra first drops an odd pixel
    // just as the offset does: 640 with extra 107 gives 320 + 106 = 426.
    if (gpu_ws_params()->ws_mode == 2 && ws_wider_than_43())
        if (const int extra = ws_split_wide_extra(&display_w)) return display_w / 2 + 2 * (extra / 2);
    return ws_disp_w() + ws_nw_extra();
}

void psx_ws_note_gte_project(int count) {
    const uint32_t f = frame_now();
    if (f != m.gte_frame) {
        // The finished count is kept only if it belongs to the frame directly before; after a gap
        // the previous count is 0.
        m.gte_prev_verts = m.gte_frame == f - 1 ? m.gte_count : 0;
        m.gte_count = 0;
        m.gte_frame = f;
    }
    m.gte_count += (uint32_t)count;
    // Thresholds on the frame's running total: 3 vertices stamp GTE gameplay if that rule is on,
    // and 48 stamp world 3D.
    if (m.gte_count < 512) {
        if (g_mode_cfg.ws_gte_game_mode_cfg && m.gte_count >= 3) m.ws_last_gte_stamp = f;
        if (m.gte_count < 48) return;
    } else {
        if (f != m.world_scale[0]) {
            if (f == m.world_scale[0] + 1) m.world_scale[1] = f;
            m.world_scale[0] = f;
        }
        if (g_mode_cfg.ws_gte_game_mode_cfg) m.ws_last_gte_stamp = f;
    }
    // Acts once per frame, on reaching the threshold. Hits in frames 20 and 21 set the sustained
    // stamp to 21; a next hit in 23 moves last_world3d alone.
    if (f != m.last_world3d) {
        if (f == m.last_world3d + 1) m.sust_world3d = f;
        m.last_world3d = f;
    }
}

void ws_mode_attach(void) {
    // Starts from the installed table so that hooks set by other parts survive; detaching clears
    // just the entries set here.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.nw_configured_offset = nw_configured_offset;
    h.nw_offset = nw_offset;
    h.nw_sync_target = nw_sync_target;
    h.present_native_43 = gpu_ws_present_native_43_impl;
    h.scene_save = scene_save;
    h.scene_restore = scene_restore;
    gpu_set_ws_hooks(&h);
    GteHooks g = *gte_hooks_get();
    g.ws_present_native_43 = gpu_ws_present_native_43_impl;
    g.ws_precise_nclip_enabled = gpu_ws_precise_nclip_enabled;
    g.ws_note_project = psx_ws_note_gte_project;
    gte_set_hooks(&g);
}

void ws_mode_detach(void) {
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.nw_configured_offset = nullptr;
    h.nw_offset = nullptr;
    h.nw_sync_target = nullptr;
    h.present_native_43 = nullptr;
    h.scene_save = nullptr;
    h.scene_restore = nullptr;
    gpu_set_ws_hooks(&h);
    GteHooks g = *gte_hooks_get();
    g.ws_present_native_43 = nullptr;
    g.ws_precise_nclip_enabled = nullptr;
    g.ws_note_project = nullptr;
    gte_set_hooks(&g);
}

// Clears what was learnt from frames and leaves the settings and predicates as they are.
void ws_mode_reset_runtime(void) { psx_record_reset(m); }

const PsxStateRecord* ws_mode_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_mode", m, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_mode.settings", g_mode_cfg, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_mode.native_scene_predicate", s_ws_native_scene_predicate, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_mode.world_scene_predicate", s_ws_world_scene_predicate, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("ws_mode.retained_scene_predicate", s_ws_retained_scene_predicate, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void ws_mode_reset(void) {
    psx_record_reset(g_mode_cfg);
    psx_record_reset(m);
    // The mode and squeeze also live in the GPU parameters and the GTE, so clearing the two
    // records alone would leave the old projection in force. The scene predicates are not cleared
    // here.
    GpuWsParams p = *gpu_ws_params();
    p.ws_mode = 0;
    p.ws_xnum = p.ws_xden = 1;
    p.ws_hud_sprt = 0;
    p.ws_clear_reveal = 0;
    gpu_ws_set_params(&p);
    gte_set_display_aspect(4, 3);
}

}  // extern "C"
