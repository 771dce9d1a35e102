// Textured primitives: texels fetched from the raw mirror (the console's 16-bit words) through
// the page, CLUT, texture window and clamp rectangle; modulated as the software rasteriser
// modulates (k * m / 128 by the colour's 8-bit value m, truncated); bit 15 selects the pass. A
// walked triangle (at 1x, affine, unfiltered) takes each pixel's texture coordinate and colour
// from the console's setup as the software rasteriser does, so that its words are the rasteriser's.
#version 450
#extension GL_GOOGLE_include_directive : require
#ifdef VK_STENCIL_OUT
#extension GL_ARB_shader_stencil_export : require
#endif
layout(set = 0, binding = 0) uniform usampler2D u_raw;
// false in the pipelines of unfiltered batches: a device that runs both sides of a branch for
// every fragment (as software ones do) is spared the filter's taps.
layout(constant_id = 0) const bool kFilter = true;
// false where no primitive walks (filtered batches, scales above 1x): the walk's arithmetic is left out.
layout(constant_id = 1) const bool kWalk = true;
// false where every walked primitive's corners share one colour (or the texels are not modulated):
// the walk then takes that colour as it is, which is what stepping between equal values gives.
layout(constant_id = 2) const bool kShade = true;
// true in the pass that writes only the stencil: the colour is not worked out.
layout(constant_id = 3) const bool kMaskOnly = false;
// false where no primitive dithers: the matrix is left out.
layout(constant_id = 4) const bool kDither = true;
// true in the pass after a blend, which ANDs every pixel under the batch with the 5-bit steps: the
// pixels it did not draw hold whole steps already, so nothing need be worked out.
layout(constant_id = 5) const bool kTruncOnly = false;
layout(push_constant) uniform Push {
    float bias;
    float xshift;
    float xhalf;
    int pass;
    int force_mask;
    int filt;
    int truncate;  // 1: the pass after a blend (the colour ANDed in)
    int scale;
    ivec4 twin;
    int qoff;  // window columns a side surface is shifted by
} pc;
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 1) noperspective in vec3 v_col8;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_mode;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_clamp;
layout(location = 7) in vec2 v_uvp;
layout(location = 8) flat in int v_persp;
layout(location = 9) flat in ivec4 v_w0;
layout(location = 10) flat in ivec4 v_w1;
layout(location = 11) flat in ivec4 v_w2;
layout(location = 12) flat in ivec4 v_w3;
layout(location = 13) flat in ivec4 v_tn;
layout(location = 14) flat in ivec4 v_cgx;  // the colour's gradients in x, the core corner's colour
layout(location = 15) flat in ivec4 v_cgy;  // in y
layout(location = 0) out vec4 frag;
#ifdef VK_DUAL_SRC
// The blend's weights: the destination's in rgb, the source's in alpha (pass 3 + the semi mode).
layout(location = 0, index = 1) out vec4 weight;
#endif
#include "gl_walk.glsl"
ivec3 unpack888(int k) { return ivec3(k & 255, (k >> 8) & 255, (k >> 16) & 255); }
// A walked triangle's corners sorted by row (T, M, B) and their 24-bit colours in the same order;
// the gradients of its texture coordinates (v_tn; d in v_w1.z, 0: c0 everywhere) and colours
// from the core corner t0 with its coordinates c0 and colour (the console's setup); the vertex
// stage sets them up once for the triangle.
// The rasteriser's texture coordinate at VRAM pixel q; false when the walk does not cover q.
bool walk_uv(ivec2 q, out ivec2 uv) {
    uv = ivec2(0);
    if (!tri_covers(v_w0.xy, v_w0.zw, v_w1.xy, q)) return false;
    uv = v_w1.z == 0 ? v_w2.zw : tex_plane_at(q, v_w2.xy, v_w2.zw, v_tn);
    return true;
}
// The rasteriser's 8-bit colour at a covered q.
vec3 walk_colour(ivec2 q) {
    if (!kShade) return vec3(unpack888(v_w3.x));
    return vec3(tex_colour_at(q, v_w2.xy, unpack888(v_cgx.w), v_cgx.xyz, v_cgy.xyz));
}
uint raw_at(int x, int y) { return texelFetch(u_raw, ivec2(x & 1023, y & 511), 0).r; }
uint fetch(int x, int y) {
    int u = x & 255, v = y & 255;
    if (pc.twin.x != 0 || pc.twin.y != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else {
        u = clamp(u, v_clamp.x, v_clamp.z);
        v = clamp(v, v_clamp.y, v_clamp.w);
    }
    // The depths share one word fetch and one CLUT fetch (see the OpenGL program): sh is log2 of
    // the texels in a word, each index 16 >> sh bits wide.
    int sh = 2 - v_mode;
    uint w = raw_at(v_page.x + (u >> sh), v_page.y + v);
    if (sh == 0) return w;
    int bits = 16 >> sh;
    return raw_at(v_clut.x + int((w >> uint(bits * (u & ((1 << sh) - 1)))) & ((1u << uint(bits)) - 1u)), v_clut.y);
}
vec3 rgb5(uint w) { return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)); }
void main() {
    if (kTruncOnly) {
        frag = vec4(vec3(248.0 / 255.0), 1.0);
        return;
    }
    vec2 st = v_persp == 1 ? v_uvp : v_uv;
    ivec2 walked = ivec2(0);
    bool walk = kWalk && v_w3.w != 0;
    ivec2 q = ivec2(gl_FragCoord.xy) - ivec2(pc.qoff, 0);
    if (walk && !walk_uv(q, walked)) discard;
    vec3 k;
    bool stp;
    if (!kFilter || pc.filt == 0) {
        ivec2 at = walk ? walked : ivec2(floor(st));  // one fetch, not one per side
        uint t = fetch(at.x, at.y);
        if (t == 0u) discard;
        k = rgb5(t);
        stp = (t & 0x8000u) != 0u;
    } else {
        // Bilinear over the console's texels; transparent neighbours weigh nothing.
        vec2 p = st + pc.bias;
        ivec2 b = ivec2(floor(p));
        vec2 f = fract(p) - 0.5;
        ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 a = abs(f);
        uint t[4] = uint[4](fetch(b.x, b.y), fetch(b.x + d.x, b.y), fetch(b.x, b.y + d.y), fetch(b.x + d.x, b.y + d.y));
        if (t[0] == 0u) discard;
        float w[4] = float[4]((1.0 - a.x) * (1.0 - a.y), a.x * (1.0 - a.y), (1.0 - a.x) * a.y, a.x * a.y);
        vec3 sum = vec3(0.0);
        float wsum = 0.0, ssum = 0.0;
        for (int i = 0; i < 4; i++) {
            if (t[i] == 0u) continue;
            sum += w[i] * rgb5(t[i]);
            wsum += w[i];
            ssum += (t[i] & 0x8000u) != 0u ? w[i] : 0.0;
        }
        k = sum / wsum;
        stp = ssum / wsum >= 0.5;
    }
    if (pc.pass == 1 && stp) discard;
    if (pc.pass == 2 && !stp) discard;
#ifdef VK_DUAL_SRC
    // Bit-15 texels blend by the batch's mode; the others replace what is there.
    const int semi = pc.pass - 3;
    weight = !stp ? vec4(0.0, 0.0, 0.0, 1.0) : (semi == 0 ? vec4(0.5) : (semi == 3 ? vec4(1.0, 1.0, 1.0, 0.25) : vec4(1.0)));
#endif
#ifdef VK_STENCIL_OUT
    // The mask bit the pass leaves: the texel's bit 15 or the forced one.
    gl_FragStencilRefARB = (stp || pc.force_mask != 0) ? 1 : 0;
#endif
    if (kMaskOnly || pc.truncate != 0) {
        frag = vec4(vec3(248.0 / 255.0), 1.0);
        return;
    }
    vec3 col8 = walk ? walk_colour(q) : v_col8;
    // The 5-bit texel times the 8-bit colour (128 is 1.0): with the dither, kept in 8 bits, the
    // matrix added per VRAM pixel, then cut to 5 bits.
    vec3 c;
    if ((v_raw & 1) != 0) {
        c = floor(k + 0.002);
    } else if (kDither && (v_raw & 2) != 0) {
        const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0, -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
        ivec2 p = floor_div2(q, max(pc.scale, 1)) & 3;
        vec3 e = floor(floor(k + 0.002) * floor(col8 + 0.001) / 16.0 + 0.002) + kDither[p.y * 4 + p.x];
        c = floor(clamp(e, 0.0, 255.0) / 8.0);
    } else {
        c = min(floor(floor(k + 0.002) * floor(col8 + 0.001) / 128.0 + 0.002), 31.0);
    }
    frag = vec4(c * (8.0 / 255.0), (stp || pc.force_mask != 0) ? 1.0 : 0.0);
}
