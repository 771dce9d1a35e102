// Textured primitives: the 35-float vertex record; a perspective weight w > 0 makes the clip w
// 1/w so that the texture coordinates at location 7 interpolate perspective-correctly. A walked
// triangle also hands on its corners, their texture coordinates and 5-bit colours.
#version 450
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
    v_w0 = ivec4(floor(a_w0 + 0.5));
    v_w1 = ivec4(floor(a_w1 + 0.5));
    v_w2 = ivec4(floor(a_w2 + 0.5));
    v_w3 = ivec4(round(a_w3));  // 24-bit colours: adding a half would round up past 2^24
    float q = a_w > 0.0 ? 1.0 / a_w : 1.0;
    vec2 p = vec2((a_pos.x + pc.bias + pc.xshift) / pc.xhalf - 1.0, (a_pos.y + pc.bias) / 256.0 - 1.0);
    gl_Position = vec4(p * q, 0.0, q);
}
