// Built-in shaders of the presentation: the one triangle over the viewport every image is drawn with,
// and the present fragment shader compiled once per sampling mode and chroma setting by
// gl_present.cpp.
#include "render_gl/gl_present_internal.h"

const char* const kGlPresentVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// u_expand: the scaled surface stores a 5-bit channel k as k*8/255 (accurate basis, 1 and 3) or
// k/31 (2); 1 and 2 widen k to 8 bits as the console's DAC does ((k << 3) | (k >> 2)), which is
// what the software path shows, 3 is the same widening for filtered (in-between) values.
// Compiled once per sampling mode and chroma setting: u_sharp (0 plain, 1 sharp bilinear, 2 bicubic,
// 3 area) and u_chroma are constants of each build rather than uniforms, since a software
// rasteriser runs both sides of a uniform branch, so one program with every mode inside costs the
// bicubic and area loops on every pixel.
const char* const kPresentFs = R"(
in vec2 v_uv;
out vec4 o;
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform int u_expand;
void main() {
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);
    vec2 size = max(u_tex_size, vec2(1.0));
    vec2 uv = v_uv;
    vec4 c;
#if u_sharp == 2
    {
        vec2 sp = uv * size;
        vec2 t1 = floor(sp - 0.5) + 0.5;
        vec2 f = sp - t1;
        vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
        vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
        vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
        vec2 w3 = f * f * (-0.5 + 0.5 * f);
        vec2 p0 = (t1 - 1.0) / size, p1 = (t1 + w2 / (w1 + w2)) / size, p2 = (t1 + 2.0) / size;
        vec2 q0 = w0, q1 = w1 + w2, q2 = w3;
        c = texture(u_tex, vec2(p0.x, p0.y)) * q0.x * q0.y + texture(u_tex, vec2(p1.x, p0.y)) * q1.x * q0.y +
            texture(u_tex, vec2(p2.x, p0.y)) * q2.x * q0.y + texture(u_tex, vec2(p0.x, p1.y)) * q0.x * q1.y +
            texture(u_tex, vec2(p1.x, p1.y)) * q1.x * q1.y + texture(u_tex, vec2(p2.x, p1.y)) * q2.x * q1.y +
            texture(u_tex, vec2(p0.x, p2.y)) * q0.x * q2.y + texture(u_tex, vec2(p1.x, p2.y)) * q1.x * q2.y +
            texture(u_tex, vec2(p2.x, p2.y)) * q2.x * q2.y;
    }
#elif u_sharp == 3
    {
        vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
        ivec2 n = ivec2(clamp(ceil(fp * 0.5), vec2(1.0), vec2(8.0)));
        vec2 st = fp / vec2(n);
        vec2 base = uv * size - fp * 0.5 + st * 0.5;
        c = vec4(0.0);
        for (int j = 0; j < n.y; j++)
            for (int i = 0; i < n.x; i++) c += texture(u_tex, clamp((base + vec2(i, j) * st) / size, lo, hi));
        c /= float(n.x * n.y);
    }
#else
    {
#if u_sharp == 1
        {
            vec2 s = max(u_sharp_scale, vec2(1.0));
            vec2 texel = uv * size;
            vec2 tf = floor(texel);
            vec2 cd = texel - tf - 0.5;
            vec2 band = 0.5 - 0.5 / s;
            vec2 f = (cd - clamp(cd, -band, band)) * s + 0.5;
            uv = clamp((tf + f) / size, lo, hi);
        }
#endif
        c = texture(u_tex, uv);
    }
#endif
#if u_chroma
    {
        vec2 ctr = floor(uv * size) + 0.5;
        float cb = 0.0, cr = 0.0;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) {
                vec3 n = texture(u_tex, clamp((ctr + vec2(i, j)) / size, lo, hi)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cb += w * (-0.168736 * n.r - 0.331264 * n.g + 0.5 * n.b);
                cr += w * (0.5 * n.r - 0.418688 * n.g - 0.081312 * n.b);
            }
        cb /= 16.0;
        cr /= 16.0;
        float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
    }
#endif
    if (u_expand == 1 || u_expand == 2) {
        vec3 k = floor(c.rgb * (u_expand == 1 ? 255.0 / 8.0 : 31.0) + 0.5);
        c.rgb = (k * 8.0 + floor(k / 4.0)) / 255.0;
    } else if (u_expand == 3) {
        c.rgb = min(c.rgb * (255.0 / 248.0), vec3(1.0));
    }
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float p = fract(uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * p);
            c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
        }
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    o = c;
}
)";
