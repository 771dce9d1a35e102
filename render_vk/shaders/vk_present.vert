// The present pass: one triangle over the whole viewport, the source rectangle (normalised left,
// top, right, bottom) stretched across it.
#version 450
layout(push_constant) uniform Push {
    vec4 rect;
} pc;
layout(location = 0) out vec2 v_uv;
void main() {
    vec2 t = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    v_uv = mix(pc.rect.xy, pc.rect.zw, t);
    gl_Position = vec4(2.0 * t - 1.0, 0.0, 1.0);
}
