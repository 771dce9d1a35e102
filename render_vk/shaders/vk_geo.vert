// Untextured primitives: each vertex of a walked triangle or line carries the primitive's corners
// (VRAM pixels) and 15-bit colours; the fragment stage keeps the points the software walk covers.
#version 450
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;  // rgb unused by the walk; a: the mask bit written
layout(location = 2) in vec4 a_t01;
layout(location = 3) in vec2 a_t2;
layout(location = 4) in vec4 a_k;  // the corners' 15-bit colours, then 1 triangle or 2 line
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
ivec3 unpack555(float w) {
    int k = int(w);
    return ivec3(k & 31, (k >> 5) & 31, (k >> 10) & 31);
}
void main() {
    float s = float(pc.scale);
    v_mask = a_col.a;
    v_t0 = ivec2(floor(a_t01.xy * s + 0.5));
    v_t1 = ivec2(floor(a_t01.zw * s + 0.5));
    v_t2 = ivec2(floor(a_t2 * s + 0.5));
    v_k0 = unpack555(a_k.x);
    v_k1 = unpack555(a_k.y);
    v_k2 = unpack555(a_k.z);
    v_kind = int(a_k.w + 0.5);
    // The pixel centre is the sub-sample's own point.
    float sh = 0.5 / s;
    gl_Position = vec4((a_pos.x + sh + pc.xshift) / pc.xhalf - 1.0, (a_pos.y + sh) / 256.0 - 1.0, 0.0, 1.0);
}
