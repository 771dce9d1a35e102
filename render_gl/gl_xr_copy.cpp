// Copies into the headset layer's swapchain images. They run inside the layer's frame end, in the
// middle of whatever the renderer was doing, so each one saves the GL state it touches and puts it
// back. Swapchain images may be sRGB or plain RGBA8: the window and the eye images hold sRGB-
// encoded colours, so a plain image gets them decoded to linear, an sRGB one gets them as stored.
#include "render_gl/gl_xr_copy.h"

#include <epoxy/gl.h>

#include <cmath>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"

namespace {

// Draws or copies finished pictures into the swapchain image the layer hands over: one eye of the
// current stereo pair, or a rectangle of the window's back buffer. An eye first gets the mods'
// surfaces blended into its own image, then goes over as a plain blit when the stored values can
// stay as they are, or through the conversion shader when they cannot. Programs, textures and the
// pair live in one shared CopyState, filled on first use and emptied when the context goes. The
// pair or the window rectangle has to be set before the matching copy can succeed.
const char* const kConvertFs = R"(#version 330 core
in vec2 v_uv;
out vec4 o;
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
void main() {
    vec4 c = texture(u_tex, v_uv);
    if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = c.rgb / 12.92, hi = pow((c.rgb + 0.055) / 1.055, vec3(2.4));
        c.rgb = mix(hi, lo, vec3(lessThanEqual(c.rgb, vec3(0.04045))));
    }
    o = c;
}
)";

// Clip position (x, -y, z, w): the eye images are stored top row first.
const char* const kSurfaceVs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
}
)";

const char* const kSurfaceFs = R"(#version 330 core
in vec2 v_uv;
out vec4 o;
uniform sampler2D u_tex;
void main() { o = texture(u_tex, v_uv); }
)";

// A GL name of 0 means not created yet. The two failed flags stop a shader that did not build from
// being tried again on each frame; only a reset of the whole struct clears them.
struct CopyState {
    GlXrStereoPair pair{};
    bool pair_valid = false;
    int nx = 0, ny = 0, nw = 0, nh = 0;  // native-surface picture in the window
    GLuint native_tex = 0;
    // Size of the storage native_tex has now, compared with nw and nh to tell when it must be made
    // anew.
    int native_w = 0, native_h = 0;
    GLuint convert_prog = 0;
    GLint cv_tex = -1, cv_uv = -1, cv_gamma = -1, cv_linear = -1;
    bool convert_failed = false;
    GLuint surface_prog = 0, surface_vao = 0, surface_vbo = 0, surface_tex[2] = {0, 0};
    bool surface_failed = false;
};
CopyState s_cp;
}  // namespace

void gl_xr_copy_state_records(std::vector<PsxStateRecord>* out) {
    // The copy's programs and surfaces are the context's; the pair is the headset session's.
    out->push_back(PSX_STATE_RECORD("gl_renderer.xr_copy", s_cp, PSX_STATE_SESSION));
}

namespace {

// Clears errors left by earlier GL calls, so that no_errors() judges only the copy. The bound of
// 64 keeps a context that reports an error on every call from hanging the loop.
void drain_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

// Reads on after the first error so the queue is left empty for the renderer, within the same
// bound as drain_errors().
bool no_errors() {
    bool ok = true;
    for (int i = 0; i < 64; i++) {
        if (glGetError() == GL_NO_ERROR) break;
        ok = false;
    }
    return ok;
}

bool srgb_format() { return gl_xr_status_now().swapchain_format == GL_SRGB8_ALPHA8; }

// A framebuffer on the swapchain image, bound for drawing, with the state it disturbs saved.
struct TargetScope {
    GLboolean scissor = 0, srgb = 0;
    GLint read_fbo = 0, draw_fbo = 0, read_buf = 0;
    GLuint fbo = 0;
    bool complete = false;
    // An incomplete framebuffer leaves scissor and sRGB encoding as they were; the caller must
    // check complete before drawing. Both are switched off otherwise, since a blit is clipped by
    // the scissor box too, and the values written are already in the form the image wants.
    explicit TargetScope(unsigned tex) {
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
        glGetIntegerv(GL_READ_BUFFER, &read_buf);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_FRAMEBUFFER_SRGB);
        }
    }
    ~TargetScope() {
        // The read buffer is a property of the framebuffer bound for reading, so the binding has
        // to come back before glReadBuffer, or the saved value would be set on the wrong
        // framebuffer.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
        glReadBuffer(read_buf);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
        glDeleteFramebuffers(1, &fbo);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
        if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
        else glDisable(GL_FRAMEBUFFER_SRGB);
    }
};

void set_enable(GLenum cap, GLboolean on) {
    if (on) glEnable(cap);
    else glDisable(cap);
}

// The colour-conversion draw of tex over the bound draw framebuffer's (0, 0, w, h). top_first:
// the texture's first row goes to the top of the image.
bool convert_draw(GLuint tex, float gamma, int linear, int top_first, int w, int h) {
    CopyState& s = s_cp;
    if (!s.convert_prog && !s.convert_failed) {
        s.convert_prog = gl_build_program(kGlPresentVs, kConvertFs);
        s.convert_failed = s.convert_prog == 0;
        if (s.convert_prog) {
            s.cv_tex = glGetUniformLocation(s.convert_prog, "u_tex");
            // u_uv_rect is not in the fragment shader above; it belongs to the vertex shader
            // kGlPresentVs.
            s.cv_uv = glGetUniformLocation(s.convert_prog, "u_uv_rect");
            s.cv_gamma = glGetUniformLocation(s.convert_prog, "u_gamma");
            s.cv_linear = glGetUniformLocation(s.convert_prog, "u_linear");
        }
    }
    const GLuint vao = gl_present_vao();
    if (!s.convert_prog || !vao) return false;
    GLint prog = 0, old_vao = 0, vp[4], active = 0, bound = 0, min_f = 0, mag_f = 0;
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_vao);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
    GLboolean was[4];
    for (int i = 0; i < 4; i++) {
        was[i] = glIsEnabled(caps[i]);
        glDisable(caps[i]);
    }
    // Unit 0 is selected before its binding is read, so the binding saved is the one that gets
    // replaced.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Filters are stored in the texture object, not in the context, so they are read from tex and
    // put back while it is still bound. Linear minification also makes a texture with a single
    // level complete, which the default mipmap filter would not; native_tex depends on that.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(s.convert_prog);
    glUniform1i(s.cv_tex, 0);
    // The shader applies gamma first and decodes to linear second. With gamma 2.0 a stored 0.25
    // becomes 0.5, and with u_linear set that 0.5 is written as about 0.214. A gamma of 1.0 skips
    // the power step.
    glUniform1f(s.cv_gamma, gamma);
    glUniform1i(s.cv_linear, linear ? 1 : 0);
    // The two rectangles differ only in the direction of v, which turns the picture over for
    // sources stored bottom row first.
    if (top_first) glUniform4f(s.cv_uv, 0, 0, 1, 1);
    else glUniform4f(s.cv_uv, 0, 1, 1, 0);
    glViewport(0, 0, w, h);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    glBindTexture(GL_TEXTURE_2D, bound);
    glActiveTexture(active);
    glBindVertexArray(old_vao);
    glUseProgram(prog);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    for (int i = 0; i < 4; i++) set_enable(caps[i], was[i]);
    return true;
}

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// v rotated by the unit quaternion (x, y, z, w).
V3 rotate(const float q[4], V3 v) {
    const V3 u{q[0], q[1], q[2]};
    const V3 t = cross(u, v) * 2.0f;
    return v + t * q[3] + cross(u, t);
}

bool finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct SurfVert {
    float x, y, z, w, u, v;
};
// The attribute setup uses this size as stride and byte 16 as the offset of u, so padding or a new
// field must fail the build.
static_assert(sizeof(SurfVert) == 24, "surface vertex stride");

// The six clip-space vertices of a surface seen from one eye; false when it is not drawn (too
// close to the viewer, a corner behind the eye, or an eye whose angles are not ordered).
bool surface_vertices(const PsxOpenXrSurface& sf, const GlXrEyeView& eye, V3 mid_eyes, SurfVert out[6]) {
    const V3 pos{sf.position_m[0], sf.position_m[1], sf.position_m[2]};
    V3 right{1, 0, 0}, up{0, 1, 0};
    // Bit 0 of placement makes the surface turn towards the viewer, and orientation_xyzw is then
    // ignored.
    const bool face = sf.placement & 1;
    if (face) {
        const V3 d = mid_eyes - pos;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Closer than 2 cm (0.02 squared is 0.0004) the direction to the viewer is unreliable. The
        // negated comparison also rejects NaN, and the second test rejects infinity.
        if (!(d2 >= 0.0004f) || !std::isfinite(d2)) return false;
        // n points from the surface to the midpoint of the eyes. right is kept horizontal and up
        // is n × right, so the surface tilts towards the viewer without rolling. For n = (0, 0, 1)
        // this gives right (1, 0, 0) and up (0, 1, 0).
        const V3 n = d * (1.0f / std::sqrt(d2));
        const float h = std::sqrt(n.x * n.x + n.z * n.z);
        if (h > 0.0001f) {
            right = {n.z / h, 0, -n.x / h};
            up = {-n.x * n.y / h, h, -n.z * n.y / h};
        } else {
            right = {1, 0, 0};
            up = {0, n.z, -n.y};
        }
    }
    const float tl = std::tan(eye.fov_left), tr = std::tan(eye.fov_right);
    const float tu = std::tan(eye.fov_up), td = std::tan(eye.fov_down);
    // Guards the divisions by tr - tl and tu - td below. A status whose angles are all zero fails
    // here, so nothing is drawn for it.
    if (!(tl < tr && tu > td)) return false;
    const V3 epos{eye.position[0], eye.position[1], eye.position[2]};
    // The conjugate of a unit quaternion is its inverse, which takes world directions into the
    // eye's space.
    const float inv[4] = {-eye.orientation[0], -eye.orientation[1], -eye.orientation[2], eye.orientation[3]};
    static const float kCorner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) {
        const float u = kCorner[i][0], v = kCorner[i][1];
        // v = 0 is the lower edge, so the first row of the uploaded pixels lies at the bottom of
        // the surface.
        const float ox = (u - 0.5f) * sf.width_m, oy = (v - 0.5f) * sf.height_m;
        const V3 off = face ? right * ox + up * oy : rotate(sf.orientation_xyzw, V3{ox, oy, 0});
        const V3 e = rotate(inv, pos + off - epos);
        // The eye looks along negative z, so a visible corner has e.z below -0.02. This also keeps
        // w = -e.z positive for the perspective divide.
        if (!finite(e) || e.z >= -0.02f) return false;
        // With tl = -1, tr = 1 and a corner at x = 1, z = -2, clip x is 1 and w is 2, so it lands
        // at 0.5, halfway from the centre to the right edge. The sum tl + tr shifts the centre for
        // lopsided fields of view. Clip z is constant because the surface draw runs without a
        // depth test.
        out[i] = {(2 * e.x + (tl + tr) * e.z) / (tr - tl), (2 * e.y + (tu + td) * e.z) / (tu - td), 0.0f, -e.z, u, v};
    }
    return true;
}

// Builds everything the surface draw needs on its first call; later calls only report the outcome.
// It leaves unit 0's texture binding changed, so it must run inside a SurfaceScope.
bool build_surface_program() {
    CopyState& s = s_cp;
    if (s.surface_prog || s.surface_failed) return s.surface_prog != 0;
    s.surface_prog = gl_build_program(kSurfaceVs, kSurfaceFs);
    if (!s.surface_prog) {
        s.surface_failed = true;
        return false;
    }
    glGenVertexArrays(1, &s.surface_vao);
    glGenBuffers(1, &s.surface_vbo);
    GLint vao = 0, buf = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
    glBindVertexArray(s.surface_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.surface_vbo);
    // Room for one surface, 6 × 24 = 144 bytes, overwritten before each draw.
    glBufferData(GL_ARRAY_BUFFER, 6 * sizeof(SurfVert), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(SurfVert), (void*)0);
    glEnableVertexAttribArray(1);
    // Byte 16 skips the four position floats. The vertex array remembers the buffer bound during
    // this call, which is why surface_vbo is bound first.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SurfVert), (void*)16);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glGenTextures(2, s.surface_tex);
    for (GLuint t : s.surface_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return true;
}

// Everything the surface draw changes, put back on leaving.
struct SurfaceScope {
    GLint prog = 0, vao = 0, buf = 0, active = 0, tex = 0, fbo = 0, vp[4] = {};
    GLint src_rgb = 0, dst_rgb = 0, src_a = 0, dst_a = 0, eq_rgb = 0, eq_a = 0;
    GLint un_align = 0, un_buf = 0, un_row = 0, un_skip_px = 0, un_skip_rows = 0;
    GLboolean mask[4] = {};
    static constexpr GLenum kCaps[6] = {GL_BLEND,   GL_DEPTH_TEST,   GL_STENCIL_TEST,
                                        GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB};
    // Runs parallel to kCaps: was[i] is the earlier state of kCaps[i].
    GLboolean was[6] = {};
    SurfaceScope() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // The active unit is saved before the switch to unit 0, and the texture binding after it.
        // The destructor goes back through unit 0 in the same way.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_a);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &un_align);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &un_buf);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &un_row);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &un_skip_px);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &un_skip_rows);
        for (int i = 0; i < 6; i++) {
            was[i] = glIsEnabled(kCaps[i]);
            glDisable(kCaps[i]);
        }
    }
    ~SurfaceScope() {
        glUseProgram(prog);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buf);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glActiveTexture(active);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        glBlendFuncSeparate(src_rgb, dst_rgb, src_a, dst_a);
        glBlendEquationSeparate(eq_rgb, eq_a);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, un_buf);
        glPixelStorei(GL_UNPACK_ALIGNMENT, un_align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, un_row);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, un_skip_px);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, un_skip_rows);
        for (int i = 0; i < 6; i++) set_enable(kCaps[i], was[i]);
    }
};

}  // namespace

const GlXrStereoPair* gl_xr_current_pair(void) { return s_cp.pair_valid ? &s_cp.pair : nullptr; }

void gl_xr_set_native_rect(int x, int y, int w, int h) {
    s_cp.nx = x, s_cp.ny = y, s_cp.nw = w, s_cp.nh = h;
}

// Having no surface counts as success even without a pair. A result of 0 means a surface exists
// but the pair, the eye index or the program is missing, and gl_xr_copy_eye() then gives up on the
// image.
int gl_xr_surface_draw(int eye) {
    const GlXrLayer* l = gl_xr_layer();
    PsxOpenXrSurface sf[2];
    bool have[2];
    for (unsigned i = 0; i < 2; i++) have[i] = l->surface_get(i, &sf[i]) != 0;
    if (!have[0] && !have[1]) return 1;
    const GlXrStereoPair* pair = gl_xr_current_pair();
    if (!pair || eye < 0 || eye > 1) return 0;
    // Opened before the program is built, so the bindings that building changes are restored too,
    // on the failing return as well.
    SurfaceScope scope;
    if (!build_surface_program()) return 0;
    CopyState& s = s_cp;
    const GlXrStatus st = gl_xr_status_now();
    // Both eyes turn a viewer-facing surface towards the same midpoint; using each eye's own
    // position would give the two images differently oriented surfaces.
    const V3 mid{(st.eye[0].position[0] + st.eye[1].position[0]) * 0.5f,
                 (st.eye[0].position[1] + st.eye[1].position[1]) * 0.5f,
                 (st.eye[0].position[2] + st.eye[1].position[2]) * 0.5f};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pair->fbo[eye]);
    glViewport(0, 0, pair->w[eye], pair->h[eye]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE as its source factor so that coverage adds up: alpha 0.5 over an opaque
    // pixel gives 0.5 + 1 × 0.5 = 1, and the eye image stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glUseProgram(s.surface_prog);
    glUniform1i(glGetUniformLocation(s.surface_prog, "u_tex"), 0);
    glBindVertexArray(s.surface_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.surface_vbo);
    // With an unpack buffer bound, GL would read the pixels pointer as an offset into it. The row
    // settings below describe tightly packed rows.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glActiveTexture(GL_TEXTURE0);
    // With no depth test the order decides: slot 1 blends over slot 0, whatever their distances.
    for (int i = 0; i < 2; i++) {
        SurfVert v[6];
        if (!have[i] || !sf[i].pixels || !surface_vertices(sf[i], st.eye[eye], mid, v)) continue;
        glBindTexture(GL_TEXTURE_2D, s.surface_tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)sf[i].width, (GLsizei)sf[i].height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, sf[i].pixels);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    return 1;
}

int gl_xr_copy_eye(int eye, unsigned tex, int w, int h) {
    const GlXrStereoPair* pair = gl_xr_current_pair();
    if (!pair || eye < 0 || eye > 1 || !tex || w < 1 || h < 1) return 0;
    // Surfaces go into the eye image before it is copied, so they pass through the same gamma and
    // decoding as the rest of the picture.
    if (!gl_xr_surface_draw(eye)) return 0;
    const bool srgb = srgb_format();
    bool ok = false;
    {
        TargetScope t(tex);
        if (t.complete) {
            drain_errors();
            // Only here can the stored values go over unchanged. Any other gamma, or a plain image
            // that needs decoding, has to go through the shader.
            if (srgb && g_present_gamma == 1.0f) {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, pair->fbo[eye]);
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                // The destination runs from h down to 0, which turns the picture over: source row
                // 0, the top, ends at the upper edge of the image. Differing sizes are scaled.
                glBlitFramebuffer(0, 0, pair->w[eye], pair->h[eye], 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
                ok = true;
            } else {
                ok = convert_draw(pair->tex[eye], g_present_gamma, !srgb, 1, w, h);
            }
            glFlush();
            // no_errors() stands first so that it runs, and empties the error queue, even when the
            // copy has already failed.
            ok = no_errors() && ok;
        }
    }
    return ok ? 1 : 0;
}

// Fails until gl_xr_set_native_rect() has given a rectangle that is not empty. The window's back
// buffer must still hold the picture, as it is read here.
int gl_xr_copy_native(unsigned tex, int w, int h) {
    CopyState& s = s_cp;
    if (!tex || w < 1 || h < 1 || s.nw < 1 || s.nh < 1) return 0;
    const bool srgb = srgb_format();
    bool ok = false;
    {
        TargetScope t(tex);
        if (t.complete) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            drain_errors();
            if (srgb) {
                // Window and image both count rows from the bottom, so no turning over is needed.
                // The rectangle is stretched to w by h without keeping its proportions.
                glBlitFramebuffer(s.nx, s.ny, s.nx + s.nw, s.ny + s.nh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
                ok = true;
            } else {
                GLint active = 0, bound = 0;
                glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
                glActiveTexture(GL_TEXTURE0);
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
                // Storage is remade only when the rectangle's size changes; a mere move of the
                // picture reuses it.
                if (!s.native_tex || s.native_w != s.nw || s.native_h != s.nh) {
                    if (s.native_tex) glDeleteTextures(1, &s.native_tex);
                    glGenTextures(1, &s.native_tex);
                    glBindTexture(GL_TEXTURE_2D, s.native_tex);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.nw, s.nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                    s.native_w = s.nw;
                    s.native_h = s.nh;
                }
                glBindTexture(GL_TEXTURE_2D, s.native_tex);
                // A shader cannot sample the window's framebuffer, so the rectangle is first
                // copied into a texture. The source is the read framebuffer chosen above.
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.nx, s.ny, s.nw, s.nh);
                glBindTexture(GL_TEXTURE_2D, bound);
                glActiveTexture(active);
                // Gamma 1.0 leaves the window's colours to the linear decoding alone.
                ok = convert_draw(s.native_tex, 1.0f, 1, 0, w, h);
            }
            glFlush();
            ok = no_errors() && ok;
        }
    }
    return ok ? 1 : 0;
}

// Needs the context that owns these objects to be current. The reset also drops the pair and the
// window rectangle, so both must be set again, and clears the failed flags so that a new context
// tries the shaders afresh.
void gl_xr_copy_context_down(void) {
    CopyState& s = s_cp;
    if (s.native_tex) glDeleteTextures(1, &s.native_tex);
    if (s.convert_prog) glDeleteProgram(s.convert_prog);
    if (s.surface_prog) glDeleteProgram(s.surface_prog);
    if (s.surface_vao) glDeleteVertexArrays(1, &s.surface_vao);
    if (s.surface_vbo) glDeleteBuffers(1, &s.surface_vbo);
    if (s.surface_tex[0]) glDeleteTextures(2, s.surface_tex);
    s = CopyState{};
}

// Copies the struct but not the GL objects it names, so the textures and framebuffers must live as
// long as the pair is current. Null only marks the pair invalid. Each new pair is also offered to
// the dump, which ignores it unless armed.
extern "C" void gl_renderer_xr_set_stereo_pair(const GlXrStereoPair* pair) {
    s_cp.pair_valid = pair != nullptr;
    if (!pair) return;
    s_cp.pair = *pair;
    gl_xr_stereo_dump(*pair);
}
