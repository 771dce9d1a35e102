// High-resolution window: tiles of displayed VRAM columns at the output scale, fed by a queue of
// the batches drawn into the 1x surface.
#include "render_gl/gl_hiwin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "render_gl/gl_depth.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_present_internal.h"
#include "platform/text_number.h"

namespace {

// Covers all 512 rows of the columns [x0, x1) at h.scale, with colour and depth-stencil textures
// of its own. Several code paths write only colour; they set stale, and the stencil is rebuilt
// when a batch next tests the mask.
struct Tile {
    GlHiwTile t{};
    bool stale = false;  // the mask stencil no longer mirrors the colour's mask bit
};

// One batch with the state it was drawn under, since that state may have changed by the time the
// queue is replayed. Textures are held by name only, so contents altered before the flush are what
// the replay samples.
struct Entry {
    uint8_t kind;  // 0 flat, 1 textured
    // Negative draws without blending; otherwise the blend mode handed to apply_psx_blend.
    int8_t blend;
    uint8_t mask_set, mask_check, truncate;
    // Negative skips no rows; otherwise bit 0 is the parity given to the shader.
    int8_t row_skip;
    GLenum mode;
    GLuint tex[3];
    int x1, y1, x2, y2;  // drawing area at enqueue, inclusive
    // An offset and not a pointer, because h.v may move its storage as it grows.
    size_t first;        // in floats
    int count;
    uint8_t to_tiles, to_wide;
    GlWideQueued wide;
    int depth;  // precise-depth mode of the batch
    uint8_t bloom;  // bloom sources were being marked when it was drawn (2: a batch of 3D primitives)
    int8_t form;    // of an untextured batch
};

// All state of the window for one GL context. The first n tiles are in use, and entries in q point
// into v by offset, so the two vectors are filled and cleared together. A budget or max_dim of 0
// means no limit.
struct Hiw {
    int on = 0, scale = 1, max_dim = 0;
    int wide_queue = 1;  // batches for a wide target wait in the queue outside the window mode too
    uint64_t budget = 0;
    Tile tiles[4];
    int n = 0;
    uint64_t grows = 0, replayed = 0;
    int refused_logged = 0, alloc_logged = 0;
    int last_x0 = 0, last_x1 = 0;
    std::vector<Entry> q;
    std::vector<float> v;
    GLuint scratch_tex = 0, scratch_fbo = 0;
    int scratch_w = 0;
    GLuint copy_tex = 0, copy_fbo = 0;  // the sources of a copy, side by side
    int copy_w = 0, copy_h = 0;
    GLint tex_xoff = -1, tex_xhalf = -1;
};
Hiw h;
// Lives outside h, so the choice stays readable after gl_hiw_context_down resets the rest.
GlScaleChoice s_choice;
}  // namespace

void gl_hiwin_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The window's tiles, scratch and copy surfaces are the context's, made at its scale.
        PSX_STATE_RECORD("gl_renderer.hiwin", h, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.scale_choice", s_choice, PSX_STATE_SESSION),
    });
}

namespace {

// Also cleans up a half-made tile, as names still 0 are skipped. The reset at the end makes a
// second call do nothing.
void free_tile(GlHiwTile& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.ds) glDeleteTextures(1, &t.ds);
    if (t.tex) glDeleteTextures(1, &t.tex);
    t = GlHiwTile{};
}

// Colour and depth-stencil take 4 bytes each, so one column of 512 rows costs 4096 bytes at 1x,
// times the scale squared. 320 columns at 4x come to 20 MiB.
uint64_t tile_bytes(int cols) { return (uint64_t)cols * h.scale * h.scale * 4096ull; }

// Stencil bit 0 of a tile rebuilt from its colour's alpha (read through a scratch copy).
void stencil_rebuild(Tile& tl) {
    const int s = h.scale, W = (tl.t.x1 - tl.t.x0) * s, H = 512 * s;
    // The height is the same for every tile, so only the width can be too small. It is zeroed
    // before the new texture is made, so a failure leads to another attempt next time.
    if (h.scratch_w < W) {
        if (h.scratch_fbo) glDeleteFramebuffers(1, &h.scratch_fbo);
        if (h.scratch_tex) glDeleteTextures(1, &h.scratch_tex);
        h.scratch_fbo = 0;
        h.scratch_w = 0;
        h.scratch_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!h.scratch_tex || !gl_make_fbo(&h.scratch_fbo, h.scratch_tex, 0)) {
            if (h.scratch_tex) glDeleteTextures(1, &h.scratch_tex);
            h.scratch_tex = 0;
            return;  // stays stale: masked pixels may be drawn over until a later rebuild succeeds
        }
        h.scratch_w = W;
    }
    // Blits into a framebuffer obey the scissor, and one left over from a draw would cut the copy
    // short. The copy itself is needed because a texture must not be sampled while it is attached
    // to the framebuffer being drawn to.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, tl.t.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, h.scratch_fbo);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, tl.t.fbo);
    glViewport(0, 0, W, H);
    gl_stencil_from_texture(h.scratch_tex);
    tl.stale = false;
}

// A tile for [x0, x1) replacing the tiles in `merge`; seeded from the 1x surface, then from the
// merged and overlapping tiles so detail already drawn survives.
bool alloc_tile(int x0, int x1, unsigned merge) {
    const int s = h.scale;
    int kept = 0;
    uint64_t bytes = tile_bytes(x1 - x0);
    // The budget is checked against what will exist afterwards: the new tile plus those kept.
    // Tiles in merge are left out because they are freed once the new one has their pixels.
    for (int i = 0; i < h.n; i++)
        if (!(merge & (1u << i))) {
            kept++;
            bytes += tile_bytes(h.tiles[i].t.x1 - h.tiles[i].t.x0);
        }
    // There is room for four tiles, so at most three may stay beside the new one.
    if (kept > 3) return false;
    const int W = (x1 - x0) * s, H = 512 * s;
    if (h.max_dim > 0 && (W > h.max_dim || H > h.max_dim)) return false;
    if (h.budget != 0 && bytes > h.budget) return false;
    // Drains errors left by earlier calls, so that the check after the allocation reports on these
    // textures alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GlHiwTile t{x0, x1, 0, 0, 0};
    t.tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    t.ds = gl_make_texture(GL_DEPTH24_STENCIL8, W, H, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    if (glGetError() != GL_NO_ERROR || !t.tex || !t.ds || !gl_make_fbo(&t.fbo, t.tex, t.ds)) {
        free_tile(t);
        if (!h.alloc_logged) {
            h.alloc_logged = 1;
            printf("ambertide: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", W,
                   H);
            fflush(stdout);
        }
        return false;
    }
    gl_clear_target(t.fbo);
    const GlState& g = g_gl;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    // Nearest filtering turns each 1x pixel into a block of s by s equal ones, without averaging
    // colours or the mask bit kept in alpha.
    glBlitFramebuffer(x0, 0, x1, 512, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    for (int i = 0; i < h.n; i++) {
        const GlHiwTile& o = h.tiles[i].t;
        // For a tile [0,320) at 2x and a new one [256,640), the shared columns are 256 to 320:
        // they are read at x 512 to 640 and written at 0 to 128. Tiles that merely overlap and are
        // not merged are copied from as well.
        const int a = std::max(o.x0, x0), b = std::min(o.x1, x1);
        if (a >= b) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, H, (a - x0) * s, 0, (b - x0) * s, H, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Closes the gaps left by merged tiles. As m never passes i, no tile is overwritten before it
    // was moved. The new tile goes last, where hiw_ensure looks for it; pointers to tiles obtained
    // earlier no longer hold.
    int m = 0;
    for (int i = 0; i < h.n; i++) {
        if (merge & (1u << i)) free_tile(h.tiles[i].t);
        else h.tiles[m++] = h.tiles[i];
    }
    h.tiles[m].t = t;
    h.n = m + 1;
    h.grows++;
    // The seeding above copied colour only, so the mask bits must be brought into the stencil
    // before a mask-checked batch is drawn.
    stencil_rebuild(h.tiles[m]);
    const unsigned long long mib = tile_bytes(x1 - x0) >> 20;
    printf("ambertide: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, W, H, mib,
           h.n, h.n == 1 ? "" : "s");
    fflush(stdout);
    return true;
}

// Leaves prog bound, which programs_for relies on when it sets u_scale right after. The offsets
// are optional uniforms; a location of -1 is passed over.
void set_uniforms(GLuint prog, GLint shift, GLint xoff, GLint xhalf, float sh, float off, float half) {
    glUseProgram(prog);
    glUniform1f(shift, sh);
    if (xoff >= 0) glUniform1f(xoff, off);
    if (xhalf >= 0) glUniform1f(xhalf, half);
}

// Both draw programs at the output scale over a tile (x0 = first column, cols wide), or back.
void programs_for(int x0, int cols, bool on) {
    GlState& g = g_gl;
    const int s = gl_hiw_scale();
    // Half an output pixel less 1/64: 0.109375 at scale 4.
    const float sh = on ? 0.5f / (float)s - 0.015625f : g.shift;
    GlGeoUniforms& geo = g.geo;
    // The untextured values are only noted here and reach GL with the next gl_geo_use, while the
    // textured program is set at once. For a tile at column 320, 320 wide, at 4x: xoff -320, xhalf
    // 160, qoff -1280. Switching back restores offset 0 and half of 1024.
    geo.shift = sh;
    geo.xoff = on ? (float)-x0 : 0.0f;
    geo.xhalf = on ? 0.5f * (float)cols : 512.0f;
    geo.scale = on ? s : g.hr_scale;
    geo.qoff = on ? -x0 * s : 0;
    set_uniforms(g.tex.prog, g.tex.u_shift, h.tex_xoff, h.tex_xhalf, sh, on ? (float)-x0 : 0.0f,
                 on ? 0.5f * (float)cols : 512.0f);
    glUniform1i(g.tex.u_scale, on ? s : g.hr_scale);
    glUseProgram(0);
}

// The depth-only pass of an entry over the bound target.
void redraw(void* p) {
    const Entry* e = static_cast<const Entry*>(p);
    // Starts at vertex 0 because draw_entry has just uploaded this entry's vertices to the start
    // of the buffer that is still bound.
    glDrawArrays(e->mode, 0, e->count);
    g_gl.draw_calls++;
}

// Draws an entry into the bound target (viewport, scissor and program uniforms set); stale() is
// told when its passes leave mask bits the stencil does not mirror.
void draw_entry(const Entry& e, const std::function<void()>& stale, bool tile) {
    GlState& g = g_gl;
    const int s = gl_hiw_scale();
    const float* v = h.v.data() + e.first;
    // At scale 4 a row_skip of 1 becomes {4, 1}; a negative one becomes {0, 0}, which turns
    // skipping off.
    const int skip[2] = {e.row_skip >= 0 ? s : 0, e.row_skip >= 0 ? e.row_skip & 1 : 0};
    if (e.kind == 0) {
        if (e.blend < 0) glDisable(GL_BLEND);
        else apply_psx_blend(e.blend);
        gl_apply_mask_stencil(e.mask_set, e.mask_check);
        // Must precede gl_geo_use, which passes on whatever g.geo holds at that moment.
        gl_geo_row_skip(e.row_skip, s);
        gl_geo_use(e.form);
        glBindVertexArray(g.geo_vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.geo_vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)e.count * sizeof(GlGeoV), v, GL_STREAM_DRAW);
        gl_geo_depth_apply(e.depth);
        gl_flat_draw(e.mode, e.count, e.truncate != 0);
        if (tile && e.bloom) gl_bloom_mark_flat(e.mode, e.count, e.blend, e.bloom == 2);  // the tile's bloom sources
        gl_geo_depth_restore(e.depth, redraw, const_cast<Entry*>(&e));
    } else {
        glUseProgram(g.tex.prog);
        // Bound from unit 2 down to 0, so that unit 0 is the active one afterwards.
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, e.tex[2]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, e.tex[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, e.tex[0]);
        glUniform1i(g.tex.u_maskset, e.mask_set);
        if (g.tex.u_rowskip >= 0) glUniform2i(g.tex.u_rowskip, skip[0], skip[1]);
        glBindVertexArray(g.tex_vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.tex_vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)e.count * sizeof(GlTexV), v, GL_STREAM_DRAW);
        // An opaque batch has blend -1, which is raised to 0 to give the shader a valid mode.
        glUniform1i(g.tex.u_semimode, std::max((int)e.blend, 0));
        const int n = e.count;
        gl_depth_apply(e.depth, g.tex.prog);
        gl_tex_passes(
            e.blend, e.mask_set, e.mask_check, e.truncate != 0, g.tex.u_truncate,
            [&](int semipass) {
                glUniform1i(g.tex.u_semipass, semipass);
                glDrawArrays(GL_TRIANGLES, 0, n);
                g.draw_calls++;
            },
            stale);
        if (tile && e.bloom) gl_bloom_mark_tex(g.tex.prog, e.count, e.bloom == 2);
        gl_depth_restore(e.depth, g.tex.prog, g.tex.u_semipass, redraw, const_cast<Entry*>(&e));
    }
    // Blending, stencil test and colour mask go back to neutral, so no entry inherits them from
    // the one before.
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void replay_entry(Tile& tl, const Entry& e) {
    const int s = h.scale;
    // The drawing area is inclusive, hence the + 1, and is cut to the tile and to VRAM. An area of
    // 300 to 639 on a tile [320,640) gives c0 320 and c1 640, a scissor from x 0 that is 320 * s
    // wide.
    const int c0 = std::max({e.x1, tl.t.x0, 0}), c1 = std::min({e.x2 + 1, tl.t.x1, 1024});
    const int r0 = std::max(e.y1, 0), r1 = std::min(e.y2, 511) + 1;
    // Done only for a batch that tests the mask, and before the target is set up, since the
    // rebuild changes framebuffer, viewport and scissor.
    if (e.mask_check && tl.stale) stencil_rebuild(tl);
    glBindFramebuffer(GL_FRAMEBUFFER, tl.t.fbo);
    glViewport(0, 0, (tl.t.x1 - tl.t.x0) * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor((c0 - tl.t.x0) * s, r0 * s, (c1 - c0) * s, (r1 - r0) * s);
    draw_entry(e, [&]() { tl.stale = true; }, true);
}

// The wide part: each entry for a wide surface into it, at the output scale with its translation.
void replay_wide(const Entry& e) {
    GlState& g = g_gl;
    const int s = gl_hiw_scale();
    const GlWideQueued& q = e.wide;
    // Comes before the framebuffer, viewport and scissor are set, so whatever it binds is replaced
    // below.
    if (e.mask_check) gl_wide_queued_stencil(q.fbo);
    // The translation goes to both programs, as the entry may use either: through g.geo for the
    // untextured one, directly for the textured one.
    g.geo.xoff = (float)q.xoff;
    g.geo.xhalf = 0.5f * (float)q.width;
    g.geo.qoff = s * q.xoff;
    glUseProgram(g.tex.prog);
    if (h.tex_xoff >= 0) glUniform1f(h.tex_xoff, (float)q.xoff);
    if (h.tex_xhalf >= 0) glUniform1f(h.tex_xhalf, 0.5f * (float)q.width);
    glBindFramebuffer(GL_FRAMEBUFFER, q.fbo);
    glViewport(0, 0, q.width * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    // Here x1 is exclusive and y1 inclusive, so rows 0 to 239 at 4x make 960. The clamps matter
    // because GL rejects a negative scissor size and would keep the previous rectangle.
    glScissor(q.x0 * s, q.y0 * s, std::max(0, q.x1 - q.x0) * s, std::max(0, q.y1 - q.y0 + 1) * s);
    draw_entry(e, [&]() { gl_wide_queued_stale(q); }, false);
}

// Returns false when memory runs out and leaves the entries queued so far intact. If only the
// second append fails, some floats stay without an entry; later entries take their offset from the
// vector's size and still find their own vertices.
bool push(const Entry& proto, const void* verts, size_t floats) {
    try {
        if (h.q.capacity() == 0) h.q.reserve(256);
        if (h.v.capacity() == 0) h.v.reserve(std::max<size_t>(65536, floats));
        Entry e = proto;
        e.first = h.v.size();
        h.v.insert(h.v.end(), (const float*)verts, (const float*)verts + floats);
        h.q.push_back(e);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The drawing area's columns meet a tile (a batch elsewhere is not queued).
bool area_meets_tiles(Entry& e) {
    const GlState& g = g_gl;
    // Also records the drawing area in the entry. An entry bound only for a wide surface may skip
    // this call and keep zeros, which does no harm because replay_wide uses the rectangle in
    // e.wide.
    e.x1 = g.area_x1, e.y1 = g.area_y1, e.x2 = g.area_x2, e.y2 = g.area_y2;
    if (e.x1 > e.x2 || std::max(e.y1, 0) > std::min(e.y2, 511)) return false;
    for (int i = 0; i < h.n; i++)
        if (e.x1 < h.tiles[i].t.x1 && e.x2 >= h.tiles[i].t.x0) return true;
    return false;
}

void enqueue(Entry& e, const void* verts, size_t floats, int tiles, int wide) {
    e.to_tiles = tiles && h.on && area_meets_tiles(e);
    e.to_wide = wide && gl_wide_queued(&e.wide);
    if (!e.to_tiles && !e.to_wide) return;
    if (push(e, verts, floats)) return;
    // Out of memory: what is queued goes now; this batch leaves the tiles at their 1x picture, and
    // its wide surface takes it alone.
    hiw_flush_queue();
    if (!e.to_wide) return;
    // The flush empties the vectors but keeps their storage, so this second attempt can succeed
    // where the first did not.
    Entry alone = e;
    alone.to_tiles = 0;
    if (push(alone, verts, floats)) hiw_flush_queue();
}

}  // namespace

// Finds the largest scale not above the request at which all of VRAM fits the texture limit and
// the budget, then the largest at which only a displayed area would. The window is chosen when it
// is allowed and gains something, or when it is forced.
GlScaleChoice gl_choose_scale(int request, int gpu_max_dim) {
    GlScaleChoice c;
    uint64_t budget = 2048ull << 20;
    if (const char* v = getenv("PSX_GL_VRAM_BUDGET_MB")) {
        // At most 16 TiB: the budget in bytes stays far from wrapping.
        uint64_t n = 0;
        if (text_parse_number(v, 10, 16777216, &n)) budget = n << 20;
    }
    int d = gpu_max_dim;
    if (const char* v = getenv("PSX_GL_MAX_DIM")) {
        const int k = atoi(v);
        // The variable can lower the GPU's limit or supply one that is unknown, but not raise it.
        if (k > 0 && (d <= 0 || k < d)) d = k;
    }
    c.budget = budget;
    c.max_dim = d;
    request = std::clamp(request, 1, 32);
    int n = request, reason = 0;
    while (n > 1) {
        // The full surface is 1024 * n wide and takes 4 MiB times n squared. Request 32 with a
        // limit of 16384 and the default budget: 32 to 23 fail both tests, 22 to 17 only the
        // texture test, and 16 is kept. The reason gathers every bit met on the way, here 3.
        const bool tex = d > 0 && n * 1024 > d;
        const bool mem = budget != 0 && (uint64_t)n * n * (4ull << 20) > budget;
        if (tex) reason |= 1;
        if (mem) reason |= 2;
        if (!tex && !mem) break;
        n--;
    }
    c.full = c.window = n;
    c.reason = reason;
    if (request > 1) {
        const char* v = getenv("PSX_GL_HIRES_WINDOW");
        // A value starting with 0 forbids the window and one starting with 1 forces it; otherwise
        // it must give a larger scale than the full surface.
        const bool allowed = !v || v[0] != '0', forced = v && v[0] == '1';
        int m = request;
        // Sized for a tile of 320 columns by 512 rows, 1280 KiB at 1x. In the example above 32
        // passes, since 32 * 512 is exactly 16384 and 1280 MiB is within 2048.
        while (m > 1 && ((d > 0 && (m * 512 > d || m * 320 > d)) ||
                         (budget != 0 && (uint64_t)m * m * (1280ull << 10) > budget)))
            m--;
        if (allowed && (forced || m > n)) {
            c.hiw = 1;
            c.window = m;
            // Replaces the reason found for the full surface: it is now set only if the window too
            // stays below the request.
            c.reason = request > m ? 1 : 0;
            printf("ambertide: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                   "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                   request, n, d, (unsigned long long)(budget >> 20), m);
            fflush(stdout);
            return c;
        }
    }
    if (n != request)
        printf("ambertide: GL internal scale %dx clamped to %dx (%s%s; GPU max texture %d, budget %llu MiB)\n", request,
               n, (reason & 1) ? "texture limit " : "", (reason & 2) ? "memory budget " : "", d,
               (unsigned long long)(budget >> 20));
    return c;
}

void gl_hiw_context_up(const GlScaleChoice& choice) {
    // Forgets every GL name without deleting it, so gl_hiw_context_down has to run first, while
    // the old context is still current.
    h = Hiw{};
    s_choice = choice;
    h.on = choice.hiw;
    h.scale = h.on ? std::max(choice.window, 1) : 1;
    h.budget = choice.budget;
    h.max_dim = choice.max_dim;
    const GlState& g = g_gl;
    // The textured program must already be built at this point. A uniform it lacks gives -1, which
    // the setters skip.
    h.tex_xoff = glGetUniformLocation(g.tex.prog, "u_xoff");
    h.tex_xhalf = glGetUniformLocation(g.tex.prog, "u_xhalf");
    const char* v = getenv("PSX_GL_WIDE_QUEUE");
    h.wide_queue = !v || v[0] != '0';
}

int gl_hiw_wide_queue(void) { return h.wide_queue; }

void gl_hiw_context_down(void) {
    for (int i = 0; i < h.n; i++) free_tile(h.tiles[i].t);
    if (h.scratch_fbo) glDeleteFramebuffers(1, &h.scratch_fbo);
    if (h.scratch_tex) glDeleteTextures(1, &h.scratch_tex);
    if (h.copy_fbo) glDeleteFramebuffers(1, &h.copy_fbo);
    if (h.copy_tex) glDeleteTextures(1, &h.copy_tex);
    h = Hiw{};
}

const GlScaleChoice& gl_hiw_choice(void) { return s_choice; }
int gl_hiw_on(void) { return h.on; }
// Without the window this is the full surface's scale, which lets the wide queue replay in either
// mode.
int gl_hiw_scale(void) { return h.on ? h.scale : std::max(g_gl.hr_scale, 1); }
uint64_t gl_hiw_grows(void) { return h.grows; }
uint64_t gl_hiw_replayed(void) { return h.replayed; }
int gl_hiw_queued(void) { return (int)h.q.size(); }

int gl_hiw_tiles(GlHiwTile* out, int capacity) {
    int k = 0;
    for (int i = 0; i < h.n && k < capacity; i++) out[k++] = h.tiles[i].t;
    // The number of tiles that exist, even when capacity let fewer be copied.
    return h.n;
}

void gl_hiw_note_presented(int x0, int x1) {
    h.last_x0 = x0;
    h.last_x1 = x1;
}
void gl_hiw_last_presented(int* x0, int* x1) {
    *x0 = h.last_x0;
    *x1 = h.last_x1;
}

// Returns a tile holding the whole range [x0, x1), making one if needed, or null when the caller
// must show the 1x surface. The pointer goes into h.tiles and is good only until tiles are next
// made or freed.
const GlHiwTile* hiw_ensure(int x0, int x1) {
    if (!h.on) return nullptr;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, 1024);
    if (x0 >= x1) return nullptr;
    // The queue goes first, so that the picture returned is complete and a new tile is seeded from
    // finished ones.
    hiw_flush_queue();
    // Widened to multiples of 64 columns: [10, 330) becomes [0, 384), and small shifts of the
    // display find the same tile again.
    const int d = x0 & ~63, e = (x1 + 63) & ~63;
    for (int i = 0; i < h.n; i++)
        if (h.tiles[i].t.x0 <= x0 && h.tiles[i].t.x1 >= x1) return &h.tiles[i].t;
    int hull0 = d, hull1 = e, over0 = d, over1 = e;
    unsigned all = 0, over = 0;
    for (int i = 0; i < h.n; i++) {
        const GlHiwTile& t = h.tiles[i].t;
        all |= 1u << i;
        hull0 = std::min(hull0, t.x0), hull1 = std::max(hull1, t.x1);
        if (t.x0 < e && t.x1 > d) {
            over |= 1u << i;
            over0 = std::min(over0, t.x0), over1 = std::max(over1, t.x1);
        }
    }
    // Tries one tile spanning everything, then one replacing just the overlapped tiles, then a
    // tile of its own. With [0,320) present at 32x and a limit of 16384, a request for [640,960)
    // fails as a hull 30720 wide but fits alone at 10240. The middle step is skipped when it would
    // repeat the first.
    bool made = alloc_tile(hull0, hull1, all);
    if (!made && over && over != all) made = alloc_tile(over0, over1, over);
    if (!made) made = alloc_tile(d, e, 0);
    if (made) return &h.tiles[h.n - 1].t;
    if (!h.refused_logged) {
        h.refused_logged = 1;
        printf("ambertide: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu "
               "MiB budget); that display presents at 1x\n",
               d, e, h.scale, h.n, h.n == 1 ? "" : "s", h.max_dim, (unsigned long long)(h.budget >> 20));
        fflush(stdout);
    }
    return nullptr;
}

GlHiwTile gl_picture_source(int x, int w, int* scale) {
    const GlState& g = g_gl;
    *scale = std::max(g.hr_scale, 1);
    if (h.on)
        if (const GlHiwTile* t = hiw_ensure(x, x + w)) {
            *scale = h.scale;
            return *t;
        }
    // The full surface posing as a tile that starts at column 0, so callers can subtract x0 in
    // both cases. The names stay owned by the renderer.
    return GlHiwTile{0, 1024, g.hr_tex, g.hr_rb, g.hr_fbo};
}

namespace {
// Reads the depth mode and bloom marking at the moment of drawing, because the globals may say
// something else at replay.
Entry entry_of(int kind, GLenum mode, int blend, int mask_set, int mask_check, int row_skip, int truncate, int n) {
    Entry e{};
    e.depth = gl_depth_batch_mode(kind == 0 ? 1 : 0);
    e.bloom = (uint8_t)(g_gl_bloom_mark ? ((kind == 0 ? g_gl.fb_b3d : g_gl.tb_b3d) ? 2 : 1) : 0);
    e.kind = (uint8_t)kind;
    e.blend = (int8_t)blend;
    e.mask_set = (uint8_t)(mask_set != 0);
    e.mask_check = (uint8_t)(mask_check != 0);
    e.truncate = (uint8_t)(truncate != 0);
    e.row_skip = (int8_t)row_skip;
    e.mode = mode;
    e.count = n;
    return e;
}
}  // namespace

void hiw_enqueue_flat(const void* verts, int n, int form, GLenum mode, int semi, int mask_set, int mask_check,
                      int row_skip, int truncate, int tiles, int wide) {
    if (n <= 0) return;
    Entry e = entry_of(0, mode, semi, mask_set, mask_check, row_skip, truncate, n);
    e.form = (int8_t)form;
    enqueue(e, verts, (size_t)n * (sizeof(GlGeoV) / sizeof(float)), tiles, wide);
}

void hiw_enqueue_tex(const void* verts, int n, const GLuint textures[3], int cls, int mask_set, int mask_check,
                     int row_skip, int truncate, int tiles, int wide) {
    if (n <= 0) return;
    Entry e = entry_of(1, GL_TRIANGLES, cls, mask_set, mask_check, row_skip, truncate, n);
    memcpy(e.tex, textures, sizeof e.tex);
    enqueue(e, verts, (size_t)n * (sizeof(GlTexV) / sizeof(float)), tiles, wide);
}

// Draws the queue target by target, in queue order within each, so later batches still cover
// earlier ones while the programs are set up just once per target kind or tile. Code that reads or
// overwrites tile pixels calls this first.
void hiw_flush_queue(void) {
    if (h.q.empty()) return;
    for (int i = 0; i < h.n; i++) {
        Tile& tl = h.tiles[i];
        bool bound = false;
        for (const Entry& e : h.q) {
            // An entry is known to meet some tile, not this one, so the overlap is tested again
            // here.
            if (!e.to_tiles || e.x1 >= tl.t.x1 || e.x2 < tl.t.x0 || std::max(e.y1, 0) > std::min(e.y2, 511)) continue;
            if (!bound) {
                programs_for(tl.t.x0, tl.t.x1 - tl.t.x0, true);
                bound = true;
            }
            replay_entry(tl, e);
            // Counted per target: a batch spanning two tiles and going to a wide surface adds 3.
            h.replayed++;
        }
        if (bound) programs_for(0, 1024, false);
    }
    bool wide = false;
    for (const Entry& e : h.q) {
        if (!e.to_wide) continue;
        if (!wide) programs_for(0, 1024, true);  // the output scale's shift; each entry its translation
        wide = true;
        replay_wide(e);
        h.replayed++;
    }
    if (wide) programs_for(0, 1024, false);
    gl_reset_draw_state();
    h.q.clear();
    h.v.clear();
}

void hiw_clear_depth(void) {
    if (!h.on || h.n == 0) return;
    // Batches queued before the clear must still be tested against the old depth.
    hiw_flush_queue();
    const GlState& g = g_gl;
    const int s = h.scale;
    const int x1 = std::max(g.area_x1, 0), y1 = std::max(g.area_y1, 0);
    const int x2 = std::min(g.area_x2, 1023) + 1, y2 = std::min(g.area_y2, 511) + 1;
    if (x1 >= x2 || y1 >= y2) return;
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the depth mask, so a mask left off would make the clear do nothing; the
    // scissor confines it to the drawing area.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    for (int i = 0; i < h.n; i++) {
        const GlHiwTile& t = h.tiles[i].t;
        const int a = std::max(x1, t.x0), b = std::min(x2, t.x1);
        if (a >= b) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glScissor((a - t.x0) * s, y1 * s, (b - a) * s, (y2 - y1) * s);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
}

// Overwrites a rectangle of the tiles with the 1x surface's pixels, so that surface must already
// hold the new content. The flush keeps older batches from being drawn over it.
void hiw_refresh_rect(int x, int y, int w, int hgt) {
    if (!h.on || h.n == 0 || w <= 0 || hgt <= 0) return;
    hiw_flush_queue();
    const int s = h.scale;
    const int y0 = std::max(y, 0), y1 = std::min(y + hgt, 512);
    if (y0 >= y1) return;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
    for (int i = 0; i < h.n; i++) {
        Tile& tl = h.tiles[i];
        // A rectangle at x 300, 100 wide, meets a tile [320,640) in columns 320 to 400, written at
        // 4x to x 0 to 320.
        const int a = std::max(x, tl.t.x0), b = std::min(x + w, tl.t.x1);
        if (a >= b) continue;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tl.t.fbo);
        glBlitFramebuffer(a, y0, b, y1, (a - tl.t.x0) * s, y0 * s, (b - tl.t.x0) * s, y1 * s, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        tl.stale = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {
const Tile* tile_holding(int x0, int x1) {
    for (int i = 0; i < h.n; i++)
        if (h.tiles[i].t.x0 <= x0 && h.tiles[i].t.x1 >= x1) return &h.tiles[i];
    return nullptr;
}

// Grows to the larger of old and new size in both directions, so wide and tall copies taking turns
// do not reallocate each time. After a failure the sizes are 0 and the caller falls back to 1x.
bool copy_scratch(int W, int H) {
    if (h.copy_fbo && h.copy_w >= W && h.copy_h >= H) return true;
    W = std::max(W, h.copy_w), H = std::max(H, h.copy_h);
    if (h.copy_fbo) glDeleteFramebuffers(1, &h.copy_fbo);
    if (h.copy_tex) glDeleteTextures(1, &h.copy_tex);
    h.copy_fbo = 0;
    h.copy_w = h.copy_h = 0;
    h.copy_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!h.copy_tex || !gl_make_fbo(&h.copy_fbo, h.copy_tex, 0)) {
        if (h.copy_tex) glDeleteTextures(1, &h.copy_tex);
        h.copy_tex = 0;
        return false;
    }
    h.copy_w = W, h.copy_h = H;
    return true;
}
}  // namespace

// Each piece is source x, source y, destination x, destination y, width, height. The copy must
// already be done in the 1x surface, which is what the tiles are refreshed from when a sharp copy
// is not possible.
void hiw_copy_pieces(const int (*p)[6], int count) {
    if (!h.on || h.n == 0 || count <= 0) return;
    hiw_flush_queue();
    const GlState& g = g_gl;
    const int s = h.scale;
    // A blit can neither test nor set mask bits, so with either in force the 1x result is taken.
    bool hires = !g.mask_check && !g.mask_set;
    int W = 0, H = 0;
    // The pieces lie side by side: 64x32 and 128x16 at 4x need 768 by 128. One source not held
    // whole by a single tile sends all pieces the 1x way.
    for (int i = 0; i < count && hires; i++) {
        hires = tile_holding(p[i][0], p[i][0] + p[i][4]) != nullptr;
        W += p[i][4] * s;
        H = std::max(H, p[i][5] * s);
    }
    if (!hires || !copy_scratch(W, H)) {
        for (int i = 0; i < count; i++) hiw_refresh_rect(p[i][2], p[i][3], p[i][4], p[i][5]);
        return;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, h.copy_fbo);
    // All sources are gathered before anything is written, since one piece may overwrite another's
    // source and blitting between overlapping areas of one framebuffer is undefined.
    for (int i = 0, at = 0; i < count; at += p[i][4] * s, i++) {
        const GlHiwTile& t = tile_holding(p[i][0], p[i][0] + p[i][4])->t;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        const int x = (p[i][0] - t.x0) * s, y = p[i][1] * s;
        glBlitFramebuffer(x, y, x + p[i][4] * s, y + p[i][5] * s, at, 0, at + p[i][4] * s, p[i][5] * s,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, h.copy_fbo);
    for (int i = 0, at = 0; i < count; at += p[i][4] * s, i++)
        for (int k = 0; k < h.n; k++) {
            Tile& tl = h.tiles[k];
            // A destination may span several tiles, and each takes its share; parts outside every
            // tile exist only in the 1x surface.
            const int dx = p[i][2], a = std::max(dx, tl.t.x0), b = std::min(dx + p[i][4], tl.t.x1);
            if (a >= b) continue;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tl.t.fbo);
            const int y = p[i][3] * s;
            glBlitFramebuffer(at + (a - dx) * s, 0, at + (b - dx) * s, p[i][5] * s, (a - tl.t.x0) * s, y,
                              (b - tl.t.x0) * s, y + p[i][5] * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            tl.stale = true;
        }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_capture_size(int width, int height, int force_4_3, int* out_w, int* out_h) {
    *out_w = width;
    *out_h = height;
    if (!h.on) return;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    int num = 4, den = 3;
    if (!force_4_3) gl_present_aspect(&num, &den);
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // The largest picture of that aspect inside the window, in 64-bit products to avoid overflow.
    // For 1920x1080 at 4:3 the height would be 1440, too much, so it becomes 1440x1080.
    int fw = W, fh = (int)((int64_t)W * den / num);
    if (fh > H) {
        fh = H;
        fw = (int)((int64_t)H * num / den);
    }
    // Replaces the given size only when it has fewer pixels: 2560x1920 becomes 1440x1080, while
    // 320x240 is kept.
    if ((int64_t)fw * fh < (int64_t)width * height) {
        *out_w = fw;
        *out_h = fh;
    }
}
