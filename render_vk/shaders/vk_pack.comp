// The VRAM image packed into the raw mirror: the top-left sample of each scale x scale block to
// the console's 15-bit word, with bit 15 from alpha.
#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D u_vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D u_raw;
layout(push_constant) uniform Push {
    int scale;
    int x0;
    int y0;
} pc;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.x0, pc.y0);
    if (p.x >= 1024 || p.y >= 512) return;
    vec4 c = texelFetch(u_vram, p * pc.scale, 0);
    uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    uint w = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
    imageStore(u_raw, p, uvec4(w, 0u, 0u, 0u));
}
