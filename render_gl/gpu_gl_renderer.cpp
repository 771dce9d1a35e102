// OpenGL renderer: context, programs, settings and counts. Primitives (gl_prims.cpp, issued by the
// backend slots in gl_backend_slots.cpp) collect in one untextured and one textured batch (at most
// one holds vertices, so submission order is kept) and reach the scaled surface (gl_batch.cpp) when
// the next primitive cannot join, the batch is full, shared state changes or VRAM is needed outside
// the batches.
#include "render_gl/gpu_gl_renderer.h"
#include "platform/console.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_programs.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_texbank.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gl_renderer_internal.h"

// Builds and tears down the OpenGL pipeline on an SDL window, and stores the settings and counts
// around it. gl_renderer_init_context makes the context, picks a scale, allocates the surfaces,
// then builds programs and vertex arrays, in that order because the later steps read the scale.
// g_gl belongs to one context and is reset at init and shutdown, except for the VRAM pointer;
// g_gl_set is left alone there, so a setting made without a context takes effect when the next one
// comes up. The setters test raster_ok before they touch GL.
GlState g_gl;
GlSettings g_gl_set;
GlGeoV g_gl_fb[kGlBatchVerts];
GlTexV g_gl_tb[kGlBatchVerts];

namespace gl_rdr {
GlGeoV s_hiw_quads[kGlBatchVerts];
// Six vertices make one quad, so a full s_hiw_quads holds no more lines than this array has
// places.
int s_hiw_line_at[kGlBatchVerts / 6];
int s_hiw_lines = 0;
// The first index is 0 for textured and 1 for untextured flushes; an entry whose id is 0 is free.
SiteEntry s_sites[2][128];
}  // namespace gl_rdr

using namespace gl_rdr;

namespace {


// prelude: the #version line and defines that pick a build of src, or null.
GLuint compile_shader(GLenum type, const char* src, const char* prelude = nullptr) {
    GLuint sh = glCreateShader(type);
    const char* parts[2] = {prelude, src};
    // With a prelude GL joins the two strings in order, so the #version line comes first. Without
    // one the array starts at parts + 1, which keeps the null pointer out of the call.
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

// Both shaders are compiled before either result is tested, so one run prints the errors of both.
// A dual program has two fragment outputs for dual-source blending. Returns 0 on failure with
// nothing left allocated.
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
        // Both outputs go to colour buffer 0, at index 0 (the colour) and 1 (the factor the blend
        // unit reads). Such bindings take effect at the next link, so they must stand before
        // glLinkProgram.
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    // GL only marks an attached shader for deletion; it goes away with the program, so nothing
    // else has to keep these names.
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

// rb is a depth-stencil texture, attached as a texture, or 0 for none. On failure *out still holds
// the new framebuffer name, which the caller has to delete or lose with the context. Framebuffer 0
// is bound on return.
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

// No mipmaps are made, and the default minifying filter would leave the texture incomplete;
// integer formats such as GL_R16UI need GL_NEAREST as well. The contents are undefined until
// something is drawn or uploaded.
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
    // glClear obeys the scissor box and the stencil write mask, so a leftover of either would
    // leave part of the target uncleared. The scissor test stays off afterwards.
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
    // Errors left by earlier calls would otherwise be taken for a failed allocation in the check
    // below.
    drain_errors();
    GlState& g = g_gl;
    g.hr_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    g.scratch_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    // A texture, not a renderbuffer: post effects sample the precise depth.
    g.hr_rb = make_texture(GL_DEPTH24_STENCIL8, 1024 * s, 512 * s, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    // One read covers the three allocations, since GL keeps an error flag until it is fetched. At
    // scale 4 each texture is 4096 x 2048, so running out of memory is a real case here.
    int ok = glGetError() == GL_NO_ERROR;
    ok = ok && make_fbo(&g.hr_fbo, g.hr_tex, g.hr_rb) && make_fbo(&g.scratch_fbo, g.scratch_tex, 0);
    if (!ok) {
        if (g.hr_fbo) glDeleteFramebuffers(1, &g.hr_fbo);
        if (g.scratch_fbo) glDeleteFramebuffers(1, &g.scratch_fbo);
        glDeleteTextures(1, &g.hr_rb);
        glDeleteTextures(1, &g.hr_tex);
        glDeleteTextures(1, &g.scratch_tex);
        // Zeroed names let the caller try again at a smaller scale, and keep a later cleanup from
        // deleting a name twice.
        g.hr_fbo = g.scratch_fbo = g.hr_rb = g.hr_tex = g.scratch_tex = 0;
        return 0;
    }
    // The scratch surface is not cleared, so its contents are undefined until it has been written.
    clear_target(g.hr_fbo);
    return 1;
}

void set_uniform_1i(GLuint prog, GLint loc, int v) {
    // A location is -1 when the linker dropped the uniform or the build lacks it; such a value is
    // skipped. The program stays in use, so callers unbind it when they are done.
    if (!prog || loc < 0) return;
    glUseProgram(prog);
    glUniform1i(loc, v);
}

// Copies the current settings into the programs. The g.geo values are merely stored here, while
// the others are GL calls that need the context current. Anisotropy goes to the full textured
// build alone.
void push_quality_uniforms() {
    GlState& g = g_gl;
    g.geo.dither = g_gl_set.dither_mode;
    g.geo.accurate = g_gl_set.accurate;
    set_uniform_1i(g.raw_prog, g.raw_u_accurate, g_gl_set.accurate);
    set_uniform_1i(g.tex.prog, g.tex_u_aniso, g_gl_set.tex_aniso);
    for (const GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        set_uniform_1i(t->prog, t->u_dither, g_gl_set.dither_mode);
        set_uniform_1i(t->prog, t->u_accurate, g_gl_set.accurate);
    }
    glUseProgram(0);
}

// Leaves prog in use: build_programs sets further uniforms right after this call without binding
// it again.
void init_draw_program(GLuint prog, GLint* u_shift) {
    glUseProgram(prog);
    *u_shift = glGetUniformLocation(prog, "u_shift");
    glUniform1f(*u_shift, g_gl.shift);
    glUniform1f(glGetUniformLocation(prog, "u_xoff"), 0.0f);
    glUniform1f(glGetUniformLocation(prog, "u_xhalf"), 512.0f);
}

// Needs g.shift and g.hr_scale set beforehand. On failure it returns 0 without deleting the
// programs already built, because the caller then deletes the whole context.
int build_programs() {
    GlState& g = g_gl;
    g.tex.prog = build_program_ex(kGlTexVs, kGlTexFs, 1, kGlTexFullPrelude);
    g.tex_plain.prog = build_program_ex(kGlTexVs, kGlTexFs, 1, kGlTexPlainPrelude);
    g.raw_prog = build_program_ex(kGlRectVs, kGlRawFs, 0);
    g.copy_prog = build_program_ex(kGlRectVs, kGlCopyFs, 0);
    g.pack_prog = build_program_ex(kGlFullVs, kGlPackFs, 0);
    g.stencil_prog = build_program_ex(kGlFullVs, kGlStencilFs, 0);
    if (!g.tex.prog || !g.tex_plain.prog || !g.raw_prog || !g.copy_prog || !g.pack_prog || !g.stencil_prog)
        return 0;
    // Cleared first, so the dither and accurate values are missing until push_quality_uniforms at
    // the end of this function fills them in.
    g.geo = GlGeoUniforms{};
    g.geo.shift = g.shift;
    g.geo.scale = g.hr_scale;
    if (!gl_geo_build_first()) return 0;
    for (GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        init_draw_program(t->prog, &t->u_shift);
        t->u_dither = glGetUniformLocation(t->prog, "u_dither");
        t->u_accurate = glGetUniformLocation(t->prog, "u_accurate");
        t->u_semipass = glGetUniformLocation(t->prog, "u_semipass");
        t->u_semimode = glGetUniformLocation(t->prog, "u_semimode");
        t->u_maskset = glGetUniformLocation(t->prog, "u_maskset");
        t->u_rowskip = glGetUniformLocation(t->prog, "u_rowskip");
        t->u_truncate = glGetUniformLocation(t->prog, "u_truncate");
        t->u_scale = glGetUniformLocation(t->prog, "u_scale");
        glUniform1i(t->u_scale, g.hr_scale);
        // Samplers are tied to texture units once: 0 for VRAM, 1 for the palette, 2 for the
        // replacement image. Draw code has to bind its textures to the same units.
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
    // Settings chosen before the context existed reach the new programs here.
    push_quality_uniforms();
    return 1;
}

void make_vertex_arrays() {
    GlState& g = g_gl;
    glGenVertexArrays(1, &g.geo_vao);
    glGenBuffers(1, &g.geo_vbo);
    glBindVertexArray(g.geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.geo_vbo);
    // Floats per attribute, in the order they lie in GlGeoV. The running offsets come to 0, 8, 24,
    // 32, 40 and 48 bytes, 64 bytes in total; a change to the struct must be repeated here and in
    // the shader's locations.
    static const int kGeoSizes[6] = {2, 4, 2, 2, 2, 4};
    for (int i = 0, off = 0; i < 6; off += kGeoSizes[i] * 4, i++) {
        glVertexAttribPointer(i, kGeoSizes[i], GL_FLOAT, GL_FALSE, sizeof(GlGeoV), (void*)(size_t)off);
        glEnableVertexAttribArray(i);
    }

    // Per location of the textured program: floats and the first one's place in GlTexV (neighbouring
    // single values and pairs share locations, which leaves room for the planes and the corners
    // within the 16 every driver has).
    static const int kTexAttrs[][2] = {{2, 0},  {2, 2},  {4, 4},  {4, 8},  {2, 12}, {4, 35}, {4, 14}, {3, 18},
                                       {4, 21}, {2, 25}, {4, 39}, {4, 27}, {4, 31}, {4, 43}, {3, 47}};
    glGenVertexArrays(1, &g.tex_vao);
    glGenBuffers(1, &g.tex_vbo);
    glBindVertexArray(g.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.tex_vbo);
    for (int i = 0; i < (int)(sizeof kTexAttrs / sizeof kTexAttrs[0]); i++) {
        // The table gives places in floats, hence the factor 4: location 5 reads four floats from
        // place 35, byte 140. Together the 15 entries cover floats 0 to 49 without gap or overlap.
        glVertexAttribPointer(i, kTexAttrs[i][0], GL_FLOAT, GL_FALSE, sizeof(GlTexV), (void*)(size_t)(kTexAttrs[i][1] * 4));
        glEnableVertexAttribArray(i);
    }

    glGenVertexArrays(1, &g.rect_vao);
    glGenBuffers(1, &g.rect_vbo);
    glBindVertexArray(g.rect_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.rect_vbo);
    // Two floats, x and y, make a vertex, so the stride is 8 bytes. The call records the buffer
    // bound at this moment in the vertex array.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, (void*)0);
    glEnableVertexAttribArray(0);

    // A core profile refuses to draw with no vertex array bound, even when the shader reads no
    // attributes; this one has none enabled.
    glGenVertexArrays(1, &g.empty_vao);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    return make_texture(internal, w, h, format, type);
}
int gl_make_fbo(GLuint* out, GLuint tex, GLuint depth_stencil) { return make_fbo(out, tex, depth_stencil); }
void gl_clear_target(GLuint fbo) { clear_target(fbo); }
GLuint gl_build_program(const char* vs, const char* fs, const char* fs_prelude) {
    return build_program_ex(vs, fs, 0, fs_prelude);
}

// ---- context ----

const GpuRenderBackend* gl_backend_direct(void) { return &GL_BACKEND; }

int gl_hr_alloc_surface(int s) { return hr_alloc_surface(s); }

// Changes the numbers only; the surface itself has to be reallocated to match by
// gl_hr_alloc_surface. The programs must exist and the context be current.
void gl_set_scale(int s) {
    GlState& g = g_gl;
    g.hr_scale = s;
    // Half a scaled pixel less 1/64: 0.484375 at scale 1, 0.234375 at 2 and 0.109375 at 4.
    // gl_renderer_init_context uses the same formula, so the two must change together.
    g.shift = 0.5f / (float)s - 0.015625f;
    g.geo.shift = g.shift;
    g.geo.scale = s;
    for (const GlState::TexProgram* t : {&g.tex, &g.tex_plain}) {
        glUseProgram(t->prog);
        glUniform1f(t->u_shift, g.shift);
        glUniform1i(t->u_scale, s);
    }
    glUseProgram(0);
}

extern "C" {

// The table from gl_rth_backend takes precedence when there is one; otherwise calls go straight to
// GL_BACKEND.
const GpuRenderBackend* gl_backend_get(void) {
    const GpuRenderBackend* rt = gl_rth_backend();
    return rt ? rt : &GL_BACKEND;
}

void gl_renderer_register(void) {
    // Starts from a copy of the hooks now installed, so entries set by other parts survive when
    // the table is put back.
    GpuRendererHooks h = *gpu_renderer_hooks_get();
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
    // The VRAM pointer and the requested scale are read before the reset below; on a first start
    // the pointer comes from the GPU core.
    uint16_t* vram = g.vram ? g.vram : gpu_get_vram();
    const int req = g_gl_set.req_scale;
    // Names from an earlier context mean nothing in the new one, so none may survive.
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
    // Deleting the context frees the objects made in it, so a failing step needs no cleanup of its
    // own. With ctx null and raster_ok 0 the setters store their values without calling GL.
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
    // Takes the smallest limit the driver reported and ignores zeros: 16384, 16384, 32768 and
    // 32768 give 16384. The result is 0 when no query answered.
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0 && (d == 0 || v < d)) d = v;
    g.max_dim = d;
    GlScaleChoice choice = gl_choose_scale(req, d);
    // In the windowed form the whole-VRAM surface stays at 1x, and gl_hiw_context_up receives the
    // choice further down.
    int s = choice.hiw ? 1 : choice.full;

    g.raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const char* pbo = getenv("PSX_GL_PBO_UPLOAD");
    // Unset, empty or anything starting with 0 means off; any other text means on.
    g.pbo_upload = pbo && *pbo && *pbo != '0' ? 1 : 0;
    if (!make_fbo(&g.raw_fbo, g.raw_tex, 0)) return fail();
    // Steps down one scale at a time: a failure at 4 tries 3, then 2, then 1. Only a failure at 1
    // gives the context up.
    for (;; s--) {
        if (hr_alloc_surface(s)) break;
        if (s <= 1) return fail();
        printf("ambertide: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s,
               s - 1);
        choice.retries++;
    }
    // Set directly rather than through gl_set_scale, which writes uniforms of programs that do not
    // exist yet; build_programs reads both values.
    g.hr_scale = s;
    g.shift = 0.5f / (float)s - 0.015625f;
    if (!build_programs()) return fail();
    make_vertex_arrays();
    gl_hiw_context_up(choice);
    g.raster_ok = 1;
    // The surface was just cleared to alpha 0 and stencil 0, so the mask bit and its stencil
    // mirror agree from the start.
    g.stencil_valid = 1;
    gl_depth_context_up();
    // The first picture starts from the emulation side's VRAM.
    gl_vram_upload_rect(0, 0, 1024, 512);
    gl_present_context_up();
    gl_dynres_context_up();
    const char* windowed = choice.hiw ? " windowed" : "";
    if (g_gl_set.cpu_auth_dual)
        psx_verbose_printf("ambertide: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                           "readback)\n", gl_hiw_scale(), windowed);
    else
        psx_verbose_printf("ambertide: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, "
                           "GPU copy/upload)\n", gl_hiw_scale(), windowed);
    psx_verbose_printf("ambertide: GL textured batching = %s\n", gl_batch_policy_name());
    fflush(stdout);
    return 1;
}

void gl_renderer_shutdown(void) {
    // Comes first, because a GL context can be current on one thread at a time and the cleanup
    // below makes it current here.
    gl_renderer_render_thread_stop();
    GlState& g = g_gl;
    if (g.ctx) {
        gl_make_current();
        // Picture parts that only the GL side drew would be lost with the context, so they are
        // read back while it still exists.
        if (g.raster_ok) ensure_cpu();
        // These calls free GL objects, so they run while the context is current and before it is
        // deleted.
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
    // Kept so that a later init uploads from the same VRAM. The draw and batch counts in g_gl
    // start again from 0.
    g.vram = vram;
}

void gl_renderer_sync_cpu(void) {
    gl_rth_entry("sync_cpu");
    ensure_cpu();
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
    // Tests for the change from off to on, so repeating the same setting costs no read-back.
    if (on && !g_gl_set.cpu_auth_dual && g_gl.raster_ok) ensure_cpu();
    g_gl_set.cpu_auth_dual = on ? 1 : 0;
}
int gl_renderer_cpu_auth_dual(void) { return g_gl_set.cpu_auth_dual; }
// Precise depth, colour perspective and seams belong to parts of the renderer not built yet: the
// values are accepted and unused.

void gl_renderer_set_texture_lod(int lod, int aniso) {
    gl_rth_entry("settings");
    if (g_gl.raster_ok) {
        gl_make_current();
        // Waiting primitives were queued under the old values and would be drawn with the new
        // uniforms, so they are drawn first. The dithering and blending setters follow the same
        // order: flush, store, push.
        gl_flush_all(GL_FLUSH_TEXTURE_LOD);
    }
    g_gl_set.tex_lod = lod ? 1 : 0;
    // Out-of-range requests are limited: 0 becomes 1 and 32 becomes 16.
    g_gl_set.tex_aniso = std::clamp(aniso, 1, 16);
    if (g_gl.raster_ok) push_quality_uniforms();
}
int gl_renderer_texture_lod(void) { return g_gl_set.tex_lod; }
int gl_renderer_anisotropy(void) { return g_gl_set.tex_aniso; }

void gl_renderer_set_dithering(int mode) {
    gl_rth_entry("settings");
    // Any mode but 1 and 2 counts as 0. This is done before the comparison, so asking for 7 while
    // dithering is off returns without a flush.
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

// Stored without a flush, so a batch already open is left as it is. Returns the value kept, 0 or
// 1.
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

// Copies the used entries in table order, not sorted by count, and closes the gaps between them.
// Both arrays need room for capacity entries; with three sites used and a capacity of 10 the
// result is 3, and entries past the capacity are dropped.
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

// Counted in g_gl, so a new context or a shutdown sets it back to 0.
uint64_t gl_renderer_draw_calls(void) { return g_gl.draw_calls; }

}  // extern "C"

// Appends to the list without clearing it. The three line records describe one thing, so they
// carry the same session class; the flush counts are marked as diagnostic.
void gl_renderer_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The window mode's line quads beside the open flat batch.
        PSX_STATE_RECORD("gl_renderer.hiwin_line_quads", s_hiw_quads, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.hiwin_line_at", s_hiw_line_at, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.hiwin_lines", s_hiw_lines, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.flush_sites", s_sites, PSX_STATE_DIAGNOSTIC),
    });
}
// Clears the counts by site alone; the batch totals and reasons in g_gl keep running.
void gl_renderer_state_reset(void) { memset(s_sites, 0, sizeof s_sites); }
