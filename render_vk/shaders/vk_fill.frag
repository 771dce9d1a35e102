// Fills: one VRAM word over the rectangle (the blit's vertex stage places it), widened as an
// upload widens it, bit 15 in alpha; the pipeline sets the stencil to the same bit.
#version 450
layout(push_constant) uniform Push {
    float bias;
    int pass;
    int force_mask;
    int divisor;
    ivec2 src_off;
    ivec2 word;  // x: the 16-bit word
    ivec4 dst;
} pc;
layout(location = 0) out vec4 frag;
void main() {
    uint w = uint(pc.word.x);
    frag = vec4(vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) * (8.0 / 255.0),
                (w & 0x8000u) != 0u ? 1.0 : 0.0);
}
