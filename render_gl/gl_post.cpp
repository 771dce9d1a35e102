// Post-effect rendering: the four stages (bloom, the user chain, FXAA, high-quality FXAA) over the
// picture's window rectangle, with the bloom-source and depth maps. Programs and targets are made
// on first use and resized on the fly; a pass that does not compile switches its stage off for the
// run and leaves the others running. The chains come from gl_post_chain.cpp.
#include "render_gl/gl_post.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cop/gte.h"
#include "core/state_contents.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_perf.h"
#include "render_gl/gl_present_internal.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

// ---- rendering ----

namespace {

// Goes in front of every chain pass in build_pass. GLSL wants #version before anything else, so
// this text must stay first in the joined source. A pass need not use all of these uniforms: those
// the linker drops get location -1, and run_stage skips them.
const char* const kFragHeader = R"(#version 330 core
in vec2 v_uv;
out vec4 o;
uniform vec2 u_rcp;
uniform vec2 u_size;
uniform ivec2 u_org;
uniform float u_time;
uniform vec4 u_proj;
)";

// A colour texture and the framebuffer that draws into it, owned together. Zero names mean nothing
// has been made yet, so a default Target can be deleted or passed to make_target at any time.
struct Target {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};

// The GL half of one chain pass. Locations start at -1, which is also what GL reports for a
// uniform the linked program lacks. A zero prog is what makes run_stage build the pass.
struct PassGl {
    GLuint prog = 0;
    GLint rcp = -1, size = -1, org = -1, uv_rect = -1, time = -1, proj = -1;
    GLint samplers[PFX_MAX_INPUTS] = {-1, -1, -1, -1};
    GLint uniforms[PFX_MAX_UNIFORMS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // out holds the result of a pass that is not the last, down a shrunken copy of the window
    // taken for this pass alone, and hist the pass's own result from the last real present.
    Target out, down, hist;
    bool reads_history = false;
};

// A stage moves from untouched to parsed, and its programs are then built pass by pass while
// drawing. failed is sticky: run_stage returns at once while it is set, so a bad shader is
// reported once and not on every present.
struct Stage {
    PostFxChain chain;
    bool parsed = false, failed = false;
    // Performance counter at the stage's first run, the zero point of u_time. The value 0 means
    // not started yet.
    uint64_t start = 0;
    PassGl gl[PFX_MAX_PASSES];
};

Stage s_stages[4];  // 0 bloom, 1 user, 2 fxaa, 3 fxaa_hq
std::string s_user_path;
bool s_user_env = false;
std::string s_user_status;
float s_bloom = 0.0f, s_bloom_thr = 0.55f;
int s_post_aa = 0;
// Window copy shared by all stages. Each stage that samples the source takes a fresh one, so it
// sees what the stage before it drew.
Target s_copy;
GlPostStats s_pstats;

// A uniform value set from outside the chain, matched by name when a pass is drawn. All four
// floats are kept whatever the size of the uniform; set_chain_uniform uses as many as the uniform
// has.
struct Live {
    char name[32];
    float v[4];
};
Live s_live[16];
int s_nlive = 0;
// Guards s_live and s_nlive, so that a reader never sees a name without its values or a
// half-written vector.
SDL_SpinLock s_live_lock = 0;

void delete_target(Target* t) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    *t = Target{};
}

// (Re)makes t at w x h with the given texel layout when the size changed; true when it was remade.
bool make_target(Target* t, int w, int h, GLint filter, GLint internal, GLenum format, GLenum type) {
    // Only the size is compared. A target whose filter or texel layout is to change has to be
    // deleted first, as clear_stage_gl does when a new chain comes in.
    if (t->tex && t->w == w && t->h == h) return false;
    delete_target(t);
    glGenTextures(1, &t->tex);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // No pixels are uploaded, so a remade target holds undefined contents. The true result tells
    // callers that keep data between presents to clear it or to treat it as invalid.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glGenFramebuffers(1, &t->fbo);
    // Remaking leaves this framebuffer and texture bound, while an unchanged target binds nothing.
    // Callers therefore bind what they need after the call, not before it.
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    t->w = w;
    t->h = h;
    return true;
}

// A stage target: RGBA16F or RGBA8, nearest or linear.
bool ensure_target(Target* t, int w, int h, int format, int filter) {
    // A nonzero filter means nearest and 0 means linear; a nonzero format means half float and 0
    // means 8 bits per channel. The window copies pass 0, 0 and so are linear RGBA8.
    const GLint f = filter ? GL_NEAREST : GL_LINEAR;
    return format ? make_target(t, w, h, f, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT)
                  : make_target(t, w, h, f, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
}

// Drops the programs and targets of every pass slot, used or not, but leaves the parsed chain and
// its flags to the caller. Without a context the names are only forgotten, as there is nothing to
// call GL on.
void clear_stage_gl(Stage& st) {
    for (PassGl& p : st.gl) {
        if (g_gl.ctx) {
            if (p.prog) glDeleteProgram(p.prog);
            delete_target(&p.out);
            delete_target(&p.down);
            delete_target(&p.hist);
        }
        p = PassGl{};
    }
    st.start = 0;
}

// Parses the chain without any GL call, so it can run from a settings change as well as from the
// first present. Programs are built later, by run_stage.
bool stage_load(int i) {
    Stage& st = s_stages[i];
    std::string err;
    int ok;
    if (i == 1) ok = pfx_chain_load_file(s_user_path.c_str(), &st.chain, &err);
    else ok = pfx_chain_builtin(i == 0 ? "bloom" : i == 2 ? "fxaa" : "fxaa_hq", &st.chain, &err);
    if (!ok) {
        printf("ambertide: post effect '%s' not loaded: %s\n", i == 1 ? s_user_path.c_str() : "built-in",
               err.c_str());
        if (i == 1) s_user_status = "not loaded: " + err;
        // Stops run_stage from trying the same load again on each present. For the user chain,
        // gl_renderer_set_post_shader clears the flag.
        st.failed = true;
        return false;
    }
    st.parsed = true;
    for (int p = 0; p < st.chain.pass_count; p++) {
        st.gl[p].reads_history = false;
        // One input reading the history is enough to give the pass a hist target and the copy
        // after each real draw.
        for (int k = 0; k < st.chain.passes[p].input_count; k++)
            st.gl[p].reads_history |= st.chain.passes[p].inputs[k].source == PFX_SRC_HISTORY;
    }
    if (i == 1) {
        printf("ambertide: post shader '%s' (%d passes%s)\n", s_user_path.c_str(), st.chain.pass_count,
               st.chain.reads_mask ? ", mask" : "");
        s_user_status = "parsed: " + std::to_string(st.chain.pass_count) + " passes";
    }
    return true;
}

// Joins the header, the sampler and uniform declarations and the pass body into one fragment
// shader, links it with the present vertex shader and looks up the locations. It returns false
// with prog still 0 when the build fails.
bool build_pass(Stage& st, int i) {
    const PostFxPass& ps = st.chain.passes[i];
    PassGl& p = st.gl[i];
    std::string fs = kFragHeader;
    for (int k = 0; k < ps.input_count; k++) fs += std::string("uniform sampler2D ") + ps.inputs[k].sampler + ";\n";
    static const char* const kTypes[] = {"float", "vec2", "vec3", "vec4"};
    for (int k = 0; k < ps.uniform_count; k++) {
        // The count indexes kTypes, so it must be 1 to 4. A uniform of count 3 named u_tint gives
        // "vec3 u_tint;".
        const std::string decl = std::string(kTypes[ps.uniforms[k].count - 1]) + " " + ps.uniforms[k].name + ";";
        // A plain text search keeps a uniform from being declared twice. A body holding "uniform
        // float u_gain;" contains "float u_gain;", so nothing is added for it; searching the text
        // built so far does the same for names in the header, such as u_time.
        if (ps.shader.find(decl) == std::string::npos && fs.find(decl) == std::string::npos)
            fs += "uniform " + decl + "\n";
    }
    fs += ps.shader;
    s_pstats.builds++;
    p.prog = gl_build_program(kGlPresentVs, fs.c_str());
    if (!p.prog) return false;
    p.rcp = glGetUniformLocation(p.prog, "u_rcp");
    p.size = glGetUniformLocation(p.prog, "u_size");
    p.org = glGetUniformLocation(p.prog, "u_org");
    p.uv_rect = glGetUniformLocation(p.prog, "u_uv_rect");
    p.time = glGetUniformLocation(p.prog, "u_time");
    p.proj = glGetUniformLocation(p.prog, "u_proj");
    for (int k = 0; k < ps.input_count; k++) p.samplers[k] = glGetUniformLocation(p.prog, ps.inputs[k].sampler);
    for (int k = 0; k < ps.uniform_count; k++) p.uniforms[k] = glGetUniformLocation(p.prog, ps.uniforms[k].name);
    return true;
}

// The chain's own value is the default, and a live value of the same name replaces it. Built-in
// stages go through here too, so a live u_strength would also override the bloom setting.
void set_chain_uniform(GLint loc, const PostFxPass::Uniform& u) {
    if (loc < 0) return;
    // Values are copied out under the lock and handed to GL after it is released, which keeps the
    // spin lock short.
    float v[4] = {u.values[0], u.values[1], u.values[2], u.values[3]};
    SDL_AtomicLock(&s_live_lock);
    for (int i = 0; i < s_nlive; i++)
        if (strcmp(s_live[i].name, u.name) == 0) memcpy(v, s_live[i].v, sizeof v);
    SDL_AtomicUnlock(&s_live_lock);
    switch (u.count) {
    case 1: glUniform1f(loc, v[0]); break;
    case 2: glUniform2f(loc, v[0], v[1]); break;
    case 3: glUniform3f(loc, v[0], v[1], v[2]); break;
    default: glUniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

// ---- maps: bloom-source mask and depth ----

const char* const kConstFs = R"(#version 330 core
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// Window pixel to texel of the source rectangle, rows flipped: the surfaces keep the picture's
// top row at GL row 0. Depth becomes the console's units, 0 where nothing 3D was drawn.
const char* const kMapFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec4 u_src_rect;
uniform ivec3 u_dst;
uniform int u_depth;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy - vec2(float(u_dst.x), 0.0);
    int sx = u_src_rect.x + int(floor(f.x * float(u_src_rect.z - u_src_rect.x) / float(u_dst.y)));
    int sy = u_src_rect.y + int(floor((float(u_dst.z) - f.y) * float(u_src_rect.w - u_src_rect.y) / float(u_dst.z)));
    float v = texelFetch(u_src, ivec2(sx, sy), 0).r;
    if (u_depth != 0) v = (v >= 0.999999 || abs(v - 0.5) < 1e-6) ? 0.0 : 256.0 / max(1.0 - v, 1e-6) - 256.0;
    o = vec4(v, 0.0, 0.0, 1.0);
}
)";

// A surface the picture came from, noted by the present for this present only: texel rectangle,
// the surface's framebuffer and depth-stencil renderbuffer, and the share [c0, c1) of the window
// rectangle's columns it covers.
struct MapSource {
    bool valid = false;
    // rb is attached with glFramebufferTexture2D in ensure_capture, so it has to be the name of a
    // 2D texture and not of a renderbuffer object.
    GLuint fbo = 0, rb = 0;
    int tw = 0, th = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float c0 = 0.0f, c1 = 1.0f;
};
MapSource s_src[2];  // 0 the picture's surface, 1 the 4:3 centre of a native-wide picture

// A surface-sized capture of one source: the mask as R8 drawn through the surface's stencil, or
// its depth copied into a depth texture.
struct Capture {
    // tex and fbo belong to the capture. rb is borrowed from the surface and kept only to notice
    // that the surface has changed, so delete_capture must not delete it.
    GLuint rb = 0, tex = 0, fbo = 0;
    int tw = 0, th = 0;
};
Capture s_cap_mask[2], s_cap_depth[2];

// The two maps and the programs that fill them. The ok flags last from one present to the next and
// say that a map holds usable data; the done flags last for one present and keep two stages that
// read the same map from building it twice.
struct MapState {
    GLuint const_prog = 0, map_prog = 0;
    GLint const_v = -1, map_src = -1, map_rect = -1, map_dst = -1, map_depth = -1;
    bool progs_failed = false;
    Target mask, depth;
    bool mask_ok = false, depth_ok = false;
    bool mask_done = false, depth_done = false;  // this present
};
MapState s_maps;
bool s_depth_wanted = false;
uint64_t s_map_refreshes = 0;

void delete_capture(Capture* c) {
    if (c->fbo) glDeleteFramebuffers(1, &c->fbo);
    if (c->tex) glDeleteTextures(1, &c->tex);
    *c = Capture{};
}

// Builds both programs on first use. One failure is remembered until the context goes down, so a
// driver that rejects them is not asked again on each present.
bool map_programs() {
    MapState& m = s_maps;
    if (m.const_prog && m.map_prog) return true;
    if (m.progs_failed) return false;
    m.const_prog = gl_build_program(kGlPresentVs, kConstFs);
    m.map_prog = gl_build_program(kGlPresentVs, kMapFs);
    if (!m.const_prog || !m.map_prog) {
        printf("ambertide: post-effect map programs did not build; effects reading the mask or depth are off\n");
        m.progs_failed = true;
        return false;
    }
    m.const_v = glGetUniformLocation(m.const_prog, "u_v");
    m.map_src = glGetUniformLocation(m.map_prog, "u_src");
    m.map_rect = glGetUniformLocation(m.map_prog, "u_src_rect");
    m.map_dst = glGetUniformLocation(m.map_prog, "u_dst");
    m.map_depth = glGetUniformLocation(m.map_prog, "u_depth");
    return true;
}

// An R32F or R8 map the size of the window rectangle (nearest); true when it was remade.
bool ensure_map(Target* t, int w, int h, bool depth) {
    return depth ? make_target(t, w, h, GL_NEAREST, GL_R32F, GL_RED, GL_FLOAT)
                 : make_target(t, w, h, GL_NEAREST, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
}

// Fills the current viewport with one value, subject to whatever stencil test is on. capture_mask
// relies on that for its second draw, and prepare_map uses it as a clear.
void draw_const(float v) {
    glUseProgram(s_maps.const_prog);
    glUniform1f(s_maps.const_v, v);
    glBindVertexArray(gl_present_vao());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The capture texture of one source, made (with its framebuffer) when the surface changed.
// Mask: R8 colour over the surface's own depth-stencil texture; depth: a depth-stencil texture.
void ensure_capture(Capture* c, const MapSource& src, bool depth) {
    if (c->tex && c->rb == src.rb && c->tw == src.tw && c->th == src.th) return;
    delete_capture(c);
    glGenTextures(1, &c->tex);
    glBindTexture(GL_TEXTURE_2D, c->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (depth)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, src.tw, src.th, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
    else glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, src.tw, src.th, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &c->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    if (depth) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, c->tex, 0);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->tex, 0);
        // Sharing the surface's own depth-stencil texture lets the mask be drawn through the marks
        // directly, without copying the stencil first. Both attachments have the same size, tw x
        // th.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, src.rb, 0);
    }
    c->rb = src.rb;
    c->tw = src.tw;
    c->th = src.th;
}

// 1 over the source rectangle where bloom-source marking left stencil bit 1 set, else 0.
void capture_mask(Capture* c, const MapSource& src) {
    ensure_capture(c, src, false);
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    glViewport(src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // This draw runs before the stencil test is enabled, so it zeroes the whole rectangle and
    // wipes the marks of the previous capture.
    draw_const(0.0f);
    glEnable(GL_STENCIL_TEST);
    // With the write mask at 0 the surface's stencil is only read, so the marks stay in place for
    // later batches.
    glStencilMask(0);
    // Reference and compare mask are both 2, so only bit 1 counts: a stencil value of 3 passes, a
    // value of 1 does not.
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_const(1.0f);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
}

// The depth the source surface holds, whole (precise 3D drawing writes it; 1.0 elsewhere).
void capture_depth(Capture* c, const MapSource& src) {
    ensure_capture(c, src, true);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c->fbo);
    // Depth can only be blitted with GL_NEAREST and between matching depth formats, which is why
    // the capture is made as GL_DEPTH24_STENCIL8. Source and target have equal sizes, so texels
    // map one to one.
    glBlitFramebuffer(0, 0, src.tw, src.th, 0, 0, src.tw, src.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// One capture mapped into columns [c0, c1) of the map.
void map_into(const Target& map, const Capture& c, const MapSource& src, bool depth) {
    // Turns the column share into map pixels. With c0 = 0.125, c1 = 0.875 and a map 1920 wide this
    // gives a = 240 and b = 1680, so 1440 columns are drawn. A share that rounds to nothing is
    // skipped.
    const int a = (int)lrintf(src.c0 * map.w), b = (int)lrintf(src.c1 * map.w);
    if (b <= a) return;
    const MapState& m = s_maps;
    glBindFramebuffer(GL_FRAMEBUFFER, map.fbo);
    glViewport(a, 0, b - a, map.h);
    glUseProgram(m.map_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, c.tex);
    glUniform1i(m.map_src, 0);
    glUniform4i(m.map_rect, src.x0, src.y0, src.x1, src.y1);
    // The shader takes a off because gl_FragCoord counts from the framebuffer's edge, not the
    // viewport's. Rows flip: for a 480-row map of a 240-row source, the bottom pixel centre 0.5
    // gives floor(479.5 * 240 / 480) = 239, the source's last row.
    glUniform3i(m.map_dst, a, b - a, map.h);
    // With depth on, the shader turns a stored 0.75 into 256 / 0.25 - 256 = 768. A stored 1.0, and
    // a value within 1e-6 of 0.5, become 0.
    glUniform1i(m.map_depth, depth ? 1 : 0);
    glBindVertexArray(gl_present_vao());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The mask or depth map for this present, rebuilt from the noted sources when refreshing; false
// when there is no valid map to read (the stage then skips this present).
bool prepare_map(bool depth, bool refresh, int w, int h) {
    MapState& m = s_maps;
    // References into MapState, so each assignment below also settles the answer for the next
    // stage that asks during this present.
    bool& done = depth ? m.depth_done : m.mask_done;
    bool& ok = depth ? m.depth_ok : m.mask_ok;
    if (done) return ok;
    done = true;
    if (!map_programs()) return ok = false;
    Target& map = depth ? m.depth : m.mask;
    // A remade map has undefined contents, so it counts as invalid until a refresh fills it, even
    // if the old one was good.
    if (ensure_map(&map, w, h, depth)) ok = false;
    // Without a refresh, or with no surface noted, the map of an earlier present is used again if
    // it is still valid.
    if (!refresh || (!s_src[0].valid && !s_src[1].valid)) return ok;
    glBindFramebuffer(GL_FRAMEBUFFER, map.fbo);
    glViewport(0, 0, w, h);
    // Columns that no source covers stay 0, which reads as no bloom source or nothing 3D. Source 1
    // is mapped after source 0 and so replaces it where their columns overlap.
    draw_const(0.0f);
    for (int i = 0; i < 2; i++) {
        if (!s_src[i].valid) continue;
        Capture& c = depth ? s_cap_depth[i] : s_cap_mask[i];
        if (depth) capture_depth(&c, s_src[i]);
        else capture_mask(&c, s_src[i]);
        map_into(map, c, s_src[i], depth);
    }
    s_map_refreshes++;
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok = true;
}

// The GTE's projection as post effects see it: (240 / H, centre x, centre y, aspect), from the
// capture when it runs, else the console's usual 256, 160, 120.
void projection_uniform(float a, float out[4]) {
    // These are the fallback values, with the centre in 16.16 fixed point. They give 240 / 256 =
    // 0.9375 and a centre of 0.5, 0.5, the same numbers used below when H or the centre row is not
    // positive.
    GtePostfxProjection pj{256, 160 << 16, 120 << 16};
    gte_postfx_projection_read(&pj);
    const float ofx = (float)pj.ofx / 65536.0f, ofy = (float)pj.ofy / 65536.0f;
    out[0] = pj.h > 0 ? 240.0f / (float)pj.h : 0.9375f;
    // The picture is taken as 240 lines high and 240 * a wide, with column 160 in the middle. For
    // ofx = 200 and a = 4/3 this is 0.5 + 40 / 320 = 0.625; at 16:9 the same offset gives 0.59375.
    out[1] = 0.5f + (ofx - 160.0f) / (240.0f * a);
    // The console counts rows downwards and the effects count upwards, hence the subtraction: row
    // 60 becomes 0.75.
    out[2] = ofy > 0.0f ? 1.0f - ofy / 240.0f : 0.5f;
    out[3] = a;
}

// One stage over the window rectangle (x, y, w, h), bottom-left origin.
void run_stage(int si, int refresh, int real, int x, int y, int w, int h) {
    Stage& st = s_stages[si];
    if (st.failed) return;
    if (!st.parsed && !stage_load(si)) return;
    if (st.chain.reads_mask && !prepare_map(false, refresh, w, h)) return;
    if (st.chain.reads_depth && !prepare_map(true, refresh, w, h)) return;
    if (!st.start) st.start = SDL_GetPerformanceCounter();
    const double t = (double)(SDL_GetPerformanceCounter() - st.start) / (double)SDL_GetPerformanceFrequency();
    float proj[4];
    projection_uniform((float)w / (float)h, proj);
    bool copied = false;
    const int n = st.chain.pass_count;
    for (int i = 0; i < n; i++) {
        const PostFxPass& ps = st.chain.passes[i];
        PassGl& p = st.gl[i];
        if (!p.prog && !build_pass(st, i)) {
            printf("ambertide: post effect '%s' pass '%s' did not compile; effect off\n", st.chain.name, ps.name);
            if (si == 1) s_user_status = std::string("pass '") + ps.name + "' did not compile";
            st.failed = true;
            // Earlier passes have drawn only into their own targets, so leaving the chain here
            // keeps the window's picture as it was.
            break;
        }
        const bool last = i == n - 1;
        // The last pass ignores its scale and covers the window rectangle. Others shrink or grow
        // with it: a 1280 wide rectangle at scale 0.25 gives 320, and the max keeps a very small
        // scale from giving a zero-sized texture.
        const int pw = last ? w : std::max(1, (int)(w * ps.scale));
        const int ph = last ? h : std::max(1, (int)(h * ps.scale));
        // On a generated present, a pass flagged this way keeps its previous output instead of
        // drawing again. The texture must already exist, and the last pass is never skipped
        // because the window needs its pixels.
        if (!real && !last && ps.generated && p.out.tex) {
            s_pstats.reused++;
            continue;
        }
        if (!last) ensure_target(&p.out, pw, ph, ps.format, ps.filter);
        for (int k = 0; k < ps.input_count; k++) {
            const int src = ps.inputs[k].source;
            // The window cannot be sampled directly, so it is copied once per stage, when a pass
            // first asks. The copy stays right for later passes, since nothing reaches the window
            // before the last one.
            if (src == PFX_SRC_SOURCE && !copied) {
                ensure_target(&s_copy, w, h, 0, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glBindTexture(GL_TEXTURE_2D, s_copy.tex);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
                copied = true;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                // The linear blit scales the window straight to the size of this pass. Each pass
                // has its own down target because sizes differ between passes.
                ensure_target(&p.down, pw, ph, 0, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.down.fbo);
                glBlitFramebuffer(x, y, x + w, y + h, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        // A new or resized history starts as transparent black, so the first draw does not blend
        // in undefined texels.
        if (p.reads_history && ensure_target(&p.hist, pw, ph, ps.format, ps.filter)) {
            glBindFramebuffer(GL_FRAMEBUFFER, p.hist.fbo);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (last) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(x, y, w, h);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, p.out.fbo);
            glViewport(0, 0, pw, ph);
        }
        glUseProgram(p.prog);
        for (int k = 0; k < ps.input_count; k++) {
            const int src = ps.inputs[k].source;
            // Named sources are tested first; any other value from 0 up is the index of a pass in
            // this chain, whose out texture is read.
            GLuint tex = src == PFX_SRC_HISTORY       ? p.hist.tex
                         : src == PFX_SRC_SOURCE_DOWN ? p.down.tex
                         : src == PFX_SRC_SOURCE      ? s_copy.tex
                         : src == PFX_SRC_MASK        ? s_maps.mask.tex
                         : src == PFX_SRC_DEPTH       ? s_maps.depth.tex
                         : src >= 0                   ? st.gl[src].out.tex
                                                      : 0;
            glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, tex);
            if (p.samplers[k] >= 0) glUniform1i(p.samplers[k], k);
        }
        glActiveTexture(GL_TEXTURE0);
        if (p.rcp >= 0) glUniform2f(p.rcp, 1.0f / pw, 1.0f / ph);
        if (p.size >= 0) glUniform2f(p.size, (float)pw, (float)ph);
        // Offset of the drawn area within its framebuffer, so a shader can turn gl_FragCoord into
        // a position in the picture. It is 0, 0 for offscreen passes, which begin at their
        // target's corner.
        if (p.org >= 0) glUniform2i(p.org, last ? x : 0, last ? y : 0);
        if (p.proj >= 0) glUniform4fv(p.proj, 1, proj);
        if (p.time >= 0) glUniform1f(p.time, (float)t);
        for (int k = 0; k < ps.uniform_count; k++) set_chain_uniform(p.uniforms[k], ps.uniforms[k]);
        if (ps.blend) {
            glEnable(GL_BLEND);
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Screen blending: the result is src + dst * (1 - src), so 0.5 over 0.5 gives 0.75,
            // and inputs from 0 to 1 cannot exceed 1. The window's alpha is left unchanged.
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        if (p.uv_rect >= 0) glUniform4f(p.uv_rect, 0, 1, 1, 0);
        glBindVertexArray(gl_present_vao());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_BLEND);
        // The history moves on only with real presents, so generated ones in between do not age
        // it. The last pass has no out target, so its result is read back from the window.
        if (real && p.reads_history) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : p.out.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.hist.fbo);
            const int sx = last ? x : 0, sy = last ? y : 0;
            glBlitFramebuffer(sx, sy, sx + pw, sy + ph, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Counting down leaves texture unit 0 active at the end, as the rest of the renderer's binds
    // in this code expect.
    for (int k = 3; k >= 0; k--) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    if (si == 0) s_pstats.bloom_runs++;
    else if (si == 1) s_pstats.user_runs++;
    else s_pstats.aa_runs++;
}

void append_json_string(std::string* out, const std::string& s) {
    *out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += (char)c;
        } else if (c < 32) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            *out += b;
        } else {
            *out += (char)c;
        }
    }
    *out += '"';
}

}  // namespace

namespace {
// Marking runs while a post effect that will run reads the mask; the depth map likewise; the GTE
// keeps its projection for the effects while any runs.
void mask_wanted_update() {
    const bool aa = s_post_aa == 1 || s_post_aa == 2;
    // Mode 2 uses stage 3 and everything else points at stage 2. With anti-aliasing off the
    // reference is still formed, but aa_on is false and keeps it from being read.
    const Stage& aa_st = s_stages[s_post_aa == 2 ? 3 : 2];
    const Stage& user = s_stages[1];
    const bool user_on = !s_user_path.empty() && user.parsed && !user.failed;
    const bool aa_on = aa && aa_st.parsed && !aa_st.failed;
    const bool bloom_on = s_bloom > 0.0f;
    // Bloom asks for marks from its strength alone, before its chain is loaded. The other stages
    // are asked what they read, which is known only once they are parsed.
    g_gl_bloom_mark = bloom_on || (user_on && user.chain.reads_mask) || (aa_on && aa_st.chain.reads_mask);
    s_depth_wanted = (bloom_on && s_stages[0].parsed && s_stages[0].chain.reads_depth) ||
                     (user_on && user.chain.reads_depth) || (aa_on && aa_st.chain.reads_depth);
    gte_postfx_projection_enable(bloom_on || !s_user_path.empty() || aa ? 1 : 0);
}
}  // namespace

// Goes by the settings alone, so it already answers yes before the first present has loaded any
// chain.
int gl_postfx_wanted(void) { return s_bloom > 0.0f || !s_user_path.empty() || s_post_aa == 1 || s_post_aa == 2; }

// Draws the stages over the finished picture in the window. refresh allows the maps to be rebuilt
// from the noted surfaces, and real is 0 for a generated frame, which may reuse passes and gets no
// anti-aliasing.
void postfx_present(int refresh, int real, int x, int y, int w, int h) {
    if (!g_gl.ctx) return gl_postfx_forget_sources();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    // The size must shrink before x is zeroed: x = -10 with w = 650 becomes x = 0 with w = 640.
    // The next lines cut the far edges at the window's size.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    // Rectangles under 8 pixels either way are not worth an effect. This exit, like the one
    // without a context, still drops the noted sources, because they hold for one present only.
    if (w <= 7 || h <= 7) return gl_postfx_forget_sources();
    s_maps.mask_done = s_maps.depth_done = false;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // The caller's capabilities and viewport are saved and put back below. Scissor, depth and
    // stencil tests must be off here, or they would cut holes in the full-rectangle draws.
    const GLboolean en[4] = {glIsEnabled(GL_BLEND), glIsEnabled(GL_DEPTH_TEST), glIsEnabled(GL_SCISSOR_TEST),
                             glIsEnabled(GL_STENCIL_TEST)};
    const GLenum caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    for (GLenum c : caps) glDisable(c);
    if (s_bloom > 0.0f) {
        // Written on every present, so a changed strength or threshold reaches the next draw
        // without rebuilding the program.
        pfx_chain_set_uniform(&s_stages[0].chain, "u_strength", 1, &s_bloom);
        pfx_chain_set_uniform(&s_stages[0].chain, "u_thr", 1, &s_bloom_thr);
        gl_perf_pass_begin(GL_PERF_BLOOM, !real);
        run_stage(0, refresh, real, x, y, w, h);
        gl_perf_pass_end(GL_PERF_BLOOM);
    }
    if (!s_user_path.empty()) run_stage(1, refresh, real, x, y, w, h);
    if ((s_post_aa == 1 || s_post_aa == 2) && real) {
        gl_perf_pass_begin(GL_PERF_POST_AA, 0);
        run_stage(s_post_aa == 2 ? 3 : 2, refresh, real, x, y, w, h);
        gl_perf_pass_end(GL_PERF_POST_AA);
    }
    // A chain parsed just now may read the mask: marking follows from the next batch on.
    mask_wanted_update();
    gl_postfx_forget_sources();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (int i = 0; i < 4; i++)
        if (en[i]) glEnable(caps[i]);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Frees everything that belongs to the context and must run while it is still usable. Resetting
// MapState also clears progs_failed, so a new context gets its own try at the map programs.
void gl_postfx_context_down(void) {
    for (Stage& st : s_stages) clear_stage_gl(st);
    delete_target(&s_copy);
    MapState& m = s_maps;
    if (m.const_prog) glDeleteProgram(m.const_prog);
    if (m.map_prog) glDeleteProgram(m.map_prog);
    delete_target(&m.mask);
    delete_target(&m.depth);
    m = MapState{};
    for (Capture* c : {&s_cap_mask[0], &s_cap_mask[1], &s_cap_depth[0], &s_cap_depth[1]}) delete_capture(c);
    gl_postfx_forget_sources();
    gte_postfx_projection_enable(0);
}

// Nonzero while batches should leave bloom-source marks in the stencil. mask_wanted_update alone
// sets it in this code.
int g_gl_bloom_mark = 0;

void gl_postfx_forget_sources(void) { s_src[0] = s_src[1] = MapSource{}; }

int gl_postfx_maps_wanted(void) { return g_gl_bloom_mark || s_depth_wanted; }

// Records one surface for the coming present, by name only. The call is ignored when no stage
// wants a map, so nothing is noted for nothing.
void gl_postfx_note_source(int index, GLuint fbo, GLuint rb, int tw, int th, int x0, int y0, int x1, int y1,
                           float c0, float c1) {
    if (index < 0 || index > 1 || !gl_postfx_maps_wanted() || !fbo || !rb || tw <= 0 || th <= 0) return;
    // Clamping keeps the map shader's texel fetches inside the surface: with tw = 320, columns -8
    // to 400 become 0 to 320. A rectangle left empty by this is dropped.
    x0 = std::clamp(x0, 0, tw), x1 = std::clamp(x1, 0, tw);
    y0 = std::clamp(y0, 0, th), y1 = std::clamp(y1, 0, th);
    if (x1 <= x0 || y1 <= y0) return;
    s_src[index] = MapSource{true, fbo, rb, tw, th, x0, y0, x1, y1, c0, c1};
}

// The marking pass of a batch: colour off, stencil bit 1 replaced over the batch's pixels.
namespace {
// ref is 2 to mark and 0 to unmark. The write mask of 2 confines the change to bit 1, and
// replacement happens only where the depth test passes too, so hidden pixels keep their old mark.
void mark_begin(int ref) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilFunc(GL_ALWAYS, ref, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}
// Gives back the colour and stencil write masks only; the stencil test stays enabled and blending
// disabled after the marking draw.
void mark_end() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
}
GLuint s_bcls_prog = 0;
GLint s_bcls_loc = -1, s_semipass_loc = -1;
}  // namespace

void gl_post_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The chains' programs and targets, the map sources and captures are the context's, and
        // what the user chain's load said and whether maps are wanted follow its programs.
        PSX_STATE_RECORD("gl_renderer.post_stages", s_stages, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("gl_renderer.post_user_status", s_user_status, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_copy", s_copy, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_map_sources", s_src, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_mask_captures", s_cap_mask, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_depth_captures", s_cap_depth, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_maps", s_maps, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_depth_wanted", s_depth_wanted, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.bloom_mark_program", s_bcls_prog, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.bloom_mark_class", s_bcls_loc, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.bloom_mark_semipass", s_semipass_loc, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.post_uniforms_lock", s_live_lock, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("gl_renderer.post_user_path", s_user_path, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.post_user_from_env", s_user_env, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.bloom", s_bloom, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.bloom_threshold", s_bloom_thr, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.post_aa", s_post_aa, PSX_STATE_SETTINGS),
        // Set by the running mod, which a reset keeps.
        PSX_STATE_RECORD("gl_renderer.post_uniforms", s_live, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.post_uniform_count", s_nlive, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.post_stats", s_pstats, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.post_map_refreshes", s_map_refreshes, PSX_STATE_DIAGNOSTIC),
    });
}
// Only the counters go back to zero. Settings, live uniforms and GL objects are left as they are.
void gl_post_state_reset(void) {
    psx_record_reset(s_pstats);
    s_map_refreshes = 0;
}

// Draws the batch a second time with colour off, so its program and vertex array must still be
// bound. An additive or 3D batch sets the mark, and an opaque 2D one (semi below 0) clears it,
// since it covers any source beneath.
void gl_bloom_mark_flat(GLenum mode, int n, int semi, bool b3d) {
    // Average and subtractive blends neither make a source nor hide one under them.
    const bool additive = semi == 1 || semi == 3;
    if (semi >= 0 && !additive && !b3d) return;
    mark_begin(additive || b3d ? 2 : 0);
    glDrawArrays(mode, 0, n);
    mark_end();
}

void gl_bloom_mark_tex(GLuint prog, int n, bool b3d) {
    // The locations are looked up again only when the program changes. A program without u_bcls
    // gets no marking.
    if (s_bcls_prog != prog) {
        s_bcls_prog = prog;
        s_bcls_loc = glGetUniformLocation(prog, "u_bcls");
        s_semipass_loc = glGetUniformLocation(prog, "u_semipass");
    }
    if (s_bcls_loc < 0) return;
    glUniform1i(s_semipass_loc, 0);
    if (b3d) {  // every texel the batch drew
        mark_begin(2);
        glDrawArrays(GL_TRIANGLES, 0, n);
        mark_end();
        return;
    }
    // Unmarking comes first and marking second, so a pixel touched by both draws ends up marked.
    mark_begin(0);
    glUniform1i(s_bcls_loc, 2);
    glDrawArrays(GL_TRIANGLES, 0, n);
    glStencilFunc(GL_ALWAYS, 2, 0xFF);
    glUniform1i(s_bcls_loc, 1);
    glDrawArrays(GL_TRIANGLES, 0, n);
    // Back to 0, the value the 3D branch above relies on without setting it.
    glUniform1i(s_bcls_loc, 0);
    mark_end();
}

extern "C" {

// PSX_POST_SHADER beats the path given here: once it has been seen, later calls ignore their
// argument. Otherwise each call resets the user stage and reads the file again, even for an
// unchanged path, which also gives a failed chain another try.
void gl_renderer_set_post_shader(const char* path) {
    gl_rth_entry("settings");
    if (!s_user_env) {
        const char* env = getenv("PSX_POST_SHADER");
        if (env && env[0]) {
            s_user_env = true;
            Stage& st = s_stages[1];
            clear_stage_gl(st);
            st = Stage{};
            s_user_path = env;
        }
    }
    if (!s_user_env) {
        // The old chain's programs and targets are deleted just below, which needs the context
        // current on this thread.
        if (g_gl.ctx) gl_make_current();
        Stage& st = s_stages[1];
        clear_stage_gl(st);
        st.chain = PostFxChain{};
        st.parsed = st.failed = false;
        s_user_path = path ? path : "";
        s_user_status.clear();
    }
    Stage& st = s_stages[1];
    // Parsing now rather than at the next present makes the status text available at once and lets
    // the update below see which maps the chain reads.
    if (!s_user_path.empty() && !st.parsed && !st.failed) stage_load(1);
    mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) { return s_stages[1].parsed && !s_stages[1].failed; }

// Writes the members of a JSON object without the outer braces and returns the length, or 0 when
// it does not fit.
int gl_renderer_post_shader_debug(char* buf, int size) {
    if (!buf || size < 1) return 0;
    std::string out = "\"path\":";
    append_json_string(&out, s_user_path);
    out += ",\"status\":";
    append_json_string(&out, s_user_status);
    out += ",\"uniforms\":{";
    SDL_AtomicLock(&s_live_lock);
    for (int i = 0; i < s_nlive; i++) {
        if (i) out += ',';
        append_json_string(&out, s_live[i].name);
        char b[96];
        snprintf(b, sizeof b, ":[%.9g,%.9g,%.9g,%.9g]", s_live[i].v[0], s_live[i].v[1], s_live[i].v[2],
                 s_live[i].v[3]);
        out += b;
    }
    SDL_AtomicUnlock(&s_live_lock);
    out += '}';
    // Room is needed for the terminator as well, so 100 characters need a size of at least 101.
    // Nothing is written when the text is too long.
    if ((int)out.size() >= size) return 0;
    memcpy(buf, out.c_str(), out.size() + 1);
    return (int)out.size();
}

int gl_renderer_set_bloom(float strength) {
    gl_rth_entry("settings");
    const char* env = getenv("PSX_BLOOM");
    // The environment value wins on every call. Text that is not a number parses as 0 and so turns
    // bloom off.
    if (env && env[0]) strength = strtof(env, nullptr);
    // NaN and negative values become 0, and larger ones are cut to 2, so 3.5 is stored as 2. NaN
    // has to be tested by itself because it fails every comparison.
    s_bloom = std::isnan(strength) || strength < 0.0f ? 0.0f : std::min(strength, 2.0f);
    mask_wanted_update();
    return s_bloom > 0.0f;
}
float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, GlBloomDebug* out) {
    gl_rth_entry("bloom_debug");
    // A strength outside 0 to 2, such as -1, leaves the setting alone, so a caller can read the
    // figures without changing anything. The same holds for a threshold of 0 or less.
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        mask_wanted_update();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    const GlPassTotals t = gl_perf_pass_totals(GL_PERF_BLOOM, 1);
    if (out)
        *out = GlBloomDebug{s_bloom,      s_bloom_thr, s_pstats.bloom_runs, t.timed, t.us_mean(), t.gen_timed,
                            t.gen_us_mean(), s_pstats.reused};
}

int gl_renderer_set_post_aa(int mode) {
    gl_rth_entry("settings");
    // Unknown modes turn anti-aliasing off: 5 is stored as 0.
    s_post_aa = mode >= 0 && mode < 3 ? mode : 0;
    mask_wanted_update();
    return 1;
}
int gl_renderer_post_aa(void) { return s_post_aa; }
uint64_t gl_renderer_post_aa_passes(void) { return s_pstats.aa_runs; }
double gl_renderer_post_aa_gpu_us(void) {
    gl_rth_entry("post_aa_gpu_us");
    return gl_perf_pass_totals(GL_PERF_POST_AA, 0).us_mean();
}

void gl_renderer_set_post_gamma(float gamma) {
    gl_rth_entry("settings");
    if (!std::isfinite(gamma)) gamma = 1.0f;
    gamma = std::clamp(gamma, 0.5f, 3.0f);
    // Values this close to neutral are made exactly 1, so 1.004 counts as no gamma. The comparison
    // below then keeps an unchanged value from throwing the present caches away.
    if (std::fabs(gamma - 1.0f) < 0.005f) gamma = 1.0f;
    if (gamma == g_present_gamma) return;
    g_present_gamma = gamma;
    gl_present_invalidate_caches(2);
}
float gl_renderer_get_post_gamma(void) { return g_present_gamma; }

void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
    // A name must fit the 32-byte slot with its terminator, so 31 characters is the longest.
    // Longer names are refused rather than cut, as a cut name would match the wrong uniform or
    // none.
    if (!name || !name[0] || strlen(name) >= 32) return;
    for (float v : {x, y, z, w})
        if (!std::isfinite(v)) return;
    SDL_AtomicLock(&s_live_lock);
    int i = 0;
    while (i < s_nlive && strcmp(s_live[i].name, name) != 0) i++;
    // Adding a name raises s_nlive past i, so the store below covers new and known names alike.
    // With all 16 slots taken, i stays equal to s_nlive and a new name is dropped.
    if (i == s_nlive && s_nlive < 16) snprintf(s_live[s_nlive++].name, 32, "%s", name);
    if (i < s_nlive) {
        s_live[i].v[0] = x;
        s_live[i].v[1] = y;
        s_live[i].v[2] = z;
        s_live[i].v[3] = w;
    }
    SDL_AtomicUnlock(&s_live_lock);
}

void gl_renderer_post_stats(GlPostStats* out) {
    if (out) *out = s_pstats;
}

}  // extern "C"
