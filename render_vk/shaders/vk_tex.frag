// Textured primitives: texels fetched from the raw mirror (the console's 16-bit words) through
// the page, CLUT, texture window and clamp rectangle; modulated as the software rasteriser
// modulates (k * m / 16 by the colour's 5-bit value m, truncated); bit 15 selects the pass.
#version 450
layout(set = 0, binding = 0) uniform usampler2D u_raw;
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
} pc;
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 1) noperspective in vec3 v_col5;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_mode;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_clamp;
layout(location = 7) in vec2 v_uvp;
layout(location = 8) flat in int v_persp;
layout(location = 0) out vec4 frag;
uint raw_at(int x, int y) { return texelFetch(u_raw, ivec2(x & 1023, y & 511), 0).r; }
uint fetch(int x, int y) {
    int u = x & 255, v = y & 255;
    if (pc.twin.x != 0 || pc.twin.y != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else {
        u = clamp(u, v_clamp.x, v_clamp.z);
        v = clamp(v, v_clamp.y, v_clamp.w);
    }
    if (v_mode == 0) {
        uint w = raw_at(v_page.x + (u >> 2), v_page.y + v);
        return raw_at(v_clut.x + int((w >> uint((u & 3) * 4)) & 15u), v_clut.y);
    }
    if (v_mode == 1) {
        uint w = raw_at(v_page.x + (u >> 1), v_page.y + v);
        return raw_at(v_clut.x + int((w >> uint((u & 1) * 8)) & 255u), v_clut.y);
    }
    return raw_at(v_page.x + u, v_page.y + v);
}
vec3 rgb5(uint w) { return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)); }
void main() {
    vec2 st = v_persp == 1 ? v_uvp : v_uv;
    vec3 k;
    bool stp;
    if (pc.filt == 0) {
        uint t = fetch(int(floor(st.x)), int(floor(st.y)));
        if (t == 0u) discard;
        k = rgb5(t);
        stp = (t & 0x8000u) != 0u;
    } else {
        // Bilinear over the console's texels; transparent neighbours weigh nothing.
        vec2 p = st + pc.bias;
        ivec2 b = ivec2(floor(p));
        vec2 f = fract(p) - 0.5;
        ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 a = abs(f);
        uint t[4] = uint[4](fetch(b.x, b.y), fetch(b.x + d.x, b.y), fetch(b.x, b.y + d.y), fetch(b.x + d.x, b.y + d.y));
        if (t[0] == 0u) discard;
        float w[4] = float[4]((1.0 - a.x) * (1.0 - a.y), a.x * (1.0 - a.y), (1.0 - a.x) * a.y, a.x * a.y);
        vec3 sum = vec3(0.0);
        float wsum = 0.0, ssum = 0.0;
        for (int i = 0; i < 4; i++) {
            if (t[i] == 0u) continue;
            sum += w[i] * rgb5(t[i]);
            wsum += w[i];
            ssum += (t[i] & 0x8000u) != 0u ? w[i] : 0.0;
        }
        k = sum / wsum;
        stp = ssum / wsum >= 0.5;
    }
    if (pc.pass == 1 && stp) discard;
    if (pc.pass == 2 && !stp) discard;
    if (pc.truncate != 0) {
        frag = vec4(vec3(248.0 / 255.0), 1.0);
        return;
    }
    vec3 c = v_raw != 0 ? floor(k + 0.002) : min(floor(floor(k + 0.002) * floor(v_col5 + 0.001) / 16.0 + 0.002), 31.0);
    frag = vec4(c * (8.0 / 255.0), (stp || pc.force_mask != 0) ? 1.0 : 0.0);
}
