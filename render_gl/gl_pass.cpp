// The renderer's side of render passes (see gl_pass.h). Surface copies are framebuffer blits on the
// GPU (colour with its mask-bit stencil at internal resolution, the native 16-bit words), and only
// the emulation-side VRAM rows of the pass rectangle are copied by the processor. Runs where the
// context is current: every entry point takes the render thread first.
#include "render_gl/gl_pass.h"

#include <epoxy/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "enhance/render_pass_journal.h"
#include "enhance/render_pass_plan.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "platform/host_deadline.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_pass_gen.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_present_xr.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_xr_copy.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

// In gl_renderer_stereo_end a picture costs 16 bytes per texel, which puts the limit at 16777216
// texels. All of VRAM at scale 5 is 5120 x 2560 = 13107200 and fits; at scale 6 it is 6144 x 3072
// = 18874368 and is turned away.
constexpr double kImageBudget = 268435456.0;  // 256 MiB

// The pass rectangle as it stood at the begin, in every form the renderer holds it. It outlives
// the pass, so a later begin on the same rectangle may reuse it; a rollback that keeps the colour
// clears valid.
struct PassBackup {
    int valid = 0;
    int x = 0, y = 0, w = 0, h = 0, scale = 0;
    GlPassTarget hr{}, raw{};
    // The pass rows of the native-wide surface starting at the pass x, whole width; base -1 none.
    GlPassTarget wide{};
    int wide_base = -1, wide_w = 0;
    // The emulated VRAM words of the rectangle, packed at w words a row with no gap between rows.
    std::vector<uint16_t> cpu;
    // The bookkeeping belongs to the surface contents: it is saved and put back together with
    // them, or the dirty areas would describe drawing that has been undone.
    GlPresentBook book{};
    GlRect cpu_dirty, pack_dirty;
    int gpu_dirty = 0, stencil_valid = 0;
};

// One captured stereo picture. Two slots alternate, so the presenter can go on showing a whole
// pair while the next one is captured eye by eye.
struct PairSlot {
    GlPassTarget eye[2]{};
    // Bit 0 is set once eye 0 is captured and bit 1 once eye 1 is; publishing needs both, a mask
    // of 3.
    int mask = 0;
    int x = 0, y = 0, w = 0, h = 0;  // the eyes' pass rectangle
    // The cycle stamp is what gl_pass_pair_for_present measures the pair's age from.
    uint64_t serial = 0, cycle = 0;
    int32_t views[6] = {};
};

// The single state of all pass kinds. One pass at most is open at a time, so the rectangle, the
// backup and the journal exist once.
struct PassState {
    int active = 0, local = 0;
    uint64_t opened = 0;  // performance counter at the begin, for the host ledger
    int x = 0, y = 0, w = 0, h = 0;
    // -1 means the environment has not been read yet; after that it is 0 or 1.
    int force_refuse = -1;
    int flip_shown = 0;
    // Result of the last rollback. Without verification a full rollback leaves the earlier value
    // standing; one that keeps the colour sets 1 unchecked.
    int pv_ok = 0;
    uint64_t pj_total = 0, pb_reused = 0;
    uint32_t allocs = 0, allocs_at_begin = 0;
    RenderPassBeginDiag diag{};
    PassBackup backup;
    RenderPassJournal pj_cpu{};
    // Entry i of these targets and entry i of pj_cpu describe the same rectangle. The textures
    // stay after a pass, so a later entry of the same size needs no new allocation.
    GlPassTarget pj_hr[RENDER_PASS_JOURNAL_MAX]{}, pj_raw[RENDER_PASS_JOURNAL_MAX]{};
    PairSlot slot[2];
    // The slot to write is found as shown ^ 1 throughout, so changing this index is what swaps the
    // pair.
    int shown = 0;  // the slot shown; the other is written
    int valid = 0;
    int mode = 0;   // 0 off, 1 stereo, 2 local pair
    uint64_t presents = 0;
    // Zero when the last present showed the pair, otherwise the first reason that ruled it out.
    uint32_t declined = 0;
    GlPassTarget readback{};
    std::string dump_dir;
    int dump_left = 0;
    std::vector<uint8_t> v_hr, v_raw;
    uint64_t v_hash = 0;
};
PassState s;
// Refused writes are counted for the whole process; a transaction measures its own as a difference.
uint64_t s_pass_leaks = 0;
}  // namespace

void gl_pass_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The pair's slots and read-back targets are the context's.
        PSX_STATE_RECORD("gl_renderer.pass", s, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.pass_leaks", s_pass_leaks, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_pass_state_reset(void) { s_pass_leaks = 0; }

namespace {

bool have_ctx() { return g_gl.ctx && g_gl.raster_ok; }

// The variable is read once, at the first question, unless gl_renderer_pass_force_refuse has
// already settled the answer. Only the first character counts: unset, empty or starting with 0
// means passes are not refused.
bool force_refused() {
    if (s.force_refuse < 0) {
        const char* v = getenv("PSX_RENDER_PASS_REFUSE");
        s.force_refuse = v && v[0] && v[0] != '0';
        if (s.force_refuse) fprintf(stderr, "ambertide: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s.force_refuse != 0;
}

// 1 no context / not ready, 0 otherwise; the 24-bit test is the stereo one (skipped on the render
// thread, whose records are only ever written for 15-bit displays).
int base_code() {
    if (!have_ctx() || !g_gl.hr_fbo) return RENDER_PASS_NOT_AVAILABLE;
    if (gl_rth_display_depth24()) return RENDER_PASS_NOT_AVAILABLE;
    return 0;
}

// Window geometry still queued would land on the target after the copy instead of before it.
void pass_blit(GLuint from, GLuint to, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    // The copy is one to one, and GL_NEAREST is the filter GL demands for stencil and integer
    // blits. Both framebuffer bindings stay changed, so callers finish a run of copies with
    // unbind().
    hiw_flush_queue();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
}

void blit_scaled(GLuint from, int sx, int sy, int sw, int sh, GLuint to, int dx, int dy, int dw, int dh) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_reset_draw_state();
}

// Takes VRAM pixels and multiplies by the scale itself. The depth-stencil texture is needed
// because the mask bits live in the stencil and are copied with the colour.
bool make_hr(GlPassTarget* t, int w, int h) {
    const int S = g_gl.hr_scale;
    return pass_make_color_fbo(t, w * S, h * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1) != 0;
}
// One 16-bit integer texel per VRAM word, at 1x whatever the scale; no stencil, since the mask bit
// is part of the word.
bool make_raw(GlPassTarget* t, int w, int h) {
    return pass_make_color_fbo(t, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 0) != 0;
}

// Reads the pass rectangle back from both targets (verification only).
bool pass_verify_read(std::vector<uint8_t>& hr, std::vector<uint8_t>& raw) {
    const int S = g_gl.hr_scale;
    hr.resize(size_t(s.w) * S * s.h * S * 4);
    raw.resize(size_t(s.w) * s.h * 2);
    // Rows are packed tightly into the vectors. At a width of 3 a raw row is 6 bytes; the default
    // alignment of 4 would pad it to 8 and run past the end of raw.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
    glReadPixels(s.x * S, s.y * S, s.w * S, s.h * S, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.raw_fbo);
    glReadPixels(s.x, s.y, s.w, s.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

// Covers the whole mirror, 131072 words of 8 bytes or 1024 x 512 pixels of 2, so a change outside
// the pass rectangle shows up as well.
uint64_t mirror_hash() {
    uint64_t h = 0xcbf29ce484222325ull;
    const uint64_t* w = reinterpret_cast<const uint64_t*>(g_gl.vram);
    for (size_t i = 0; i < 131072; i++) h = (h ^ w[i]) * 0x100000001b3ull;
    return h;
}

// Returns 0 so that a failing step can record its reason and leave the begin in one statement.
int refuse_begin(const char* reason) {
    s.diag.reason = reason;
    return 0;
}

int unavailable_for(int kind) {
    switch (kind) {
        case RENDER_PASS_KIND_STEREO: return gl_renderer_stereo_unavailable();
        case RENDER_PASS_KIND_LOCAL_VIEW: return gl_renderer_local_view_unavailable();
        case RENDER_PASS_KIND_LOCAL_PAIR: return gl_renderer_local_pair_unavailable();
        default: return gl_renderer_pass_unavailable();
    }
}

// The shared opening step of all four kinds.
int transaction_begin(int x, int y, int w, int h, int new_generation, uint32_t period, int reuse, int kind) {
    GlState& g = g_gl;
    s.diag = RenderPassBeginDiag{};
    s.diag.reason = "";
    s.diag.stage = "";
    const int code = unavailable_for(kind);
    // The diagnostic is filled before the first refusal, so it describes refused begins too.
    s.diag.code = code;
    s.diag.pass_active = s.active;
    s.diag.new_generation = new_generation;
    s.diag.write_generation = -1;
    s.diag.hr_scale = g.hr_scale;
    s.diag.output_scale = g.hr_scale;
    s.diag.source_path = -1;
    // These tests come before the context or any surface is touched, so a refusal here leaves
    // everything as it was.
    if (code) return refuse_begin("gl_status");
    if (s.active) return refuse_begin("gl_active");
    // The rectangle must lie inside VRAM without wrapping: x 1000 with w 32 reaches 1032 and is
    // refused.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return refuse_begin("rect_range");
    gl_make_current();
    // Queued drawing from before the pass has to reach the surfaces before they are copied; left
    // in the queue it would land during the pass and be lost in the rollback.
    gl_flush_all(GL_FLUSH_RENDER_PASS);
    s.allocs_at_begin = s.allocs;
    s.diag.capture_w = w * g.hr_scale;
    s.diag.capture_h = h * g.hr_scale;
    // Only frame passes collect generations. This precedes the backup, so a generation that cannot
    // be opened leaves the previous backup usable.
    if (kind == RENDER_PASS_KIND_FRAME && !gl_pass_gen_open(new_generation, period, x, y, w, h, s.flip_shown)) return 0;
    if (kind == RENDER_PASS_KIND_STEREO || kind == RENDER_PASS_KIND_LOCAL_PAIR) {
        // The rectangle goes to the slot being written; the shown pair keeps its own, which the
        // presenter still compares against.
        PairSlot& ws = s.slot[s.shown ^ 1];
        ws.x = x, ws.y = y, ws.w = w, ws.h = h;
    }
    PassBackup& b = s.backup;
    GlWideSource ws{};
    const bool wide = gl_wide_present_source(x, &ws);
    const int wide_base = wide ? x : -1, wide_w = wide ? ws.width : 0;
    // Only the geometry, the scale and the wide surface are compared, not the pixels. The caller
    // passes reuse when the contents are still those of the saved backup.
    if (reuse && b.valid && b.x == x && b.y == y && b.w == w && b.h == h && b.scale == g.hr_scale &&
        b.wide_base == wide_base && b.wide_w == wide_w) {
        s.pb_reused++;
    } else {
        // Cleared before the first copy, so a begin that fails halfway cannot leave a mixed backup
        // for a later one to reuse.
        b.valid = 0;
        // The stage names the step in progress. It stays set when that step fails and is emptied
        // once the whole backup is done.
        s.diag.stage = "backup_hr";
        if (!make_hr(&b.hr, w, h)) return refuse_begin("backup_hr");
        s.diag.stage = "backup_raw";
        if (!make_raw(&b.raw, w, h)) return refuse_begin("backup_raw");
        const int S = g.hr_scale;
        // The high-resolution surface is addressed in scaled texels: at scale 4, x 320 and w 256
        // copy columns 1280 up to 2304. The raw surface below uses plain VRAM pixels.
        pass_blit(g.hr_fbo, b.hr.fbo, x * S, y * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(g.raw_fbo, b.raw.fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
        // Stays -1 when there is no wide surface, which is how the rollback knows to leave that
        // part out.
        b.wide_base = -1, b.wide_w = 0;
        if (wide) {
            // The pass's drawing reaches the wide surface too, margins included.
            s.diag.stage = "backup_wide";
            if (!pass_make_color_fbo(&b.wide, ws.width * S, h * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1)) {
                unbind();
                return refuse_begin("backup_wide");
            }
            pass_blit(ws.fbo, b.wide.fbo, 0, y * S, 0, 0, ws.width * S, h * S,
                      GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            b.wide_base = wide_base, b.wide_w = wide_w;
        }
        unbind();
        s.diag.stage = "backup_cpu";
        // Running out of memory here becomes a refused begin, like a failed texture above, instead
        // of an exception leaving through the C entry points.
        try {
            b.cpu.resize(size_t(w) * h);
        } catch (const std::bad_alloc&) {
            return refuse_begin("backup_cpu");
        }
        // The mirror is 1024 words a row. For x 320 and y 240 the second row starts at word 241 *
        // 1024 + 320 = 247104.
        for (int r = 0; r < h; r++) memcpy(&b.cpu[size_t(r) * w], g.vram + size_t(y + r) * 1024 + x, size_t(w) * 2);
        // Saved after the flush, so the books match the surfaces that were just copied.
        gl_present_book_save(&b.book);
        b.cpu_dirty = g.cpu_dirty;
        b.pack_dirty = g.pack_dirty;
        b.gpu_dirty = g.gpu_dirty;
        b.stencil_valid = g.stencil_valid;
        b.x = x, b.y = y, b.w = w, b.h = h, b.scale = g.hr_scale;
        b.valid = 1;
        s.diag.stage = "";
    }
    s.x = x, s.y = y, s.w = w, s.h = h;
    // The reference is read at every begin, also when the backup was reused, so verification tests
    // a reused backup against the surfaces as they are now.
    if (render_pass_verification_enabled()) {
        pass_verify_read(s.v_hr, s.v_raw);
        s.v_hash = mirror_hash();
    }
    s.pj_cpu.count = 0;
    // Marks a pass that gl_renderer_local_view_end will accept; the rollback clears it.
    s.local = kind == RENDER_PASS_KIND_LOCAL_VIEW || (kind == RENDER_PASS_KIND_LOCAL_PAIR && g_gl_set.cpu_auth_dual);
    // Set after every step that can refuse, so a failed begin leaves no pass open and the write
    // gate stays out of the way.
    s.active = 1;
    s.opened = psx_host_perf_counter();
    return 1;
}

// The surfaces back as they were at the begin; keep leaves the pass's colour in the picture.
void transaction_restore_ex(int keep) {
    // Without an open pass this does nothing, which lets gl_pass_context_down call it
    // unconditionally.
    if (!s.active) return;
    GlState& g = g_gl;
    gl_make_current();
    // The pass's own drawing may still be queued; drawn after the copies below it would survive
    // the rollback.
    gl_flush_all(GL_FLUSH_RENDER_PASS);
    const int S = g.hr_scale;
    std::vector<std::array<int, 4>> put_back;  // journalled x, y, w, h, for the window's tiles
    // Newest first. If entry 0 saved an area and entry 1 later saved an overlapping one, entry 1
    // holds what was written after entry 0; undoing 1 and then 0 ends with the oldest contents.
    for (int i = s.pj_cpu.count - 1; i >= 0; i--) {
        const RenderPassJournal& j = s.pj_cpu;
        put_back.push_back({j.x[i], j.y[i], j.w[i], j.h[i]});
        pass_blit(s.pj_hr[i].fbo, g.hr_fbo, 0, 0, j.x[i] * S, j.y[i] * S, j.w[i] * S, j.h[i] * S,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(s.pj_raw[i].fbo, g.raw_fbo, 0, 0, j.x[i], j.y[i], j.w[i], j.h[i], GL_COLOR_BUFFER_BIT);
    }
    // The processor's copy of the same rectangles. They were noted in put_back first because the
    // window's tiles need them after the journal has been rolled back.
    render_pass_journal_rollback(&s.pj_cpu, g.vram, 1024);
    PassBackup& b = s.backup;
    // With keep the pass's colour stays on screen but its mask bits do not, and the raw words and
    // the mirror go back in full: the picture changes while the emulated VRAM does not.
    pass_blit(b.hr.fbo, g.hr_fbo, 0, 0, b.x * S, b.y * S, b.w * S, b.h * S,
              keep ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    pass_blit(b.raw.fbo, g.raw_fbo, 0, 0, b.x, b.y, b.w, b.h, GL_COLOR_BUFFER_BIT);
    GlWideSource ws{};
    // The wide surface is looked up afresh and written only if it is still there at the saved
    // width.
    const bool wide = b.wide_base >= 0 && gl_wide_present_source(b.wide_base, &ws) && ws.width == b.wide_w;
    if (wide)
        pass_blit(b.wide.fbo, ws.fbo, 0, 0, 0, b.y * S, b.wide_w * S, b.h * S,
                  keep ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    unbind();
    // The high-resolution window's tiles take what was put back, at its 1x detail.
    for (const auto& r : put_back) hiw_refresh_rect(r[0], r[1], r[2], r[3]);
    // With keep the tiles of the pass rectangle are left alone, because their colour is meant to
    // stay.
    if (!keep) hiw_refresh_rect(b.x, b.y, b.w, b.h);
    for (int r = 0; r < b.h; r++) memcpy(g.vram + size_t(b.y + r) * 1024 + b.x, &b.cpu[size_t(r) * b.w], size_t(b.w) * 2);
    gl_present_book_restore(&b.book);
    g.cpu_dirty = b.cpu_dirty;
    g.pack_dirty = b.pack_dirty;
    g.gpu_dirty = b.gpu_dirty;
    g.stencil_valid = b.stencil_valid;
    s.active = 0;
    s.local = 0;
    // The counter values are unsigned, so a reading earlier than the begin would wrap to a huge
    // cost; it is left out of the ledger.
    if (const uint64_t now = psx_host_perf_counter(); now >= s.opened) gl_dynres_ledger_add(GL_LEDGER_PASS, now - s.opened);
    if (keep) {
        // The surface now differs from the saved colour, so the next begin has to copy again
        // whatever it was told about reuse.
        b.valid = 0;
        // The corners are inclusive: x 320 with w 256 marks columns 320 to 575.
        gl_present_mark_dirty(s.x, s.y, s.x + s.w - 1, s.y + s.h - 1);
        if (wide) gl_wide_note_rows(s.y, s.y + s.h - 1);  // the kept colour reached the margins too
        // The colour differs on purpose, so the comparison below would fail and is not made.
        s.pv_ok = 1;
        return;
    }
    if (render_pass_verification_enabled()) {
        std::vector<uint8_t> hr, raw;
        // An empty reference counts as a failure, as does a read-back that raised a GL error.
        s.pv_ok = pass_verify_read(hr, raw) && !s.v_hr.empty() && hr == s.v_hr && raw == s.v_raw && mirror_hash() == s.v_hash;
    }
}

// For the three kinds without a generation, whose number and period are passed as 0.
int pass_kind_begin(int x, int y, int w, int h, int reuse, int kind) {
    gl_rth_entry(kind == RENDER_PASS_KIND_STEREO       ? "stereo_begin"
                 : kind == RENDER_PASS_KIND_LOCAL_PAIR ? "local_pair_begin"
                                                       : "local_view_begin");
    return transaction_begin(x, y, w, h, 0, 0, reuse, kind);
}

void scene_counts(uint64_t* prims, uint64_t* textured, uint64_t* uploads) {
    gl_rth_entry("pass_scene_counts");
    gl_renderer_scene_prim_counts(prims, textured);
    if (uploads) *uploads = g_gl.vram_uploads;
}

uint32_t pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity, uint32_t* candidates) {
    gl_rth_entry("pass_plan");
    return gl_pass_gen_plan(period, offset, phases, capacity, candidates);
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    gl_rth_entry("pass_note_cost");
    // A pass that made renderer objects measured their making too: a cold sample.
    gl_pass_gen_note_cost(ticks, s.allocs != s.allocs_at_begin);
}

void gl_renderer_pass_service_presents(void) {
    gl_rth_entry("pass_service_presents");
    // An open pass has changed the surfaces for the moment, so presents wait until it is rolled
    // back.
    if (s.active || gl_renderer_pass_unavailable()) return;
    gl_pass_gen_service_presents();
}

}  // namespace

extern "C" {

int pass_make_color_fbo(GlPassTarget* t, int w, int h, int internal, unsigned format, unsigned type, int with_ds) {
    // Only the size is compared. A target must therefore be used with one format and one with_ds
    // choice throughout, or a kept texture of the wrong kind is handed back.
    if (t->fbo && t->w == w && t->h == h) return 1;
    RenderPassBeginDiag& d = s.diag;
    d.first_error = 0;
    // Errors left by earlier calls are taken out and noted apart, so last_error can be put down to
    // this allocation.
    gl_pass_drain_errors(&d.first_error);
    d.fbo_status = 0;
    d.last_error = 0;
    // The old textures go before the new ones are made, so both sizes never need memory at once.
    // If the making then fails, the old contents are gone too.
    pass_free_target(t);
    // Counts attempts, including those that fail below.
    s.allocs++;
    if (w < 1 || h < 1 || w > g_gl.max_dim || h > g_gl.max_dim) {
        // Larger than the GL can hold: say so rather than let the calls fail silently.
        d.last_error = GL_INVALID_VALUE;
        return 0;
    }
    t->tex = gl_make_texture(internal, w, h, format, type);
    if (with_ds) t->ds = gl_make_texture(GL_DEPTH24_STENCIL8, w, h, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    gl_pass_drain_errors(&d.last_error);
    GLuint fbo = 0;
    const int ok = t->tex && (!with_ds || t->ds) && !d.last_error && gl_make_fbo(&fbo, t->tex, t->ds);
    t->fbo = fbo;
    if (fbo) {
        // The status is read for the diagnostic. Afterwards framebuffer 0 is bound, so a caller
        // must bind its own again after a target has been made.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        d.fbo_status = int32_t(glCheckFramebufferStatus(GL_FRAMEBUFFER));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    gl_pass_drain_errors(&d.last_error);
    // An allocation error (out of memory) is a failure even when the framebuffer reads complete.
    if (ok && !d.last_error) {
        t->w = w, t->h = h;
        return 1;
    }
    // A failed target may still hold textures. Size 0 matches no valid request, so the next call
    // frees them and tries again.
    t->w = t->h = 0;
    return 0;
}

// GL names are deleted only while there is a context, but the struct is cleared either way, so
// names from a lost context are not used in the next one.
void pass_free_target(GlPassTarget* t) {
    if (g_gl.ctx) {
        if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
        if (t->tex) glDeleteTextures(1, &t->tex);
        if (t->ds) glDeleteTextures(1, &t->ds);
    }
    *t = GlPassTarget{};
}

// Frame passes present their pictures through temporal interpolation following guest flips.
int gl_renderer_pass_unavailable(void) {
    gl_rth_entry("pass_unavailable");
    const bool forced = force_refused();
    GlInterpView v;
    gl_interp_view(&v);
    // Pictures captured from memory images (24-bit movie frames) are nothing a pass redraws.
    if (!have_ctx() || !v.enabled || v.suspended || v.source != 1 || !(v.source_hz > 0) ||
        v.path >= GL_INTERP_PATH_IMAGE)
        return RENDER_PASS_NOT_AVAILABLE;
    // Under processor authority a frame pass runs only when netplay passes are enabled. The order
    // of the tests matters: not available wins over refused, and refused over busy.
    if ((g_gl_set.cpu_auth_dual && !render_pass_netplay_enabled()) || forced) return RENDER_PASS_REFUSED;
    if (!v.valid) return RENDER_PASS_BUSY;
    return 0;
}

int gl_renderer_pass_ready(void) { return gl_renderer_pass_unavailable() == 0; }

// Unlike the local pair, this also refuses under processor authority and while a wide target
// exists.
int gl_renderer_stereo_unavailable(void) {
    gl_rth_entry("pass_unavailable");
    const bool forced = force_refused();
    if (const int c = base_code()) return c;
    if (g_gl_set.cpu_auth_dual || g_gl.hd_authority || gl_wide_target_exists() || forced) return RENDER_PASS_REFUSED;
    return 0;
}

// Allowed with or without processor authority. The 24-bit test asks the emulated display directly,
// not the render thread's record.
int gl_renderer_local_pair_unavailable(void) {
    gl_rth_entry("pass_unavailable");
    const bool forced = force_refused();
    if (!have_ctx() || !g_gl.hr_fbo || gpu_display_is_depth24()) return RENDER_PASS_NOT_AVAILABLE;
    if (g_gl.hd_authority || forced) return RENDER_PASS_REFUSED;
    return 0;
}

// The one kind that requires processor authority.
int gl_renderer_local_view_unavailable(void) {
    gl_rth_entry("pass_unavailable");
    const bool forced = force_refused();
    if (!have_ctx() || !g_gl.hr_fbo || gpu_display_is_depth24()) return RENDER_PASS_NOT_AVAILABLE;
    if (!g_gl_set.cpu_auth_dual || forced) return RENDER_PASS_REFUSED;
    return 0;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, uint32_t period, int reuse) {
    gl_rth_entry("pass_begin");
    return transaction_begin(x, y, w, h, new_generation, period, reuse, RENDER_PASS_KIND_FRAME);
}

// The picture is added to the generation before the rollback wipes it, and the rollback is always
// a full one, so a frame pass leaves nothing on screen. Phase 0 is not stored.
int gl_renderer_pass_end(uint32_t phase, int keep) {
    gl_rth_entry("pass_end");
    // With no pass open, a discard counts as done and returns 1, while a keep returns 0.
    if (!s.active) return !keep;
    gl_flush_all(GL_FLUSH_RENDER_PASS);
    // A full generation, or one past the memory budget, keeps its images: the picture is discarded.
    const int taken = keep && phase ? gl_pass_gen_add(phase) : 0;
    transaction_restore_ex(0);
    return keep ? taken : 1;
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    return pass_kind_begin(x, y, w, h, reuse, RENDER_PASS_KIND_STEREO);
}
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    return pass_kind_begin(x, y, w, h, reuse, RENDER_PASS_KIND_LOCAL_PAIR);
}
// Asks for a fresh backup each time.
int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    return pass_kind_begin(x, y, w, h, 0, RENDER_PASS_KIND_LOCAL_VIEW);
}

// Ends both stereo and local pair passes. Once a pass is known to be open, every way out goes
// through the full rollback, so a failed capture still gives the surfaces back.
int gl_renderer_stereo_end(int eye, int keep) {
    gl_rth_entry("pass_end");
    if (!s.active) return 0;
    gl_make_current();
    gl_flush_all(GL_FLUSH_RENDER_PASS);
    // Discarding on request is a success; a keep with an eye other than 0 or 1 is not.
    if (!keep || eye < 0 || eye > 1) {
        transaction_restore_ex(0);
        return keep ? 0 : 1;
    }
    const int S = g_gl.hr_scale, cw = s.w * S, ch = s.h * S;
    // Computed in double because int would overflow: all of VRAM at scale 16 comes to 16384 x 8192
    // x 16 = 2147483648, one past its range.
    if (double(cw) * ch * 16 > kImageBudget) {
        transaction_restore_ex(0);
        return 0;
    }
    PairSlot& ws = s.slot[s.shown ^ 1];
    if (!pass_make_color_fbo(&ws.eye[eye], cw, ch, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0)) {
        transaction_restore_ex(0);
        return 0;
    }
    // Old errors are dropped so that the test after the copy speaks for the copy alone.
    gl_pass_drain_errors(nullptr);
    pass_blit(g_gl.hr_fbo, ws.eye[eye].fbo, s.x * S, s.y * S, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT);
    unbind();
    if (glGetError() != GL_NO_ERROR) {
        transaction_restore_ex(0);
        return 0;
    }
    // Set after the copy has succeeded and before the rollback. Capturing the same eye again
    // replaces its picture and leaves the mask unchanged.
    ws.mask |= 1 << eye;
    transaction_restore_ex(0);
    return 1;
}

// A kept view leaves its colour in the picture instead of in a texture. A discard returns 0 here,
// while gl_renderer_stereo_end returns 1 for it.
int gl_renderer_local_view_end(int keep) {
    gl_rth_entry("pass_end");
    if (!s.active || !s.local) return 0;
    transaction_restore_ex(keep ? 1 : 0);
    return keep ? 1 : 0;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out) {
    gl_rth_entry("pass_begin_diag");
    if (out) *out = s.diag;
}

uint64_t gl_renderer_pass_leaks(void) {
    gl_rth_entry("pass_leaks");
    return s_pass_leaks;
}

int gl_renderer_pass_verify_vram(void) {
    gl_rth_entry("pass_verify_vram");
    return s.pv_ok;
}

// Overrides the environment variable, in both directions.
int gl_renderer_pass_force_refuse(int flag) {
    gl_rth_entry("pass_force_refuse");
    s.force_refuse = flag != 0;
    return s.force_refuse;
}

int gl_renderer_pass_set_flip_shown(int flag) {
    gl_rth_entry("pass_set_flip_shown");
    s.flip_shown = flag != 0;
    return s.flip_shown;
}

uint64_t gl_renderer_pass_journaled(void) {
    gl_rth_entry("pass_journaled");
    return s.pj_total;
}

uint64_t gl_renderer_pass_backups_reused(void) {
    gl_rth_entry("pass_backups_reused");
    return s.pb_reused;
}

uint32_t gl_renderer_pass_allocs(void) { return s.allocs; }

void gl_renderer_pass_diag(RenderPassDiag* out) {
    gl_rth_entry("pass_diag");
    if (out) gl_pass_gen_diag(out);
}

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out) {
    gl_rth_entry("pass_plan");
    if (out) gl_pass_gen_plan_diag(out);
}

uint32_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    gl_rth_entry("pass_image_textures");
    return gl_pass_gen_image_textures(bytes);
}

RenderPassBeginDiag* gl_pass_diag_rec(void) { return &s.diag; }

// Reads until the error queue is empty. A value already in first is not replaced, so several
// drains can share one variable and still report the earliest error; null just discards.
void gl_pass_drain_errors(int32_t* first) {
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;)
        if (first && !*first) *first = int32_t(e);
}
void gl_pass_count_alloc(void) { s.allocs++; }
int* gl_pass_dump_left(void) { return &s.dump_left; }

int gl_renderer_pass_dump_arm(const char* folder, int count) {
    gl_rth_entry("pass_dump_arm");
    // A call that cannot be armed also cancels whatever was armed before.
    if (!folder || !folder[0] || count <= 0 || strlen(folder) >= 400) {
        s.dump_dir.clear();
        s.dump_left = 0;
        return 0;
    }
    s.dump_dir = folder;
    s.dump_left = count;
    return 1;
}

int gl_renderer_pass_dump_armed(char* folder, int size) {
    if (folder && size > 0) snprintf(folder, size_t(size), "%s", s.dump_dir.c_str());
    return s.dump_left;
}

int gl_renderer_stereo_publish(uint64_t serial, uint64_t cycle, const int32_t views[6]) {
    gl_rth_entry("stereo_publish");
    const int wi = s.shown ^ 1;
    PairSlot& ws = s.slot[wi];
    // Both eyes must be captured at one size. A scale change between the two captures makes them
    // differ, and the pair is held back.
    if (ws.mask != 3 || ws.eye[0].w != ws.eye[1].w || ws.eye[0].h != ws.eye[1].h) return 0;
    ws.serial = serial;
    ws.cycle = cycle;
    // Without views the slot keeps the values of its own previous publish, and those are what the
    // headset side receives.
    if (views) memcpy(ws.views, views, sizeof ws.views);
    s.shown = wi;
    s.valid = 1;
    // The slot shown until now becomes the one to write, with no eye captured. Its textures stay,
    // so the next capture at that size needs no allocation.
    s.slot[wi ^ 1].mask = 0;
    GlXrStereoPair pair{};
    for (int e = 0; e < 2; e++) {
        pair.tex[e] = ws.eye[e].tex;
        pair.fbo[e] = ws.eye[e].fbo;
        pair.w[e] = ws.eye[e].w;
        pair.h[e] = ws.eye[e].h;
    }
    pair.sequence = serial;
    pair.cycle_stamp = cycle;
    memcpy(pair.meta, ws.views, sizeof pair.meta);
    gl_renderer_xr_set_stereo_pair(&pair);
    return 1;
}

void gl_renderer_stereo_stage_reset(void) {
    gl_rth_entry("stereo_stage_reset");
    // Drops a half-captured pair; the shown one is not affected.
    s.slot[s.shown ^ 1].mask = 0;
}

// Reads the pair before it is published, from the slot being written. The eyes are stacked, eye 0
// first, so out needs width * height * 8 bytes: 614400 for 320 x 240.
int gl_renderer_stereo_stage_readback_pair(int width, int height, uint8_t* out) {
    gl_rth_entry("stereo_stage_readback_pair");
    const PairSlot& ws = s.slot[s.shown ^ 1];
    if (width < 1 || width > 1024 || height < 1 || height > 512 || !out || ws.mask != 3 || !have_ctx()) return 0;
    gl_make_current();
    if (!pass_make_color_fbo(&s.readback, width, 2 * height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0)) return 0;
    GLint read_fb = 0, draw_fb = 0, pack_align = 0, row_len = 0, skip_rows = 0, skip_px = 0, pack_buf = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    // A blit obeys the scissor, which would cut the eyes off, and sRGB conversion could alter
    // their values.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    gl_pass_drain_errors(nullptr);
    for (int e = 0; e < 2; e++)
        blit_scaled(ws.eye[e].fbo, 0, 0, ws.eye[e].w, ws.eye[e].h, s.readback.fbo, 0, e * height, width, height);
    // With a pack buffer bound, GL would take out as an offset into that buffer instead of a
    // pointer to memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readback.fbo);
    glReadPixels(0, 0, width, 2 * height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fb));
    glPixelStorei(GL_PACK_ALIGNMENT, pack_align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buf));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    return ok ? 1 : 0;
}

// Forgets both pairs and turns the presentation off, but keeps the textures and the shown index.
void gl_renderer_stereo_reset(void) {
    gl_rth_entry("stereo_reset");
    s.valid = 0;
    s.presents = 0;
    s.slot[0].mask = s.slot[1].mask = 0;
    s.mode = 0;
    gl_xr_stereo_dump_reset();
}

int gl_renderer_stereo_set_presentation(int mode) {
    gl_rth_entry("stereo_set_presentation");
    // Mode 2 can be set only through gl_renderer_local_pair_set_presentation.
    if (mode != 0 && mode != 1) return 0;
    s.mode = mode;
    return 1;
}

void gl_renderer_local_pair_set_presentation(int on) {
    gl_rth_entry("local_pair_set_presentation");
    // A change of mode drops both pairs, so one captured for stereo is not shown as a local pair
    // or the reverse. Switching off also ends stereo mode 1; repeating the current setting drops
    // nothing.
    if ((on && s.mode != 2) || (!on && s.mode != 0)) {
        s.valid = 0;
        s.slot[0].mask = s.slot[1].mask = 0;
    }
    s.mode = on ? 2 : 0;
    gl_renderer_set_local_pair(on);
}

void gl_renderer_stereo_diag(GlStereoDiag* out) {
    gl_rth_entry("stereo_diag");
    if (!out) return;
    const PairSlot& shown = s.slot[s.shown];
    *out = GlStereoDiag{shown.serial, shown.cycle, s.presents, uint32_t(s.valid), uint32_t(s.slot[s.shown ^ 1].mask),
                        uint32_t(s.mode), uint32_t(shown.eye[0].w), uint32_t(shown.eye[0].h), s.declined};
}

const RenderPassRenderer* gl_renderer_pass_table(void) {
    // Filled by position, so the order must follow the members of RenderPassRenderer. Several
    // entries share a signature, and the compiler would accept two of them swapped.
    static const RenderPassRenderer table = {
        gl_renderer_pass_unavailable,
        gl_renderer_stereo_unavailable,
        gl_renderer_local_view_unavailable,
        gl_renderer_local_pair_unavailable,
        gl_renderer_pass_begin,
        gl_renderer_pass_end,
        gl_renderer_stereo_begin,
        gl_renderer_local_pair_begin,
        gl_renderer_local_view_begin,
        gl_renderer_stereo_end,
        gl_renderer_local_view_end,
        gl_renderer_pass_begin_diag,
        gl_renderer_pass_leaks,
        gl_renderer_pass_verify_vram,
        gl_renderer_pass_note_cost,
        pass_plan,
        gl_renderer_pass_service_presents,
        gl_renderer_pass_set_flip_shown,
        gl_renderer_stereo_publish,
        gl_renderer_stereo_stage_reset,
        gl_renderer_stereo_stage_readback_pair,
        gl_renderer_stereo_reset,
        gl_renderer_stereo_set_presentation,
        gl_renderer_local_pair_set_presentation,
        scene_counts,
    };
    return &table;
}

int gl_pass_active(void) { return s.active; }
int gl_pass_rect(int* x, int* y, int* w, int* h) {
    // The pointers are written only while a pass is open; otherwise the caller's values stay.
    if (s.active) *x = s.x, *y = s.y, *w = s.w, *h = s.h;
    return s.active;
}

int pass_refuse_write(const char* what, int x, int y, int w, int h) {
    if (!s.active) return 0;
    GlState& g = g_gl;
    // The policy also trims the rectangle through the pointers, so everything below saves and
    // reports the trimmed one.
    const int decision = render_pass_vram_policy(&s.pj_cpu, s.x, s.y, s.w, s.h, 1024, 512, 1, &x, &y, &w, &h);
    if (decision == RENDER_PASS_WRITE_ALLOW) return 0;
    if (decision == RENDER_PASS_WRITE_JOURNAL) {
        const int i = s.pj_cpu.count;
        // If any step from here on fails, the code falls through to the refusal: a write that
        // could not be undone is not let through.
        if (make_hr(&s.pj_hr[i], w, h) && make_raw(&s.pj_raw[i], w, h)) {
            gl_flush_all(GL_FLUSH_RENDER_PASS);
            // The processor's journal must hand out the same index as the GPU targets, because the
            // rollback pairs the two by index.
            if (render_pass_journal_add(&s.pj_cpu, g.vram, 1024, x, y, w, h) == i) {
                const int S = g.hr_scale;
                pass_blit(g.hr_fbo, s.pj_hr[i].fbo, x * S, y * S, 0, 0, w * S, h * S,
                          GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                pass_blit(g.raw_fbo, s.pj_raw[i].fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
                unbind();
                s.pj_total++;
                return 0;
            }
        }
    }
    // The message stops after eight refusals; the count goes on.
    if (s_pass_leaks < 8)
        // The rectangle as the policy clipped it: what was actually kept out.
        fprintf(stderr, "ambertide: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", what, x, y, w, h, s.x,
                s.y, s.w, s.h);
    s_pass_leaks++;
    return 1;
}

int gl_pass_refuse_wrapped(const char* what, int x, int y, int w, int h) {
    if (!s.active || w <= 0 || h <= 0) return 0;
    // A write that wraps at the VRAM edges lands in up to four pieces; each must be saved, so the
    // policy (which clips rather than wraps) is asked piece by piece.
    x &= 1023;
    y &= 511;
    // At most one turn round each axis is gated, since a longer write covers the same pixels
    // again.
    w = std::min(w, 1024);
    h = std::min(h, 512);
    // For x 1000, y 500 and 64 x 20, w0 is 24 and h0 is 12. The pieces are 24 x 12 at 1000,500, 40
    // x 12 at 0,500, 24 x 8 at 1000,0 and 40 x 8 at 0,0.
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const int pieces[4][4] = {{x, y, w0, h0}, {0, y, w - w0, h0}, {x, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    // One refused piece refuses the whole write. Pieces journalled before it merely restore their
    // own contents at the rollback.
    for (const auto& p : pieces)
        if (p[2] > 0 && p[3] > 0 && pass_refuse_write(what, p[0], p[1], p[2], p[3])) return 1;
    return 0;
}

int gl_pass_pair_for_present(int x, int y, int w, int h, GlViewPair* out) {
    (void)x, (void)y;
    const PairSlot& p = s.slot[s.shown];
    // The first reason that applies wins. Code 4 also catches a scale change: a 320-wide pair
    // captured at scale 2 is 640 texels wide and does not match the 1280 wanted at scale 4.
    s.declined = !s.valid || s.mode == 0 ? 1
                 : s.active             ? 2
                 : !render_pass_stereo_pair_fresh(p.cycle, psx_cycles_count(), psx_video_timing_vblank_cycles())
                     ? 3
                 : w != p.w || h != p.h || p.eye[0].w != g_gl.hr_scale * w ? 4
                 : (s.mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable()) ? 5
                                                                                                            : 0;
    if (s.declined) return 0;
    *out = GlViewPair{p.eye[0].tex, p.eye[1].tex, p.eye[0].w, p.eye[0].h, s.mode == 2, p.x, p.y, p.w, p.h};
    return 1;
}

void gl_pass_note_pair_present(void) { s.presents++; }
void gl_pass_forget_pair(void) { s.valid = 0; }

void gl_pass_context_down(void) {
    // An open pass is rolled back first, while the backup and journal textures it needs still
    // exist.
    transaction_restore_ex(0);
    pass_free_target(&s.backup.hr);
    pass_free_target(&s.backup.raw);
    pass_free_target(&s.backup.wide);
    s.backup.wide_base = -1, s.backup.wide_w = 0;
    s.backup.valid = 0;
    // Goes through every entry, not just the journal's current count, because targets from earlier
    // passes are kept for reuse.
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; i++) {
        pass_free_target(&s.pj_hr[i]);
        pass_free_target(&s.pj_raw[i]);
    }
    render_pass_journal_free(&s.pj_cpu);
    for (PairSlot& p : s.slot)
        for (GlPassTarget& e : p.eye) pass_free_target(&e);
    pass_free_target(&s.readback);
    // The eye textures are gone, so neither slot may still claim a captured or shown pair.
    s.valid = 0;
    s.slot[0].mask = s.slot[1].mask = 0;
    gl_pass_gen_context_down();
    gl_interp_context_down();
}

}  // extern "C"
