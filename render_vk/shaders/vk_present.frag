// The present pass: the source rectangle (normalised left, top, right, bottom) over the viewport.
#version 450
layout(set = 0, binding = 0) uniform sampler2D u_src;
layout(push_constant) uniform Push {
    vec4 rect;
} pc;
layout(location = 0) in vec2 v_t;
layout(location = 0) out vec4 frag;
void main() {
    frag = vec4(texture(u_src, mix(pc.rect.xy, pc.rect.zw, v_t)).rgb, 1.0);
}
