// Untextured primitives: each vertex of a walked triangle or line carries the primitive's corners
// (VRAM pixels) and colours; the fragment stage keeps the points the software walk covers. A
// 24-bit Gouraud triangle's colour setup is made here, once per vertex instead of per fragment.
#version 450
#extension GL_GOOGLE_include_directive : require
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;  // r: 1 for a dithered 24-bit triangle or line; a: the mask bit written
layout(location = 2) in vec4 a_t01;
layout(location = 3) in vec2 a_t2;
layout(location = 4) in vec4 a_k;  // the corners' colours, then 1 triangle (15-bit), 2 line, 3 triangle (0xBBGGRR), 4 line (0xBBGGRR)
layout(push_constant) uniform Push {
    float bias;
    float xshift;
    float xhalf;
    int scale;
    int qoff;
    int truncate;
} pc;
layout(location = 0) flat out float v_mask;
layout(location = 1) flat out ivec2 v_t0;
layout(location = 2) flat out ivec2 v_t1;
layout(location = 3) flat out ivec2 v_t2;
layout(location = 4) flat out ivec3 v_k0;
layout(location = 5) flat out ivec3 v_k1;
layout(location = 6) flat out ivec3 v_k2;
layout(location = 7) flat out int v_kind;
layout(location = 8) flat out int v_dither;
layout(location = 9) flat out ivec4 v_gc;  // a 24-bit Gouraud triangle's setup (gouraud_setup)
layout(location = 10) flat out ivec3 v_gx1;
layout(location = 11) flat out ivec3 v_gy1;
layout(location = 12) flat out ivec3 v_gxs;
layout(location = 13) flat out ivec3 v_gys;
#include "gl_walk.glsl"
ivec3 unpack555(float w) {
    int k = int(w);
    return ivec3(k & 31, (k >> 5) & 31, (k >> 10) & 31);
}
ivec3 unpack888(float w) {
    int k = int(w);
    return ivec3(k & 255, (k >> 8) & 255, (k >> 16) & 255);
}
void main() {
    float s = float(pc.scale);
    v_mask = a_col.a;
    v_t0 = ivec2(floor(a_t01.xy * s + 0.5));
    v_t1 = ivec2(floor(a_t01.zw * s + 0.5));
    v_t2 = ivec2(floor(a_t2 * s + 0.5));
    v_kind = int(a_k.w + 0.5);
    v_k0 = v_kind >= 3 ? unpack888(a_k.x) : unpack555(a_k.x);
    v_k1 = v_kind >= 3 ? unpack888(a_k.y) : unpack555(a_k.y);
    v_k2 = v_kind >= 3 ? unpack888(a_k.z) : unpack555(a_k.z);
    v_dither = int(a_col.r + 0.5);
    v_gc = ivec4(0);
    v_gx1 = v_gy1 = v_gxs = v_gys = ivec3(0);
    if (v_kind == 3) gouraud_setup(pc.scale, v_t0, v_t1, v_t2, v_k0, v_k1, v_k2, v_gc, v_gx1, v_gy1, v_gxs, v_gys);
    // The pixel centre is the sub-sample's own point.
    float sh = 0.5 / s;
    gl_Position = vec4((a_pos.x + sh + pc.xshift) / pc.xhalf - 1.0, (a_pos.y + sh) / 256.0 - 1.0, 0.0, 1.0);
}
