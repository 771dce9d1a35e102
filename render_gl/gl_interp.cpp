// Temporal interpolation (see gl_interp.h). The blend trails the game by up to one source interval:
// the weight runs from the previous capture towards the current one across the interval. The
// interval presenter sleeps until each output time (single context: on the thread that presents),
// so while it owns the cadence the frame loop does not pace presents itself.
#include "render_gl/gl_interp.h"

#include <epoxy/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "diag/latency_ring.h"
#include "enhance/frame_interpolation.h"
#include "enhance/psx_openxr.h"
#include "enhance/render_pass_plan.h"
#include "platform/host_deadline.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_pass_gen.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_state_internal.h"

namespace {

// Blends the two captures by u_alpha, then darkens scanlines, then applies gamma. In mode 1 the
// largest channel difference decides: up to 0.08 the blend stays linear, from 0.20 it is a hard
// switch, so a weight of 0.4 shows the previous picture and 0.6 the current one. Scanline dimming
// is strongest at the edges of a row and zero at its middle, and a gamma of 0 or 1 skips the
// power.
const char* const kBlendFs = R"(#version 330 core
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
void main() {
    vec3 p = texture(u_prev, v_uv).rgb;
    vec3 c = texture(u_curr, v_uv).rgb;
    float a = u_alpha;
    if (u_blend_mode == 1) {
        // A pixel that changed a lot switches at half weight instead of showing both pictures.
        vec3 d = abs(p - c);
        float safe = 1.0 - smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));
        a = mix(step(0.5, a), a, safe);
    }
    vec3 col = mix(p, c, a);
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) col *= 1.0 - u_scanline_strength * gate * (1.0 - sin(3.14159265 * fract(v_uv.y * u_scanline_lines)));
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) col = pow(max(col, vec3(0.0)), vec3(1.0 / u_gamma));
    o_color = vec4(col, 1.0);
}
)";

// The blend program and its uniform locations. GL ignores a write to location -1, so a uniform the
// driver removed needs no check at the draw.
struct Prog {
    GLuint prog = 0;
    GLint prev = -1, curr = -1, alpha = -1, mode = -1, gamma = -1, uv = -1, scan = -1, scan_strength = -1,
          scan_lines = -1, scan_scale = -1;
    // Latched by the first failed build so that later presents give up at once instead of
    // compiling again; gl_interp_context_down clears it.
    int failed = 0;
};

// Settings, capture history, schedule and counters of the one interpolation. gl_interp_reset
// clears the history and schedule but leaves the settings, the GL objects and the running totals
// alone.
struct Interp {
    int enabled = 0;
    double host_hz = 0, target_hz = 0, source_hz = 0;
    int adaptive = 0, hold = 0, suspended = 0, source = 0;
    // The headset state last seen by xr_active, kept so that the frame loop can read it without
    // triggering a reset.
    int xr_gated = 0;
    int diag = 0;
    GLuint tex[2] = {};
    GLuint fbo = 0;  // draw target of a scaled capture, made on first need
    // cur and prev index tex; valid counts the usable captures and stops at 2. With one capture
    // both indices are 0, so the blend mixes that picture with itself and any weight shows it
    // unchanged.
    int cur = 0, prev = 0, valid = 0;
    int w = 0, h = 0, src_w = 0, src_h = 0;
    int path = -1, force_4_3 = 0, linear = 0;
    int origin_x = -1, origin_y = -1;
    GlBlendFit fit{};
    int rows = 0;  // the picture's source rows (scanlines)
    std::vector<uint8_t> last_image;  // the last CPU-side image, to tell a new picture from a repeat
    // The range of blend weights handed to the schedule for a source interval: the full 0 to 1
    // when every present counts as a picture, otherwise whatever the flip tracker sets.
    double phase_lo = 0, phase_hi = 1;
    FrameInterpolationSchedule sched{};
    FrameFlipTracker flip{};
    // Running totals that survive resets and ledger reads; cadence_note works from their
    // differences.
    uint64_t captures = 0, duplicates = 0, swaps = 0;
    // Per-plan ledger and the cadence note.
    uint64_t intervals = 0, idle_ticks = 0, present_ticks = 0;
    double present_avg = 0;
    uint64_t note_time = 0, note_swaps = 0, note_captures = 0;
    int noted = 0;
};
Interp s;
Prog s_prog;
// Atomic because the frame loop may ask for it while the presenting thread writes it.
std::atomic<int> s_paced_last{0};
}  // namespace

void gl_interp_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The interpolation's captured surfaces and its schedule over the window's presents.
        PSX_STATE_RECORD("gl_renderer.interp", s, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.interp_program", s_prog, PSX_STATE_SESSION),
        // What the window's last present was.
        PSX_STATE_RECORD("gl_renderer.interp_paced_last", s_paced_last, PSX_STATE_SESSION),
    });
}

namespace {

// An unset or empty variable, or one that starts with 0, is off; any other text, even "no", is on.
bool env_on(const char* name) {
    const char* v = getenv(name);
    return v && v[0] && v[0] != '0';
}

bool have_ctx() { return g_gl.ctx && g_gl.raster_ok; }

// Headset presentation takes the cadence; a change either way starts the captures afresh.
bool xr_active() {
    const int a = psx_openxr_session_active(0) != 0;
    if (a != s.xr_gated) {
        // Stored before the reset, which leaves this field alone, so one change of headset state
        // causes one reset.
        s.xr_gated = a;
        gl_interp_reset();
    }
    return a != 0;
}

bool build_prog() {
    if (s_prog.prog) return true;
    if (s_prog.failed) return false;
    s_prog.prog = gl_build_program(kGlPresentVs, kBlendFs);
    if (!s_prog.prog) {
        s_prog.failed = 1;
        return false;
    }
    const GLuint p = s_prog.prog;
    // Locations belong to this linked program, so they are looked up once here and dropped with it
    // when the context goes down.
    s_prog.prev = glGetUniformLocation(p, "u_prev");
    s_prog.curr = glGetUniformLocation(p, "u_curr");
    s_prog.alpha = glGetUniformLocation(p, "u_alpha");
    s_prog.mode = glGetUniformLocation(p, "u_blend_mode");
    s_prog.gamma = glGetUniformLocation(p, "u_gamma");
    s_prog.uv = glGetUniformLocation(p, "u_uv_rect");
    s_prog.scan = glGetUniformLocation(p, "u_scanline");
    s_prog.scan_strength = glGetUniformLocation(p, "u_scanline_strength");
    s_prog.scan_lines = glGetUniformLocation(p, "u_scanline_lines");
    s_prog.scan_scale = glGetUniformLocation(p, "u_scanline_scale");
    return true;
}

// The wait until an output time is idle time: the pass plan's budget, and the render thread's
// (whose frame cost, which dynamic resolution reads, would otherwise take the sleep for work).
void wait_until(uint64_t t) {
    const uint64_t f = psx_host_perf_frequency();
    const uint64_t waited = psx_host_wait_until(t, f, f);
    s.idle_ticks += waited;
    gl_dynres_ledger_add(GL_LEDGER_INTERP_WAIT, waited);
    // Ticks become nanoseconds in floating point because the product with 1e9 could overflow 64
    // bits. At 10,000,000 ticks a second, a wait of 50,000 ticks is noted as 5,000,000 ns. The
    // test on f avoids a division by zero.
    if (waited && f) rt_note_render_idle_ns(uint64_t(double(waited) * 1e9 / double(f)));
}

void cadence_note() {
    const uint64_t now = psx_host_perf_counter(), f = psx_host_perf_frequency();
    // The first call only takes the baseline, since there is no earlier point to measure a rate
    // from.
    if (!s.noted) {
        s.noted = 1;
        s.note_time = now, s.note_swaps = s.swaps, s.note_captures = s.captures;
        return;
    }
    // Reports at most once in five seconds. 300 captures and 600 swaps over exactly 5 s print as
    // 60.00 and 120.00.
    if (!s.diag || !f || now - s.note_time < 5 * f) return;
    const double secs = double(now - s.note_time) / double(f);
    printf("ambertide: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
           double(s.captures - s.note_captures) / secs, double(s.swaps - s.note_swaps) / secs);
    fflush(stdout);
    s.note_time = now, s.note_swaps = s.swaps, s.note_captures = s.captures;
}

}  // namespace

extern "C" {

// Forgets the pictures without freeing anything: the textures and framebuffer keep their names for
// the next capture. It makes no context check and can be called repeatedly.
void gl_interp_reset(void) {
    s.valid = 0;
    // No real capture has size 0, so the next one counts as changed and capture_slot specifies the
    // textures again.
    s.w = s.h = s.src_w = s.src_h = 0;
    s.path = -1;
    s.origin_x = s.origin_y = -1;
    frame_interpolation_schedule_reset(&s.sched);
    frame_flip_tracker_reset(&s.flip);
    s.phase_lo = 0, s.phase_hi = 1;
    s.last_image.clear();
    gl_pass_gen_clear();
}

void gl_renderer_set_interpolation(int enabled, double host, double target, double source, int mode) {
    gl_rth_entry("set_interpolation");
    double out = target > 0 ? target : host;
    // Output never runs slower than the source: a 59.9 Hz host with a 60 Hz source gives 60.
    // Written as a negated comparison so that a NaN rate is replaced too.
    if (!(out >= source)) out = source;
    // A NaN source fails these comparisons and so turns interpolation off.
    const int on = enabled && source >= 1 && source <= 1000 && out >= source && out <= 1000;
    s.diag = env_on("PSX_GL_INTERP_DIAG");
    // Must run before the new values are stored, as it compares against the old ones. A change of
    // blend mode alone keeps the captures, because the mode matters only when a pair is drawn.
    if (on != s.enabled || (on && (source != s.source_hz || out != s.target_hz))) gl_interp_reset();
    s.adaptive = mode == 1;
    s.hold = mode == 2;
    s.host_hz = host;
    s.enabled = on;
    if (on) {
        s.target_hz = out;
        s.source_hz = source;
        printf("ambertide: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
               "thread (%s; no motion vectors)\n",
               out, source,
               mode == 1   ? "change-adaptive blend"
               : mode == 2 ? "hold, in-between frames from render passes"
                           : "linear blend");
    } else {
        // With a source rate of 0, gl_interp_present_due adds no extra frame to the interval's
        // end.
        s.target_hz = s.source_hz = 0;
        printf("ambertide: GL temporal frame blending disabled (host %.1f Hz)\n", host);
    }
}

void gl_renderer_set_interpolation_blend(int mode) {
    gl_rth_entry("set_interpolation_blend");
    // Any mode other than 1 or 2 clears both flags, which leaves the linear blend.
    s.adaptive = mode == 1;
    s.hold = mode == 2;
}

// Taken over with the render thread rather than recorded into its ring: the flag then lands
// between the same frames as every other setting of the frame loop.
void gl_interp_apply_suspended(int flag) {
    const int f = flag != 0;
    // Repeating the current state must not reach the reset below, which would throw away good
    // captures.
    if (f == s.suspended) return;
    __atomic_store_n(&s.suspended, f, __ATOMIC_RELAXED);  // the frame loop reads it from its thread
    gl_interp_reset();
}

// While the render thread replays recorded frames the suspension is recorded too, landing in
// order with the frames around it; a refused record changes nothing.
void gl_renderer_set_interpolation_suspended(int flag) {
    if (gl_rec_interp_suspended(flag) != 0) return;
    gl_rth_entry("set_interpolation_suspended");
    gl_interp_apply_suspended(flag);
}

void gl_renderer_set_interpolation_source(int source) {
    gl_rth_entry("set_interpolation_source");
    const int src = source == 1;
    // The reset is needed because the two sources fill the phase range and the flip tracker
    // differently; setting the same source again keeps the history.
    if (src != s.source) {
        s.source = src;
        gl_interp_reset();
    }
    if (s.enabled && src) printf("ambertide: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

void gl_renderer_interpolation_source_diag(int* source, uint32_t* per_picture, uint64_t* captures,
                                           uint64_t* duplicates) {
    gl_rth_entry("interpolation_source_diag");
    if (source) *source = s.source;
    // A tracker that has no cadence yet holds 0, which is reported as one per picture.
    if (per_picture) *per_picture = s.flip.cadence ? s.flip.cadence : 1;
    if (captures) *captures = s.captures;
    if (duplicates) *duplicates = s.duplicates;
}

// Asked by the frame loop from its own thread: flags only. The presents (gl_interp_owns_cadence)
// also notice a change of headset presentation.
int gl_renderer_interpolation_owns_cadence(void) {
    if (!have_ctx() || !s.enabled) return 0;
    // Reads the stored headset flag instead of calling xr_active, which could reset the captures
    // from the wrong thread.
    return !s.xr_gated && !__atomic_load_n(&s.suspended, __ATOMIC_RELAXED);
}

// Relaxed order is enough because the flag stands alone and no other data is read on the strength
// of it.
int gl_renderer_interpolation_paced_last_present(void) { return s_paced_last.load(std::memory_order_relaxed); }

void gl_interp_note_present(int path) { s_paced_last.store(path == 4, std::memory_order_relaxed); }

int gl_interp_owns_cadence(void) {
    if (!have_ctx() || !s.enabled) return 0;
    // xr_active comes first so that a headset change is noticed even while interpolation is
    // suspended.
    return !xr_active() && !s.suspended;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    gl_rth_entry("interpolation_diag");
    if (enabled) *enabled = s.enabled;
    if (suspended) *suspended = s.suspended;
    if (valid) *valid = s.valid;
    if (host_hz) *host_hz = s.host_hz;
    if (target_hz) *target_hz = s.target_hz;
    if (swaps) *swaps = s.swaps;
}

// A snapshot of plain values. The texture names in it still belong to this code, trade roles with
// each new capture and die in gl_interp_context_down. Check valid before using them: below 2 there
// is no distinct previous picture.
void gl_interp_view(GlInterpView* o) {
    *o = GlInterpView{s.enabled,   s.suspended, s.hold, s.adaptive, s.source, s.source_hz, s.target_hz, s.valid,
                      s.w,         s.h,         s.path, s.origin_x, s.origin_y, s.tex[s.prev], s.tex[s.cur],
                      s.src_w,     s.src_h};
}

}  // extern "C"

namespace {

// The capture's first half for a w x h picture: -1 when the present showed no new picture (a
// duplicate), else the texture index to write, the textures made or re-specified for a new size.
int capture_slot(int w, int h, int cw, int ch, int force_4_3, int path, int ox, int oy, int flip) {
    // Both the kept size and the source size count, as do the path and aspect: two pictures that
    // differ in any of these cannot be blended and end the history.
    const bool changed = cw != s.w || ch != s.h || w != s.src_w || h != s.src_h || path != s.path ||
                         force_4_3 != s.force_4_3;
    if (s.source != 1) {
        s.phase_lo = 0, s.phase_hi = 1;
    } else {
        const bool fresh = frame_flip_is_new_frame(changed, s.valid == 0, flip, ox, oy, s.origin_x, s.origin_y);
        // Updated after the comparison above, which needs the origin of the present before this
        // one; duplicates update it too.
        s.origin_x = ox, s.origin_y = oy;
        // Called for duplicates as well, before the early return, because the tracker needs each
        // present to follow how long a picture stays up.
        frame_flip_tracker_vblank(&s.flip, fresh, &s.phase_lo, &s.phase_hi);
        if (!fresh) {
            s.duplicates++;
            // Leaves before any texture work, so the two captures and their order stay as they
            // were.
            return -1;
        }
        gl_pass_gen_offer(path, ox, oy, cw, ch);
    }
    if (changed || !s.tex[0]) {
        s.w = cw, s.h = ch, s.src_w = w, s.src_h = h;
        // Specifying the textures below discards their contents, so neither may count as a capture
        // any more.
        s.valid = 0;
        s.cur = s.prev = 0;
        for (GLuint& t : s.tex) {
            if (!t) glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Allocates storage without data. No filter is set here; the default one expects
            // mipmaps, so gl_interp_present_pair must set its own before drawing.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Picks the slot that is not the newest: 0 for the first capture, 1 for the second, then the
    // older of the two. The writes run 0, 1, 0, 1, and the latest picture is never overwritten.
    return s.valid == 0 ? 0 : s.valid == 1 ? (s.cur ^ 1) : s.prev;
}

int capture_done(int target, int linear, int force_4_3, int path, const GlBlendFit& fit, int rows) {
    // Must come before cur is replaced. With cur 1 and target 0, prev becomes 1 and cur becomes 0.
    // The first capture has no predecessor, so prev stays equal to cur.
    if (s.valid) s.prev = s.cur;
    s.cur = target;
    s.valid = s.valid ? 2 : 1;
    s.linear = linear, s.force_4_3 = force_4_3, s.path = path;
    // One placement serves both pictures of a blend, so the previous capture is drawn with the fit
    // of the newest.
    s.fit = fit;
    s.rows = rows;
    s.captures++;
    return 2;
}

}  // namespace

extern "C" {

int gl_interp_capture(unsigned fbo, int x, int y, int w, int h, int cw, int ch, int linear, int force_4_3, int path,
                      int ox, int oy, int flip) {
    // An empty rectangle returns 0 and leaves the state untouched, unlike 1, which means a present
    // that was seen but showed nothing new.
    if (w < 1 || h < 1 || cw < 1 || ch < 1) return 0;
    const int target = capture_slot(w, h, cw, ch, force_4_3, path, ox, oy, flip);
    if (target < 0) return 1;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Equal sizes need no draw framebuffer: the pixels are copied straight from the read
    // framebuffer into the texture.
    if (cw == w && ch == h) {
        glBindTexture(GL_TEXTURE_2D, s.tex[target]);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        if (!s.fbo) glGenFramebuffers(1, &s.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
        // Attached anew for each scaled capture because the target alternates between the two
        // textures.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex[target], 0);
        // A blit is clipped by the scissor test, so a scissor left on would cut off part of the
        // capture.
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(x, y, x + w, y + h, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
        gl_reset_draw_state();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Counted from the source height, not the kept one, so scaling the capture leaves the
    // scanlines alone. A height of 960 at scale 4 gives 240 rows.
    const int rows = h / gl_hiw_scale();
    return capture_done(target, linear, force_4_3, path, GlBlendFit{force_4_3, rows, 0, 0, 0, 0, 0}, rows);
}

int gl_interp_capture_image(const GlInterpImage* im, int linear, int force_4_3, int path, int flip) {
    // A row length below the width would make the copies below read past the end of each row.
    if (!im || !im->pixels || im->w < 1 || im->h < 1 || im->row < im->w) return 0;
    // When every present counts as a picture the answer is already known, which saves comparing
    // and copying the whole image.
    if (flip < 0 && s.source != 1) flip = 1;
    if (flip < 0) {
        // A repeat of the last image is no new picture; only the flip-aware source asks.
        const size_t row_bytes = size_t(im->w) * 4, bytes = row_bytes * size_t(im->h);
        const auto* src = static_cast<const uint8_t*>(im->pixels);
        // A different byte count is a new picture without comparing. It must be read before the
        // resize, which would hide the difference.
        flip = s.last_image.size() != bytes;
        s.last_image.resize(bytes);
        for (int r = 0; r < im->h; r++) {
            uint8_t* dst = s.last_image.data() + size_t(r) * row_bytes;
            // The source steps by its full row length while the copy is packed: at 320 columns in
            // rows of 512 pixels, it moves 2048 bytes a row and keeps 1280.
            const uint8_t* from = src + size_t(r) * size_t(im->row) * 4;
            // The first differing row settles it and later rows skip the comparison, but all are
            // still copied so that the next call has a complete image to compare with.
            if (!flip && memcmp(dst, from, row_bytes) != 0) flip = 1;
            memcpy(dst, from, row_bytes);
        }
    }
    const int target = capture_slot(im->w, im->h, im->w, im->h, force_4_3, path, 0, 0, flip);
    if (target < 0) return 1;
    glBindTexture(GL_TEXTURE_2D, s.tex[target]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Lets GL step over the unused pixels at the end of each row. It is global state, so it goes
    // back to 0 after the upload or later uploads would read with the wrong stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, im->row);
    if (im->rgba)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, im->w, im->h, GL_RGBA, GL_UNSIGNED_BYTE, im->pixels);
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, im->w, im->h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, im->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The own-aspect and crop fields stay 0 unless they apply; a crop counts only when the full
    // width exceeds the captured one.
    const GlBlendFit fit{force_4_3, im->h, im->short_pitch, im->own_aspect ? im->w : 0, im->own_aspect ? im->h : 0,
                         im->full_w > im->w ? im->w : 0, im->full_w > im->w ? im->full_w : 0};
    return capture_done(target, linear, force_4_3, path, fit, im->h);
}

void interp_present_source_interval(void) {
    const uint64_t f = psx_host_perf_frequency();
    if (!frame_interpolation_schedule_begin_phase(&s.sched, psx_host_perf_counter(), f, s.source_hz, s.target_hz,
                                                  s.phase_lo, s.phase_hi))
        return;
    s.intervals++;
    // Hands over the bounds of the interval just begun, before the loop first asks for a generated
    // picture.
    gl_pass_gen_promote(s.sched.begin, s.sched.end);
    uint64_t t = 0;
    float weight = 0;
    while (frame_interpolation_schedule_next(&s.sched, psx_host_perf_counter(), &t, &weight)) {
        wait_until(t);
        latency_ring_mark(LATENCY_SWAP_BEGIN);
        // A generated picture wins and the blend is the fallback. The state is tested for every
        // output, after the wait, rather than once for the interval.
        if (!gl_pass_gen_present(t) && have_ctx() && s.enabled) {
            // Full weight shows the newest capture alone, so hold mode never mixes two pictures.
            if (s.hold) weight = 1;
            // xr_active may reset the captures, so valid is tested after it.
            if (!xr_active() && !s.suspended && s.valid >= 1)
                gl_interp_present_pair(s.tex[s.prev], s.tex[s.cur], weight, s.adaptive);
        }
        latency_ring_mark(LATENCY_SWAP_END);
    }
    // Sleeps out the rest of the interval after the last output, so the call returns at the
    // interval's end and paces the caller.
    wait_until(frame_interpolation_schedule_end(&s.sched));
    cadence_note();
}

void gl_interp_present_pair(unsigned prev, unsigned cur, float weight, int adaptive) {
    const uint64_t t0 = psx_host_perf_counter();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    // Returns without a swap when the window has no area or the program cannot be built; neither
    // the swap count nor the average moves.
    if (W < 1 || H < 1 || !build_prog()) return;
    const GlFitRect f = gl_present_blend_begin(W, H, s.fit);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(f.x, f.y, f.w, f.h);
    const GLint filter = s.linear ? GL_LINEAR : GL_NEAREST;
    const GLuint texs[2] = {prev, cur};
    // Unit 0 gets the previous picture and unit 1 the current one, matching the sampler uniforms
    // below. The filter is set on each draw because it follows the latest capture and the textures
    // are created without one.
    for (int i = 0; i < 2; i++) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, texs[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glUseProgram(s_prog.prog);
    glUniform1i(s_prog.prev, 0);
    glUniform1i(s_prog.curr, 1);
    glUniform1f(s_prog.alpha, weight);
    glUniform1i(s_prog.mode, adaptive ? 1 : 0);
    glUniform1f(s_prog.gamma, g_present_gamma);
    // The whole texture is shown, since a capture holds just the picture.
    glUniform4f(s_prog.uv, 0, 0, 1, 1);
    float strength = 0;
    const int rows = s.rows;
    // The test on rows also guards the division below.
    if (gl_renderer_get_scanlines(&strength) && rows > 0) {
        glUniform1i(s_prog.scan, 1);
        glUniform1f(s_prog.scan_strength, strength);
        glUniform1f(s_prog.scan_lines, float(rows));
        // Window pixels per source row. 960 over 240 is 4 and gives full scanlines, 360 over 240
        // is 1.5 and gives half strength, and 1 or less gives none.
        glUniform1f(s_prog.scan_scale, float(f.h) / float(rows));
    } else {
        glUniform1i(s_prog.scan, 0);
    }
    glBindVertexArray(gl_present_vao());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    // Ends with unit 0 active because the capture code binds its textures without choosing a unit.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    // The ledger's present time leaves the swap out: the swap adds its own.
    gl_dynres_ledger_add(GL_LEDGER_INTERP_PRESENT, psx_host_perf_counter() - t0);
    gl_dynres_ledger_add(GL_LEDGER_INTERP_PRESENTS, 1);
    gl_present_blend_end(W, H, s.w, s.h, f);
    s.swaps++;
    // Unlike the ledger time above, this span includes everything done in gl_present_blend_end.
    const uint64_t dt = psx_host_perf_counter() - t0;
    s.present_ticks += dt;
    s.present_avg = render_pass_ema(s.present_avg, double(dt));
}

int gl_interp_present_due(uint64_t* time_out) {
    // One source frame in ticks: at 10,000,000 ticks a second and 50 Hz it is 200,000, so a slot
    // can still be taken that long after the interval's end.
    const double frame = s.source_hz > 0 ? double(psx_host_perf_frequency()) / s.source_hz : 0;
    return frame_interpolation_schedule_due(&s.sched, psx_host_perf_counter(), s.sched.end + frame, time_out);
}

void gl_interp_consume_slot(void) { frame_interpolation_schedule_consume(&s.sched); }

void gl_interp_ledger_take(GlInterpLedger* o) {
    *o = GlInterpLedger{s.intervals,          s.idle_ticks,        s.present_ticks, s.present_avg,
                        s.sched.output_interval, s.sched.next_output, s.sched.begin, s.sched.end, psx_host_perf_frequency()};
    // Cleared after the copy, so each call reports what was added since the last one. The average
    // and the schedule carry on.
    s.intervals = s.idle_ticks = s.present_ticks = 0;
}

void gl_interp_context_down(void) {
    // Without a context the names cannot be deleted, so they are just forgotten below.
    if (g_gl.ctx) {
        glDeleteTextures(2, s.tex);
        if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
        if (s_prog.prog) glDeleteProgram(s_prog.prog);
    }
    // Zeroed names make the next capture create new textures instead of using ones from the old
    // context.
    s.tex[0] = s.tex[1] = 0;
    s.fbo = 0;
    // Also clears the failure mark, so a new context gets its own attempt at building the program.
    s_prog = Prog{};
    gl_interp_reset();
}

}  // extern "C"
