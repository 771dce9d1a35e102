// The present pass: the source sampled where the vertex stage put it.
#version 450
layout(set = 0, binding = 0) uniform sampler2D u_src;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 frag;
void main() {
    frag = vec4(texture(u_src, v_uv).rgb, 1.0);
}
