// Untextured primitives: the software rasteriser's walk decides coverage and colour (5-bit
// channel k stored as k * 8 / 255, so the pack gives k back); alpha is the mask bit.
#version 450
#extension GL_GOOGLE_include_directive : require
layout(push_constant) uniform Push {
    float bias;
    float xshift;
    float xhalf;
    int scale;
    int qoff;      // window columns a side surface is shifted by
    int truncate;  // 1: the pass after a blend, ANDed in to bring channels to their 5-bit step
} pc;
layout(location = 0) flat in float v_mask;
layout(location = 1) flat in ivec2 v_t0;
layout(location = 2) flat in ivec2 v_t1;
layout(location = 3) flat in ivec2 v_t2;
layout(location = 4) flat in ivec3 v_k0;
layout(location = 5) flat in ivec3 v_k1;
layout(location = 6) flat in ivec3 v_k2;
layout(location = 7) flat in int v_kind;
layout(location = 8) flat in int v_dither;
layout(location = 9) flat in ivec4 v_gc;
layout(location = 10) flat in ivec3 v_gx1;
layout(location = 11) flat in ivec3 v_gy1;
layout(location = 12) flat in ivec3 v_gxs;
layout(location = 13) flat in ivec3 v_gys;
layout(location = 0) out vec4 frag;
#include "gl_walk.glsl"
void main() {
    int s = pc.scale;
    ivec2 q = ivec2(gl_FragCoord.xy) - ivec2(pc.qoff, 0);
    ivec3 k;
    if (v_kind >= 3) {  // 8-bit planes or line steps, the 4x4 dither on the draw mode's bit, then cut to 5 bits
        const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);
        if (v_kind == 4) {
            if (!walk_line24(ivec2(floor_div(q.x, s), floor_div(q.y, s)), s, v_t0, v_t1, v_k0, v_k1, k)) discard;
        } else if (!walk_triangle24(q, s, v_t0, v_t1, v_t2, v_gc, v_gx1, v_gy1, v_gxs, v_gys, k)) {
            discard;
        }
        ivec2 p = floor_div2(q, s) & 3;  // per VRAM pixel, so that the words read back are the console's
        if (v_dither != 0) k += kDither[p.y * 4 + p.x];
        k = clamp(k, 0, 255) >> 3;
    } else if (v_kind == 2) {
        if (!walk_line(ivec2(floor_div(q.x, s), floor_div(q.y, s)), 1, s, v_t0, v_t1, v_k0, v_k1, k)) discard;
    } else if (!walk_triangle(q, 1, s, v_t0, v_t1, v_t2, v_k0, v_k1, v_k2, false, vec3(0.0), k)) {
        discard;
    }
    frag = pc.truncate != 0 ? vec4(vec3(248.0 / 255.0), 1.0) : vec4(vec3(k) * (8.0 / 255.0), v_mask);
}
