// Uploads and VRAM copies: the source texel of each target pixel (divided down from the internal
// scale for a 1x source); alpha >= 0.5 is the mask bit, which selects the pass (or, given as the
// stencil value, makes one pass enough).
#version 450
#ifdef VK_STENCIL_OUT
#extension GL_ARB_shader_stencil_export : require
#endif
layout(set = 0, binding = 0) uniform sampler2D u_src;
layout(push_constant) uniform Push {
    float bias;
    int pass;
    int force_mask;
    int divisor;
    ivec2 src_off;
    ivec2 pad;
    ivec4 dst;
} pc;
layout(location = 0) out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / pc.divisor + pc.src_off, 0);
    bool stp = c.a >= 0.5;
    if (pc.pass == 1 && stp) discard;
    if (pc.pass == 2 && !stp) discard;
    frag = vec4(c.rgb, stp || pc.force_mask != 0 ? 1.0 : 0.0);
#ifdef VK_STENCIL_OUT
    gl_FragStencilRefARB = stp || pc.force_mask != 0 ? 1 : 0;
#endif
}
