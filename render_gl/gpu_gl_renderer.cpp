// OpenGL renderer: context and programs, the backend table, drawing state, primitive batching and
// the batch draws. Primitives collect in one untextured and one textured batch (at most one holds
// vertices, so submission order is kept) and reach the scaled surface when the next primitive
// cannot join, the batch is full, shared state changes or VRAM is needed outside the batches.
#include "render_gl/gpu_gl_renderer.h"
#include "platform/console.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "content/hd_textures.h"
#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_backdrop.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_prim_geom.h"
#include "render_gl/gl_programs.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_seam.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_texbank.h"
#include "render_gl/gl_thread.h"

GlState g_gl;
GlSettings g_gl_set;
GlGeoV g_gl_fb[kGlBatchVerts];
GlTexV g_gl_tb[kGlBatchVerts];

namespace {

// Window mode: the quads that stand in for the open flat batch's walked lines in the tiles' copy,
// and where each line's six vertices start in the batch.
GlGeoV s_hiw_quads[kGlBatchVerts];
int s_hiw_line_at[kGlBatchVerts / 6];
int s_hiw_lines = 0;

// Flush counts by call site: half 0 textured, half 1 untextured, open addressing on site & 127.
struct SiteEntry {
    uint32_t id;
    uint64_t count;
};
SiteEntry s_sites[2][128];

// prelude: the #version line and defines that pick a build of src, or null.
GLuint compile_shader(GLenum type, const char* src, const char* prelude = nullptr) {
    GLuint sh = glCreateShader(type);
    const char* parts[2] = {prelude, src};
    glShaderSource(sh, prelude ? 2 : 1, prelude ? parts : parts + 1, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        printf("ambertide: GL shader compile failed: %s\n", log);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint build_program_ex(const char* vs, const char* fs, int dual, const char* fs_prelude = nullptr) {
    const GLuint v = compile_shader(GL_VERTEX_SHADER, vs);
    const GLuint f = compile_shader(GL_FRAGMENT_SHADER, fs, fs_prelude);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    if (dual) {
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        printf("ambertide: GL program link failed: %s\n", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

int make_fbo(GLuint* out, GLuint tex, GLuint rb) {
    glGenFramebuffers(1, out);
    glBindFramebuffer(GL_FRAMEBUFFER, *out);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rb) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, rb, 0);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        printf("ambertide: GL FBO incomplete (0x%X)\n", st);
        return 0;
    }
    return 1;
}

GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

// Colour (0, 0, 0, 0), depth 1 and stencil 0 over the whole of a target.
void clear_target(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The scaled surface and its scratch for one scale; 0 leaves nothing behind.
int hr_alloc_surface(int s) {
    drain_errors();
    GlState& g = g_gl;
    g.hr_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    g.scratch_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    // A texture, not a renderbuffer: post effects sample the precise depth.
    g.hr_rb = make_texture(GL_DEPTH24_STENCIL8, 1024 * s, 512 * s, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    int ok = glGetError() == GL_NO_ERROR;
    ok = ok && make_fbo(&g.hr_fbo, g.hr_tex, g.hr_rb) && make_fbo(&g.scratch_fbo, g.scratch_tex, 0);
    if (!ok) {
        if (g.hr_fbo) glDeleteFramebuffers(1, &g.hr_fbo);
        if (g.scratch_fbo) glDeleteFramebuffers(1, &g.scratch_fbo);
        glDeleteTextures(1, &g.hr_rb);
        glDeleteTextures(1, &g.hr_tex);
        glDeleteTextures(1, &g.scratch_tex);
        g.hr_fbo = g.scratch_fbo = g.hr_rb = g.hr_tex = g.scratch_tex = 0;
        return 0;
    }
    clear_target(g.hr_fbo);
    return 1;
}

void set_uniform_1i(GLuint prog, GLint loc, int v) {
    if (!prog || loc < 0) return;
    glUseProgram(prog);
    glUniform1i(loc, v);
}

void push_quality_uniforms() {
    GlState& g = g_gl;
    set_uniform_1i(g.geo_prog, g.geo_u_dither, g_gl_set.dither_mode);
    set_uniform_1i(g.geo_prog, g.geo_u_accurate, g_gl_set.accurate);
    set_uniform_1i(g.raw_prog, g.raw_u_accurate, g_gl_set.accurate);
    set_uniform_1i(g.tex.prog, g.tex_u_aniso, g_gl_set.tex_aniso);
    for (const GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        set_uniform_1i(t->prog, t->u_dither, g_gl_set.dither_mode);
        set_uniform_1i(t->prog, t->u_accurate, g_gl_set.accurate);
    }
    glUseProgram(0);
}

void init_draw_program(GLuint prog, GLint* u_shift) {
    glUseProgram(prog);
    *u_shift = glGetUniformLocation(prog, "u_shift");
    glUniform1f(*u_shift, g_gl.shift);
    glUniform1f(glGetUniformLocation(prog, "u_xoff"), 0.0f);
    glUniform1f(glGetUniformLocation(prog, "u_xhalf"), 512.0f);
}

int build_programs() {
    GlState& g = g_gl;
    g.geo_prog = build_program_ex(kGlGeoVs, kGlGeoFs, 0);
    g.tex.prog = build_program_ex(kGlTexVs, kGlTexFs, 1, kGlTexFullPrelude);
    g.tex_plain.prog = build_program_ex(kGlTexVs, kGlTexFs, 1, kGlTexPlainPrelude);
    g.raw_prog = build_program_ex(kGlRectVs, kGlRawFs, 0);
    g.copy_prog = build_program_ex(kGlRectVs, kGlCopyFs, 0);
    g.pack_prog = build_program_ex(kGlFullVs, kGlPackFs, 0);
    g.stencil_prog = build_program_ex(kGlFullVs, kGlStencilFs, 0);
    if (!g.geo_prog || !g.tex.prog || !g.tex_plain.prog || !g.raw_prog || !g.copy_prog || !g.pack_prog ||
        !g.stencil_prog)
        return 0;
    init_draw_program(g.geo_prog, &g.geo_u_shift);
    g.geo_u_dither = glGetUniformLocation(g.geo_prog, "u_dither");
    g.geo_u_scale = glGetUniformLocation(g.geo_prog, "u_scale");
    glUniform1i(g.geo_u_scale, g.hr_scale);
    g.geo_u_accurate = glGetUniformLocation(g.geo_prog, "u_accurate");
    g.geo_u_rowskip = glGetUniformLocation(g.geo_prog, "u_rowskip");
    g.geo_u_truncate = glGetUniformLocation(g.geo_prog, "u_truncate");
    for (GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        init_draw_program(t->prog, &t->u_shift);
        t->u_dither = glGetUniformLocation(t->prog, "u_dither");
        t->u_accurate = glGetUniformLocation(t->prog, "u_accurate");
        t->u_semipass = glGetUniformLocation(t->prog, "u_semipass");
        t->u_semimode = glGetUniformLocation(t->prog, "u_semimode");
        t->u_maskset = glGetUniformLocation(t->prog, "u_maskset");
        t->u_rowskip = glGetUniformLocation(t->prog, "u_rowskip");
        t->u_truncate = glGetUniformLocation(t->prog, "u_truncate");
        glUniform1i(glGetUniformLocation(t->prog, "u_vram"), 0);
        glUniform1i(glGetUniformLocation(t->prog, "u_palette"), 1);
        glUniform1i(glGetUniformLocation(t->prog, "u_hd_texture"), 2);  // none in the plain build
    }
    g.tex_u_aniso = glGetUniformLocation(g.tex.prog, "u_aniso");
    glUseProgram(g.raw_prog);
    glUniform1i(glGetUniformLocation(g.raw_prog, "u_src"), 0);
    g.raw_u_scale = glGetUniformLocation(g.raw_prog, "u_scale");
    g.raw_u_stp_pass = glGetUniformLocation(g.raw_prog, "u_stp_pass");
    g.raw_u_accurate = glGetUniformLocation(g.raw_prog, "u_accurate");
    glUseProgram(g.copy_prog);
    glUniform1i(glGetUniformLocation(g.copy_prog, "u_src"), 0);
    g.copy_u_off = glGetUniformLocation(g.copy_prog, "u_src_off");
    g.copy_u_maskset = glGetUniformLocation(g.copy_prog, "u_maskset");
    g.copy_u_stp_pass = glGetUniformLocation(g.copy_prog, "u_stp_pass");
    glUseProgram(g.pack_prog);
    glUniform1i(glGetUniformLocation(g.pack_prog, "u_hr"), 0);
    g.pack_u_scale = glGetUniformLocation(g.pack_prog, "u_scale");
    glUseProgram(g.stencil_prog);
    glUniform1i(glGetUniformLocation(g.stencil_prog, "u_src"), 0);
    glUseProgram(0);
    push_quality_uniforms();
    return 1;
}

void make_vertex_arrays() {
    GlState& g = g_gl;
    glGenVertexArrays(1, &g.geo_vao);
    glGenBuffers(1, &g.geo_vbo);
    glBindVertexArray(g.geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.geo_vbo);
    static const int kGeoSizes[6] = {2, 4, 2, 2, 2, 4};
    for (int i = 0, off = 0; i < 6; off += kGeoSizes[i] * 4, i++) {
        glVertexAttribPointer(i, kGeoSizes[i], GL_FLOAT, GL_FALSE, sizeof(GlGeoV), (void*)(size_t)off);
        glEnableVertexAttribArray(i);
    }

    static const int kSizes[14] = {2, 2, 4, 2, 2, 1, 1, 4, 1, 1, 1, 4, 1, 1};
    glGenVertexArrays(1, &g.tex_vao);
    glGenBuffers(1, &g.tex_vbo);
    glBindVertexArray(g.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.tex_vbo);
    size_t off = 0;
    for (int i = 0; i < 14; i++) {
        glVertexAttribPointer(i, kSizes[i], GL_FLOAT, GL_FALSE, sizeof(GlTexV), (void*)off);
        glEnableVertexAttribArray(i);
        off += (size_t)kSizes[i] * 4;
    }

    glGenVertexArrays(1, &g.rect_vao);
    glGenBuffers(1, &g.rect_vbo);
    glBindVertexArray(g.rect_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.rect_vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, (void*)0);
    glEnableVertexAttribArray(0);

    glGenVertexArrays(1, &g.empty_vao);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- draw-slot entry rule ----

// The parity of the primitive being drawn: the recorded one on the render thread, where the GPU
// core's answer may already be a later primitive's.
int row_skip_now() { return rt_on_render_thread() ? g_gl.row_skip : (int)gpu_raster_skipped_row(); }

// The software rasteriser draws too while the GL pipeline is down or in dual-raster mode.
// A generated frame's replay draws the GL side only: the console's words stay the real frame's.
bool sw_draws() { return !g_gl.raster_ok || (gl_sw_authority() && !g_fg.drawing); }

int semi_value() { return g_gl.semi_en ? g_gl.semi_mode : -1; }

// The VRAM pixels a primitive with these vertices may cover (inclusive, for the blend groups).
GlRect float_box(const float* x, const float* y, int n) {
    GlRect r;
    for (int i = 0; i < n; i++)
        r.grow((int)std::floor(x[i]), (int)std::floor(y[i]), (int)std::ceil(x[i]), (int)std::ceil(y[i]));
    return r;
}

inline float c5(uint16_t c, int shift) { return (float)(((c >> shift) & 31) * 8) / 255.0f; }

// The next triangle's sub-pixel vertices (16.16 VRAM pixels), set or cleared by the GPU core
// before every triangle and forgotten by the triangle that follows.
struct PreciseTri {
    int valid = 0;
    int32_t x16[3] = {}, y16[3] = {};
};
PreciseTri s_precise;

// A 16.16 position on the scaled grid, rounded to nearest as the software rasteriser's scaled
// targets round it, back in VRAM pixels.
float on_grid(int32_t v16, int s) {
    const int64_t p = (int64_t)s * v16;
    const int64_t n = p >= 0 ? (p + 32768) >> 16 : -((32768 - p) >> 16);
    return (float)n / (float)s;
}

// Takes the precise vertices for the triangle being drawn: false (integer vertices) when there are
// none or at 1x, where the scaled surface is the console's VRAM and must keep its words.
bool take_precise(float* fx, float* fy) {
    PreciseTri& p = s_precise;
    // The window mode's tiles take the corners at their own scale.
    const int scale = gl_hiw_scale();
    const bool use = p.valid && scale > 1;
    p.valid = 0;
    if (!use) return false;
    g_gl.pgxp_seen = 1;
    if (!gl_sw_authority()) {
        gl_vram_ensure_cpu();  // what only the GL side drew, before the software side takes over
        __atomic_store_n(&g_gl.pgxp_exact, 1, __ATOMIC_RELAXED);
    }
    for (int i = 0; i < 3; i++) {
        fx[i] = on_grid(p.x16[i], scale);
        fy[i] = on_grid(p.y16[i], scale);
    }
    return true;
}

// The triangle's vertices as floats: the precise ones when given, else the integer ones.
void tri_vertices(const int* xs, const int* ys, const float* px, const float* py, float* fx, float* fy) {
    for (int i = 0; i < 3; i++) {
        fx[i] = px ? px[i] : (float)xs[i];
        fy[i] = py ? py[i] : (float)ys[i];
    }
}

// Precise vertices may lie beyond the integer ones by a pixel: the drawn box covers both.
void note_drawn_tri(const int* xs, const int* ys, const float* fx = nullptr, const float* fy = nullptr) {
    int x1 = std::min({xs[0], xs[1], xs[2]}), x2 = std::max({xs[0], xs[1], xs[2]});
    int y1 = std::min({ys[0], ys[1], ys[2]}), y2 = std::max({ys[0], ys[1], ys[2]});
    if (fx && fy) {
        x1 = std::min(x1, (int)std::floor(std::min({fx[0], fx[1], fx[2]})));
        x2 = std::max(x2, (int)std::ceil(std::max({fx[0], fx[1], fx[2]})));
        y1 = std::min(y1, (int)std::floor(std::min({fy[0], fy[1], fy[2]})));
        y2 = std::max(y2, (int)std::ceil(std::max({fy[0], fy[1], fy[2]})));
    }
    gl_mark_drawn(x1, y1, x2, y2);
}

// ---- untextured primitives ----

// A depth-tested triangle's seam expansion: fx, fy move out and its depths, and either its
// texture coordinates and float colours (stride floats apart) or its 15-bit colours (into
// cs_out), follow the moved corners. False when it was left as it is.
bool seam_grow(float* fx, float* fy, GlTriHints* h, float* uv, float* rgb, int stride, const uint16_t* cs,
               uint16_t* cs_out) {
    const float width = gl_depth_seam_width();
    GlSeamBary b;
    if (width <= 0 || !gl_seam_expand(fx, fy, width, &b)) return false;
    // Perspective colour blends the corners' colours by 1/depth, as it is drawn.
    const float inv_z[3] = {1.0f / h->z[0], 1.0f / h->z[1], 1.0f / h->z[2]};
    gl_seam_sz(b, h->z);
    const bool persp = h->q[0] > 0 && h->q[1] > 0 && h->q[2] > 0;
    if (uv) gl_seam_attr(b, uv, stride, persp ? h->q : nullptr);
    if (rgb) gl_seam_attr(b, rgb, 3, persp ? h->q : nullptr);
    if (cs && cs_out) {
        float k[9];
        for (int i = 0; i < 3; i++)
            for (int c = 0; c < 3; c++) k[3 * i + c] = (float)((cs[i] >> (5 * c)) & 31);
        gl_seam_attr(b, k, 3, h->cp ? inv_z : nullptr);
        for (int i = 0; i < 3; i++) {
            cs_out[i] = cs[i] & 0x8000;
            for (int c = 0; c < 3; c++)
                cs_out[i] |= (uint16_t)(std::clamp((int)std::lround(k[3 * i + c]), 0, 31) << (5 * c));
        }
    }
    if (persp) {  // the weights at the moved corners: 1/w blends linearly like the depth's 1/z
        float q[3] = {h->q[0], h->q[1], h->q[2]};
        for (int i = 0; i < 3; i++) {
            float v = 0;
            for (int j = 0; j < 3; j++) v += b.w[i][j] * q[j];
            h->q[i] = std::max(v, 1e-6f);
        }
    }
    return true;
}

// px, py: the precise vertices (VRAM pixels on the scaled grid) or null for the integer ones.
// c24: the corners' 24-bit colours of a Gouraud triangle shaded as 8-bit planes, or null.
void geo_triangle(const int* xs, const int* ys, const uint16_t* cs, int semi, const float* px = nullptr,
                  const float* py = nullptr, const uint32_t* c24 = nullptr) {
    GlState& g = g_gl;
    if (g.tb_n) gl_flush_tex(GL_FLUSH_UNTEXTURED_AFTER_TEXTURED);
    float fx[3], fy[3], gx[3], gy[3], gz[3];
    tri_vertices(xs, ys, px, py, fx, fy);
    GlTriHints hints = gl_depth_take(semi, px != nullptr, 'G', fx, fy);
    uint16_t cseam[3];
    if (hints.mode && seam_grow(fx, fy, &hints, nullptr, nullptr, 0, cs, cseam)) {
        cs = cseam;
        px = fx, py = fy;
    }
    if (!g.wide_only) {  // a wide-only triangle changes nothing of VRAM
        note_drawn_tri(xs, ys, px, py);
        g.scene_prims++;
    }
    const int skip = gl_row_skip();
    if (g.fb_n && (g.fb_mode != GL_TRIANGLES || g.fb_semi != semi || g.fb_mask != g.mask_set || g.fb_skip != skip ||
                   gl_depth_batch_differs(1, hints.mode, g.fb_n, fx, fy)))
        gl_flush_flat(GL_FLUSH_TRIANGLE_STATE);
    if (g.fb_n > kGlBatchVerts - 3) gl_flush_flat(GL_FLUSH_TRIANGLE_FULL);
    gl_blend_join(g.fb_blended, semi, float_box(fx, fy, 3), gl_flush_flat, GL_FLUSH_BLEND_OVERLAP_FLAT);
    if (hints.mode) gl_depth_before_tri(hints);
    g.fb_skip = skip;
    g.fb_mode = GL_TRIANGLES;
    g.fb_semi = semi;
    g.fb_mask = g.mask_set;
    gl_depth_batch_join(1, hints.mode, g.fb_n, fx, fy);
    const int d = g_gl_set.dither_mode && g.dither_bit && g.prim_shaded;
    const float a = (float)(g.mask_set + 262144 * d);
    gl_walk_grow_triangle(fx, fy, gl_walk_reach(fx, fy, g.hr_scale), gx, gy);
    const bool carries = hints.mode || hints.cp;
    if (carries) gl_depth_grown(fx, fy, gx, gy, hints.z, gz);
    for (int i = 0; i < 3; i++) {
        GlGeoV& v = g_gl_fb[g.fb_n++];
        v = GlGeoV{gx[i], gy[i], c5(cs[i], 0), c5(cs[i], 5), c5(cs[i], 10),
                   carries ? gl_depth_geo_alpha(g.mask_set, d, hints.cp, gz[i]) : a,
                   fx[0], fy[0], fx[1], fy[1], fx[2], fy[2],
                   c24 ? (float)c24[0] : (float)cs[0], c24 ? (float)c24[1] : (float)cs[1],
                   c24 ? (float)c24[2] : (float)cs[2], c24 ? 3.0f : 1.0f};
    }
}

// A line one native pixel thick as two triangles, both end points included.
void line_to_quad(const GlGeoV* l, GlGeoV* out, float back) {
    const float X0 = l[0].x + 0.5f, Y0 = l[0].y + 0.5f, X1 = l[1].x + 0.5f, Y1 = l[1].y + 0.5f;
    const float dx = X1 - X0, dy = Y1 - Y0;
    float ox, oy, hx, hy;
    if (std::abs(dx) >= std::abs(dy)) {
        ox = dx > 0 ? 0.5f : (dx < 0 ? -0.5f : 0.5f);
        oy = dx != 0 ? ox * dy / dx : 0.0f;
        hx = 0.0f;
        hy = 0.5f;
    } else {
        oy = dy >= 0 ? 0.5f : -0.5f;
        ox = dx * oy / dy;
        hx = 0.5f;
        hy = 0.0f;
    }
    const float p0x = X0 - ox, p0y = Y0 - oy, p1x = X1 + ox, p1y = Y1 + oy;
    GlGeoV A = l[0], B = l[1], C = l[0], D = l[1];
    A.x = p0x - hx; A.y = p0y - hy;
    B.x = p1x - hx; B.y = p1y - hy;
    C.x = p0x + hx; C.y = p0y + hy;
    D.x = p1x + hx; D.y = p1y + hy;
    // The draw programs add the sample shift; the quad is already in pixel-edge coordinates.
    for (GlGeoV* v : {&A, &B, &C, &D}) {
        v->x -= back;
        v->y -= back;
    }
    out[0] = A; out[1] = B; out[2] = C;
    out[3] = B; out[4] = C; out[5] = D;
}

// At 1x a line is walked per fragment as the software rasteriser steps it (the untextured
// program's line walk): its quad is a band two pixels either side of the segment between the end
// points and two pixels longer at each end, which holds every pixel the walk passes.
// c24: the end colours as 0xBBGGRR (the 24-bit line, walked in 8 bits), or null.
void line_walk_band(const GlGeoV* l, uint16_t c0, uint16_t c1, const uint32_t* c24, GlGeoV* out) {
    GlGeoV v[4] = {l[0], l[1], l[0], l[1]};
    float px[4], py[4];
    gl_walk_line_band(l[0].x, l[0].y, l[1].x, l[1].y, px, py);
    for (int i = 0; i < 4; i++) {
        v[i].x = px[i];
        v[i].y = py[i];
        v[i].t0x = l[0].x;
        v[i].t0y = l[0].y;
        v[i].t1x = l[1].x;
        v[i].t1y = l[1].y;
        v[i].k0 = c24 ? (float)c24[0] : (float)c0;
        v[i].k1 = c24 ? (float)c24[1] : (float)c1;
        v[i].exact = c24 ? 4.0f : 2.0f;
    }
    out[0] = v[0]; out[1] = v[1]; out[2] = v[2];
    out[3] = v[1]; out[4] = v[2]; out[5] = v[3];
}

void geo_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int semi, const uint32_t* c24 = nullptr) {
    GlState& g = g_gl;
    if (g.tb_n) gl_flush_tex(GL_FLUSH_UNTEXTURED_AFTER_TEXTURED);
    // One pixel more right and down: the line's quad may reach past its end point.
    gl_mark_drawn(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
    g.scene_prims++;
    const int d = g_gl_set.dither_mode && g.dither_bit && g.prim_shaded;
    const float a = (float)(g.mask_set + 262144 * d);
    GlGeoV l[2] = {};
    l[0].x = (float)x0;
    l[0].y = (float)y0;
    l[1].x = (float)x1;
    l[1].y = (float)y1;
    for (int i = 0; i < 2; i++) {
        const uint16_t c = i ? c1 : c0;
        l[i].r = c5(c, 0);
        l[i].g = c5(c, 5);
        l[i].b = c5(c, 10);
        l[i].a = a;
    }
    // Lines batch as quads at every scale: one GL line per console line costs a draw call each.
    const int skip = gl_row_skip();
    if (g.fb_n && (g.fb_mode != GL_TRIANGLES || g.fb_semi != semi || g.fb_mask != g.mask_set || g.fb_skip != skip))
        gl_flush_flat(GL_FLUSH_LINE_STATE);
    if (g.fb_n > kGlBatchVerts - 6) gl_flush_flat(GL_FLUSH_LINE_FULL);
    const GlRect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), 1};
    gl_blend_join(g.fb_blended, semi, box, gl_flush_flat, GL_FLUSH_BLEND_OVERLAP_FLAT);
    g.fb_skip = skip;
    g.fb_mode = GL_TRIANGLES;
    g.fb_semi = semi;
    g.fb_mask = g.mask_set;
    if (g.hr_scale == 1) line_walk_band(l, c0, c1, c24, &g_gl_fb[g.fb_n]);
    else line_to_quad(l, &g_gl_fb[g.fb_n], g.shift);
    // The 1x surface of the window mode walks the line; the tiles take its quad at their scale.
    if (gl_hiw_on()) {
        line_to_quad(l, &s_hiw_quads[s_hiw_lines], 0.5f / (float)gl_hiw_scale() - 0.015625f);
        s_hiw_line_at[s_hiw_lines / 6] = g.fb_n;
        s_hiw_lines += 6;
    }
    g.fb_n += 6;
}

// ---- textured primitives ----

struct TexBounds {
    int umin, vmin, umax, vmax;
};

// Texel bounds of one axis and the one-texel shift for a coordinate that follows one screen axis.
void axis_bounds(const int* xs, const int* ys, int* c, int* lo, int* hi) {
    const long D = (long)(ys[2] - ys[0]) * (xs[1] - xs[0]) - (long)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    int cmin = std::min({c[0], c[1], c[2]}), cmax = std::max({c[0], c[1], c[2]});
    int s = 0;
    if (D != 0) {
        const long A = (long)c[0] * (ys[1] - ys[2]) + (long)c[1] * (ys[2] - ys[0]) + (long)c[2] * (ys[0] - ys[1]);
        const long B = (long)c[0] * (xs[2] - xs[1]) + (long)c[1] * (xs[0] - xs[2]) + (long)c[2] * (xs[1] - xs[0]);
        const long gv = (B == 0 && A != 0) ? A : ((A == 0 && B != 0) ? B : 0);
        const long gd = gv * D;
        s = gd > 0 ? 1 : (gd < 0 ? -1 : 0);
        if (s > 0 && cmin < cmax) cmax--;
        if (s < 0 && cmin < cmax) cmin++;
    }
    if ((cmin >> 8) == (cmax >> 8)) {
        *lo = cmin & 255;
        *hi = cmax & 255;
    } else {
        *lo = 0;
        *hi = 255;
    }
    if (s < 0)
        for (int i = 0; i < 3; i++) c[i]++;
}

// Packs the surface into the 16-bit texture first when the page or palette about to be sampled
// was drawn since the last pack.
// A page_x of -1: the texels come from a bank, only the palette is VRAM's.
void sampling_hazard(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    GlState& g = g_gl;
    if (!g.pack_dirty.valid) return;
    const int pw = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
    bool hit = page_x >= 0 && g.pack_dirty.meets(page_x, page_y, std::min(1023, page_x + pw - 1), page_y + 255);
    if (depth < 2) hit = hit || g.pack_dirty.meets(clut_x, clut_y, clut_x + (depth == 0 ? 15 : 255), clut_y);
    if (!hit) return;
    gl_flush_all(GL_FLUSH_SAMPLING_HAZARD);
    gl_vram_pack();
}

// px, py as for geo_triangle; the texel bounds stay those of the integer triangle.
// fu, fv: exact texture coordinates and q: perspective weights (projected triangles), else null.
void textured_triangle(int* xs, int* ys, int* us, int* vs, const float* rgb, int texpage, int clut_x, int clut_y,
                       int raw, int semi, const TexBounds* limits, const float* px = nullptr,
                       const float* py = nullptr, const float* fu = nullptr, const float* fv = nullptr,
                       const float* q = nullptr) {
    GlState& g = g_gl;
    const int eligible = g_gl_set.dither_mode && g.dither_bit && !raw && !g.prim_rect;
    TexBounds b;
    if (limits) {
        b = *limits;
    } else {
        axis_bounds(xs, ys, us, &b.umin, &b.umax);
        axis_bounds(xs, ys, vs, &b.vmin, &b.vmax);
    }
    const int page_x = (texpage & 15) * 64, page_y = ((texpage >> 4) & 1) * 256;
    int depth = (texpage >> 7) & 3;
    if (depth == 3) depth = 2;
    const GLuint bank = g.sel_bank_tex;
    const int bank_live = bank ? g.sel_bank_live : 0;
    if (!bank) sampling_hazard(page_x, page_y, depth, clut_x, clut_y);
    else if (bank_live) sampling_hazard(-1, page_y, depth, clut_x, clut_y);
    g.scene_prims++;
    g.scene_prims_tex++;
    if (g.fb_n) gl_flush_flat(GL_FLUSH_TEXTURED_AFTER_UNTEXTURED);
    // Opaque primitives and modes 0, 1, 3 share dual-source batches while the mask check is off;
    // a subtractive or mask-checked semi-transparent primitive is drawn alone.
    int cls, isolate = 0;
    if (!g.mask_check && semi != 2) {
        cls = 4;
    } else {
        cls = semi < 0 ? -1 : semi;
        isolate = semi >= 0;
    }
    const int twin = g.tw_mask_x | g.tw_mask_y << 5 | g.tw_off_x << 10 | g.tw_off_y << 15;
    const GlHdUse hd = bank ? GlHdUse{}
                            : gl_texbank_hd_for_draw(texpage, clut_x, clut_y, b.umin, b.vmin, b.umax, b.vmax,
                                                     (uint32_t)twin, semi);
    float fx[3], fy[3], tuv[9], trgb[9];
    tri_vertices(xs, ys, px, py, fx, fy);
    GlTriHints hints = gl_depth_take(semi, px != nullptr, 'T', fx, fy);
    if (q)  // the caller's own weights (projected triangles) are the triangle's
        for (int i = 0; i < 3; i++) hints.q[i] = q[i];
    // The stable filter and level of detail follow sub-pixel and perspective geometry; triangles
    // and rectangles on the console's grid sample it nearest, bilinear or edge-directed.
    int filter = 0;
    if (!bank && (px || hints.q[0] > 0.0f)) filter = g_gl_set.tex_filter + (g_gl_set.tex_lod ? 16 : 0);
    else if (!bank) filter = g_gl_set.tex_filter == 2 ? 0 : g_gl_set.tex_filter;
    for (int i = 0; i < 3; i++) {
        tuv[3 * i] = fu ? fu[i] : (float)us[i];
        tuv[3 * i + 1] = fv ? fv[i] : (float)vs[i];
        tuv[3 * i + 2] = 0;
        for (int c = 0; c < 3; c++) trgb[3 * i + c] = rgb[3 * i + c];
    }
    if (hints.mode && seam_grow(fx, fy, &hints, tuv, trgb, 3, nullptr, nullptr)) px = fx, py = fy;
    if (!g.wide_only) note_drawn_tri(xs, ys, px, py);
    const int skip = gl_row_skip();
    if (g.tb_n) {
        int reason = -1;
        if (isolate || g.tb_skip != skip || gl_depth_batch_differs(0, hints.mode, g.tb_n, fx, fy) || g.tb_bank_tex != bank || g.tb_bank_live != bank_live || g.tb_hd_tex != hd.tex) reason = 0;
        else if (g.tb_semi != cls) reason = 1;
        else if (g.tb_mask != g.mask_set) reason = 2;
        else if (g.mask_check && g.tb_filter != filter) reason = 3;
        else if ((g.mask_check || !g_gl_set.twin_batching) && g.tb_twin != twin) reason = 5;
        if (reason >= 0) {
            g.batch_reason[reason]++;
            gl_flush_tex(GL_FLUSH_TEXTURED_COMPATIBILITY);
        }
    }
    if (g.tb_n > kGlBatchVerts - 3) {
        g.batch_reason[6]++;
        gl_flush_tex(GL_FLUSH_TEXTURED_CAPACITY);
    }
    if (cls == 4)
        gl_blend_join(g.tb_blended, semi, float_box(fx, fy, 3), gl_flush_tex, GL_FLUSH_BLEND_OVERLAP_TEX);
    if (hints.mode) gl_depth_before_tri(hints);
    gl_depth_batch_join(0, hints.mode, g.tb_n, fx, fy);
    if (!g.tb_n) {
        g.tb_skip = skip;
        g.tb_semi = cls;
        g.tb_mask = g.mask_set;
        g.tb_filter = filter;
        g.tb_twin = twin;
        g.tb_bank_tex = bank;
        g.tb_bank_live = bank_live;
        g.tb_hd_tex = hd.tex;
        g.tb_full = 0;
    }
    if (filter || hd.mode) g.tb_full = 1;
    const float code = (float)(semi + 1 + (eligible ? 8 : 0));
    for (int i = 0; i < 3; i++) {
        GlTexV& v = g_gl_tb[g.tb_n++];
        v = GlTexV{};
        v.x = fx[i];
        v.y = fy[i];
        v.u = tuv[3 * i];
        v.v = tuv[3 * i + 1];
        v.r = trgb[i * 3];
        v.g = trgb[i * 3 + 1];
        v.b = trgb[i * 3 + 2];
        v.a = hints.mode ? gl_depth_tex_alpha(hints.z[i]) : 1.0f;
        v.q = hints.q[i];
        v.page_x = (float)page_x;
        v.page_y = (float)page_y;
        v.clut_x = (float)clut_x;
        v.clut_y = (float)clut_y;
        v.depth = (float)depth;
        v.raw = (float)raw;
        v.umin = (float)b.umin;
        v.vmin = (float)b.vmin;
        v.umax = (float)b.umax;
        v.vmax = (float)b.vmax;
        v.semi = code;
        v.twin = (float)twin;
        v.hd_x = hd.src_x;
        v.hd_y = hd.src_y;
        v.hd_w = hd.src_w;
        v.hd_h = hd.src_h;
        v.hd_mode = (float)hd.mode;
        v.filter = (float)filter;
    }
    if (isolate) gl_flush_tex(GL_FLUSH_TEXTURED_ISOLATED);
}

void textured_rect(int x, int y, int w, int h, int us, int vs, int ue, int ve, int clut_x, int clut_y, int texpage,
                   int semi) {
    GlState& g = g_gl;
    const float m[3] = {g.mod_r / 255.0f, g.mod_g / 255.0f, g.mod_b / 255.0f};
    const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
    auto bounds = [](int a, int e, int* lo, int* hi) {
        const int d = e - a;
        int cmin = std::min(a, e), cmax = std::max(a, e);
        if (d > 0 && cmin < cmax) cmax--;
        if (d < 0 && cmin < cmax) cmin++;
        if ((cmin >> 8) == (cmax >> 8)) {
            *lo = cmin & 255;
            *hi = cmax & 255;
        } else {
            *lo = 0;
            *hi = 255;
        }
    };
    TexBounds b;
    bounds(us, ue, &b.umin, &b.umax);
    bounds(vs, ve, &b.vmin, &b.vmax);
    int left, right, top, bottom;
    gl_rect_corners(us, ue, &left, &right);
    gl_rect_corners(vs, ve, &top, &bottom);
    int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {left, right, left}, va[3] = {top, top, bottom};
    gl_blend_unit(true);
    textured_triangle(xa, ya, ua, va, rgb, texpage, clut_x, clut_y, g.mod_raw, semi, &b);
    int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {right, left, right}, vb[3] = {top, bottom, bottom};
    textured_triangle(xb, yb, ub, vb, rgb, texpage, clut_x, clut_y, g.mod_raw, semi, &b);
    gl_blend_unit(false);
}

// A backdrop primitive on a console-grid position (vertex x coordinates xs) goes into VRAM as it
// is and into the wide target only, stretched: draw(map) issues the primitive with its x
// coordinates through map. False (nothing drawn) when the primitive is not a backdrop; the
// caller then draws it once. Textured primitives skip the flat-backdrop mode (skip_flat).
template <class Draw>
bool backdrop_pair(bool hinted_precise, const int* xs, int n, bool skip_flat, Draw&& draw) {
    GlBdAnswers answers;
    const int gate = hinted_precise ? 0 : gl_wide_backdrop(xs, n, skip_flat, &answers);
    if (!gate) return false;
    GlState& g = g_gl;
    gl_flush_all(GL_FLUSH_BACKDROP_BEFORE);
    gl_wide_centre_own();
    g.wide_skip = 1;
    draw([](int x) { return x; });
    gl_flush_all(GL_FLUSH_BACKDROP_SCALED);
    g.wide_skip = 0;
    g.wide_only = 1;
    draw([gate, &answers](int x) { return gl_wide_backdrop_x(x, gate, answers); });
    gl_flush_all(GL_FLUSH_BACKDROP_WIDE);
    g.wide_only = 0;
    return true;
}

}  // namespace

GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    return make_texture(internal, w, h, format, type);
}
int gl_make_fbo(GLuint* out, GLuint tex, GLuint depth_stencil) { return make_fbo(out, tex, depth_stencil); }
void gl_clear_target(GLuint fbo) { clear_target(fbo); }

void gl_draw_textured_triangle_exact(const float* x, const float* y, const float* u, const float* v, const float* rgb,
                                     int texpage, int clut_x, int clut_y, int raw, int semi, const int* limits,
                                     const float* q) {
    int xs[3], ys[3], us[3], vs[3];
    for (int i = 0; i < 3; i++) {
        xs[i] = (int)std::floor(x[i]);
        ys[i] = (int)std::floor(y[i]);
        us[i] = (int)u[i];
        vs[i] = (int)v[i];
    }
    const TexBounds b{limits[0], limits[1], limits[2], limits[3]};
    textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi, &b, x, y, u, v, q);
}

namespace {

// ---- backend slots ----

void glb_init(uint16_t* vram) {
    g_gl.vram = vram;
    gl_texbank_attach_session(vram);
    sw_renderer_init(vram);
    // The software side draws replayed primitives too (dual raster): with their recorded parity.
    sw_set_row_skip_source(row_skip_now);
    GlState& g = g_gl;
    g.semi_en = g.semi_mode = 0;
    g.mod_r = g.mod_g = g.mod_b = 128;
    g.mod_raw = 0;
    g.tw_mask_x = g.tw_mask_y = g.tw_off_x = g.tw_off_y = 0;
    g.area_x1 = g.area_y1 = 0;
    g.area_x2 = 1023;
    g.area_y2 = 511;
    g.mask_set = g.mask_check = 0;
    g.fb_n = g.tb_n = 0;
    s_precise = PreciseTri{};
    if (g.raster_ok) {
        // The emulation side is the authority after an init: start the surface from it.
        g.gpu_dirty = 0;
        g.pack_dirty = GlRect{};
        g.cpu_dirty = GlRect{};
        gl_vram_upload_rect(0, 0, 1024, 512);
    }
}

void glb_set_scale(int scale) {
    g_gl_set.req_scale = std::clamp(scale, 1, 32);
    sw_renderer_set_scale(1);
}
int glb_scale(void) { return g_gl.raster_ok ? gl_hiw_scale() : 1; }
void glb_set_texture_filter(int mode) {
    g_gl_set.tex_filter = (mode >= 0 && mode < 4) ? mode : 0;
    sw_set_texture_filter(g_gl_set.tex_filter != 0);
}
int glb_texture_filter(void) { return g_gl_set.tex_filter; }
void glb_set_semi_transparency(int en, int mode) {
    g_gl.semi_en = en;
    g_gl.semi_mode = mode & 3;
    sw_set_semi_transparency(en, mode);
}
void glb_set_mask_bits(int set, int check) {
    GlState& g = g_gl;
    if ((check != 0) != (g.mask_check != 0)) gl_flush_all(GL_FLUSH_MASK_CHECK);
    g.mask_set = set ? 1 : 0;
    g.mask_check = check ? 1 : 0;
    sw_set_mask_bits(set, check);
}
void glb_set_texture_window(uint32_t w) {
    GlState& g = g_gl;
    g.tw_mask_x = w & 31;
    g.tw_mask_y = (w >> 5) & 31;
    g.tw_off_x = (w >> 10) & 31;
    g.tw_off_y = (w >> 15) & 31;
    sw_set_texture_window(w);
}
void glb_set_color_modulation(int r, int gr, int b, int raw) {
    g_gl.mod_r = r;
    g_gl.mod_g = gr;
    g_gl.mod_b = b;
    g_gl.mod_raw = raw;
    sw_set_color_modulation(r, gr, b, raw);
}
void glb_set_precise_triangle(int en, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The software copy keeps them too: it draws its VRAM from the integer vertices regardless.
    sw_set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
    s_precise = PreciseTri{en ? 1 : 0, {x0, x1, x2}, {y0, y1, y2}};
    gl_depth_set_triangle(0, 0, 0, 0);  // the depths, when any, follow
}
void glb_set_depth_triangle(int en, float z0, float z1, float z2) { gl_depth_set_triangle(en, z0, z1, z2); }
void glb_set_perspective_triangle(int en, float w0, float w1, float w2) {
    sw_set_perspective_triangle(en, w0, w1, w2);
    gl_depth_set_perspective(en, w0, w1, w2);
}
void glb_set_dither(int en) { g_gl.dither_bit = en ? 1 : 0; }

// During a render pass every VRAM writer asks the pass gate first: a refused write is skipped on
// both sides, a journalled one goes ahead once what it covers is saved.
void glb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (gl_pass_refuse_wrapped("fill", x, y, w, h)) return;
    if (sw_draws()) sw_fill_rect(x, y, w, h, c);
    if (!g_gl.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_FILL);
    gl_depth_note_fill();
    gl_vram_fill(x, y, w, h, c);
}
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (gl_pass_refuse_wrapped("copy", dx, dy, w, h)) return;
    gl_depth24_policy();
    if (sw_draws()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!g_gl.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_COPY);
    gl_vram_copy(sx, sy, dx, dy, w, h);
}
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    if (sw_draws()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    if (!g_gl.raster_ok) return;
    const int ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    const int vx[3] = {x0, x1, x2};
    if (backdrop_pair(hinted, vx, 3, false, [&](auto map) {
            const int xs[3] = {map(x0), map(x1), map(x2)};
            geo_triangle(xs, ys, cs, semi_value());
        }))
        return;
    const int xs[3] = {x0, x1, x2};
    geo_triangle(xs, ys, cs, semi_value(), precise ? px : nullptr, precise ? py : nullptr);
}
void gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2,
                      const uint32_t* c24) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    if (sw_draws() && c24) sw_draw_gouraud_triangle24(x0, y0, c24[0], x1, y1, c24[1], x2, y2, c24[2]);
    else if (sw_draws()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (!g_gl.raster_ok) return;
    const int ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    const int vx[3] = {x0, x1, x2};
    g_gl.prim_shaded = 1;
    if (!backdrop_pair(hinted, vx, 3, false, [&](auto map) {
            const int xs[3] = {map(x0), map(x1), map(x2)};
            geo_triangle(xs, ys, cs, semi_value(), nullptr, nullptr, c24);
        })) {
        const int xs[3] = {x0, x1, x2};
        geo_triangle(xs, ys, cs, semi_value(), precise ? px : nullptr, precise ? py : nullptr, c24);
    }
    g_gl.prim_shaded = 0;
}
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2, nullptr);
}
void glb_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                 uint32_t c2) {
    const uint32_t c24[3] = {c0, c1, c2};
    gouraud_triangle(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), x2, y2, gr_rgb15(c2), c24);
}
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (sw_draws()) sw_draw_flat_rect(x, y, w, h, c);
    if (!g_gl.raster_ok || w <= 0 || h <= 0) return;
    const uint16_t cs[3] = {c, c, c};
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    gl_blend_unit(true);
    if (!gl_wide_covers_picture(x, w)) {
        const int vx[2] = {x, x + w};
        if (!backdrop_pair(false, vx, 2, false, [&](auto map) {
                const int l = map(x), r = map(x + w);
                const int sa[3] = {l, r, l}, sb[3] = {r, l, r};
                geo_triangle(sa, ya, cs, semi_value());
                geo_triangle(sb, yb, cs, semi_value());
            })) {
            geo_triangle(xa, ya, cs, semi_value());
            geo_triangle(xb, yb, cs, semi_value());
        }
        gl_blend_unit(false);
        return;
    }
    // A background: the scaled surface takes the rectangle, the wide target its whole width.
    GlState& g = g_gl;
    gl_flush_all(GL_FLUSH_BACKDROP_BEFORE);
    g.wide_skip = 1;
    geo_triangle(xa, ya, cs, semi_value());
    geo_triangle(xb, yb, cs, semi_value());
    gl_flush_flat(GL_FLUSH_BACKDROP_SCALED);
    g.wide_skip = 0;
    int x0 = 0, x1 = 0;
    gl_wide_picture_span(&x0, &x1);
    const int wa[3] = {x0, x1, x0}, wb[3] = {x1, x0, x1};
    g.wide_only = 1;
    geo_triangle(wa, ya, cs, semi_value());
    geo_triangle(wb, yb, cs, semi_value());
    gl_flush_flat(GL_FLUSH_BACKDROP_WIDE);
    g.wide_only = 0;
    gl_blend_unit(false);
}
// Under replacement mode the GL side draws first: it matches the draw against VRAM as the
// console left it, before the software draw (the exact copy) may overwrite the texture.
template <class SW, class GL>
void textured_slot(SW&& sw, GL&& gl) {
    gl_texbank_poll();
    const bool gl_first = g_gl.hd_authority != 0;
    if (!gl_first && sw_draws()) sw();
    if (g_gl.raster_ok) gl();
    if (gl_first) sw();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    textured_slot([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage); },
                  [&] {
                      GlState& g = g_gl;
                      const float m[3] = {g.mod_r / 255.0f, g.mod_g / 255.0f, g.mod_b / 255.0f};
                      const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
                      auto draw = [&](auto map, bool p) {
                          int xs[3] = {map(x0), map(x1), map(x2)}, ys[3] = {y0, y1, y2};
                          int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                          textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, g.mod_raw, semi_value(),
                                            nullptr, p ? px : nullptr, p ? py : nullptr);
                      };
                      const int vx[3] = {x0, x1, x2};
                      if (!backdrop_pair(hinted, vx, 3, true, [&](auto map) { draw(map, false); }))
                          draw([](int x) { return x; }, precise);
                  });
}
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                       int clut_y, int texpage, int raw) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    textured_slot(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             texpage, raw);
        },
        [&] {
            const uint32_t cs[3] = {c0, c1, c2};
            float rgb[9];
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++) rgb[i * 3 + k] = (float)((cs[i] >> (8 * k)) & 255) / 255.0f;
            auto draw = [&](auto map, bool p) {
                int xs[3] = {map(x0), map(x1), map(x2)}, ys[3] = {y0, y1, y2};
                int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi_value(), nullptr,
                                  p ? px : nullptr, p ? py : nullptr);
            };
            const int vx[3] = {x0, x1, x2};
            if (!backdrop_pair(hinted, vx, 3, true, [&](auto map) { draw(map, false); }))
                draw([](int x) { return x; }, precise);
        });
}
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    textured_slot([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                  [&] {
                      if (w <= 0 || h <= 0) return;
                      g_gl.prim_rect = 1;
                      const int vx[2] = {x, x + w};
                      if (!backdrop_pair(false, vx, 2, true, [&](auto map) {
                              const int l = map(x), r = map(x + w);
                              if (r > l)
                                  textured_rect(l, y, r - l, h, u, v, u + w, v + h, clut_x, clut_y, texpage,
                                            semi_value());
                          }))
                          textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, semi_value());
                      g_gl.prim_rect = 0;
                  });
}
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int texpage) {
    textured_slot([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                  [&] {
                      if (w <= 0 || h <= 0) return;
                      g_gl.prim_rect = 1;
                      const int vx[2] = {x, x + w};
                      if (!backdrop_pair(false, vx, 2, true, [&](auto map) {
                              const int l = map(x), r = map(x + w);
                              if (r > l)
                                  textured_rect(l, y, r - l, h, u0, v0, u1, v1, clut_x, clut_y, texpage,
                                            semi_value());
                          }))
                          textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, semi_value());
                      g_gl.prim_rect = 0;
                  });
}
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (sw_draws()) sw_draw_line(x0, y0, x1, y1, c);
    if (!g_gl.raster_ok) return;
    geo_line(x0, y0, c, x1, y1, c, semi_value());
}
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (sw_draws()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (!g_gl.raster_ok) return;
    g_gl.prim_shaded = 1;
    geo_line(x0, y0, c0, x1, y1, c1, semi_value());
    g_gl.prim_shaded = 0;
}
void glb_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    if (sw_draws()) sw_draw_shaded_line24(x0, y0, c0, x1, y1, c1);
    if (!g_gl.raster_ok) return;
    const uint32_t c24[2] = {c0, c1};
    g_gl.prim_shaded = 1;
    geo_line(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), semi_value(), c24);
    g_gl.prim_shaded = 0;
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    gl_vram_ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    // At 1x the emulation-side words are the picture, unless replacement images are shown.
    if (!g_gl.raster_ok || (gl_hiw_scale() <= 1 && !g_gl.hd_authority)) return glb_render_display(out, pitch, x, y, w, h);
    return gl_vram_display_hires(out, pitch, x, y, w, h);
}
// Writes need no read-back first: the written words go to both sides alike, and a later read-back
// over them returns the same words.
void glb_vram_write(int x, int y, uint16_t p) {
    if (gl_pass_refuse_wrapped("write", x, y, 1, 1)) return;
    gl_depth24_policy();
    sw_vram_write(x, y, p);
    if (g_gl.raster_ok) gl_vram_upload_rect(x & 1023, y & 511, 1, 1);
}
uint16_t glb_vram_read(int x, int y) {
    gl_depth24_policy();
    gl_vram_ensure_cpu();
    return sw_vram_read(x, y);
}
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    if (gl_pass_refuse_wrapped("transfer", x, y, w, h)) return;
    gl_depth24_policy();
    sw_vram_transfer_in(x, y, w, h, px);
    if (!g_gl.raster_ok) return;
    if (gl_depth24_skip_upload(x, y, w, h)) {
        gl_coh_record(9, x, y, x + w - 1, y + h - 1);
        return;
    }
    // The rectangle wraps at the VRAM edges: upload it as up to four rectangles.
    x &= 1023;
    y &= 511;
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    gl_vram_upload_rect(x, y, w0, h0);
    if (w > w0) gl_vram_upload_rect(0, y, w - w0, h0);
    if (h > h0) gl_vram_upload_rect(x, 0, w0, h - h0);
    if (w > w0 && h > h0) gl_vram_upload_rect(0, 0, w - w0, h - h0);
    gl_coh_record(9, x, y, x + w - 1, y + h - 1);
}
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    gl_depth24_policy();
    gl_vram_ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, dst);
}
void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    gl_flush_all(GL_FLUSH_DRAW_AREA);
    GlState& g = g_gl;
    if (x1 != g.area_x1 || y1 != g.area_y1 || x2 != g.area_x2 || y2 != g.area_y2) gl_depth_note_area();
    g.area_x1 = x1;
    g.area_y1 = y1;
    g.area_x2 = x2;
    g.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }
void glb_set_draw_offset(int x, int y) {
    gl_flush_all(GL_FLUSH_DRAW_OFFSET);
    g_gl.off_x = x;
    g_gl.off_y = y;
    sw_set_draw_offset(x, y);
}
// Opening a CPU upload: the GPU core writes the words straight into the emulation-side VRAM,
// which must be current first.
void glb_vram_upload_open(int open) {
    if (open) gl_vram_ensure_cpu();
}

const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glw_configure,
    glw_set_view,
    glw_set_target,
    glw_disable_target,
    glw_clear,
    glw_clear_margins,
    glw_render_wide_display,
    glw_wide_dump_full,
    glb_set_depth_triangle,
    hd_textures_note,  // VRAM changes reach the texture session in this renderer's command order
    glb_vram_upload_open,
    glw_feedback_rect,
    gl_depth24_policy,  // display_mode_changed
    glb_draw_gouraud_triangle24,
    glb_draw_shaded_line24,
};

}  // namespace

// ---- batch drawing ----

GLuint gl_build_program(const char* vs, const char* fs) { return build_program_ex(vs, fs, 0); }

void gl_stencil_from_texture(GLuint tex) {
    GlState& g = g_gl;
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glUseProgram(g.stencil_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindVertexArray(g.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g.draw_calls++;
    gl_reset_draw_state();
}

void gl_make_current(void) {
    gl_rth_entry("make_current");
    if (g_gl.ctx && SDL_GL_GetCurrentContext() != (SDL_GLContext)g_gl.ctx)
        SDL_GL_MakeCurrent(g_gl.win, (SDL_GLContext)g_gl.ctx);
}

void gl_batch_site_note(int half, GlFlushSite site) {
    SiteEntry* t = s_sites[half ? 1 : 0];
    for (int i = 0, k = (int)(site & 127); i < 128; i++, k = (k + 1) & 127) {
        if (t[k].id == site) {
            t[k].count++;
            return;
        }
        if (t[k].id == 0) {
            t[k].id = site;
            t[k].count = 1;
            return;
        }
    }
}

void gl_hr_bind_area(void) {
    GlState& g = g_gl;
    const int s = g.hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, g.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    const int x1 = std::max(g.area_x1, 0), y1 = std::max(g.area_y1, 0);
    const int x2 = std::min(g.area_x2, 1023), y2 = std::min(g.area_y2, 511);
    glScissor(x1 * s, y1 * s, std::max(0, x2 - x1 + 1) * s, std::max(0, y2 - y1 + 1) * s);
}

void gl_reset_draw_state(void) {
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The depth-only pass draws the batch's vertices once more where the colour pass went: into the
// scaled surface and the wide target, which keeps its own depths.
struct DepthRedraw {
    GLenum mode;
    int n;
    GLuint prog;
};
static void depth_redraw(void* p) {
    const DepthRedraw* r = static_cast<const DepthRedraw*>(p);
    GlState& g = g_gl;
    gl_hr_bind_area();
    if (!g.wide_only) {
        glDrawArrays(r->mode, 0, r->n);
        g.draw_calls++;
    }
    if (!g.wide_skip && gl_wide_drawing()) gl_wide_replay(r->prog, r->mode, r->n);
}

// Outside the window mode a batch for the wide target waits in the queue (PSX_GL_WIDE_QUEUE),
// unless it is depth-tested (the wide surface's depth pass follows the colour one at once), a
// measuring ablation is on or frame generation draws.
static bool wide_waits(int depth) {
    const GlState& g = g_gl;
    return !gl_hiw_on() && gl_hiw_wide_queue() && !g.wide_skip && gl_wide_drawing() && depth == 0 &&
           gl_renderer_get_ws_ablate() == 0 && !g_fg.drawing;
}

// A batch's extent in VRAM coordinates, for the wide target.
struct BatchBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
template <class V>
static BatchBox batch_box(const V* v, int n) {
    BatchBox b{v[0].x, v[0].y, v[0].x, v[0].y};
    for (int i = 1; i < n; i++) {
        b.x0 = std::min(b.x0, v[i].x), b.x1 = std::max(b.x1, v[i].x);
        b.y0 = std::min(b.y0, v[i].y), b.y1 = std::max(b.y1, v[i].y);
    }
    return b;
}

// Wide-fast leaves a batch wholly inside the 4:3 centre out of the wide target for the whole
// flush (its depth pass and queue entry too); wide-only batches (a backdrop's stretched copy, a
// background's full width) are never left out.
struct WideCentreSkip {
    bool on = false;
    explicit WideCentreSkip(const BatchBox& b) {
        GlState& g = g_gl;
        if (g.wide_skip || !gl_wide_drawing()) return;
        on = gl_wide_batch_begin(b.x0, b.y0, b.x1, b.y1, !g.wide_only);
        if (on) g.wide_skip = 1;
    }
    ~WideCentreSkip() {
        if (on) g_gl.wide_skip = 0;
    }
};

void gl_flat_draw(GLenum mode, int n, bool truncate) {
    GlState& g = g_gl;
    glDrawArrays(mode, 0, n);
    g.draw_calls++;
    if (truncate) {
        const GlTruncation t = gl_truncate_begin(g.geo_u_truncate);
        glDrawArrays(mode, 0, n);
        g.draw_calls++;
        gl_truncate_end(g.geo_u_truncate, t);
    }
}

void gl_flush_flat(GlFlushSite site) {
    GlState& g = g_gl;
    const int n = g.fb_n;
    if (!n) return;
    gl_batch_site_note(1, site);
    g.fb_n = 0;
    gl_make_current();
    const WideCentreSkip centre(gl_wide_drawing() ? batch_box(g_gl_fb, n) : BatchBox{});
    if (g.mask_check) gl_stencil_ready();
    gl_hr_bind_area();
    if (g.fb_semi < 0) glDisable(GL_BLEND);
    else gl_apply_psx_blend(g.fb_semi);
    gl_apply_mask_stencil(g.fb_mask, g.mask_check);
    glUseProgram(g.geo_prog);
    gl_apply_row_skip(g.geo_u_rowskip, g.fb_skip);
    glBindVertexArray(g.geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * sizeof(GlGeoV), g_gl_fb, GL_STREAM_DRAW);
    const int depth = gl_depth_batch_mode(1);
    gl_depth_apply(depth, g.geo_prog);
    const bool truncate = gl_blend_truncates(g.fb_semi);
    g.fb_blended.clear();
    if (!g.wide_only) {
        gl_flat_draw(g.fb_mode, n, truncate);
        if (g_gl_bloom_mark) gl_bloom_mark_flat(g.fb_mode, n, g.fb_semi);
    }
    const bool wide_queued = wide_waits(depth);
    if (!g.wide_skip && gl_wide_drawing() && !wide_queued) {
        gl_wide_replay(g.geo_prog, g.fb_mode, n);
        if (truncate) {
            const GlTruncation t = gl_truncate_begin(g.geo_u_truncate);
            gl_wide_replay(g.geo_prog, g.fb_mode, n);
            gl_truncate_end(g.geo_u_truncate, t);
        }
    }
    DepthRedraw again{GLenum(g.fb_mode), n, g.geo_prog};
    gl_depth_restore(depth, g.geo_prog, -1, depth_redraw, &again);
    gl_reset_draw_state();
    if ((gl_hiw_on() || wide_queued) && !g_fg.drawing) {  // a generated frame is not VRAM
        // The tiles' copy has the lines as quads at their own scale.
        for (int i = 0; i < s_hiw_lines; i += 6) memcpy(&g_gl_fb[s_hiw_line_at[i / 6]], &s_hiw_quads[i], 6 * sizeof(GlGeoV));
        hiw_enqueue_flat(g_gl_fb, n, g.fb_mode, g.fb_semi, g.fb_mask, g.mask_check, g.fb_skip, truncate, !g.wide_only,
                         !g.wide_skip && gl_wide_drawing());
    }
    s_hiw_lines = 0;
}

void gl_tex_passes(int cls, int set, int check, bool truncate, GLint truncate_loc, const std::function<void(int)>& pass,
                   const std::function<void()>& stale) {
    if (cls < 0) {
        glDisable(GL_BLEND);
        gl_apply_mask_stencil(set, check);
        pass(0);
        if (check) {
            // STP texels carry the mask bit: set their stencil mirror without touching colour.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            pass(2);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!set) {
            stale();
        }
    } else if (cls == 4) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (set) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
            stale();
        }
        pass(0);
    } else {
        glDisable(GL_BLEND);
        gl_apply_mask_stencil(set, check);
        pass(1);
        gl_apply_psx_blend(cls);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        if (check) {
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        pass(2);
    }
    if (truncate) {
        const GlTruncation t = gl_truncate_begin(truncate_loc);
        pass(0);
        gl_truncate_end(truncate_loc, t);
    }
}

void gl_flush_tex(GlFlushSite site) {
    GlState& g = g_gl;
    const int n = g.tb_n;
    if (!n) return;
    gl_batch_site_note(0, site);
    g.tb_n = 0;
    g.batch_total++;
    gl_make_current();
    const WideCentreSkip centre(gl_wide_drawing() ? batch_box(g_gl_tb, n) : BatchBox{});
    if (g.mask_check) gl_stencil_ready();
    gl_hr_bind_area();
    // The window mode's queue replays with the full build, which draws every batch alike.
    const GlState::TexProgram& tp = g.tb_full ? g.tex : g.tex_plain;
    glUseProgram(tp.prog);
    // A bank stands in for VRAM's texels, and for its palette unless the bank's is VRAM's.
    const GLuint texels = g.tb_bank_tex ? g.tb_bank_tex : g.raw_tex;
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g.tb_hd_tex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g.tb_bank_tex && !g.tb_bank_live ? g.tb_bank_tex : g.raw_tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texels);
    glUniform1i(tp.u_maskset, g.tb_mask);
    gl_apply_row_skip(tp.u_rowskip, g.tb_skip);
    glBindVertexArray(g.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.tex_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * sizeof(GlTexV), g_gl_tb, GL_STREAM_DRAW);
    const int cls = g.tb_semi, set = g.tb_mask, check = g.mask_check;
    // A dual-source batch holds blended texels when one of its primitives joined the blend group.
    const bool truncate = cls == 4 ? g.tb_blended.n > 0 : gl_blend_truncates(cls);
    g.tb_blended.clear();
    glUniform1i(tp.u_semimode, std::max(cls, 0));
    const int depth = gl_depth_batch_mode(0);
    gl_depth_apply(depth, tp.prog);
    // The wide target keeps its own mask stencil: it takes every pass, the stencil-only one too.
    const bool wide_queued = wide_waits(depth);
    auto pass = [&](int semipass) {
        glUniform1i(tp.u_semipass, semipass);
        if (!g.wide_only) {
            glDrawArrays(GL_TRIANGLES, 0, n);
            g.draw_calls++;
        }
        if (!g.wide_skip && gl_wide_drawing() && !wide_queued) gl_wide_replay(tp.prog, GL_TRIANGLES, n);
    };
    gl_tex_passes(cls, set, check, truncate, tp.u_truncate, pass, [&]() {
        g.stencil_valid = 0;
        if (!g.wide_skip) gl_wide_stencil_stale();
    });
    if (g_gl_bloom_mark && !g.wide_only) gl_bloom_mark_tex(tp.prog, n);
    DepthRedraw again{GL_TRIANGLES, n, tp.prog};
    gl_depth_restore(depth, tp.prog, tp.u_semipass, depth_redraw, &again);
    gl_reset_draw_state();
    if ((gl_hiw_on() || wide_queued) && !g_fg.drawing) {  // a generated frame is not VRAM
        const GLuint textures[3] = {texels, g.tb_bank_tex && !g.tb_bank_live ? g.tb_bank_tex : g.raw_tex, g.tb_hd_tex};
        hiw_enqueue_tex(g_gl_tb, n, textures, cls, set, check, g.tb_skip, truncate, !g.wide_only,
                        !g.wide_skip && gl_wide_drawing());
    }
}

int gl_row_skip(void) { return g_gl.row_skip = row_skip_now(); }

void gl_set_row_skip(int parity) { g_gl.row_skip = parity; }

// The programs skip by window row / scale, which is the VRAM row on the scaled surface and on a
// wide target alike.
void gl_apply_row_skip(GLint loc, int parity) {
    if (loc >= 0) glUniform2i(loc, parity >= 0 ? g_gl.hr_scale : 0, parity >= 0 ? parity & 1 : 0);
}

void gl_flush_all(GlFlushSite site) {
    if (g_gl.fb_n) gl_flush_flat(site);
    if (g_gl.tb_n) gl_flush_tex(site);
    // Whatever made the batches go may read, replace or free what the queued draws use.
    hiw_flush_queue();
}

// Mask bits written by textured passes without a stencil update leave the mirror stale: rebuild
// it from the surface's alpha before a draw tests it.
void gl_stencil_ready(void) {
    GlState& g = g_gl;
    gl_wide_stencil_ready();
    if (g.stencil_valid) return;
    const int s = g.hr_scale;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scratch_fbo);
    glBlitFramebuffer(0, 0, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    gl_stencil_from_texture(g.scratch_tex);
    g.stencil_valid = 1;
}

void gl_mark_drawn(int x1, int y1, int x2, int y2) {
    GlState& g = g_gl;
    // A wide target takes the drawing area's rows at any column: what lands only in its margins
    // changes no VRAM word, but the wide picture's rows must still count as changed.
    if (gl_wide_drawing()) gl_wide_note_rows(std::max(y1, g.area_y1), std::min(y2, g.area_y2));
    x1 = std::max({x1, g.area_x1, 0});
    y1 = std::max({y1, g.area_y1, 0});
    x2 = std::min({x2, g.area_x2, 1023});
    y2 = std::min({y2, g.area_y2, 511});
    if (x1 > x2 || y1 > y2) return;
    gl_mark_gpu_rect(x1, y1, x2, y2);
    gl_coh_record(5, x1, y1, x2, y2);
}

// ---- context ----

const GpuRenderBackend* gl_backend_direct(void) { return &GL_BACKEND; }

int gl_hr_alloc_surface(int s) { return hr_alloc_surface(s); }

void gl_set_scale(int s) {
    GlState& g = g_gl;
    g.hr_scale = s;
    g.shift = 0.5f / (float)s - 0.015625f;
    glUseProgram(g.geo_prog);
    glUniform1f(g.geo_u_shift, g.shift);
    glUniform1i(g.geo_u_scale, s);
    for (const GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        glUseProgram(t->prog);
        glUniform1f(t->u_shift, g.shift);
    }
    glUseProgram(0);
}

extern "C" {

const GpuRenderBackend* gl_backend_get(void) {
    const GpuRenderBackend* rt = gl_rth_backend();
    return rt ? rt : &GL_BACKEND;
}

void gl_renderer_register(void) {
    GpuRendererHooks h = gpu_renderer_hooks;
    h.gl_backend = gl_backend_get;
    h.select_texture_bank = gl_renderer_select_texture_bank;
    h.select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
    gl_depth_handoff_register(&h);
    gpu_set_renderer_hooks(&h);
    gl_projected_register();
    gl_state_register();
}

int gl_renderer_ready(void) { return g_gl.raster_ok; }
int gl_renderer_vendor_is_nvidia(void) { return g_gl.vendor_nvidia; }

int gl_renderer_init_context(SDL_Window* window) {
    if (g_gl.ctx) gl_renderer_shutdown();
    gl_texbank_drop_all();  // also leaves a replacement mode switched on without a context
    gl_wide_forget(false);
    GlState& g = g_gl;
    uint16_t* vram = g.vram ? g.vram : gpu_get_vram();
    const int req = g_gl_set.req_scale;
    g = GlState{};
    g.vram = vram;
    memset(s_sites, 0, sizeof s_sites);
    g.win = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
        printf("ambertide: GL context creation failed (%s)\n", SDL_GetError());
        fflush(stdout);
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        printf("ambertide: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DeleteContext(ctx);
        fflush(stdout);
        return 0;
    }
    g.ctx = ctx;
    auto fail = [&]() {
        printf("ambertide: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
        fflush(stdout);
        SDL_GL_DeleteContext(ctx);
        g.ctx = nullptr;
        g.raster_ok = 0;
        return 0;
    };
    // Every entry point the renderer calls is core in 3.3 (dual-source blending included).
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) return fail();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char* ver = (const char*)glGetString(GL_VERSION);
    const char* ren = (const char*)glGetString(GL_RENDERER);
    const char* ven = (const char*)glGetString(GL_VENDOR);
    psx_verbose_printf("ambertide: OpenGL context created (%s; %s)\n", ver ? ver : "?", ren ? ren : "?");
    g.vendor_nvidia = ven && strstr(ven, "NVIDIA") ? 1 : 0;

    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    drain_errors();
    GLint d = 0;
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0 && (d == 0 || v < d)) d = v;
    g.max_dim = d;
    GlScaleChoice choice = gl_choose_scale(req, d);
    int s = choice.hiw ? 1 : choice.full;

    g.raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const char* pbo = getenv("PSX_GL_PBO_UPLOAD");
    g.pbo_upload = pbo && *pbo && *pbo != '0' ? 1 : 0;
    if (!make_fbo(&g.raw_fbo, g.raw_tex, 0)) return fail();
    for (;; s--) {
        if (hr_alloc_surface(s)) break;
        if (s <= 1) return fail();
        printf("ambertide: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s,
               s - 1);
        choice.retries++;
    }
    g.hr_scale = s;
    g.shift = 0.5f / (float)s - 0.015625f;
    if (!build_programs()) return fail();
    make_vertex_arrays();
    gl_hiw_context_up(choice);
    g.raster_ok = 1;
    g.stencil_valid = 1;
    gl_depth_context_up();
    // The first picture starts from the emulation side's VRAM.
    gl_vram_upload_rect(0, 0, 1024, 512);
    gl_present_context_up();
    gl_dynres_context_up();
    psx_verbose_printf("ambertide: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, "
                       "GPU copy/upload)\n", s);
    psx_verbose_printf("ambertide: GL textured batching = HLE\n");
    fflush(stdout);
    return 1;
}

void gl_renderer_shutdown(void) {
    gl_renderer_render_thread_stop();
    GlState& g = g_gl;
    if (g.ctx) {
        gl_make_current();
        if (g.raster_ok) gl_vram_ensure_cpu();
        gl_dynres_context_down();
        gl_hiw_context_down();
        fg_surfaces_free();
        gl_pass_context_down();
        gl_present_context_down();
    }
    gl_texbank_drop_all();
    gl_wide_forget(g.ctx != nullptr);
    if (g.ctx) SDL_GL_DeleteContext((SDL_GLContext)g.ctx);
    uint16_t* vram = g.vram;
    g = GlState{};
    g.vram = vram;
}

void gl_renderer_sync_cpu(void) {
    gl_rth_entry("sync_cpu");
    gl_vram_ensure_cpu();
}
void gl_renderer_sync_rect(int x, int y, int w, int h) {
    gl_rth_entry("sync_rect");
    gl_vram_sync_rect(x, y, w, h);
}
void gl_renderer_restage_vram_after_savestate(void) {
    gl_rth_entry("restage");
    gl_vram_restage();
}

// Switching dual-raster on first reads back what only the GL side drew.
void gl_renderer_set_cpu_auth_dual(int on) {
    gl_rth_entry("settings");
    if (on && !g_gl_set.cpu_auth_dual && g_gl.raster_ok) gl_vram_ensure_cpu();
    g_gl_set.cpu_auth_dual = on ? 1 : 0;
}
int gl_renderer_cpu_auth_dual(void) { return g_gl_set.cpu_auth_dual; }
// Precise depth, colour perspective and seams belong to parts of the renderer not built yet: the
// values are accepted and unused.

void gl_renderer_set_texture_lod(int lod, int aniso) {
    gl_rth_entry("settings");
    if (g_gl.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_TEXTURE_LOD);
    }
    g_gl_set.tex_lod = lod ? 1 : 0;
    g_gl_set.tex_aniso = std::clamp(aniso, 1, 16);
    if (g_gl.raster_ok) push_quality_uniforms();
}
int gl_renderer_texture_lod(void) { return g_gl_set.tex_lod; }
int gl_renderer_anisotropy(void) { return g_gl_set.tex_aniso; }

void gl_renderer_set_dithering(int mode) {
    gl_rth_entry("settings");
    if (mode != 1 && mode != 2) mode = 0;
    if (mode == g_gl_set.dither_mode) return;
    if (g_gl.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_DITHERING);
    }
    g_gl_set.dither_mode = mode;
    if (g_gl.raster_ok) push_quality_uniforms();
}
int gl_renderer_dithering(void) { return g_gl_set.dither_mode; }

void gl_renderer_set_accurate_blending(int on) {
    gl_rth_entry("settings");
    if (g_gl.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_ACCURATE_BLENDING);
    }
    g_gl_set.accurate = on ? 1 : 0;
    if (g_gl.raster_ok) push_quality_uniforms();
}
int gl_renderer_accurate_blending(void) { return g_gl_set.accurate; }

int gl_renderer_set_texture_window_batching(int on) {
    gl_rth_entry("settings");
    g_gl_set.twin_batching = on != 0;
    return g_gl_set.twin_batching;
}
int gl_renderer_get_texture_window_batching(void) { return g_gl_set.twin_batching; }

void gl_renderer_batch_diag(GpuBatchDiag* out) {
    if (!out) return;
    out->total = g_gl.batch_total;
    for (int i = 0; i < 8; i++) out->reason[i] = g_gl.batch_reason[i];
}

int gl_renderer_batch_sites(int half, uint32_t* ids, uint64_t* counts, int capacity) {
    if (capacity < 1) return 0;
    const SiteEntry* t = s_sites[half ? 1 : 0];
    int n = 0;
    for (int i = 0; i < 128 && n < capacity; i++) {
        if (!t[i].id) continue;
        ids[n] = t[i].id;
        counts[n] = t[i].count;
        n++;
    }
    return n;
}

uint64_t gl_renderer_draw_calls(void) { return g_gl.draw_calls; }

}  // extern "C"
