// Render-pass generations and the frame passes' plan: the pictures of one guest picture (image 0
// the picture itself, the others in-between frames drawn by passes, in phase order) kept in three
// generations under a 256 MiB budget; a generation is matched to the next new guest picture by the
// interpolation capture, promoted at the next source interval and shown at the interpolation's
// output times. Also the plan of in-between phases from the interpolation schedule and the
// measured cost of a pass. Runs where the context is current (gl_pass.cpp and gl_interp.cpp).
#include <epoxy/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/png_writer.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "diag/latency_ring.h"
#include "enhance/render_pass_plan.h"
#include "platform/atomic_file.h"
#include "platform/host_deadline.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_pass_gen.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"

namespace {

constexpr double kImageBudget = 268435456.0;  // 256 MiB: three RGBA surfaces an image
constexpr int kGens = 3;

// All state of the generations sits in one static instance. Arrays indexed by generation go
// together: gen[i] describes the pictures held in tex[i], and alloc_n[i] counts the textures that
// exist there, which can exceed gen[i].count.
struct GenState {
    RenderPassGeneration gen[kGens] = {};
    GLuint tex[kGens][RENDER_PASS_GEN_IMAGES] = {};
    int alloc_w[kGens] = {}, alloc_h[kGens] = {};
    uint32_t alloc_n[kGens] = {};
    // cur is the generation being shown, promote the one waiting for the next source interval (-1
    // when none) and write the one that captures go into.
    int cur = 0, promote = -1, write = 1;
    // Stamp given to each opened generation, rising by one, so that the oldest can be told apart
    // whatever slot it sits in.
    uint64_t order = 0;
    uint64_t promotions = 0, presents = 0, blends = 0, expired = 0, late = 0, unmatched = 0, early = 0;
    uint64_t dump_serial = 0;
    // Plan and cost.
    RenderPassCost cost{};
    // Picture size the cost samples were measured at. A cost from another size is not used for
    // planning.
    int cost_w = 0, cost_h = 0;
    uint64_t pass_ticks = 0, reprobes = 0;
    int share = -1;
    RenderPassPlanDiag plan{};
};
GenState s;
}  // namespace

void gl_pass_gen_state_records(std::vector<PsxStateRecord>* out) {
    // The generations' images are textures of the context.
    out->push_back(PSX_STATE_RECORD("gl_renderer.pass_generations", s, PSX_STATE_SESSION));
}

namespace {

// Images one generation may hold if all three are equally large. For 1920x1080 an image costs 1920
// * 1080 * 4 * 3 = 24883200 bytes, so 10 fit; small pictures stop at 17, the length of the phase
// and texture arrays. An empty size gives the full 17.
int image_limit(int w, int h) {
    const double per = double(w) * h * 4 * 3;
    return per > 0 ? int(std::min(17.0, std::floor(kImageBudget / per))) : RENDER_PASS_GEN_IMAGES;
}

int budget_share() {
    if (s.share < 0) {
        const char* v = getenv("PSX_RENDER_PASS_BUDGET");
        // An unset variable, text without a leading number, or a value outside 5 to 100 gives 80
        // percent. The result is kept in s.share, so a later change of the environment has no
        // effect.
        const int n = v ? atoi(v) : 0;
        s.share = n >= 5 && n <= 100 ? n : 80;
    }
    return s.share;
}

void dump_generation(int gi) {
    const RenderPassGeneration& g = s.gen[gi];
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(g.capture_w) * g.capture_h * 3);
    } catch (const std::bad_alloc&) {
        return;  // the request stays armed
    }
    char dir[400];
    int& left = *gl_pass_dump_left();
    gl_renderer_pass_dump_armed(dir, sizeof dir);
    // Rows must be packed tightly: with the default alignment of 4 a 321 pixel RGB row would take
    // 964 bytes instead of 963, and the read would run past the buffer. The default is put back
    // after the loop.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < g.count; i++) {
        glBindTexture(GL_TEXTURE_2D, s.tex[gi][i]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        char name[512];
        snprintf(name, sizeof name, "%s/g%03llu_%02u_a%05u.png", dir, (unsigned long long)s.dump_serial, i,
                 g.phases[i]);
        std::string why;
        if (!psx::atomic_write_file(name, png_encode(uint32_t(g.capture_w), uint32_t(g.capture_h), 3, rgb.data()), &why))
            printf("ambertide: render pass dump '%s' not written: %s\n", name, why.c_str());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s.dump_serial++;
    // One request is used up per generation, even when some of its files could not be written.
    left--;
}

}  // namespace

extern "C" {

int pass_gen_reserve(int gi, uint32_t n, int w, int h) {
    RenderPassBeginDiag& d = *gl_pass_diag_rec();
    if (int(n) > image_limit(w, h)) {
        d.stage = "generation_slot_cap";
        return 0;
    }
    // Textures of the same size are kept and only the missing ones are added, so growing by one
    // image preserves those already captured. Another size discards the whole set.
    if (s.alloc_w[gi] == w && s.alloc_h[gi] == h) {
        if (s.alloc_n[gi] >= n) return 1;
    } else {
        if (g_gl.ctx && s.alloc_n[gi]) glDeleteTextures(GLsizei(s.alloc_n[gi]), s.tex[gi]);
        memset(s.tex[gi], 0, sizeof s.tex[gi]);
        s.alloc_n[gi] = 0;
        s.alloc_w[gi] = w, s.alloc_h[gi] = h;
    }
    while (s.alloc_n[gi] < n) {
        // Errors left by earlier calls are taken out first, so that what lands in last_error below
        // comes from this allocation.
        gl_pass_drain_errors(&d.first_error);
        d.stage = "generation_texture";
        GLuint& t = s.tex[gi][s.alloc_n[gi]];
        glGenTextures(1, &t);
        // alloc_n still counts only the finished textures here, so a later call resumes at this
        // slot.
        if (!t) {
            gl_pass_drain_errors(&d.last_error);
            return 0;
        }
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_pass_drain_errors(&d.last_error);
        gl_pass_count_alloc();
        s.alloc_n[gi]++;
    }
    return 1;
}

void pass_capture_into(unsigned tex, const RenderPassGeneration* g) {
    const int S = std::max(g_gl.hr_scale, 1);
    // Drawing still queued has to reach the surface before it is copied, or the picture would lack
    // its last primitives.
    gl_flush_all(GL_FLUSH_RENDER_PASS);
    // A wide generation's pictures are its wide surface's whole width over the display rows.
    GlWideSource ws{};
    // Without a wide surface for this position the texture keeps its old contents.
    if (g->wide && !gl_wide_present_source(g->display_x, &ws)) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g->wide ? ws.fbo : g_gl.hr_fbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Display coordinates are in guest pixels and the surface is S times larger: display_x 320 at
    // scale 4 reads from column 1280. capture_w and capture_h are already scaled.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->wide ? 0 : g->display_x * S, g->display_y * S, g->capture_w,
                        g->capture_h);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

int gl_pass_gen_open(int new_generation, uint32_t period, int x, int y, int w, int h, int flip_shown) {
    RenderPassBeginDiag& d = *gl_pass_diag_rec();
    GlInterpView v;
    gl_interp_view(&v);
    const int S = std::max(g_gl.hr_scale, 1);
    if (new_generation) {
        uint64_t stamps[kGens];
        uint32_t mask = 0;
        for (int i = 0; i < kGens; i++) {
            stamps[i] = s.gen[i].order;
            if (s.gen[i].valid) mask |= 1u << i;
        }
        // The slot is chosen only for a new generation; later passes of the same one keep s.write.
        // The chooser gets the shown slot, the valid slots and their age.
        s.write = render_pass_generation_write(s.cur, mask, stamps, kGens);
    }
    // Capture geometry: a native-wide picture is the whole width of the wide surface at the pass x;
    // otherwise the area the last VRAM present showed (the present crop), which must lie inside
    // the pass rectangle, or the rectangle itself.
    GlWideSource ws{};
    const bool wide = v.path == GL_INTERP_PATH_WIDE && gl_wide_present_source(x, &ws);
    const bool crop = !wide && v.path == GL_INTERP_PATH_VRAM && v.src_w > 0 && v.src_h > 0;
    // The crop's size comes in scaled pixels and is brought back to guest pixels: src_w 1280 at
    // scale 4 gives dw 320, and cw becomes 1280 again below.
    const int dx = v.origin_x, dy = v.origin_y, dw = crop ? v.src_w / S : w, dh = crop ? v.src_h / S : h;
    const int cw = wide ? ws.width * S : dw * S, ch = dh * S;
    d.wide = wide;
    d.capture_w = cw, d.capture_h = ch;
    // The diagnostic records the slot as it was before this call resets it.
    const RenderPassGeneration& wg = s.gen[s.write];
    d.write_generation = s.write;
    d.generation_valid = wg.valid;
    d.generation_closed = wg.closed;
    d.source_path = v.path;
    d.interp_w = v.w, d.interp_h = v.h;
    d.display_x = wg.display_x, d.display_y = wg.display_y, d.display_w = wg.display_w, d.display_h = wg.display_h;
    // For a pass at x 0 and 320 wide, a crop starting at 8 and 320 wide ends at 328 and is
    // refused.
    if (crop && (dx < x || dy < y || dx + dw > x + w || dy + dh > y + h)) {
        d.reason = "present_crop";
        return 0;
    }
    if (!new_generation) {
        // Further passes may join only while the generation is unpromoted and the pass rectangle
        // is unchanged, since all its images must show the same area.
        if (!wg.valid || wg.closed || wg.pass_x != x || wg.pass_y != y || wg.pass_w != w || wg.pass_h != h) {
            d.reason = "generation_state";
            return 0;
        }
        return 1;
    }
    // The generation holds the displayed picture: its display area is what the interpolation captured.
    if (cw != v.w || ch != v.h) {
        d.reason = "capture_size";
        return 0;
    }
    // Only image 0 is reserved here; gl_pass_gen_add grows the set as pictures arrive.
    if (!pass_gen_reserve(s.write, 1, cw, ch)) {
        d.reason = "generation_reserve";
        return 0;
    }
    RenderPassGeneration& g = s.gen[s.write];
    g = RenderPassGeneration{};
    g.order = ++s.order;
    g.cycle = psx_cycles_count();
    g.display_x = dx, g.display_y = dy, g.display_w = dw, g.display_h = dh;
    g.capture_w = cw, g.capture_h = ch;
    // Age limit and span are both multiplied by the period, so 0 would make the generation expire
    // at once and have no length.
    g.period = period ? period : 1;
    g.flip_shown = flip_shown;
    g.pass_x = x, g.pass_y = y, g.pass_w = w, g.pass_h = h;
    g.wide = wide;
    pass_capture_into(s.tex[s.write][0], &g);
    g.count = 1;
    // Image 0 holds phase 0 and gl_pass_gen_add refuses that phase, so the sorted insertion there
    // never moves it.
    g.phases[0] = 0;
    g.valid = 1;
    return 1;
}

int gl_pass_gen_add(uint32_t phase) {
    RenderPassGeneration& g = s.gen[s.write];
    if (!phase || !g.valid || g.closed || g.count >= RENDER_PASS_GEN_IMAGES) return 0;
    if (int(g.count) >= image_limit(g.capture_w, g.capture_h)) return 0;
    if (!pass_gen_reserve(s.write, g.count + 1, g.capture_w, g.capture_h)) return 0;
    GLuint* tex = s.tex[s.write];
    // The capture goes into the first unused texture, so no image already held is overwritten.
    pass_capture_into(tex[g.count], &g);
    // Into phase order: the new image's texture moves down past every greater phase.
    uint32_t i = g.count;
    const GLuint fresh = tex[i];
    // Texture names move together with their phases, without copying pixels. Adding 21845 to
    // phases 0 and 32768 gives 0, 21845, 32768. A duplicate phase lands after the equal one.
    while (i > 0 && g.phases[i - 1] > phase) {
        g.phases[i] = g.phases[i - 1];
        tex[i] = tex[i - 1];
        i--;
    }
    g.phases[i] = phase;
    tex[i] = fresh;
    g.count++;
    return 1;
}

// Only the flags and the pending promotion are dropped. The textures stay allocated for the next
// generation of the same size.
void gl_pass_gen_clear(void) {
    for (RenderPassGeneration& g : s.gen) g.valid = g.closed = 0;
    s.promote = -1;
}

void gl_pass_gen_offer(int path, int ox, int oy, int cw, int ch) {
    const uint64_t now = psx_cycles_count(), vbl = psx_video_timing_vblank_cycles();
    uint64_t stamps[kGens];
    uint32_t mask = 0;
    for (int i = 0; i < kGens; i++) {
        RenderPassGeneration& g = s.gen[i];
        stamps[i] = g.order;
        if (!g.valid || g.closed) continue;
        // A generation lives for four of its periods: with period 2, eight vertical blanks. A
        // cycle counter that went backwards also ends it, and the test comes first because the
        // unsigned subtraction would wrap.
        if (now < g.cycle || now - g.cycle > 4ull * g.period * vbl) {
            g.valid = 0;
            continue;
        }
        if (render_pass_gen_flip_matches(g.flip_shown, g.display_x, g.display_y, g.wide, g.capture_w, g.capture_h, ox,
                                         oy, path, cw, ch))
            mask |= 1u << i;
    }
    const int oldest = render_pass_generation_oldest(mask, stamps, kGens);
    if (oldest >= 0) {
        // The match is only noted here; the switch waits for gl_pass_gen_promote, so the shown
        // generation can go on until the interval starts.
        s.promote = oldest;
    } else if (s.gen[s.cur].valid) {
        // The new picture belongs to no generation, so the images of the shown one no longer fit
        // and are withdrawn.
        s.unmatched++;
        s.gen[s.cur].valid = s.gen[s.cur].closed = 0;
    }
}

void gl_pass_gen_promote(double begin, double end) {
    if (s.promote < 0) return;
    s.gen[s.cur].valid = s.gen[s.cur].closed = 0;
    s.cur = s.promote;
    s.promote = -1;
    RenderPassGeneration& g = s.gen[s.cur];
    // From here on gl_pass_gen_open and gl_pass_gen_add refuse this generation, so its images stay
    // fixed while they are shown.
    g.closed = 1;
    g.start = begin;
    // The phases cover the whole period: with period 2 the images are spread over two source
    // intervals.
    g.span = g.period * (end - begin);
    // Image 0 is captured again at promotion when flip_shown is 0, replacing the copy made at
    // opening. The in-between images are left alone.
    if (!g.flip_shown) pass_capture_into(s.tex[s.cur][0], &g);
    s.promotions++;
    if (*gl_pass_dump_left() > 0) dump_generation(s.cur);
}

int gl_pass_gen_present(uint64_t t) {
    RenderPassGeneration& g = s.gen[s.cur];
    GlInterpView v;
    gl_interp_view(&v);
    if (!g.valid || !g.closed || !(g.span > 0) || g.wide != v.path || g.capture_w != v.w || g.capture_h != v.h)
        return 0;
    // Position within the generation, 0 at its start and 1 at its end: start 1000, span 400 and t
    // 1100 give 0.25.
    const double x = (double(t) - g.start) / g.span;
    uint32_t a = 0, b = 0;
    float blend = 0;
    // No image fits this time any more, so the generation is withdrawn and later calls return at
    // the first test.
    if (!render_pass_gen_select_mode(g.phases, g.count, x, v.hold, &a, &b, &blend)) {
        s.expired++;
        g.valid = 0;
        return 0;
    }
    // Off, suspended or a headset presenting (whose change resets the captures and generations).
    if (!gl_interp_owns_cadence() || v.valid < 1) return 0;
    gl_interp_present_pair(s.tex[s.cur][a], s.tex[s.cur][b], blend, v.adaptive);
    s.presents++;
    if (a != b) s.blends++;
    // Counts presents more than 1/64 of the span past the end; the picture is still shown.
    if (x > 1.015625) s.late++;
    return 1;
}

void gl_pass_gen_service_presents(void) {
    uint64_t t = 0;
    while (gl_interp_present_due(&t)) {
        latency_ring_mark(LATENCY_SWAP_BEGIN);
        const int shown = gl_pass_gen_present(t);
        latency_ring_mark(LATENCY_SWAP_END);
        // The slot is not consumed when nothing was shown, so it is left for the interpolation's
        // own present.
        if (!shown) break;
        gl_interp_consume_slot();
        s.early++;
    }
}

uint32_t gl_pass_gen_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity,
                          uint32_t* candidates) {
    if (candidates) *candidates = 0;
    GlInterpLedger l;
    gl_interp_ledger_take(&l);
    const uint64_t pass_ticks = s.pass_ticks;
    // Taken and cleared before the early returns, so that a refused plan does not carry its pass
    // time into the next one.
    s.pass_ticks = 0;
    GlInterpView v;
    gl_interp_view(&v);
    if (gl_renderer_pass_unavailable() || !l.intervals || !phases || !capacity || !(l.output_interval > 0) ||
        !(l.interval_end - l.interval_begin > 0) || !l.frequency || !(v.source_hz > 0))
        return 0;
    const double share = budget_share() / 100.0;
    const double px = double(v.w) * v.h * 4 * 3;
    const double per_image = px > 0 ? std::floor(kImageBudget / px) : 0;
    // One image is needed for the picture itself and at least one for an in-between frame.
    if (per_image < 2) return 0;
    // Image 0 takes one place: where 10 images fit, 9 passes may be planned. 16 is the array
    // length less that image.
    const uint32_t limit = uint32_t(std::min<double>({per_image - 1, 16.0, double(capacity)}));
    const double frame = double(l.frequency) / v.source_hz;
    const bool cost_valid = s.cost_w == v.w && s.cost_h == v.h;
    // Time spent presenting counts as usable, less a reserve of two average presents: 6 ms idle
    // plus 3 ms presenting with a 1 ms average leaves 7 ms.
    double idle = double(l.idle_ticks) + double(l.present_ticks) - 2 * l.present_avg;
    if (idle < 0) idle = 0;
    RenderPassPlanInput in{};
    in.next_present = l.next_output;
    in.present_interval = l.output_interval;
    in.frame_start = l.interval_end + offset * frame;
    in.frame_interval = period * frame;
    // Zero stands for a cost not yet known at this picture size.
    in.cost_per_pass = cost_valid ? render_pass_cost_estimate(&s.cost) : 0;
    in.budget = render_pass_budget(idle, double(pass_ticks), in.frame_interval, share);
    in.limit = limit;
    uint32_t cand = 0;
    uint32_t n = render_pass_plan_phases(&in, phases, &cand);
    // A stored cost that is too high could block every pass and so never be measured again.
    // Planning once more at zero cost lets passes run and bring new samples.
    if (cand && cost_valid && render_pass_cost_note_plan(&s.cost)) {
        s.reprobes++;
        in.cost_per_pass = 0;
        n = render_pass_plan_phases(&in, phases, &cand);
    }
    const double ms = 1000.0 / double(l.frequency);
    RenderPassPlanDiag& d = s.plan;
    d.plans++;
    d.guest_frame = psx_video_timing_frame_count();
    if (cand && !n) d.no_budget++;
    d.idle_ms = double(l.idle_ticks) * ms;
    d.present_ms = double(l.present_ticks) * ms;
    d.pass_ms = double(pass_ticks) * ms;
    d.present_reserve_ms = 2 * l.present_avg * ms;
    d.budget_base_ms = idle * ms;
    d.frame_ms = in.frame_interval * ms;
    d.cost_ms = in.cost_per_pass * ms;
    d.budget_ms = in.budget * ms;
    d.candidates = cand;
    d.planned = n;
    if (candidates) *candidates = cand;
    return n;
}

void gl_pass_gen_note_cost(uint64_t ticks, int cold) {
    GlInterpView v;
    gl_interp_view(&v);
    // A new picture size starts the cost afresh, as the old samples say nothing about it.
    if (v.w != s.cost_w || v.h != s.cost_h) {
        s.cost = RenderPassCost{};
        s.cost_w = v.w, s.cost_h = v.h;
    }
    render_pass_cost_add(&s.cost, double(ticks), cold);
    // Collected until the next gl_pass_gen_plan, which passes the sum to the budget.
    s.pass_ticks += ticks;
}

void gl_pass_gen_diag(RenderPassDiag* o) {
    const RenderPassGeneration& g = s.gen[s.cur];
    const uint64_t f = psx_host_perf_frequency();
    // The estimate is in ticks: 20000 at 10 MHz are reported as 2000 microseconds.
    const double est = render_pass_cost_estimate(&s.cost);
    *o = RenderPassDiag{s.promotions, s.presents, s.blends, s.expired, s.unmatched, s.early,
                        f ? uint64_t(est * 1e6 / double(f)) : 0, g.valid ? g.count : 0, s.late, s.reprobes};
}

void gl_pass_gen_plan_diag(RenderPassPlanDiag* o) { *o = s.plan; }

uint32_t gl_pass_gen_image_textures(uint64_t* bytes) {
    uint32_t n = 0;
    uint64_t b = 0;
    for (int i = 0; i < kGens; i++) {
        n += s.alloc_n[i];
        // Counts every allocated texture at 4 bytes a pixel, including those no valid generation
        // uses.
        b += 4ull * s.alloc_n[i] * uint64_t(s.alloc_w[i]) * uint64_t(s.alloc_h[i]);
    }
    if (bytes) *bytes = b;
    return n;
}

void gl_pass_gen_context_down(void) {
    for (int i = 0; i < kGens; i++) {
        if (g_gl.ctx && s.alloc_n[i]) glDeleteTextures(GLsizei(s.alloc_n[i]), s.tex[i]);
        // The names are forgotten even without a context to delete them in. With the sizes at
        // zero, the next reservation creates new textures instead of reusing dead names.
        memset(s.tex[i], 0, sizeof s.tex[i]);
        s.alloc_n[i] = 0;
        s.alloc_w[i] = s.alloc_h[i] = 0;
    }
    gl_pass_gen_clear();
}

}  // extern "C"
