// Uploads and VRAM copies: one rectangle of VRAM pixels as two triangles, no vertex buffer.
#version 450
layout(push_constant) uniform Push {
    float bias;
    int pass;
    int force_mask;
    int divisor;
    ivec2 src_off;
    ivec2 pad;
    ivec4 dst;
} pc;
void main() {
    const vec2 corner[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
    vec2 c = corner[gl_VertexIndex];
    float x = mix(float(pc.dst.x), float(pc.dst.z), c.x), y = mix(float(pc.dst.y), float(pc.dst.w), c.y);
    gl_Position = vec4((x + pc.bias) / 512.0 - 1.0, (y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
