// Replacement texture banks and the HD texture cache. The cache is a fixed table of 4,096
// entries with a hint table in front of the linear scan; the pack layer's two keys name an image
// (identity and the session's generation), so images of a reloaded pack never answer for the new
// one. Evicting or clearing draws the pending batches first: they may still sample the texture.
// A named-style pack's images are keyed by entry with the top bit set, apart from hash pairs.
#include "render_gl/gl_texbank.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"
#include "content/named_texture_pack.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

struct HdEntry {
    uint64_t k2 = 0, k1 = 0, stamp = 0;
    GLuint tex = 0;
    uint64_t bytes = 0;
    uint32_t w = 0, h = 0;
};

HdEntry s_hd[kGlHdEntries];
int16_t s_hint[kGlHdHints];
uint64_t s_clock = 0, s_bytes = 0, s_budget = 0;
GlHdCacheStats s_stats;

GLuint s_bank_tex[65536];
GlTextureBankSource s_bank_source = nullptr;

int hint_slot(uint64_t k1, uint64_t k2) {
    return (int)(((k1 ^ (k2 * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

uint64_t budget() {
    if (!s_budget) s_budget = gl_hd_cache_budget_mib(getenv("PSX_HD_GL_CACHE_MIB")) << 20;
    return s_budget;
}

void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

void free_entry(HdEntry& e) {
    if (g_gl.ctx && e.tex) glDeleteTextures(1, &e.tex);
    if (g_gl.tb_hd_tex == e.tex) g_gl.tb_hd_tex = 0;
    s_bytes -= e.bytes;
    e = HdEntry{};
}

// Whether a bank may be selected now. Never in replacement mode; never in dual-raster mode
// either, where only a netplay profile that asks every peer for banks could allow them, and the
// mod runtime has no such profiles yet.
bool banks_allowed() {
    return g_gl.raster_ok && !g_gl.hd_authority && !g_gl_set.cpu_auth_dual;
}

int select_bank(int id, int live) {
    GlState& g = g_gl;
    g.sel_bank_live = 0;
    const uint32_t slot = (uint32_t)id & 0xFFFF;
    if (!slot) {
        g.sel_bank_tex = 0;
        return 1;
    }
    if (!banks_allowed()) return 0;
    if (!s_bank_tex[slot]) {
        int w = 0, h = 0;
        const uint16_t* px = s_bank_source ? s_bank_source((uint32_t)id, &w, &h) : nullptr;
        if (!px || w <= 0 || h <= 0 || w > g.max_dim || h > g.max_dim) return 0;
        gl_make_current();
        drain_errors();
        GLuint t = 0;
        glGenTextures(1, &t);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLint align = 4, row = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t);
            return 0;
        }
        s_bank_tex[slot] = t;
    }
    g.sel_bank_tex = s_bank_tex[slot];
    g.sel_bank_live = live;
    return 1;
}

int s_prev_faithful = 0;

// A named-style pack's one part covering the whole box. The first draw of an image waits for
// its decode, as the hash-pair style decodes on that draw, so which frame shows it is fixed.
GlHdUse named_for_draw(NamedTexturePack* pack, int texpage, int clut_x, int clut_y, int umin, int vmin, int umax,
                       int vmax, int semi, uint64_t gen) {
    GlHdUse use;
    const HdTextureDrawQuery q{(uint16_t)((texpage & 15) * 64), (uint16_t)(((texpage >> 4) & 1) * 256),
                               (uint8_t)((texpage >> 7) & 3), (uint8_t)umin, (uint8_t)umax, (uint8_t)vmin,
                               (uint8_t)vmax, (uint16_t)clut_x, (uint16_t)clut_y, g_gl.vram, HD_TEXTURE_VRAM_WORDS};
    NamedTextureMatch m;
    if (named_texture_pack_match_draw(pack, &q, semi, &m) != 1) return use;
    GlHdImage img;
    img.k1 = m.entry_id | 1ull << 63;
    img.k2 = gen;
    HdTexturePixels px{};
    if (gl_hd_find(img.k1, img.k2) < 0) {
        int r = named_texture_pack_request_decode(pack, m.entry_id);
        if (r == 0) {
            named_texture_pack_wait_decodes(pack);
            r = named_texture_pack_request_decode(pack, m.entry_id);
        }
        if (r != 1 || named_texture_pack_acquire_decoded(pack, m.entry_id, &px) != 1) return use;
        img.pixels = px.pixels;
        img.width = px.width;
        img.height = px.height;
        img.row_bytes = px.stride;
    }
    use.tex = gl_hd_cache_use(img);
    named_texture_pixels_release(&px);
    if (!use.tex) return use;
    use.src_x = (float)m.region_x;
    use.src_y = (float)m.region_y;
    use.src_w = (float)m.region_width;
    use.src_h = (float)m.region_height;
    use.mode = 1;
    return use;
}

}  // namespace

uint64_t gl_hd_cache_budget_mib(const char* text) {
    if (!text || !*text) return 2048;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (end == text) return 2048;
    return (uint64_t)std::clamp<long long>(v, 64, 16384);
}

void gl_hd_cache_set_budget(uint64_t bytes) { s_budget = bytes; }
uint64_t gl_hd_cache_bytes(void) { return s_bytes; }

int gl_hd_find(uint64_t k1, uint64_t k2) {
    int16_t& hint = s_hint[hint_slot(k1, k2)];
    if (hint > 0) {
        const HdEntry& e = s_hd[hint - 1];
        if (e.tex && e.k1 == k1 && e.k2 == k2) return hint - 1;
    }
    for (int i = 0; i < kGlHdEntries; i++)
        if (s_hd[i].tex && s_hd[i].k1 == k1 && s_hd[i].k2 == k2) {
            hint = (int16_t)(i + 1);
            return i;
        }
    return -1;
}

GLuint gl_hd_cache_use(const GlHdImage& img) {
    GlState& g = g_gl;
    if (const int i = gl_hd_find(img.k1, img.k2); i >= 0) {
        s_hd[i].stamp = ++s_clock;
        s_stats.applied++;
        return s_hd[i].tex;
    }
    if (!img.pixels || !img.width || !img.height || img.row_bytes != (uint64_t)img.width * 4) return 0;
    if ((GLint)img.width > g.max_dim || (GLint)img.height > g.max_dim) return 0;
    const uint64_t size = (uint64_t)img.width * img.height * 4;
    if (size > budget()) return 0;
    int target = -1;
    for (int i = 0; i < kGlHdEntries && target < 0; i++)
        if (!s_hd[i].tex) target = i;
    while (target < 0 || s_bytes + size > budget()) {
        int lru = -1;
        for (int i = 0; i < kGlHdEntries; i++)
            if (s_hd[i].tex && (lru < 0 || s_hd[i].stamp < s_hd[lru].stamp)) lru = i;
        if (lru < 0) break;
        gl_flush_all(GL_FLUSH_HD_CACHE_EVICT);
        free_entry(s_hd[lru]);
        s_stats.evicted++;
        target = lru;
    }
    gl_make_current();
    drain_errors();
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (g_gl_set.tex_aniso > 1 && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (float)g_gl_set.tex_aniso);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)img.width, (GLsizei)img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 img.pixels);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    if (glGetError() != GL_NO_ERROR || target < 0) {
        glDeleteTextures(1, &t);
        return 0;
    }
    HdEntry& e = s_hd[target];
    e.k1 = img.k1;
    e.k2 = img.k2;
    e.stamp = ++s_clock;
    e.tex = t;
    e.bytes = size;
    e.w = img.width;
    e.h = img.height;
    s_bytes += size;
    s_hint[hint_slot(img.k1, img.k2)] = (int16_t)(target + 1);
    s_stats.inserted++;
    s_stats.applied++;
    return t;
}

void gl_texbank_poll(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    const uint64_t gen = hd_textures_replacing_generation();
    if (gen == g.hd_seen_gen) return;
    g.hd_seen_gen = gen;
    gl_renderer_clear_hd_texture_cache();
    gl_renderer_set_hd_texture_mode(gen != 0);
}

GlHdUse gl_texbank_hd_for_draw(int texpage, int clut_x, int clut_y, int umin, int vmin, int umax, int vmax,
                               uint32_t twin, int semi) {
    GlHdUse use;
    GlState& g = g_gl;
    const uint64_t gen = hd_textures_replacing_generation();
    if (!g.hd_authority || g.sel_bank_tex || !gen || !g.vram) return use;
    HdTexturePack* pack = hd_textures_pack();
    // The pack keys the texels the draw can reach: through the texture window when it has one.
    const int mx = twin & 31, my = (twin >> 5) & 31, ox = (twin >> 10) & 31, oy = (twin >> 15) & 31;
    if (mx || my) {
        auto fold = [](int lo, int hi, int m, int o, int* a, int* b) {
            *a = 255;
            *b = 0;
            for (int c = lo; c <= hi; c++) {
                const int w = (c & ~(m * 8)) | ((o & m) * 8);
                *a = std::min(*a, w);
                *b = std::max(*b, w);
            }
        };
        fold(umin, umax, mx, ox, &umin, &umax);
        fold(vmin, vmax, my, oy, &vmin, &vmax);
    }
    if (NamedTexturePack* named = hd_textures_named_pack())
        return named_for_draw(named, texpage, clut_x, clut_y, umin, vmin, umax, vmax, semi >= 0 ? 1 : 0, gen);
    HdTextureMatch m;
    if (hd_texture_pack_match_draw(pack, (uint32_t)texpage, (uint32_t)clut_x, (uint32_t)clut_y, (uint8_t)umin,
                                   (uint8_t)umax, (uint8_t)vmin, (uint8_t)vmax, g.vram, HD_TEXTURE_VRAM_WORDS,
                                   &m) != 1)
        return use;
    GlHdImage img;
    img.k1 = (uint64_t)m.hash << 32 | m.clut;
    img.k2 = gen;
    // A cached image needs no decode.
    if (gl_hd_find(img.k1, img.k2) < 0) {
        const uint8_t* rgba = nullptr;
        uint32_t w = 0, h = 0;
        if (hd_texture_pack_decoded(pack, m.hash, m.clut, &rgba, &w, &h) != 1) return use;
        img.pixels = rgba;
        img.width = w;
        img.height = h;
        img.row_bytes = (uint64_t)w * 4;
    }
    use.tex = gl_hd_cache_use(img);
    if (!use.tex) return use;
    const int mode = (texpage >> 7) & 3, t = mode == 0 ? 4 : mode == 1 ? 2 : 1;
    use.src_x = (float)(umin - (m.origin_x * t + umin % t));
    use.src_y = (float)(vmin - m.origin_y);
    use.src_w = (float)(m.upload_width * t);
    use.src_h = (float)m.upload_height;
    use.mode = 1;
    return use;
}

void gl_texbank_drop_all(void) {
    if (g_gl.hd_authority) {
        sw_set_faithful_authority(s_prev_faithful);
        g_gl.hd_authority = 0;
    }
    for (HdEntry& e : s_hd)
        if (e.tex) free_entry(e);
    memset(s_hint, 0, sizeof s_hint);
    s_bytes = 0;
    for (GLuint& t : s_bank_tex) {
        if (t && g_gl.ctx) glDeleteTextures(1, &t);
        t = 0;
    }
    g_gl.sel_bank_tex = g_gl.tb_bank_tex = 0;
    g_gl.sel_bank_live = g_gl.tb_bank_live = 0;
}

extern "C" {

int gl_renderer_texture_banks_supported(void) { return banks_allowed() ? 1 : 0; }
int gl_renderer_select_texture_bank(int id) { return select_bank(id, 0); }
int gl_renderer_select_texture_bank_live_clut(int id) { return select_bank(id, 1); }

void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
    if (!(first & 0xFFFF) || !count || (uint64_t)(first & 0xFFFF) + count - 1 > 0xFFFF) return;
    GlState& g = g_gl;
    if (g.ctx && g.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_TEXTURE_BANK_FORGET);
    }
    for (uint32_t i = first & 0xFFFF, n = 0; n < count; i++, n++) {
        GLuint& t = s_bank_tex[i];
        if (!t) continue;
        if (g.sel_bank_tex == t) g.sel_bank_tex = g.sel_bank_live = 0;
        if (g.tb_bank_tex == t) g.tb_bank_tex = g.tb_bank_live = 0;
        if (g.ctx) glDeleteTextures(1, &t);
        t = 0;
    }
}

void gl_renderer_set_texture_bank_source(GlTextureBankSource source) {
    gl_rth_entry("settings");
    s_bank_source = source;
}

void gl_renderer_set_hd_texture_mode(int on) {
    gl_rth_entry("settings");
    GlState& g = g_gl;
    on = on ? 1 : 0;
    if (on == g.hd_authority) return;
    if (g.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_HD_TEXTURE_MODE);
    }
    if (on) {
        // The emulation-side copy takes every GL-drawn pixel before it becomes the authority.
        if (g.raster_ok) gl_vram_ensure_cpu();
        g.sel_bank_tex = 0;
        g.sel_bank_live = 0;
        g.hd_authority = 1;
        // The exact copy is drawn without precise vertices or texture filtering.
        s_prev_faithful = sw_faithful_authority();
        sw_set_faithful_authority(1);
        return;
    }
    g.hd_authority = 0;
    sw_set_faithful_authority(s_prev_faithful);
    if (!g.raster_ok) return;
    // The surface shows replacement images: rebuild all of it from the exact copy.
    g.pack_dirty = GlRect{};
    gl_vram_upload_rect(0, 0, 1024, 512);
    g.gpu_dirty = 0;
    g.cpu_dirty = GlRect{};
}

int gl_renderer_hd_texture_mode(void) { return g_gl.hd_authority; }

int gl_renderer_hd_texture_cached(uint64_t k1, uint64_t k2, uint32_t* width, uint32_t* height) {
    const int i = gl_hd_find(k1, k2);
    if (i < 0) return 0;
    if (width) *width = s_hd[i].w;
    if (height) *height = s_hd[i].h;
    return 1;
}

void gl_renderer_clear_hd_texture_cache(void) {
    if (g_gl.ctx && g_gl.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_HD_CACHE_CLEAR);
    }
    for (HdEntry& e : s_hd)
        if (e.tex) free_entry(e);
    memset(s_hint, 0, sizeof s_hint);
    s_bytes = 0;
    g_gl.tb_hd_tex = 0;
}

void gl_renderer_hd_cache_stats(GlHdCacheStats* out) {
    if (!out) return;
    *out = s_stats;
    out->bytes = s_bytes;
    out->entries = 0;
    for (const HdEntry& e : s_hd) out->entries += e.tex ? 1 : 0;
}

}  // extern "C"
