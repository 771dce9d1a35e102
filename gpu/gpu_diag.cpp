// GPU diagnostics: the PGXP-need switches, read-only state queries for other devices and tools,
// the upload/download/shaded-quad capture histories the GP0 path fills, and the source-address
// entry. Main thread; the debug server reads the histories without locks.
#include <string.h>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "core/psx_video_timing.h"

namespace {
// Keeps small in-memory histories of GPU transfers and shaded quads, and answers read-only
// questions about display, VRAM and counters from the shared GPU state. For a transfer, a begin
// call opens a record and picks a capture slot, and each word call then adds to that slot until it
// is closed or replaced. The two transfer histories differ when full: the upload one stops, while
// the other one overwrites its oldest entries. Shaded quads are recorded after an explicit arm
// call and until they are read. Separate from this, the switches at the top work out whether PGXP
// has to run at all.
struct A0Record {
    uint16_t x, y, w, h;
    uint32_t first[4];
    uint32_t words;
    uint32_t function, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stack[10];
};
struct C0Record {
    uint16_t x, y, w, h;
    uint32_t function, sp, s1;
    uint32_t first[4];
    // Counts every word of the transfer, while first holds just the opening four.
    uint32_t reads;
    uint32_t frame;
};
// Capture histories for the debug views; gpu_diag_reset_histories (power-on) assigns a fresh record.
struct GpuDiagHistories {
    A0Record a0_history[128] = {};
    // Both the number of records and the next free index, as this history never wraps.
    uint32_t a0_history_count = 0;
    // Index of the record that incoming words belong to; -1 means that words are ignored.
    int a0_capture_slot = -1;
    C0Record c0_history_fwd[256] = {};
    uint32_t c0_history_count_fwd = 0;  // total; the ring keeps the last 256
    int c0_capture_slot = -1;
    GpuShadedQuadCapture sq_cap_buf[32] = {};
    uint32_t sq_cap_count = 0;
    int sq_cap_armed = 0;
};
GpuDiagHistories hist;
}  // namespace

// Works the answer out afresh from all four users instead of switching PGXP directly, so turning
// one feature off does not take it away from another that still needs it.
static void gpu_pgxp_need(void) {
    pgxp_set_enabled(g_gpu_settings.s_texture_correction_enabled || pgxp_precise_nclip_culling_enabled() ||
                     g_gpu_settings.s_native_wide_projection_correction || gte_geometry_correction_enabled());
}

void gpu_texture_correction_set(int on) {
    g_gpu_settings.s_texture_correction_enabled = on != 0;
    gpu_pgxp_need();
}
// For callers that changed one of the other inputs and need the combined answer worked out again.
void gpu_pgxp_rederive_enable(void) { gpu_pgxp_need(); }
int gpu_texture_correction_enabled(void) { return g_gpu_settings.s_texture_correction_enabled; }
uint32_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth) {
    uint64_t* outs[5] = {calls, corrected, off, no_source, no_depth};
    // The order of outs must match the order of the s_texcorr counters. Null pointers are skipped.
    for (int i = 0; i < 5; i++)
        if (outs[i]) *outs[i] = g_gpu_counts.s_texcorr[i];
}

// The projective render scope is the PGXP session's; these are the GPU's names for it.
void psx_mod_set_render_projective(int on) { pgxp_render_projective_allow(on); }
int gpu_render_projective_begin(void) { return pgxp_render_scope_begin(); }
void gpu_render_projective_end(void) { pgxp_render_scope_end(); }
int gpu_render_projective_enabled(void) { return pgxp_render_projective_enabled(); }
int psx_mod_texture_banks_supported(void) { return 0; }

uint16_t* gpu_get_vram_ptr(void) { return g_gpu.vram; }
// 1024 by 512 pixels of two bytes each.
uint32_t gpu_get_vram_bytes(void) { return 0x100000; }
int gpu_video_standard_is_pal(void) { return g_gpu.video_mode & 1; }
int gpu_display_is_interlaced(void) { return g_gpu.vertical_interlace & 1; }

// Gives the parity (0 or 1) of the row to leave out when drawing to the displayed field is off in
// 480-line interlaced mode. With a display start y of 1 and lcf 1 the answer is 0, the even rows.
// The all-ones value matches neither parity, so no row is skipped.
uint32_t gpu_raster_skipped_row(void) {
    if (g_gpu.vertical_interlace && g_gpu.vres && !g_gpu.draw_to_display)
        return (uint32_t)((g_gpu.display_area_y + g_gpu.lcf) & 1);
    return 0xFFFFFFFFu;
}

uint32_t gpu_observer_video_state(GpuObserverVideoState* r) {
    if (r) {
        // The same bit layout as a GP1(08) word, so the current mode can be compared with what the
        // guest wrote.
        r->mode_bits = (uint32_t)(g_gpu.hres1 & 3) | (uint32_t)g_gpu.vres << 2 | (uint32_t)g_gpu.video_mode << 3 |
                       (uint32_t)g_gpu.display_depth << 4 | (uint32_t)g_gpu.vertical_interlace << 5 |
                       (uint32_t)g_gpu.hres2 << 6;
        r->v_display_y1 = (uint32_t)g_gpu.v_display_y1;
        r->v_display_y2 = (uint32_t)g_gpu.v_display_y2;
        r->interlace_field = (uint32_t)g_gpu.interlace_field;
        r->lcf = (uint32_t)g_gpu.lcf;
    }
    // Returned even when r is null, so a caller can ask for this bit alone.
    return (uint32_t)g_gpu.lcf;
}

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* h1, uint32_t* h2) {
    if (x1) *x1 = g_gpu.h_display_x1;
    if (x2) *x2 = g_gpu.h_display_x2;
    if (y1) *y1 = g_gpu.v_display_y1;
    if (y2) *y2 = g_gpu.v_display_y2;
    if (h1) *h1 = g_gpu.hres1;
    if (h2) *h2 = g_gpu.hres2;
}

void gpu_get_draw_area(GpuDrawAreaRecord* r) { *r = gpu_draw_area(); }

void gpu_get_vblank_stats(GpuVblankStats* out) {
    out->pollhack_raises = g_gpu_scratch.control.pollhack_vblank_count;
    // Draw-offset figures come from the last frame that had samples, which may be older than the
    // previous VBlank.
    out->doff_min = g_gpu_counts.g_doff_min_last;
    out->doff_max = g_gpu_counts.g_doff_max_last;
    out->doff_count = g_gpu_counts.g_doff_cnt_last;
    // A live count since the last VBlank, not a total; it also returns to 0 after 1000 polls.
    out->gpustat_polls = g_gpu_counts.gpustat_poll_count;
}

uint16_t gpu_vram_peek(int x, int y) {
    // Coordinates do not wrap here: anything outside VRAM reads as 0, which looks the same as a
    // black pixel.
    if (x < 0 || x >= 1024 || y < 0 || y >= 512) return 0;
    // Asks the renderer instead of indexing g_gpu.vram directly, so the active backend supplies
    // the pixel.
    return gr_vram_read(x, y);
}

uint64_t gpu_get_gp0_count(void) { return g_gpu_counts.gp0_write_count; }
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    if (nop) *nop = g_gpu_counts.gp0_nop_count;
    if (fill) *fill = g_gpu_counts.gp0_fill_count;
    if (draw) *draw = g_gpu_counts.gp0_draw_count;
    if (env) *env = g_gpu_counts.gp0_env_count;
    if (copy) *copy = g_gpu_counts.gp0_copy_count;
}
// The mask keeps any argument inside the 256-entry table.
uint32_t gpu_get_opcode_count(uint32_t op) { return g_gpu_counts.gp0_opcode_count[op & 0xFF]; }
uint32_t gpu_gp0_command_word_count(uint32_t op) { return (uint32_t)gp0_command_word_count((uint8_t)op); }

// ---- histories ----

void gpu_diag_reset_histories(void) { psx_record_reset(hist); }
PsxStateRecord gpu_diag_state_record(void) { return PSX_STATE_RECORD("gpu.diag", hist, PSX_STATE_DIAGNOSTIC); }

// A transfer's record begins empty but for its rectangle and the frame it came in.
namespace {
template <class Record>
void start_record(Record& r, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Slots are reused, so fields left from an earlier transfer must go before the new rectangle
    // is written. Records have to stay plain data for this memset to be valid.
    memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.frame = psx_video_timing_frame_count();
}
}  // namespace

void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Keeps the first 128 uploads since power-on. The slot must be dropped here, or the words of
    // upload 129 would be added to record 128.
    if (hist.a0_history_count >= 128) {
        hist.a0_capture_slot = -1;
        return;
    }
    start_record(hist.a0_history[hist.a0_history_count], x, y, w, h);
    hist.a0_capture_slot = (int)hist.a0_history_count++;
}

void gpu_diag_a0_word(uint32_t word) {
    if (hist.a0_capture_slot < 0) return;
    A0Record& r = hist.a0_history[hist.a0_capture_slot];
    // The index is the count before this word, so words 0 to 3 are stored and later ones are just
    // counted.
    if (r.words < 4) r.first[r.words] = word;
    r.words++;
}

void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // The slot is taken from the count before it grows: with 299 transfers done, the next goes to
    // 299 & 0xFF = 43.
    const int slot = (int)(hist.c0_history_count_fwd & 0xFF);
    start_record(hist.c0_history_fwd[slot], x, y, w, h);
    hist.c0_history_count_fwd++;
    hist.c0_capture_slot = slot;
}

void gpu_diag_c0_word(uint32_t word, int ended) {
    if (hist.c0_capture_slot < 0) return;
    C0Record& r = hist.c0_history_fwd[hist.c0_capture_slot];
    if (r.reads < 4) r.first[r.reads] = word;
    r.reads++;
    // Closed after the word is stored, so the last word still counts; any further word is ignored
    // until the next begin.
    if (ended) hist.c0_capture_slot = -1;
}

uint32_t gpu_get_a0_count(void) { return hist.a0_history_count; }

int gpu_get_a0_history(uint32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* first,
                       uint32_t* second, uint32_t* words) {
    // Index 0 is the oldest upload. On failure the outputs are not written.
    if (i >= hist.a0_history_count) return 0;
    const A0Record& r = hist.a0_history[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (first) *first = r.first[0];
    if (second) *second = r.first[1];
    if (words) *words = r.words;
    return 1;
}

int gpu_get_a0_extra(uint32_t i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack) {
    if (i >= hist.a0_history_count) return 0;
    const A0Record& r = hist.a0_history[i];
    if (function) *function = r.function;
    if (sp) *sp = r.sp;
    if (ra) *ra = r.ra;
    if (s1) *s1 = r.s1;
    // The caller's buffer must hold ten words.
    if (stack) memcpy(stack, r.stack, sizeof r.stack);
    return 1;
}

int gpu_get_a0_src(uint32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i >= hist.a0_history_count) return 0;
    const A0Record& r = hist.a0_history[i];
    if (s2) *s2 = r.s2;
    if (a0) *a0 = r.a0;
    if (a1) *a1 = r.a1;
    if (frame) *frame = r.frame;
    return 1;
}

uint32_t gpu_get_c0_total(void) { return hist.c0_history_count_fwd; }
// The number of records that can be read, at most 256, whereas the total keeps growing.
uint32_t gpu_get_c0_count(void) { return hist.c0_history_count_fwd < 256 ? hist.c0_history_count_fwd : 256; }

static const C0Record* c0_at(uint32_t i) {
    if (i >= gpu_get_c0_count()) return nullptr;
    // Once the ring has wrapped, the oldest record sits in the slot to be overwritten next. With
    // 300 transfers, i = 0 gives slot 300 & 0xFF = 44 and i = 255 gives slot 43, the newest.
    return &hist.c0_history_fwd[hist.c0_history_count_fwd > 256 ? (hist.c0_history_count_fwd + i) & 0xFF : i];
}

int gpu_get_c0_history(uint32_t i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                       uint32_t* sp, uint32_t* s1, uint32_t* first, uint32_t* second, uint32_t* reads) {
    const C0Record* r = c0_at(i);
    if (!r) return 0;
    if (x) *x = r->x;
    if (y) *y = r->y;
    if (w) *w = r->w;
    if (h) *h = r->h;
    if (function) *function = r->function;
    if (sp) *sp = r->sp;
    if (s1) *s1 = r->s1;
    if (first) *first = r->first[0];
    if (second) *second = r->first[1];
    if (reads) *reads = r->reads;
    return 1;
}

uint32_t gpu_get_c0_frame(uint32_t i) {
    const C0Record* r = c0_at(i);
    // 0 also stands for an index out of range, so check it against gpu_get_c0_count first.
    return r ? r->frame : 0;
}

// Arming again throws away what was captured before.
void gpu_arm_shaded_quad_capture(void) {
    hist.sq_cap_armed = 1;
    hist.sq_cap_count = 0;
}

void gpu_diag_sq_capture(const int* xs, const int* ys, const uint32_t* cs) {
    // Takes the first 32 quads after arming and ignores the rest, so a full buffer is not
    // overwritten.
    if (!hist.sq_cap_armed || hist.sq_cap_count >= 32) return;
    GpuShadedQuadCapture& c = hist.sq_cap_buf[hist.sq_cap_count++];
    for (int i = 0; i < 4; i++) {
        c.x[i] = xs[i];
        c.y[i] = ys[i];
        c.c[i] = cs[i];
    }
}

uint32_t gpu_get_shaded_quad_capture(GpuShadedQuadCapture* out32) {
    // Reading ends the capture, so no new quad is added to the set being returned. The count
    // stays, and a second call gives the same quads until the next arm.
    hist.sq_cap_armed = 0;
    // Copies just the captured entries; the rest of out32 is left as it was. Passing null gives
    // the count alone.
    if (out32) memcpy(out32, hist.sq_cap_buf, sizeof(GpuShadedQuadCapture) * hist.sq_cap_count);
    return hist.sq_cap_count;
}

void gpu_gp0_ring_set_frozen(int) {}
uint32_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
// Reports zero words and leaves the buffer untouched, in line with the zero total and capacity
// above.
uint32_t gpu_gp0_ring_dump_frame(uint32_t*, uint32_t) { return 0; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}
