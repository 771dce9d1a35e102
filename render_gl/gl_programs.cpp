// GLSL sources of the renderer's draw programs. Colours on the scaled surface are 5-bit channel
// values k stored as k*8/255 (accurate) or k/31; every program writes k quantised the console's
// way (truncation, optional 4x4 dither), so packing back to 16 bits gives the console's words.
#include "render_gl/gl_programs.h"

#include "gl_walk_glsl.h"  // GL_WALK_GLSL, generated from gl_walk.glsl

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
    "// The row in float: a software GPU divides integers one lane at a time. A pixel centre's\n" \
    "// y / scale is at least 1 / (2 scale) from a whole number, far beyond a division's error.\n"  \
    "bool row_skipped() {\n"                                                                       \
    "    return u_rowskip.x > 0 && (int(floor(gl_FragCoord.y / float(u_rowskip.x))) & 1) == u_rowskip.y;\n" \
    "}\n"                                                                                          \
    "vec3 basis(vec3 k) { return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0; }\n"           \
    "const vec4 kTruncate = vec4(vec3(248.0 / 255.0), 1.0);\n"                                  \
    "vec3 quantise(vec3 c, float m) {\n"                                                        \
    "    return basis(clamp(floor((c * 255.0 + m) / 8.0 + 0.002), 0.0, 31.0));\n"               \
    "}\n"

// Untextured triangles, and lines at 1x, are walked per fragment the way the software rasteriser
// walks them, so that the words at 1x are its words. The sub-sample at window pixel Q stands for
// point Q / s of the primitive's vertices on the sub-sample grid (integer or sub-pixel ones
// rounded to it). A triangle covers it inside the row's span (edges rounded up, the bottom row and
// the span's right end left out), decided by integer edge tests; at 1x it is coloured with the
// 5-bit values the walker steps along the edges and across the span, in the walker's
// single-precision arithmetic reproduced in integers (GLSL leaves the rounding of a division and
// the fusing of products to the driver). Above 1x only the sample the pack reads is walked; the
// rest are plainly interpolated. A line covers the pixels of its error-term walk, one per step of
// the major axis, its colour stepped by whole fractions of the run. GL's own coverage is only a
// superset (the triangle grown a little, a band around the line); lines above 1x (exact = 0) are
// quads GL covers and interpolates.
// Precise depth: a vertex's GTE depth sz to window depth, nearer for the colour pass's bias b
// (relative, plus 48 depth units) so that coplanar polygons keep the game's order.
#define GL_DEPTH_FN                                                                            \
    "uniform float u_zbias;\n"                                                                  \
    "float depth_ndc(float sz) {\n"                                                             \
    "    float s = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"            \
    "    return (1.0 - 512.0 / (s + 256.0)) * 2.0 - 1.0;\n"                                     \
    "}\n"

// A vertex packs its flags in alpha. At or above zero it is mask + 2 * code, dithered once code
// reaches 131072, so 262145 gives mask 1 and dither 1. Below zero, -8004 becomes q = 8003: mask 1,
// dither 1, no perspective colour, depth 1000. Multiplying the whole position by w leaves the
// vertex where it was on screen and changes only how the smooth outputs interpolate. The flat
// outputs come from one vertex of the primitive, so every vertex must carry the same corners,
// colours and exact code. A triangle of almost no area gets weights (1, 0, 0) rather than a
// division by zero.
const char* const kGlGeoVs = "#version 330 core\n" GL_DEPTH_FN GL_WALK_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
layout(location = 2) in vec2 a_t0;
layout(location = 3) in vec2 a_t1;
layout(location = 4) in vec2 a_t2;
layout(location = 5) in vec4 a_k;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform int u_scale;
out vec3 v_col;
flat out float v_mask;
flat out float v_dither;
out vec2 v_npos;
flat out ivec2 v_t0;
flat out ivec2 v_t1;
flat out ivec2 v_t2;
flat out ivec3 v_k0;
flat out ivec3 v_k1;
flat out ivec3 v_k2;
flat out int v_exact;
flat out ivec4 v_gc;  // a 24-bit Gouraud triangle's setup (gouraud_setup)
flat out ivec3 v_gx1, v_gy1, v_gxs, v_gys;
// Perspective colour: the vertex's weights over the corners, which GL interpolates with the
// clip w of the vertex's depth, so that at every fragment they are the perspective-correct ones.
out vec3 v_bary;
flat out int v_persp;
ivec3 unpack555(float w) {
    int k = int(w);
    return ivec3(k & 31, (k >> 5) & 31, (k >> 10) & 31);
}
ivec3 unpack888(float w) {  // 0xBBGGRR, exact in a float
    int k = int(w);
    return ivec3(k & 255, (k >> 8) & 255, (k >> 16) & 255);
}
void main() {
    float a = a_col.a;
    float code = floor(a * 0.5);
    float m = a - 2.0 * code;
    float d = 0.0;
    if (a >= 0.0 && code >= 131072.0) d = 1.0;
    if (a < 0.0) m = 0.0;
    // A depth-carrying vertex: -(1 + mask + 2 dither + 4 perspective colour + 8 depth).
    float z = 0.0, w = 1.0;
    v_persp = 0;
    if (a < 0.0) {
        int q = int(-a + 0.5) - 1;
        m = float(q & 1);
        d = float((q >> 1) & 1);
        z = depth_ndc(float(q >> 3));
        if ((q & 4) != 0) {
            v_persp = 1;
            w = float(q >> 3) / 1024.0;
        }
    }
    // Weights of this vertex over the corners (VRAM pixels, where the walk's sample points are).
    vec2 e1 = a_t1 - a_t0, e2 = a_t2 - a_t0, r = a_pos - a_t0;
    float area = e1.x * e2.y - e1.y * e2.x;
    vec2 st = abs(area) > 1e-6 ? vec2(r.x * e2.y - r.y * e2.x, e1.x * r.y - e1.y * r.x) / area : vec2(0.0);
    v_bary = vec3(1.0 - st.x - st.y, st.x, st.y);
    v_col = a_col.rgb;
    v_mask = m;
    v_dither = d;
    v_npos = a_pos;
    v_t0 = ivec2(floor(a_t0 * float(u_scale) + 0.5));
    v_t1 = ivec2(floor(a_t1 * float(u_scale) + 0.5));
    v_t2 = ivec2(floor(a_t2 * float(u_scale) + 0.5));
    v_exact = int(a_k.w + 0.5);
    v_k0 = v_exact >= 3 ? unpack888(a_k.x) : unpack555(a_k.x);
    v_k1 = v_exact >= 3 ? unpack888(a_k.y) : unpack555(a_k.y);
    v_k2 = v_exact >= 3 ? unpack888(a_k.z) : unpack555(a_k.z);
    v_gc = ivec4(0);
    v_gx1 = v_gy1 = v_gxs = v_gys = ivec3(0);
    if (v_exact == 3) gouraud_setup(u_scale, v_t0, v_t1, v_t2, v_k0, v_k1, v_k2, v_gc, v_gx1, v_gy1, v_gxs, v_gys);
    // Walked primitives are placed so that GL's pixel centre is the sub-sample's own point.
    float sh = v_exact != 0 ? 0.5 / float(u_scale) : u_shift;
    gl_Position = vec4((a_pos.x + sh + u_xoff) / u_xhalf - 1.0, (a_pos.y + sh) / 256.0 - 1.0, z, 1.0) * w;
}
)";

// The untextured program is built once per colour form and per scale class from one source, each
// build holding only the walk it needs: GEO_WIDE 0 walks the 5-bit forms (exact 1 and 2), 1 the
// 24-bit ones (3 and 4); GEO_ONE 1 is for the 1x surface (u_scale 1), where the compiler drops the
// scaled surface's plain interpolation and every division by the scale. A GPU that runs every
// branch for every fragment (as software ones do) pays only for that build's code.
const char* const kGlGeoPrelude[4] = {
    "#version 330 core\n#define GEO_WIDE 0\n#define GEO_ONE 1\n",
    "#version 330 core\n#define GEO_WIDE 0\n#define GEO_ONE 0\n",
    "#version 330 core\n#define GEO_WIDE 1\n#define GEO_ONE 1\n",
    "#version 330 core\n#define GEO_WIDE 1\n#define GEO_ONE 0\n",
};
// There is no #version line here, so one of the kGlGeoPrelude strings must come first; it also
// defines GEO_WIDE and GEO_ONE. The coverage walk runs before the truncate output, so that pass
// touches just the pixels the primitive covers. Its 248/255 is 0xF8 in an 8-bit channel and its
// alpha of 1 keeps the mask: 0x5D AND 0xF8 gives 0x58. In quantise, an 8-bit 101 with dither 3
// becomes 104 / 8 = 13, with dither -4 it becomes 97 / 8, cut to 12. The added 0.002 stops a
// quotient just under 13 from falling to 12.
const char* const kGlGeoFs = GL_QUANT_FN R"(
uniform int u_scale;
uniform int u_qoff;  // window columns a wide target is shifted by
// 1: the pass after a blend that brings every channel the blend left between two 5-bit steps
// down to the lower one (the colour ANDed in with 0xF8).
uniform int u_truncate;
in vec3 v_col;
flat in float v_mask;
flat in float v_dither;
in vec2 v_npos;
flat in ivec2 v_t0;
flat in ivec2 v_t1;
flat in ivec2 v_t2;
flat in ivec3 v_k0;
flat in ivec3 v_k1;
flat in ivec3 v_k2;
flat in int v_exact;  // 0 GL's coverage and colour, 1 walked triangle, 2 walked line, 3 24-bit Gouraud triangle, 4 24-bit line
flat in ivec4 v_gc;
flat in ivec3 v_gx1, v_gy1, v_gxs, v_gys;
in vec3 v_bary;
flat in int v_persp;
out vec4 frag;

)" GL_WALK_GLSL R"(
void main() {
    if (row_skipped()) discard;
    if (v_exact == 0) {
        frag = u_truncate != 0 ? kTruncate : vec4(quantise(v_col, dither_offset(v_dither > 0.5, v_npos)), v_mask);
        return;
    }
    int scale = GEO_ONE != 0 ? 1 : u_scale;
    // A dithered primitive is walked in 8-bit units, which the dither then brings to 5 bits.
    bool dithered = v_dither > 0.5 && u_dither != 0;
    ivec2 q = ivec2(gl_FragCoord.xy) - ivec2(u_qoff, 0);
    ivec2 p = GEO_ONE != 0 ? q : floor_div2(q, scale);
    ivec3 k;
    bool line = v_exact == 2 || v_exact == 4;
#if GEO_WIDE
    if (line) {
        if (!walk_line24(p, scale, v_t0, v_t1, v_k0, v_k1, k)) discard;
    } else if (!walk_triangle24(q, scale, v_t0, v_t1, v_t2, v_gc, v_gx1, v_gy1, v_gxs, v_gys, k)) {
        discard;
    }
    if (v_persp != 0)  // colour correction: the corners blended by the perspective-correct weights
        k = clamp(ivec3(floor(v_bary.x * vec3(v_k0) + v_bary.y * vec3(v_k1) + v_bary.z * vec3(v_k2) + 0.5)), 0, 255);
    frag = u_truncate != 0 ? kTruncate
                           : vec4(quantise(vec3(k) / 255.0, dither_offset(dithered, vec2(q) / float(scale))), v_mask);
#else
    int unit = dithered ? 8 : 1;
    if (line) {
        if (!walk_line(p, unit, scale, v_t0, v_t1, v_k0, v_k1, k)) discard;
    } else if (!walk_triangle(q, unit, scale, v_t0, v_t1, v_t2, v_k0, v_k1, v_k2, v_persp != 0, v_bary, k)) {
        discard;
    }
    if (u_truncate != 0) {
        frag = kTruncate;
        return;
    }
    vec3 c = dithered ? quantise(vec3(k) / 255.0, dither_offset(true, vec2(q) / float(scale))) : basis(vec3(k));
    frag = vec4(c, v_mask);
#endif
}
)";

// Integers arrive as floats and are rounded before the cast, since a value a hair low would
// otherwise lose one. The semi code holds the mode in its low three bits and dither above them: 11
// is mode 3, dithered. Zero d or no colour plane leaves the gradients at zero, which the fragment
// stage takes as not given; likewise bottom row -1 against top row 0 switches its coverage test
// off. Because w may differ per vertex, v_col8 and v_npos are noperspective and stay linear on
// screen, while v_uv and v_col follow w. The flat inputs must agree across a triangle's vertices.
const char* const kGlTexVs = "#version 330 core\n" GL_DEPTH_FN GL_WALK_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec4 a_tpage_clut;
layout(location = 4) in vec2 a_depth_raw;
layout(location = 5) in vec4 a_cplane_x;  // the colour plane's nx (red, green, blue), the core corner's colour
layout(location = 6) in vec4 a_limits;
layout(location = 7) in vec3 a_semi_q_twin;
layout(location = 8) in vec4 a_hd_source;
layout(location = 9) in vec2 a_hd_mode_filter;
layout(location = 10) in vec4 a_cplane_y;  // its ny, then 1 when the colour plane is given
layout(location = 11) in vec4 a_plane_n;  // the texture planes: u's nx, ny, v's nx, ny
layout(location = 12) in vec4 a_plane_o;  // d, the core corner, its u + 256 v
layout(location = 13) in vec4 a_corner01;  // a walked triangle's corners
layout(location = 14) in vec3 a_corner2;  // then 1 (0: not walked)
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform int u_scale;
out vec2 v_uv;
out vec3 v_col;
noperspective out vec3 v_col8;  // the colour's 8-bit values, stepped across the screen as the rasteriser steps them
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
flat out ivec4 v_plane_n, v_plane_o;  // the gradients (tex_gradients), then as a_plane_o
flat out ivec4 v_cgx, v_cgy;  // the colour's gradients in x with the core colour, in y with 1 (given)
// A walked triangle's corners on the surface's grid sorted by row (top, middle, bottom), the
// bottom's y above the top's when not walked.
flat out ivec4 v_walk_tm;
flat out ivec2 v_walk_b;
void main() {
    v_uv = a_uv;
    v_plane_o = ivec4(round(a_plane_o));
    v_walk_tm = ivec4(0);
    v_walk_b = ivec2(0, -1);
    if (a_corner2.z != 0.0) {
        ivec2 t[3] = ivec2[3](ivec2(round(a_corner01.xy)), ivec2(round(a_corner01.zw)), ivec2(round(a_corner2.xy)));
        ivec3 o = tri_order(t[0], t[1], t[2]);
        v_walk_tm = ivec4(t[o.x], t[o.y]) * u_scale;
        v_walk_b = t[o.z] * u_scale;
    }
    v_plane_n = v_plane_o.x > 0 ? tex_gradients(ivec4(round(a_plane_n)), v_plane_o.x) : ivec4(0);
    ivec4 cx = ivec4(round(a_cplane_x)), cy = ivec4(round(a_cplane_y));  // the colour exact below 2^24
    v_cgx = ivec4(0);
    v_cgy = ivec4(0);
    if (v_plane_o.x > 0 && cy.w != 0) {
        int d = v_plane_o.x;
        v_cgx = ivec4(tri_gradient(cx.x, d, 12), tri_gradient(cx.y, d, 12), tri_gradient(cx.z, d, 12), cx.w);
        v_cgy = ivec4(tri_gradient(cy.x, d, 12), tri_gradient(cy.y, d, 12), tri_gradient(cy.z, d, 12), 1);
    }
    v_hd_src = a_hd_source;
    v_hd_mode = int(floor(a_hd_mode_filter.x + 0.5));
    v_filter = int(floor(a_hd_mode_filter.y + 0.5)) & 31;
    v_col = a_col.rgb;
    v_col8 = floor(a_col.rgb * 255.0 + 0.5);
    v_npos = a_pos;
    v_tpage = ivec2(floor(a_tpage_clut.xy + 0.5));
    v_clut = ivec2(floor(a_tpage_clut.zw + 0.5));
    v_depth = int(floor(a_depth_raw.x + 0.5));
    v_raw = int(floor(a_depth_raw.y + 0.5));
    v_limits = ivec4(floor(a_limits + 0.5));
    int code = int(floor(a_semi_q_twin.x + 0.5));
    v_semi = code & 7;
    v_dither = code >> 3;
    v_twin = int(floor(a_semi_q_twin.z + 0.5));
    float a_q = a_semi_q_twin.y;
    // Depth in a negative alpha; a perspective weight q makes w = 1/q, so texture coordinates
    // and colours interpolate perspective-correctly (q = 0: affine, w = 1).
    float z = a_col.a < 0.0 ? depth_ndc(-a_col.a) : 0.0;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, z, 1.0) * w;
}
)";

// The textured program is built twice from one source: in full, and plain for the batches with
// no filter and no replacement texture. A GPU that runs every branch of a fragment for every
// fragment (as software rasterisers do) pays for the filters even where none is chosen; where
// TEX_HD_MODE or TEX_FILTER is 0 the compiler drops that work, the rest being the same code.
const char* const kGlTexFullPrelude = "#version 330 core\n#define TEX_HD_MODE v_hd_mode\n#define TEX_FILTER v_filter\n";
// Either prelude has to stand before kGlTexFs, which has no #version line and uses both macros.
// With the macros at 0, the filter number and the detail bit (16) are both zero whatever the
// vertices say, so a batch that asks for a filter or a replacement texture would silently be drawn
// with plain nearest texels from VRAM. The choice of program must therefore be made from the
// batch's own filter and mode values. The inputs are declared alike in both builds, so kGlTexVs
// links with either one.
const char* const kGlTexPlainPrelude = "#version 330 core\n#define TEX_HD_MODE 0\n#define TEX_FILTER 0\n";
// The derivatives are taken first because they are undefined once a neighbouring fragment may have
// been discarded. A texel word of 0 is transparent, tested after the CLUT lookup. At depth 0, u =
// 6 reads word 1 and shifts it by 8 bits for its third index. v_semi is the blend mode plus one, 0
// meaning none. Colour 128 is neutral: k * 128 / 128 = k, while k = 31 with 255 gives 61 and is
// held to 31. With u_semimode 4, the second output carries the destination's factor; mode 0 halves
// the source unrounded, 21 to 10.5, while mode 3 cuts 5.25 to 5.
const char* const kGlTexFs = GL_QUANT_FN GL_WALK_GLSL R"(
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_bcls;
uniform int u_truncate;  // as in the untextured program, for the texels a blend wrote
uniform int u_aniso;     // most boxes along the footprint with level of detail
in vec2 v_uv;
in vec3 v_col;
noperspective in vec3 v_col8;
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
flat in ivec4 v_plane_n, v_plane_o;
flat in ivec4 v_cgx, v_cgy;
flat in ivec4 v_walk_tm;
flat in ivec2 v_walk_b;
uniform int u_scale;  // of the surface drawn: at 1x an affine triangle's texels come from its planes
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
    // The three depths share one word fetch and one CLUT fetch: a GPU that runs every branch for
    // every fragment (as software ones do) then fetches twice, not five times. sh: log2 of the
    // texels in a word (2, 1, 0), each index 16 >> sh bits wide.
    int sh = 2 - v_depth;
    uint w = word_at(u_vram, v_tpage.x + (u >> sh), v_tpage.y + v);
    if (sh == 0) return w;
    int bits = 16 >> sh;
    int index = int((w >> uint(bits * (u & ((1 << sh) - 1)))) & ((1u << uint(bits)) - 1u));
    return word_at(u_palette, v_clut.x + index, v_clut.y);
}
vec3 texel_rgb(uint w) { return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)); }
bool texel_stp(uint w) { return (w & 0x8000u) != 0u; }
// A texel for the filters: without a texture window the position is held inside the primitive's
// texel bounds before it wraps, so that no filter reaches a texel the console would not read.
uint fetch_bounded(ivec2 p) {
    if ((v_twin & 1023) == 0) p = clamp(p, v_limits.xy, v_limits.zw);
    return fetch_texel(p.x, p.y);
}
// Bilinear weight of the texel at offset o (0 or 1 per axis) for the fraction f.
float bilinear_weight(ivec2 o, vec2 f) { return (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y); }

// Stable filter: bilinear samples spread over the pixel's footprint (up to 4 x 4 of them, the
// footprint held to 8 texels), each counting only the opaque texels of the nearest texel's STP,
// so that cut-outs and semi-transparent texels keep their edges; the nearest colour when none.
vec3 stable_sample(vec2 uv, vec2 dx, vec2 dy, bool stp, vec3 nearest) {
    float lx = length(dx), ly = length(dy);
    int nx = clamp(int(ceil(lx)), 1, 4), ny = clamp(int(ceil(ly)), 1, 4);
    if (lx > 8.0) dx *= 8.0 / lx;
    if (ly > 8.0) dy *= 8.0 / ly;
    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            vec2 p = uv + u_shift + dx * ((float(i) + 0.5) / float(nx) - 0.5) + dy * ((float(j) + 0.5) / float(ny) - 0.5) - 0.5;
            ivec2 b = ivec2(floor(p));
            vec2 f = p - vec2(b);
            for (int c = 0; c < 4; c++) {
                ivec2 o = ivec2(c & 1, c >> 1);
                uint w = fetch_bounded(b + o);
                if (w == 0u || texel_stp(w) != stp) continue;
                float wt = bilinear_weight(o, f);
                sum += wt * texel_rgb(w);
                wsum += wt;
            }
        }
    return wsum > 0.00001 ? sum / wsum : nearest;
}

// Colour distance of two texels for the edge-directed filter, on luma and the two chroma axes;
// a cut-out against an opaque texel is always far.
float xbr_distance(uint a, uint b) {
    vec3 d = (texel_rgb(a) - texel_rgb(b)) / 31.0;
    float y = dot(d, vec3(0.299, 0.587, 0.114)), u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);
}
// Edge-directed filter: at the corner of texel E nearest the sample, an edge running across the
// corner (weighed on the texels around it) is drawn as a diagonal through it, E blending toward
// its closer neighbour F or H over the footprint's width; elsewhere, and when a pixel covers half
// a texel or more (no finer edge to draw), E as it is. fw: the footprint per pixel.
vec3 xbr_sample(vec2 uv, vec2 fw, uint E, vec3 k) {
    if (max(fw.x, fw.y) >= 0.5) return k;
    ivec2 e = ivec2(floor(uv));
    vec2 fp = uv - vec2(e);
    ivec2 s = ivec2(fp.x >= 0.5 ? 1 : -1, fp.y >= 0.5 ? 1 : -1);
    vec2 l = vec2(s.x > 0 ? fp.x : 1.0 - fp.x, s.y > 0 ? fp.y : 1.0 - fp.y);
    uint F = fetch_bounded(e + ivec2(s.x, 0)), H = fetch_bounded(e + ivec2(0, s.y));
    if (E == F || E == H) return k;
    uint I = fetch_bounded(e + s), B = fetch_bounded(e + ivec2(0, -s.y)), C = fetch_bounded(e + ivec2(s.x, -s.y));
    uint D = fetch_bounded(e + ivec2(-s.x, 0)), G = fetch_bounded(e + ivec2(-s.x, s.y));
    uint F4 = fetch_bounded(e + ivec2(2 * s.x, 0)), I4 = fetch_bounded(e + ivec2(2 * s.x, s.y));
    uint H5 = fetch_bounded(e + ivec2(0, 2 * s.y)), I5 = fetch_bounded(e + ivec2(s.x, 2 * s.y));
    float we = xbr_distance(E, C) + xbr_distance(E, G) + xbr_distance(I, H5) + xbr_distance(I, F4) + 4.0 * xbr_distance(H, F);
    float wi = xbr_distance(H, D) + xbr_distance(H, I5) + xbr_distance(F, I4) + xbr_distance(F, B) + 4.0 * xbr_distance(E, I);
    if (we >= wi) return k;
    uint P = xbr_distance(E, F) <= xbr_distance(E, H) ? F : H;
    if (P == 0u) return k;
    return mix(k, texel_rgb(P), clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0));
}

// Level of detail: a footprint longer than a texel is averaged, as n boxes of b x b texels along
// its major axis (n by the axes' ratio, at most u_aniso; at most 64 texels), counting the opaque
// texels of the nearest texel's STP; the colour as it was when none qualify.
vec3 lod_sample(vec2 uv, vec2 dx, vec2 dy, bool stp, vec3 k) {
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return k;
    vec2 axis = lx >= ly ? dx : dy;
    int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));
    int b = clamp(int(ceil(max(minor, major / float(n)))), 1, 8);
    while (b > 1 && n * b * b > 64) b--;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int i = 0; i < n; i++) {
        ivec2 o = ivec2(floor(uv + axis * ((float(i) + 0.5) / float(n) - 0.5) - 0.5 * float(b) + 0.5));
        for (int j = 0; j < b * b; j++) {
            uint w = fetch_bounded(o + ivec2(j % b, j / b));
            if (w == 0u || texel_stp(w) != stp) continue;
            sum += texel_rgb(w);
            count += 1.0;
        }
    }
    return count > 0.0 ? sum / count : k;
}
// Screen derivatives of the texture coordinates, taken before any fragment of the quad leaves.
vec2 g_dx, g_dy;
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
    if (v_filter != 0) return textureGrad(u_hd_texture, t, g_dx / v_hd_src.zw, g_dy / v_hd_src.zw);
    ivec2 size = textureSize(u_hd_texture, 0);
    return texelFetch(u_hd_texture, clamp(ivec2(t * vec2(size)), ivec2(0), size - 1), 0);
}
void main() {
    g_dx = dFdx(v_uv);
    g_dy = dFdy(v_uv);
    // The sample's point on the surface's grid (the fragment's VRAM position less the sample shift,
    // which no offset of the surface changes): a walked triangle covers it or it is not drawn.
    if (v_walk_b.y >= v_walk_tm.y &&
        !tri_covers(v_walk_tm.xy, v_walk_tm.zw, v_walk_b, ivec2(floor((v_npos + u_shift) * float(u_scale)))))
        discard;
    int fmode = TEX_FILTER & 15;
    ivec2 t = ivec2(floor(v_uv));
    // The interpolated coordinate lands a hair under a whole texel part-way along a 1:1 span, and
    // the console's own gradients carry only 11 fraction bits. Above 1x the texels keep the finer
    // interpolation (the detail a higher scale is for) on every surface alike, so that a wide
    // surface's centre is the scaled picture and a projected triangle meets an ordinary one.
    ivec2 native = ivec2(floor(v_npos));
    bool top_left = ivec2(floor(v_npos * float(u_scale))) == native * u_scale;  // always at 1x
    bool planed = v_plane_o.x > 0 && u_scale == 1;
    if (planed)
        t = tex_plane_at(native, v_plane_o.yz, ivec2(v_plane_o.w & 255, v_plane_o.w >> 8), v_plane_n);
    uint texel = fmode >= 2 ? fetch_bounded(t) : fetch_texel(t.x, t.y);
    bool stp;
    vec3 k;
    if (TEX_HD_MODE != 0) {
        vec4 hd = hd_sample(v_uv);
        if (TEX_HD_MODE == 1) {
            if (texel == 0u || hd.a == 0.0) discard;
            stp = (texel & 0x8000u) != 0u;
        } else if (TEX_HD_MODE == 2) {
            if (hd.a < 128.0 / 255.0) discard;
            stp = false;
        } else if (TEX_HD_MODE == 3) {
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
    if (fmode == 1 && TEX_HD_MODE == 0) {
        // Bilinear over the four texels around the sample, each weighted by its opacity, so a
        // cut-out edge keeps the opaque texel's colour; the nearest texel decides the cut-out.
        vec2 p = v_uv + u_shift - 0.5;
        ivec2 b = ivec2(floor(p));
        vec2 f = p - vec2(b);
        vec3 sum = vec3(0.0);
        float wsum = 0.0, ssum = 0.0;
        for (int i = 0; i < 4; i++) {
            ivec2 o = ivec2(i & 1, i >> 1);
            uint w = fetch_bounded(b + o);
            if (w == 0u) continue;
            float wt = bilinear_weight(o, f);
            sum += wt * texel_rgb(w);
            wsum += wt;
            ssum += texel_stp(w) ? wt : 0.0;
        }
        if (wsum > 0.00001) {
            k = sum / wsum;
            stp = ssum / wsum >= 0.5;
        }
    } else if (fmode == 2 && TEX_HD_MODE == 0) {
        k = stable_sample(v_uv, g_dx, g_dy, stp, k);
    } else if (fmode == 3 && TEX_HD_MODE == 0) {
        k = xbr_sample(v_uv, abs(g_dx) + abs(g_dy), texel, k);
    }
    if ((TEX_FILTER & 16) != 0 && TEX_HD_MODE == 0) k = lod_sample(v_uv, g_dx, g_dy, stp, k);
    if (row_skipped()) discard;
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    if (u_truncate != 0) {
        if (!stp || v_semi == 0 || TEX_HD_MODE != 0) discard;
        frag = kTruncate;
        blend_factor = vec4(0.0);
        return;
    }
    // Bloom-source marks: 1 keeps the blended texels of additive modes (1 and 3), 2 the texels
    // drawn opaque.
    bool bloom_src = stp && (v_semi == 2 || v_semi == 4);
    if (u_bcls == 1 && !bloom_src) discard;
    if (u_bcls == 2 && stp && v_semi > 0) discard;
    // The colour's 8-bit value from the console's setup, above 1x at the sample the read-back
    // packs (the top-left one of each VRAM pixel) so that VRAM keeps the 1x shading; elsewhere as
    // OpenGL interpolated it.
    vec3 m = floor(v_col8 + 0.001);
    if (v_cgy.w != 0 && top_left)
        m = vec3(tex_colour_at(native, v_plane_o.yz, ivec3(v_cgx.w & 255, (v_cgx.w >> 8) & 255, v_cgx.w >> 16),
                               v_cgx.xyz, v_cgy.xyz));
    vec3 c;
    if (v_raw != 0) {
        c = quantise(basis(k), 0.0);
    } else if (v_dither != 0 && u_dither != 0) {
        // Dithered: k * m / 16 kept in 8 bits, the matrix added, then cut to 5 bits.
        vec3 e = floor(k * m / 16.0 + 0.002) + dither_offset(true, v_npos);
        c = basis(floor(clamp(e, 0.0, 255.0) / 8.0));
    } else {
        // The software rasteriser's modulation: by the colour's 8-bit value m, k * m / 128 truncated.
        c = basis(min(floor(k * m / 128.0 + 0.002), 31.0));
    }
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

// Positions are in VRAM pixels: (0, 0) goes to (-1, -1), (512, 256) to the centre and (1024, 512)
// to (1, 1). Row 0 therefore lies at the bottom of the GL window, the same way up as in the draw
// programs, and nothing needs flipping between passes. The scale does not appear here, so the
// viewport has to span the whole scaled surface. Unlike the draw programs there is no sample
// shift: a rectangle with whole-number corners has its edges on pixel borders, so it covers
// exactly the pixels inside, whatever the scale.
const char* const kGlRectVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
void main() { gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0); }
)";

// Expands 16-bit words onto the scaled surface. The integer division repeats each word over a
// square of u_scale by u_scale pixels: at scale 2, window columns 6 and 7 both read column 3. A
// word of 0 is written like any other, because this moves raw contents and has no transparent
// texel. The STP bit becomes alpha 1 or 0; pass 2 leaves out the words without it, and other pass
// values write everything. basis must see the same u_accurate as the draw programs, so that one
// surface holds one colour form. Of GL_QUANT_FN only basis is used, so dither and row skipping do
// not apply.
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

// Copies surface pixels one to one, so u_src_off is counted in scaled pixels and both surfaces
// must have the same scale. Colours pass through unchanged, without a second quantising, but alpha
// is brought back to exactly 0 or 1. With u_maskset on, every pixel counts as having the bit, so
// it is written with alpha 1 and pass 2 discards nothing. The offset has to keep each fetch inside
// the source, since texelFetch neither wraps nor clamps. The source must not be the texture being
// drawn to either: GL leaves reading a texel that the same draw writes undefined.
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

// Draws one triangle over the whole viewport without any vertex attributes. Vertex 0 gives p = (0,
// 0) and lands on (-1, -1), vertex 1 gives (2, 0) and lands on (3, -1), vertex 2 gives (0, 2) and
// lands on (-1, 3); clipping cuts this down to the full square. It needs a draw of three vertices
// starting at 0, and the core profile still wants a vertex array object bound. A single triangle
// has no inner diagonal, so no pixel is split between two primitives. The viewport and scissor
// alone choose which pixels the fragment program runs for.
const char* const kGlFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Turns the scaled surface back into 16-bit words, reading just the first sample of each u_scale
// by u_scale block. This is why the draw programs take special care of that sample; the block's
// other samples never reach the word. Adding 0.5 recovers the stored byte before the shift, as
// 7.9999 would otherwise become 7 and then 0 instead of 1. Both colour forms pack alike: 17 is
// stored as 136 or as 140, and either shifted by 3 is 17. Bytes 136, 64, 248 with alpha 1 give 17,
// 8, 31 and the word 0xFD11. The target must be an unsigned integer format.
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

// Works through its discard: where the source alpha is below one half the fragment is dropped, so
// neither colour nor depth nor stencil is updated there, and elsewhere the pipeline's stencil
// operation takes effect. What gets written to the stencil is thus decided by the state set around
// the draw, not here. The colour output is a constant 0, so colour writes have to be masked off if
// a bound colour target is to keep its contents. Pixels are read one to one with no offset or
// scale, so source and target must line up. The 0.5 threshold matches the pack and copy programs.
const char* const kGlStencilFs = R"(#version 330 core
uniform sampler2D u_src;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";
