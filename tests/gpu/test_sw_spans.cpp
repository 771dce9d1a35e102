// Triangle spans against the per-pixel float formulas they replace: every triangle of a table
// (and a seeded batch of random ones) is drawn by the product and by the reference shaders below,
// which divide for every pixel, into VRAM, the high-resolution copy and a wide surface, starting
// from the same noisy picture; the two results must agree pixel for pixel.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "gpu/gpu_sw_walk.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using namespace sw_walk;

// Reference: the span shaders as they were before spans were set up once per row.
struct RefFlat {
    uint16_t c;
    float edge(float a, float, float) const { return a; }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int, int, const float*, const float*) const {
        if (!g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled) {
            const uint16_t v = g_sw.g_mask_set_bit ? (uint16_t)(c | 0x8000) : c;
            for (int x = x0; x < x1; x++) row[x] = v;
            return;
        }
        for (int x = x0; x < x1; x++) sw_put_flat(row + x, c);
    }
};

struct RefGouraud {
    // Edge values are truncated to integers; the span adds a truncated step to the left value.
    float edge(float p, float q, float f) const { return p + (float)(int)((q - p) * f); }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int L, int R, const float* aL,
              const float* aR) const {
        const float d = (float)(R - L);
        const int cl[3] = {(int)aL[0], (int)aL[1], (int)aL[2]};
        const float dc[3] = {aR[0] - aL[0], aR[1] - aL[1], aR[2] - aL[2]};
        for (int x = x0; x < x1; x++) {
            const float g = (float)(x - L) / d;
            int ch[3];
            for (int k = 0; k < 3; k++) {
                int v = cl[k] + (int)(dc[k] * g);
                ch[k] = v < 0 ? 0 : (v > 31 ? 31 : v);
            }
            sw_put_flat(row + x, (uint16_t)(ch[0] | ch[1] << 5 | ch[2] << 10));
        }
    }
};

// Attributes 0-1 u, v; 2-4 u*q, v*q, q (perspective); 5-7 r, g, b (shaded textured).
template <bool SHADED>
struct RefTex {
    int clut_x, clut_y, page, raw, persp;
    float d;  // bilinear sample offset
    float edge(float p, float q, float f) const { return p + (q - p) * f; }
    void span(const SwRasterTarget*, uint16_t* row, int, int x0, int x1, int L, int R, const float* aL,
              const float* aR) const {
        const float span_w = (float)(R - L > 1 ? R - L : 1);
        const bool filter = g_sw.g_texture_filter;
        SwTexSampler smp;
        sw_sampler_init(&smp, page, clut_x, clut_y);
        // Modulation by 16 leaves a texel unchanged, and without mask test or blending a texel is
        // stored as it is: the common case skips both steps with the same result.
        const bool identity = raw || (!SHADED && g_sw.g_mod_r == 16 && g_sw.g_mod_g == 16 && g_sw.g_mod_b == 16);
        const bool plain = !g_sw.g_mask_check_bit && !g_sw.g_semi_trans_enabled;
        const uint16_t set_bit = g_sw.g_mask_set_bit ? 0x8000 : 0;
        const int mr = g_sw.g_mod_r, mg = g_sw.g_mod_g, mb = g_sw.g_mod_b;
        for (int x = x0; x < x1; x++) {
            const float g = (float)(x - L) / span_w;
            float u = aL[0] + (aR[0] - aL[0]) * g;
            float v = aL[1] + (aR[1] - aL[1]) * g;
            if (persp) {
                const float q = aL[4] + (aR[4] - aL[4]) * g;
                if (q > 1e-12f) {
                    u = (aL[2] + (aR[2] - aL[2]) * g) / q;
                    v = (aL[3] + (aR[3] - aL[3]) * g) / q;
                }
            }
            const uint16_t texel = filter ? texel_fetch_bilinear(u + d, v + d, page, clut_x, clut_y)
                                          : sw_sample(&smp, (int)u & 255, (int)v & 255);
            if (!texel) continue;
            if (identity && plain) {
                row[x] = texel | set_bit;
                continue;
            }
            uint16_t f;
            if (identity) {
                f = texel & 0x7FFF;
            } else if (SHADED) {
                int m[3];
                for (int k = 0; k < 3; k++) {
                    int c = (int)(aL[5 + k] + (aR[5 + k] - aL[5 + k]) * g);
                    m[k] = c < 0 ? 0 : (c > 31 ? 31 : c);
                }
                f = sw_modulate(texel, m[0], m[1], m[2]);
            } else {
                f = sw_modulate(texel, mr, mg, mb);
            }
            if (plain) row[x] = f | (texel & 0x8000) | set_bit;
            else sw_put_texel(row + x, texel, f);
        }
    }
};


// Reference sprites: texel columns divided out per pixel.
void ref_rect(const SwRasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage) {
    const int n = imax(t->line_div, 1);
    const float d = 0.5f / (float)n - 1.0f / 64;
    const int k0 = imax(0, sw_col_lo(t) - x), k1 = imin(w, sw_col_hi(t) - x);
    if (k0 >= k1) return;
    for (int i = 0; i < h; i++) {
        const int yy = y + i;
        if (!sw_row_drawable(t, yy)) continue;
        uint16_t* row = t->pixels + (size_t)yy * t->width + x;
        for (int k = k0; k < k1; k++) {
            const uint16_t texel =
                g_sw.g_texture_filter
                    ? texel_fetch_bilinear((float)u + (float)k / n + d, (float)v + (float)i / n + d, texpage, clut_x, clut_y)
                    : sw_texel_fetch_inline((u + k / n) & 255, (v + i / n) & 255, texpage, clut_x, clut_y);
            if (!texel) continue;
            const uint16_t f = g_sw.g_raw_texture ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b);
            sw_put_texel(row + k, texel, f);
        }
        sw_mark_if_vram(t, yy);
    }
}

void ref_rect_scaled(const SwRasterTarget* t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, int clut_x, int clut_y, int texpage) {
    if (h <= 0 || w <= 0) return;
    const int n = imax(t->line_div, 1);
    const float d = 0.5f / (float)n - 1.0f / 64;
    const int64_t du = u1 - u0, dv = v1 - v0;
    const int k0 = imax(0, sw_col_lo(t) - x), k1 = imin(w, sw_col_hi(t) - x);
    if (k0 >= k1) return;
    for (int i = 0; i < h; i++) {
        const int yy = y + i;
        if (!sw_row_drawable(t, yy)) continue;
        uint16_t* row = t->pixels + (size_t)yy * t->width + x;
        const int tv = (int)((v0 + (i * dv) / h) & 255);
        for (int k = k0; k < k1; k++) {
            const uint16_t texel =
                g_sw.g_texture_filter
                    ? texel_fetch_bilinear((float)du * k / w + u0 + d, (float)dv * i / h + v0 + d, texpage, clut_x, clut_y)
                    : sw_texel_fetch_inline((int)((u0 + (k * du) / w) & 255), tv, texpage, clut_x, clut_y);
            if (!texel) continue;
            const uint16_t f = g_sw.g_raw_texture ? (uint16_t)(texel & 0x7FFF) : sw_modulate(texel, g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b);
            sw_put_texel(row + k, texel, f);
        }
        sw_mark_if_vram(t, yy);
    }
}

struct RefShaders {
    using Flat = RefFlat;
    using Gouraud = RefGouraud;
    template <bool SHADED>
    using Tex = RefTex<SHADED>;
};

enum Kind { FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED };

struct Tri {
    std::string name;
    Kind kind;
    int x[3], y[3];
    int u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    uint32_t c[3] = {0x1234, 0x4321, 0x7FFF};  // 15-bit, or 24-bit for shaded textured
    int depth = 0;                             // texture: 0 4-bit, 1 8-bit, 2 15-bit
    int semi = -1;                             // blend mode, -1 off
    int mask_set = 0, mask_check = 0;
    uint32_t mod = 0x808080;  // textured modulation (r, g, b bytes)
    int raw = 0;
    uint32_t window = 0;  // E2 word
    bool persp = false, filter = false;
};

uint32_t rgb(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }

struct Picture {
    std::vector<uint16_t> vram, hires, wide;
    bool operator==(const Picture& o) const { return vram == o.vram && hires == o.hires && wide == o.wide; }
};

class SwSpanTest : public GpuTest {
protected:
    static constexpr int kWideW = 424, kWideOff = 52;
    std::vector<uint16_t> noise_, hires_noise_;
    Picture ref_, product_;  // kept to reuse their storage
    int scale_ = 1;
    bool wide_ = false;

    void SetUp() override {
        GpuTest::SetUp();
        // Noise everywhere (texture pages, CLUTs and destinations, bit 15 in about a quarter of the
        // pixels), with a few transparent texels.
        std::mt19937 rng(26);
        noise_.resize(1024 * 512);
        for (auto& p : noise_) {
            const uint32_t r = rng();
            p = (uint16_t)(r & 0x7FFF);
            if ((r >> 16) % 4 == 0) p |= 0x8000;
            if ((r >> 20) % 16 == 0) p = 0;
        }
    }
    void TearDown() override {
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(1);
        GpuTest::TearDown();
    }
    void targets(int scale, bool wide) {
        scale_ = scale;
        wide_ = wide;
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(scale);
        if (wide) sw_wide_configure(kWideW, kWideOff);
    }
    void reset() {
        memcpy(gpu_get_vram(), noise_.data(), noise_.size() * 2);
        int w = 0, h = 0;
        if (uint16_t* hr = const_cast<uint16_t*>(sw_hires_buffer(&w, &h)); hr && scale_ > 1)
{
            if (hires_noise_.size() != (size_t)w * h) {
                hires_noise_.resize((size_t)w * h);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++)
                        hires_noise_[(size_t)y * w + x] = noise_[(size_t)(y * 7 % 512) * 1024 + (x * 3 + y) % 1024];
            }
            memcpy(hr, hires_noise_.data(), hires_noise_.size() * 2);
        }
        if (wide_) {
            sw_wide_set_target(0);
            sw_wide_clear(0, 0, 512, 0x4210);
            sw_wide_clear_margins(0, 0, 512, 0x8C63, 1);
        }
    }
    void picture(Picture& p) {
        p.vram.assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        int w = 0, h = 0;
        if (const uint16_t* hr = sw_hires_buffer(&w, &h); hr && scale_ > 1) p.hires.assign(hr, hr + (size_t)w * h);
        if (wide_) {
            const uint16_t* s = sw_wide_set_target(0);
            p.wide.assign(s, s + (size_t)scale_ * kWideW * scale_ * 512);
        }
    }
    // reference: the shaders above through the same walker; otherwise the product's entry points.
    void draw(const Tri& t, bool reference, Picture& out) {
        reset();
        sw_set_semi_transparency(t.semi >= 0, t.semi < 0 ? 0 : t.semi);
        sw_set_mask_bits(t.mask_set, t.mask_check);
        sw_set_color_modulation(t.mod & 255, (t.mod >> 8) & 255, (t.mod >> 16) & 255, t.raw);
        sw_set_texture_window(t.window);
        sw_set_texture_filter(t.filter);
        if (t.persp) sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
        const int page = 10 | 1 << 4 | t.depth << 7, cx = 256, cy = 300;
        if (reference) {
            switch (t.kind) {
            case FLAT: sw_tri_flat<RefShaders>(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], (uint16_t)t.c[0]); break;
            case GOURAUD:
                sw_tri_gouraud<RefShaders>(t.x[0], t.y[0], (uint16_t)t.c[0], t.x[1], t.y[1], (uint16_t)t.c[1], t.x[2],
                                           t.y[2], (uint16_t)t.c[2]);
                break;
            case TEXTURED:
                sw_tri_textured<RefShaders>(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2],
                                            t.y[2], t.u[2], t.v[2], cx, cy, page);
                break;
            case SHADED_TEXTURED:
                sw_tri_shaded_textured<RefShaders>(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1],
                                                   t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], cx, cy,
                                                   page, t.raw);
                break;
            }
        } else {
            switch (t.kind) {
            case FLAT: sw_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], (uint16_t)t.c[0]); break;
            case GOURAUD:
                sw_draw_gouraud_triangle(t.x[0], t.y[0], (uint16_t)t.c[0], t.x[1], t.y[1], (uint16_t)t.c[1], t.x[2],
                                         t.y[2], (uint16_t)t.c[2]);
                break;
            case TEXTURED:
                sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2],
                                          t.y[2], t.u[2], t.v[2], cx, cy, page);
                break;
            case SHADED_TEXTURED:
                sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1],
                                                 t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], cx, cy, page,
                                                 t.raw);
                break;
            }
        }
        sw_set_texture_filter(0);
        picture(out);
    }
    // Draws with both shader sets; returns "" or a description of the first difference.
    // A table case must change the picture (base: the picture before drawing).
    std::string compare(const Tri& t, const Picture* base = nullptr) {
        Picture& a = ref_;
        Picture& b = product_;
        draw(t, true, a);
        draw(t, false, b);
        if (a == b) return base && a == *base ? t.name + ": drew nothing" : "";
        const std::vector<uint16_t>* pa[3] = {&a.vram, &a.hires, &a.wide};
        const std::vector<uint16_t>* pb[3] = {&b.vram, &b.hires, &b.wide};
        const char* names[3] = {"VRAM", "high-resolution", "wide"};
        for (int k = 0; k < 3; k++)
            for (size_t i = 0; i < pa[k]->size(); i++)
                if ((*pa[k])[i] != (*pb[k])[i])
                    return t.name + ": " + names[k] + " pixel " + std::to_string(i) + " reference " +
                           std::to_string((*pa[k])[i]) + " product " + std::to_string((*pb[k])[i]);
        return t.name + ": differs";
    }
};

std::vector<Tri> table() {
    std::vector<Tri> v;
    // Axis-aligned halves of a 64 x 64 quad, texels mapped 1:1 and 2:1: every coordinate is an
    // integer on the pixel, where float rounding decides the texel.
    for (int depth = 0; depth < 3; depth++) {
        const std::string d = std::to_string(depth);
        v.push_back({"textured 1:1 depth " + d, TEXTURED, {100, 164, 100}, {50, 50, 114}, {0, 64, 0}, {0, 0, 64}});
        v.back().depth = depth;
        v.push_back({"textured 1:1 lower depth " + d, TEXTURED, {164, 100, 164}, {50, 114, 114}, {64, 0, 64}, {0, 64, 64}});
        v.back().depth = depth;
        v.push_back({"textured 2:1 depth " + d, TEXTURED, {100, 164, 100}, {50, 50, 114}, {0, 128, 0}, {0, 0, 128}});
        v.back().depth = depth;
        v.push_back({"shaded textured depth " + d, SHADED_TEXTURED, {10, 300, 40}, {5, 60, 250}, {3, 250, 17}, {8, 40, 255},
                     {rgb(255, 128, 0), rgb(16, 200, 96), rgb(128, 128, 128)}});
        v.back().depth = depth;
        v.push_back({"shaded textured mirrored depth " + d, SHADED_TEXTURED, {400, 140, 333}, {20, 90, 300},
                     {255, 0, 128}, {0, 77, 255}, {rgb(8, 8, 8), rgb(255, 255, 255), rgb(0, 90, 250)}});
        v.back().depth = depth;
    }
    v.push_back({"flat", FLAT, {5, 300, 120}, {7, 40, 200}});
    v.push_back({"gouraud", GOURAUD, {5, 300, 120}, {7, 40, 200}, {}, {}, {0x001F, 0x03E0, 0x7C00}});
    v.push_back({"gouraud full range", GOURAUD, {0, 31, 0}, {0, 0, 31}, {}, {}, {0x0000, 0x7FFF, 0x3DEF}});
    v.push_back({"gouraud 10-pixel ramp", GOURAUD, {0, 10, 0}, {0, 0, 10}, {}, {}, {0, 31, 0}});
    for (int mode = 0; mode < 4; mode++) {
        const std::string m = std::to_string(mode);
        v.push_back({"flat semi " + m, FLAT, {30, 200, 90}, {20, 60, 180}});
        v.back().semi = mode;
        v.push_back({"gouraud semi " + m, GOURAUD, {30, 200, 90}, {20, 60, 180}, {}, {}, {0x7FFF, 0x0421, 0x5294}});
        v.back().semi = mode;
        v.push_back({"textured semi " + m, TEXTURED, {30, 200, 90}, {20, 60, 180}, {0, 200, 60}, {10, 30, 250}});
        v.back().semi = mode;
        v.back().depth = mode % 3;
        v.push_back({"shaded textured semi " + m, SHADED_TEXTURED, {30, 200, 90}, {20, 60, 180}, {0, 200, 60},
                     {10, 30, 250}, {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)}});
        v.back().semi = mode;
        v.back().depth = (mode + 1) % 3;
    }
    for (int bits = 1; bits < 4; bits++)
        for (Kind k : {FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED}) {
            v.push_back({"mask " + std::to_string(bits) + " kind " + std::to_string(k), k, {12, 250, 70}, {3, 90, 211},
                         {5, 250, 80}, {0, 60, 200}, {0x1111, 0x2A2A, 0x7C1F}});
            v.back().mask_set = bits & 1;
            v.back().mask_check = bits >> 1;
        }
    v.push_back({"textured tinted", TEXTURED, {0, 255, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}});
    v.back().mod = rgb(200, 100, 50);
    v.push_back({"textured raw", TEXTURED, {0, 255, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}});
    v.back().mod = rgb(200, 100, 50);
    v.back().raw = 1;
    v.push_back({"shaded textured raw", SHADED_TEXTURED, {0, 255, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}});
    v.back().raw = 1;
    v.push_back({"textured window", TEXTURED, {0, 255, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}});
    v.back().window = 0x1F | 0x1C << 5 | 3 << 10 | 5 << 15;
    v.back().depth = 1;
    v.push_back({"textured perspective", TEXTURED, {20, 240, 60}, {10, 30, 220}, {0, 255, 30}, {0, 20, 255}});
    v.back().persp = true;
    v.push_back({"shaded textured perspective", SHADED_TEXTURED, {20, 240, 60}, {10, 30, 220}, {0, 255, 30},
                 {0, 20, 255}, {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)}});
    v.back().persp = true;
    v.push_back({"textured bilinear", TEXTURED, {20, 240, 60}, {10, 30, 220}, {0, 255, 30}, {0, 20, 255}});
    v.back().filter = true;
    // Tiny: one-pixel spans, a sliver, a needle.
    v.push_back({"tiny flat", FLAT, {7, 8, 7}, {7, 7, 8}});
    v.push_back({"tiny textured", TEXTURED, {7, 9, 7}, {7, 7, 9}, {3, 200, 3}, {3, 3, 200}});
    v.push_back({"sliver gouraud", GOURAUD, {0, 400, 1}, {100, 101, 102}, {}, {}, {0x7FFF, 0, 0x1CE7}});
    v.push_back({"needle gouraud", GOURAUD, {0, 5, 10}, {0, 7, 15}, {}, {}, {0x7FFF, 0, 0x1CE7}});
    // Huge: the largest accepted size, partly outside the draw area and VRAM.
    v.push_back({"huge flat", FLAT, {-200, 823, -200}, {-100, -100, 411}});
    v.push_back({"huge gouraud", GOURAUD, {-200, 823, 600}, {-100, 5, 411}, {}, {}, {0x001F, 0x7C00, 0x03E0}});
    v.push_back({"huge textured", TEXTURED, {0, 1023, 0}, {0, 0, 511}, {0, 255, 0}, {0, 0, 255}});
    v.push_back({"huge shaded textured", SHADED_TEXTURED, {1023, 0, 1023}, {0, 511, 511}, {255, 0, 255}, {0, 255, 255},
                 {rgb(255, 255, 255), rgb(0, 0, 0), rgb(128, 64, 32)}});
    // Edges through pixel centres: slopes of 1 and 1/2 and a vertical edge.
    v.push_back({"centres gouraud", GOURAUD, {50, 150, 50}, {50, 150, 250}, {}, {}, {0x001F, 0x7FE0, 0x03FF}});
    v.push_back({"centres textured", TEXTURED, {50, 150, 50}, {50, 150, 250}, {0, 100, 0}, {0, 100, 200}});
    v.back().depth = 2;
    return v;
}

// Random triangles of every kind and setting, up to 300 pixels across.
std::vector<Tri> random_batch(int count) {
    std::mt19937 rng(4110);
    auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    std::vector<Tri> v;
    for (int n = 0; n < count; n++) {
        Tri t{"random " + std::to_string(n), (Kind)(n % 4), {}, {}};
        const int ox = pick(-50, 900), oy = pick(-50, 450);
        for (int i = 0; i < 3; i++) {
            t.x[i] = ox + pick(-150, 150);
            t.y[i] = oy + pick(-150, 150);
            t.u[i] = pick(0, 255);
            t.v[i] = pick(0, 255);
            t.c[i] = t.kind == SHADED_TEXTURED ? rng() & 0xFFFFFF : rng() & 0x7FFF;
        }
        t.depth = pick(0, 2);
        t.semi = pick(-3, 3);
        t.mask_set = pick(0, 3) == 0;
        t.mask_check = pick(0, 3) == 0;
        t.mod = pick(0, 1) ? 0x808080 : rng() & 0xFFFFFF;
        t.raw = pick(0, 4) == 0;
        if (pick(0, 5) == 0) t.window = rng() & 0xFFFFF;
        t.persp = pick(0, 7) == 0;
        t.filter = pick(0, 7) == 0;
        v.push_back(t);
    }
    return v;
}

}  // namespace

TEST_F(SwSpanTest, TableMatchesThePerPixelFormulasInEveryTarget) {
    for (int scale : {1, 2}) {
        targets(scale, scale > 1);
        Picture base;
        reset();
        picture(base);
        for (const Tri& t : table()) EXPECT_EQ(compare(t, &base), "") << "scale " << scale;
    }
}

TEST_F(SwSpanTest, RandomTrianglesMatchThePerPixelFormulas) {
    targets(1, false);
    for (const Tri& t : random_batch(400)) EXPECT_EQ(compare(t), "");
}

// The per-span reciprocal gives the correctly rounded quotient for every span position.
TEST(SwSpanFrac, EqualsSinglePrecisionDivision) {
    for (int w = 1; w <= 4096; w++) {
        const SpanFrac f(w);
        for (int i = 0; i < w; i++)
            if (f.at(i) != (float)i / (float)w) FAIL() << i << " / " << w;
    }
    std::mt19937 rng(24);
    for (int n = 0; n < 200000; n++) {
        const int w = 4097 + (int)(rng() % ((1u << 24) - 4096)), i = (int)(rng() % (uint32_t)w);
        if (SpanFrac(w).at(i) != (float)i / (float)w) FAIL() << i << " / " << w;
    }
}

// Sprites and shaded lines step their texel columns and colours instead of dividing per pixel.
TEST_F(SwSpanTest, SpritesAndShadedLinesMatchTheDividedFormulas) {
    struct Rect {
        int x, y, w, h, u0, v0, u1, v1;
    };
    const Rect rects[] = {{10, 10, 16, 16, 0, 0, 16, 16},    {5, 40, 37, 11, 200, 3, 13, 90},
                          {300, 2, 255, 3, 255, 0, 0, 255},  {-7, 100, 100, 20, 17, 5, 250, 6},
                          {1000, 480, 40, 40, 9, 9, 1, 200}, {64, 64, 3, 300, 0, 255, 255, 0}};
    const int page = 10 | 1 << 4 | 1 << 7;
    for (int scale : {1, 2}) {
        targets(scale, false);
        for (int filter : {0, 1})
            for (const Rect& r : rects) {
                Picture want, got;
                sw_set_texture_filter(filter);
                for (int scaled : {0, 1}) {
                    for (int reference : {1, 0}) {
                        reset();
                        SwRasterTarget t;
                        for (int target = 0; target < (scale > 1 ? 2 : 1); target++) {
                            const int S = target ? scale : 1;
                            if (target) sw_target_hires(&t);
                            else sw_target_vram(&t);
                            auto draw_rect = reference ? ref_rect : raster_textured_rect;
                            auto draw_scaled = reference ? ref_rect_scaled : raster_textured_rect_scaled;
                            if (scaled)
                                draw_scaled(&t, S * r.x, S * r.y, S * r.w, S * r.h, r.u0, r.v0, r.u1, r.v1, 256, 300, page);
                            else
                                draw_rect(&t, S * r.x, S * r.y, S * r.w, S * r.h, r.u0, r.v0, 256, 300, page);
                        }
                        picture(reference ? want : got);
                    }
                    EXPECT_TRUE(want == got) << "scale " << scale << " filter " << filter << " scaled " << scaled
                                             << " rect at " << r.x << ", " << r.y;
                }
                sw_set_texture_filter(0);
            }
    }
    // A shaded line of every channel falling and rising: colour c0 + trunc(n * (c1 - c0) / l).
    targets(1, false);
    memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    const uint16_t c0 = 31 | 3 << 5 | 17 << 10, c1 = 0 | 29 << 5 | 17 << 10;
    sw_draw_shaded_line(900, 10, c0, 10, 23, c1);
    for (int n = 0; n <= 890; n++) {
        const int x = 900 - n, y = 10 + (n * 13 + 445) / 890;  // the walk's row at column x
        uint16_t p = 0;
        for (int dy = -1; dy <= 1 && !p; dy++) p = px(x, y + dy);
        const int r = 31 + n * -31 / 890, g = 3 + n * 26 / 890;
        EXPECT_EQ(p, (uint16_t)(r | g << 5 | 17 << 10)) << "point " << n;
    }
}

// The faithful path (the only one that dithers) against pictures recorded before its spans and
// lines stepped their gradients: FNV-1a of the whole VRAM after each case, drawn on the noise.
TEST_F(SwSpanTest, FaithfulTrianglesLinesAndFillsKeepTheirPictures) {
    struct Case {
        const char* name;
        int kind;  // 0 triangle, 1 line, 2 fill
        int gouraud, dither, depth, raw, semi;
        int x[3], y[3];
        uint32_t c[3], uv[3];
        uint64_t want;
    };
    const Case cases[] = {
        {"gouraud dithered", 0, 1, 1, -1, 0, -1, {3, 250, 40}, {2, 30, 200}, {0x0000FF, 0x00FF00, 0xFF8040}, {}, 0xdda3bf32236fcae5ull},
        {"gouraud plain", 0, 1, 0, -1, 0, -1, {250, 3, 140}, {2, 60, 210}, {0x102030, 0xF0E0D0, 0x808080}, {}, 0xe1784ab9d063c38aull},
        {"flat dithered semi", 0, 0, 1, -1, 0, 1, {10, 300, 100}, {10, 90, 250}, {0x7F3F1F, 0, 0}, {}, 0xc7614107b7301491ull},
        {"textured 4-bit dithered", 0, 1, 1, 0, 0, -1, {20, 280, 60}, {5, 40, 240}, {0xFF8000, 0x80FF80, 0x2040FF},
         {0x0000, 0x10F0, 0xF020}, 0xa8d0bba96282fa67ull},
        {"textured 8-bit dithered semi", 0, 0, 1, 1, 0, 2, {20, 280, 60}, {5, 40, 240}, {0x909090, 0, 0},
         {0x0508, 0x30E0, 0xE510}, 0x3240d62213357edfull},
        {"textured 15-bit raw", 0, 0, 0, 2, 1, 0, {400, 20, 300}, {5, 100, 300}, {0x808080, 0, 0},
         {0x0000, 0xFFFF, 0x00FF}, 0x9c89638f138a87beull},
        {"line shaded dithered", 1, 1, 1, -1, 0, -1, {900, 10, 0}, {10, 301, 0}, {0x00FF10, 0xFF0080, 0}, {}, 0xa20de6954e347b00ull},
        {"line steep", 1, 1, 0, -1, 0, 3, {100, 140, 0}, {5, 500, 0}, {0x2040F0, 0xF04020, 0}, {}, 0x7a986f10ec5439d4ull},
        {"fill wrapping", 2, 0, 0, -1, 0, -1, {1008, 0, 0}, {500, 0, 0}, {0x4080C0, 0, 0}, {}, 0xf1065543c26fa5d6ull},
    };
    auto vram_hash = [] {
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < 1024 * 512; i++) {
            const uint16_t p = gpu_get_vram()[i];
            h = (h ^ (p & 255)) * 1099511628211ull;
            h = (h ^ (p >> 8)) * 1099511628211ull;
        }
        return h;
    };
    targets(1, false);
    reset();
    const uint64_t base = vram_hash();
    for (const Case& c : cases) {
        reset();
        sw_source_texture_control(0, 0);
        sw_set_semi_transparency(c.semi >= 0, c.semi < 0 ? 0 : c.semi);
        sw_set_mask_bits(0, 0);
        if (c.kind == 0) {
            SwSourceTexture tex{};
            tex.uv[0] = c.uv[0];
            tex.uv[1] = c.uv[1];
            tex.uv[2] = c.uv[2];
            tex.texpage = (uint16_t)(10 | 1 << 4 | (c.depth < 0 ? 0 : c.depth) << 7);
            tex.clut = (uint16_t)(256 / 16 | 300 << 6);
            tex.raw = c.raw;
            tex.clut_load = 1;
            ASSERT_EQ(sw_draw_source_triangle(c.x, c.y, c.c, c.gouraud, c.dither, 0, 0, c.depth < 0 ? nullptr : &tex,
                                              nullptr),
                      1);
        } else {
            std::vector<uint32_t> words;
            if (c.kind == 1)
                words = {0x50000000u | c.c[0], 0, c.c[1], ((uint32_t)(c.y[1] - c.y[0]) & 0x7FF) << 16 |
                                                              ((uint32_t)(c.x[1] - c.x[0]) & 0x7FF)};
            else
                words = {0x02000000u | c.c[0], (uint32_t)c.y[0] << 16 | (uint32_t)c.x[0], 12u << 16 | 100u};
            SwSourceBlock b{};
            b.words = words.data();
            b.draw_mode = (uint32_t)c.dither << 9;
            b.x = c.x[0];
            b.y = c.y[0];
            b.clip_x2 = 1023;
            b.clip_y2 = 511;
            ASSERT_EQ(sw_draw_source_block(&b, nullptr), 1);
        }
        const uint64_t h = vram_hash();
        EXPECT_EQ(h, c.want) << c.name;
        EXPECT_NE(h, base) << c.name << " drew nothing";
    }
}

// At scale 2, a copy and a display read that wrap past the right edge move and show the
// high-resolution blocks taken modulo the copy's width (rows modulo its height).
TEST_F(SwSpanTest, HighResolutionCopyAndDisplayWrap) {
    targets(2, false);
    reset();
    int W = 0, H = 0;
    const uint16_t* hr = sw_hires_buffer(&W, &H);
    ASSERT_EQ(W, 2048);
    const std::vector<uint16_t> before(hr, hr + (size_t)W * H);
    const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    sw_set_mask_bits(1, 1);
    sw_copy_rect(1000, 500, 1010, 20, 40, 16);  // source rows wrap to 0..3, columns to 0..15
    for (int n = 0; n < 16; n++)
        for (int k = 0; k < 40; k++) {
            const int sx = (1000 + k) & 1023, sy = (500 + n) & 511, dx = (1010 + k) & 1023, dy = 20 + n;
            const bool kept = vram[(size_t)dy * 1024 + dx] & 0x8000;
            for (int j = 0; j < 2; j++)
                for (int l = 0; l < 2; l++) {
                    const size_t d = (size_t)(dy * 2 + j) * W + dx * 2 + l, s = (size_t)(sy * 2 + j) * W + sx * 2 + l;
                    ASSERT_EQ(hr[d], kept ? before[d] : (uint16_t)(before[s] | 0x8000)) << k << ", " << n;
                }
        }
    std::vector<uint32_t> out(200 * 4);
    ASSERT_EQ(sw_render_display_hires(out.data(), 200 * 4, 980, 511, 100, 2), 200 * 4);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 200; k++)
            ASSERT_EQ(out[(size_t)i * 200 + k], sw_argb(hr[(size_t)((1022 + i) % 1024) * W + (1960 + k) % 2048]))
                << k << ", " << i;
}
