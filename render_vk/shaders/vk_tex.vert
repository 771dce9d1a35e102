// Textured primitives: the 35-float vertex record; a perspective weight w > 0 makes the clip w
// 1/w so that the texture coordinates at location 7 interpolate perspective-correctly. A walked
// triangle also hands on what its walk needs and the same for every pixel: its corners sorted
// by row with their colours, and the planes of its texture coordinates.
#version 450
#extension GL_GOOGLE_include_directive : require
#include "gl_walk.glsl"
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_page;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_mode;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_clamp;
layout(location = 8) in float a_w;
layout(location = 9) in vec4 a_w0;   // corners 0 and 1
layout(location = 10) in vec4 a_w1;  // corner 2, texture coordinate 0
layout(location = 11) in vec4 a_w2;  // texture coordinates 1 and 2
layout(location = 12) in vec4 a_w3;  // the corners' 24-bit colours, the walk flag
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
    int qoff;
} pc;
layout(location = 0) noperspective out vec2 v_uv;
layout(location = 1) noperspective out vec3 v_col8;  // the colour's 8-bit values, stepped across the screen
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_mode;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_clamp;
layout(location = 7) out vec2 v_uvp;
layout(location = 8) flat out int v_persp;
layout(location = 9) flat out ivec4 v_w0;
layout(location = 10) flat out ivec4 v_w1;
layout(location = 11) flat out ivec4 v_w2;
layout(location = 12) flat out ivec4 v_w3;
layout(location = 13) flat out ivec4 v_tn;
layout(location = 14) flat out ivec4 v_cgx;
layout(location = 15) flat out ivec4 v_cgy;
// The texture coordinate planes through the corners t0..t2 with coordinates c0..c2, as the software
// rasteriser's sw_tex_plane sets them up: n (u's nx and ny, then v's) over d > 0; d 0 for a
// triangle of area 0.
void tex_planes(ivec2 t0, ivec2 t1, ivec2 t2, ivec2 c0, ivec2 c1, ivec2 c2, out ivec4 n, out int d) {
    ivec2 e1 = t1 - t0, e2 = t2 - t0;
    d = e1.x * e2.y - e2.x * e1.y;
    int sg = d < 0 ? -1 : 1;
    ivec2 a = c1 - c0, b = c2 - c0;
    ivec2 nx = sg * (a * e2.y - b * e1.y), ny = sg * (b * e1.x - a * e2.x);
    n = ivec4(nx.x, ny.x, nx.y, ny.y);
    d *= sg;
}
ivec3 unpack888(int k) { return ivec3(k & 255, (k >> 8) & 255, (k >> 16) & 255); }
void main() {
    v_uv = a_uv;
    v_uvp = a_uv;
    v_col8 = floor(a_col.rgb * 255.0 + 0.5);
    v_page = ivec2(floor(a_page + 0.5));
    v_clut = ivec2(floor(a_clut + 0.5));
    v_mode = int(floor(a_mode + 0.5));
    v_raw = int(floor(a_raw + 0.5));
    v_clamp = ivec4(floor(a_clamp + 0.5));
    v_persp = a_w > 0.0 ? 1 : 0;
    ivec4 w0 = ivec4(floor(a_w0 + 0.5)), w1 = ivec4(floor(a_w1 + 0.5)), w2 = ivec4(floor(a_w2 + 0.5));
    ivec4 w3 = ivec4(round(a_w3));  // 24-bit colours: adding a half would round up past 2^24
    // Sorted by row as the walker sorts them (a stable three-element sort).
    ivec2 P[3] = ivec2[3](w0.xy, w0.zw, w1.xy);
    int K[3] = int[3](w3.x, w3.y, w3.z);
    ivec2 tp;
    int tk;
    if (P[1].y < P[0].y) { tp = P[0]; P[0] = P[1]; P[1] = tp; tk = K[0]; K[0] = K[1]; K[1] = tk; }
    if (P[2].y < P[1].y) { tp = P[1]; P[1] = P[2]; P[2] = tp; tk = K[1]; K[1] = K[2]; K[2] = tk; }
    if (P[1].y < P[0].y) { tp = P[0]; P[0] = P[1]; P[1] = tp; tk = K[0]; K[0] = K[1]; K[1] = tk; }
    ivec4 n;
    int d;
    tex_planes(w0.xy, w0.zw, w1.xy, w1.zw, w2.xy, w2.zw, n, d);
    // The console's setup: the gradients from the core corner, its texture coordinates and colour.
    ivec2 T[3] = ivec2[3](w0.xy, w0.zw, w1.xy), C[3] = ivec2[3](w1.zw, w2.xy, w2.zw);
    int c = tri_core(T[0], T[1], T[2]);
    v_w0 = ivec4(P[0], P[1]);
    v_w1 = ivec4(P[2], d, 0);
    v_w2 = ivec4(T[c], C[c]);
    v_w3 = ivec4(K[0], K[1], K[2], w3.w);
    v_tn = d > 0 ? tex_gradients(n, d) : ivec4(0);
    ivec3 gx = ivec3(0), gy = ivec3(0);
    if (d > 0) colour_gradients(T[0], T[1], T[2], unpack888(w3.x), unpack888(w3.y), unpack888(w3.z), gx, gy);
    int W[3] = int[3](w3.x, w3.y, w3.z);
    v_cgx = ivec4(gx, W[c]);
    v_cgy = ivec4(gy, 0);
    float q = a_w > 0.0 ? 1.0 / a_w : 1.0;
    vec2 p = vec2((a_pos.x + pc.bias + pc.xshift) / pc.xhalf - 1.0, (a_pos.y + pc.bias) / 256.0 - 1.0);
    gl_Position = vec4(p * q, 0.0, q);
}
