// GLSL sources of the renderer's draw programs. Colours on the scaled surface are 5-bit channel
// values k stored as k*8/255 (accurate) or k/31; every program writes k quantised the console's
// way (truncation, optional 4x4 dither), so packing back to 16 bits gives the console's words.
#include "render_gl/gl_programs.h"

// Both draw programs share the sample shift: GL samples at pixel centres, the console at the
// integer grid with a top-left tie rule, hence +0.5/s - 1/64 on every vertex.
#define GL_QUANT_FN                                                                            \
    "const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"         \
    "                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n"        \
    "uniform int u_dither;\n"                                                                   \
    "uniform int u_accurate;\n"                                                                 \
    "float dither_offset(bool eligible, vec2 native_pos) {\n"                                   \
    "    if (!eligible || u_dither == 0) return 0.0;\n"                                         \
    "    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(native_pos))) & 3;\n"  \
    "    return kDither[p.y * 4 + p.x];\n"                                                      \
    "}\n"                                                                                       \
    "uniform ivec2 u_rowskip;  // (scale, parity) of VRAM rows an interlaced draw leaves\n"       \
    "bool row_skipped() {\n"                                                                  \
    "    return u_rowskip.x > 0 && ((int(gl_FragCoord.y) / u_rowskip.x) & 1) == u_rowskip.y;\n" \
    "}\n"                                                                                     \
    "vec3 basis(vec3 k) { return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0; }\n"           \
    "vec3 quantise(vec3 c, float m) {\n"                                                        \
    "    return basis(clamp(floor((c * 255.0 + m) / 8.0 + 0.002), 0.0, 31.0));\n"               \
    "}\n"

// Untextured triangles decide coverage and colour per fragment from the triangle's vertices on
// the sub-sample grid (integer or sub-pixel ones rounded to it, as the software rasteriser does):
// the sub-sample at window pixel Q stands for VRAM point Q / s, inside by exact edge
// functions with the top-left rule, coloured by barycentric weights at that point. The geometry
// handed to GL is the triangle grown by a pixel, so GL's own coverage is only a superset. Lines
// (exact = 0) use GL's coverage of their quads and the interpolated colour.
// Precise depth: a vertex's GTE depth sz to window depth, nearer for the colour pass's bias b
// (relative, plus 48 depth units) so that coplanar polygons keep the game's order.
#define GL_DEPTH_FN                                                                            \
    "uniform float u_zbias;\n"                                                                  \
    "float depth_ndc(float sz) {\n"                                                             \
    "    float s = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"            \
    "    return (1.0 - 512.0 / (s + 256.0)) * 2.0 - 1.0;\n"                                     \
    "}\n"

const char* const kGlGeoVs = "#version 330 core\n" GL_DEPTH_FN R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
layout(location = 2) in vec2 a_t0;
layout(location = 3) in vec2 a_t1;
layout(location = 4) in vec2 a_t2;
layout(location = 5) in vec4 a_k;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform int u_scale;
out vec3 v_col;
flat out float v_mask;
flat out float v_dither;
out vec2 v_npos;
flat out ivec2 v_t0;
flat out ivec2 v_t1;
flat out ivec2 v_t2;
flat out vec3 v_k0;
flat out vec3 v_k1;
flat out vec3 v_k2;
flat out int v_exact;
vec3 unpack555(float w) {
    int k = int(w);
    return vec3(float(k & 31), float((k >> 5) & 31), float((k >> 10) & 31)) * 8.0;
}
void main() {
    float a = a_col.a;
    float code = floor(a * 0.5);
    float m = a - 2.0 * code;
    float d = 0.0;
    if (a >= 0.0 && code >= 131072.0) d = 1.0;
    if (a < 0.0) m = 0.0;
    // A depth-carrying vertex: -(1 + mask + 2 dither + 4 depth).
    float z = 0.0;
    if (a < 0.0) {
        int q = int(-a + 0.5) - 1;
        m = float(q & 1);
        d = float((q >> 1) & 1);
        z = depth_ndc(float(q >> 2));
    }
    v_col = a_col.rgb;
    v_mask = m;
    v_dither = d;
    v_npos = a_pos;
    v_t0 = ivec2(floor(a_t0 * float(u_scale) + 0.5));
    v_t1 = ivec2(floor(a_t1 * float(u_scale) + 0.5));
    v_t2 = ivec2(floor(a_t2 * float(u_scale) + 0.5));
    v_k0 = unpack555(a_k.x);
    v_k1 = unpack555(a_k.y);
    v_k2 = unpack555(a_k.z);
    v_exact = a_k.w > 0.5 ? 1 : 0;
    // Exact triangles are placed so that GL's pixel centre is the sub-sample's own point.
    float sh = v_exact != 0 ? 0.5 / float(u_scale) : u_shift;
    float x = (a_pos.x - u_xcenter) * u_xscale + u_xcenter;
    gl_Position = vec4((x + sh + u_xoff) / u_xhalf - 1.0, (a_pos.y + sh) / 256.0 - 1.0, z, 1.0);
}
)";

const char* const kGlGeoFs = "#version 330 core\n" GL_QUANT_FN R"(
uniform int u_scale;
uniform int u_qoff;  // window columns a wide target is shifted by
in vec3 v_col;
flat in float v_mask;
flat in float v_dither;
in vec2 v_npos;
flat in ivec2 v_t0;
flat in ivec2 v_t1;
flat in ivec2 v_t2;
flat in vec3 v_k0;
flat in vec3 v_k1;
flat in vec3 v_k2;
flat in int v_exact;
out vec4 frag;
int edge_fn(ivec2 a, ivec2 b, ivec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }
bool owns(int e, ivec2 a, ivec2 b) {
    // On the edge itself only left edges and top edges own the point.
    return e > 0 || (e == 0 && (b.y < a.y || (b.y == a.y && b.x > a.x)));
}
void main() {
    if (row_skipped()) discard;
    if (v_exact == 0) {
        frag = vec4(quantise(v_col, dither_offset(v_dither > 0.5, v_npos)), v_mask);
        return;
    }
    ivec2 q = ivec2(gl_FragCoord.xy) - ivec2(u_qoff, 0);
    ivec2 p0 = v_t0, p1 = v_t1, p2 = v_t2;
    vec3 k1 = v_k1, k2 = v_k2;
    if (edge_fn(p0, p1, p2) < 0) {
        ivec2 t = p1; p1 = p2; p2 = t;
        vec3 c = k1; k1 = k2; k2 = c;
    }
    int e0 = edge_fn(p1, p2, q), e1 = edge_fn(p2, p0, q), e2 = edge_fn(p0, p1, q);
    if (!owns(e0, p1, p2) || !owns(e1, p2, p0) || !owns(e2, p0, p1)) discard;
    float area = float(e0 + e1 + e2);
    vec3 c8 = (float(e0) * v_k0 + float(e1) * k1 + float(e2) * k2) / area;
    vec2 native = vec2(q) / float(u_scale);
    frag = vec4(quantise(c8 / 255.0, dither_offset(v_dither > 0.5, native)), v_mask);
}
)";

const char* const kGlTexVs = "#version 330 core\n" GL_DEPTH_FN R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
out vec2 v_uv;
out vec3 v_col;
noperspective out vec2 v_npos;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_dither;
flat out int v_twin;
flat out int v_filter;
flat out vec4 v_hd_src;
flat out int v_hd_mode;
void main() {
    v_uv = a_uv;
    v_hd_src = a_hd_source;
    v_hd_mode = int(floor(a_hd_mode + 0.5));
    v_filter = int(floor(a_filter + 0.5)) & 15;
    v_col = a_col.rgb;
    v_npos = a_pos;
    v_tpage = ivec2(floor(a_tpage + 0.5));
    v_clut = ivec2(floor(a_clut + 0.5));
    v_depth = int(floor(a_depth + 0.5));
    v_raw = int(floor(a_raw + 0.5));
    v_limits = ivec4(floor(a_limits + 0.5));
    int code = int(floor(a_semi + 0.5));
    v_semi = code & 7;
    v_dither = code >> 3;
    v_twin = int(floor(a_twin + 0.5));
    float x = (a_pos.x - u_xcenter) * u_xscale + u_xcenter;
    // Depth in a negative alpha; a perspective weight q makes w = 1/q, so texture coordinates
    // and colours interpolate perspective-correctly (q = 0: affine, w = 1).
    float z = a_col.a < 0.0 ? depth_ndc(-a_col.a) : 0.0;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, z, 1.0) * w;
}
)";

const char* const kGlTexFs = "#version 330 core\n" GL_QUANT_FN R"(
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_bcls;
in vec2 v_uv;
in vec3 v_col;
noperspective in vec2 v_npos;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_dither;
flat in int v_twin;
flat in int v_filter;
flat in vec4 v_hd_src;
flat in int v_hd_mode;
uniform float u_shift;
layout(location = 0, index = 0) out vec4 frag;
layout(location = 0, index = 1) out vec4 blend_factor;
// A bank may be smaller than VRAM: 0 outside it.
uint word_at(usampler2D s, int x, int y) {
    ivec2 p = ivec2(x & 1023, y & 511);
    if (any(greaterThanEqual(p, textureSize(s, 0)))) return 0u;
    return texelFetch(s, p, 0).r;
}
uint fetch_texel(int u, int v) {
    u &= 255;
    v &= 255;
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    if (mx != 0 || my != 0) {
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
        v = (v & ~(my * 8)) | ((oy & my) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = word_at(u_vram, v_tpage.x + (u >> 2), v_tpage.y + v);
        int index = int((w >> uint(4 * (u & 3))) & 15u);
        return word_at(u_palette, v_clut.x + index, v_clut.y);
    }
    if (v_depth == 1) {
        uint w = word_at(u_vram, v_tpage.x + (u >> 1), v_tpage.y + v);
        int index = int((w >> uint(8 * (u & 1))) & 255u);
        return word_at(u_palette, v_clut.x + index, v_clut.y);
    }
    return word_at(u_vram, v_tpage.x + u, v_tpage.y + v);
}
vec3 texel_rgb(uint w) { return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)); }
// The replacement image over the page texel the console samples (windowed or clamped as
// fetch_texel does), at the sample's own place inside that texel: the image's resolution shows.
vec4 hd_sample(vec2 uv) {
    vec2 cell = floor(uv);
    vec2 sub = uv - cell;
    ivec2 p = ivec2(cell) & 255;
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    if (mx != 0 || my != 0) {
        p.x = (p.x & ~(mx * 8)) | ((ox & mx) * 8);
        p.y = (p.y & ~(my * 8)) | ((oy & my) * 8);
    } else {
        if (p.x < v_limits.x) { p.x = v_limits.x; sub.x = 0.0; }
        if (p.x > v_limits.z) { p.x = v_limits.z; sub.x = 0.999; }
        if (p.y < v_limits.y) { p.y = v_limits.y; sub.y = 0.0; }
        if (p.y > v_limits.w) { p.y = v_limits.w; sub.y = 0.999; }
    }
    vec2 t = clamp(((vec2(p) + sub) - v_hd_src.xy) / v_hd_src.zw, 0.0, 1.0);
    if (v_filter != 0) return textureGrad(u_hd_texture, t, dFdx(v_uv) / v_hd_src.zw, dFdy(v_uv) / v_hd_src.zw);
    ivec2 size = textureSize(u_hd_texture, 0);
    return texelFetch(u_hd_texture, clamp(ivec2(t * vec2(size)), ivec2(0), size - 1), 0);
}
void main() {
    ivec2 t = ivec2(floor(v_uv));
    uint texel = fetch_texel(t.x, t.y);
    bool stp;
    vec3 k;
    if (v_hd_mode != 0) {
        vec4 hd = hd_sample(v_uv);
        if (v_hd_mode == 1) {
            if (texel == 0u || hd.a == 0.0) discard;
            stp = (texel & 0x8000u) != 0u;
        } else if (v_hd_mode == 2) {
            if (hd.a < 128.0 / 255.0) discard;
            stp = false;
        } else if (v_hd_mode == 3) {
            stp = hd.a <= 242.0 / 255.0;
            if (hd == vec4(0.0) || (!stp && hd.rgb == vec3(0.0))) discard;
        } else {
            if (hd.a == 0.0) discard;
            stp = hd.a < 1.0;
        }
        k = hd.rgb * (u_accurate != 0 ? 255.0 / 8.0 : 31.0);
    } else {
        if (texel == 0u) discard;
        stp = (texel & 0x8000u) != 0u;
        k = texel_rgb(texel);
    }
    if (v_filter == 1 && v_hd_mode == 0) {
        // Bilinear over the four texels around the sample, each weighted by its opacity, so a
        // cut-out edge keeps the opaque texel's colour; the nearest texel decides the cut-out.
        vec2 p = v_uv + u_shift - 0.5;
        ivec2 b = ivec2(floor(p));
        vec2 f = p - vec2(b);
        vec3 sum = vec3(0.0);
        float wsum = 0.0, ssum = 0.0;
        for (int i = 0; i < 4; i++) {
            ivec2 o = ivec2(i & 1, i >> 1);
            uint w = fetch_texel(b.x + o.x, b.y + o.y);
            if (w == 0u) continue;
            float wt = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
            sum += wt * texel_rgb(w);
            wsum += wt;
            ssum += (w & 0x8000u) != 0u ? wt : 0.0;
        }
        if (wsum > 0.00001) {
            k = sum / wsum;
            stp = ssum / wsum >= 0.5;
        }
    }
    if (row_skipped()) discard;
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    // Bloom-source marks: 1 keeps the blended texels of additive modes (1 and 3), 2 the texels
    // drawn opaque.
    bool bloom_src = stp && (v_semi == 2 || v_semi == 4);
    if (u_bcls == 1 && !bloom_src) discard;
    if (u_bcls == 2 && stp && v_semi > 0) discard;
    vec3 c = basis(k);
    // Modulation in the console's 5-bit arithmetic: k * colour / 128, truncated.
    if (v_raw == 0) c = clamp(c * v_col * (255.0 / 128.0), 0.0, 1.0);
    bool eligible = v_dither != 0 && v_raw == 0;
    c = quantise(c, dither_offset(eligible, v_npos));
    float factor = 0.0;
    if (u_semimode == 4 && v_semi > 0 && stp) {
        int mode = v_semi - 1;
        if (mode == 0) { c = basis(floor(c * (255.0 / 8.0) + 0.002) * 0.5); factor = 0.5; }
        else if (mode == 1) { factor = 1.0; }
        else if (mode == 3) { c = basis(floor(floor(c * (255.0 / 8.0) + 0.002) * 0.25)); factor = 1.0; }
    }
    frag = vec4(c, (stp || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

const char* const kGlRectVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
void main() { gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0); }
)";

const char* const kGlRawFs = "#version 330 core\n" GL_QUANT_FN R"(
uniform usampler2D u_src;
uniform int u_scale;
uniform int u_stp_pass;
out vec4 frag;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) / u_scale;
    uint w = texelFetch(u_src, p, 0).r;
    bool stp = (w & 0x8000u) != 0u;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(basis(vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u))), stp ? 1.0 : 0.0);
}
)";

const char* const kGlCopyFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_src_off;
uniform int u_maskset;
uniform int u_stp_pass;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) + u_src_off, 0);
    bool stp = c.a >= 0.5 || u_maskset != 0;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, stp ? 1.0 : 0.0);
}
)";

const char* const kGlFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kGlPackFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uint word;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    word = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

const char* const kGlStencilFs = R"(#version 330 core
uniform sampler2D u_src;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";
