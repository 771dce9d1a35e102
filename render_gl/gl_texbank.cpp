// Replacement texture banks and the HD texture cache. The cache is a fixed table of 4,096
// entries with a hint table in front of the linear scan; the pack layer's two keys name an image
// (identity and the session's generation), so images of a reloaded pack never answer for the new
// one. Evicting or clearing draws the pending batches first: they may still sample the texture.
// Images come from the HD texture session's lookups, which it keys by (identity, generation).
#include "render_gl/gl_texbank.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "content/gpu_hd_textures.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

// Gives textured draws a replacement to sample, from one of two stores. Selecting a bank uploads
// its image once per slot and leaves the texture in g_gl for later draws; a pack image is looked
// up per draw and passes through the cache, which uploads on a miss and evicts by age. The two
// exclude each other: banks are refused while hd_authority is set, and a selected bank stops pack
// lookups. gl_texbank_poll() keeps that mode and the cache in step with the pack session.
struct HdEntry {
    uint64_t k2 = 0, k1 = 0, stamp = 0;
    GLuint tex = 0;
    uint64_t bytes = 0;
    uint32_t w = 0, h = 0;
};

HdEntry s_hd[kGlHdEntries];
// Holds the entry index plus 1, so zeroed memory means no hint. A hint may be stale, since
// evicting an entry leaves it in place.
int16_t s_hint[kGlHdHints];
uint64_t s_clock = 0, s_bytes = 0, s_budget = 0;
GlHdCacheStats s_stats;

GLuint s_bank_tex[65536];
GlTextureBankSource s_bank_source = nullptr;

int hint_slot(uint64_t k1, uint64_t k2) {
    // The shift keeps the top 13 bits, 0..8191, which matches kGlHdHints; the two must change
    // together.
    return (int)(((k1 ^ (k2 * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

uint64_t budget() {
    // Zero means not read yet. The parser never returns less than 64, so the environment is read
    // once until something sets this to 0 again.
    if (!s_budget) s_budget = gl_hd_cache_budget_mib(getenv("PSX_HD_GL_CACHE_MIB")) << 20;
    return s_budget;
}

// Errors left by earlier calls would otherwise be blamed on the upload that follows and get a good
// texture rejected.
void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

void free_entry(HdEntry& e) {
    if (g_gl.ctx && e.tex) glDeleteTextures(1, &e.tex);
    // GL may hand a deleted name out again, so the batch state must not go on holding it.
    if (g_gl.tb_hd_tex == e.tex) g_gl.tb_hd_tex = 0;
    s_bytes -= e.bytes;
    e = HdEntry{};
}

int (*s_netplay_banks)(void) = nullptr;

// Whether a bank may be selected now. Never in replacement mode; in dual-raster mode (a match)
// only while a title netplay profile that asks every peer for banks is in session.
bool banks_allowed() {
    return g_gl.raster_ok && !g_gl.hd_authority && (!g_gl_set.cpu_auth_dual || (s_netplay_banks && s_netplay_banks()));
}

int select_bank(int id, int live) {
    GlState& g = g_gl;
    g.sel_bank_live = 0;
    // The low 16 bits pick the slot, so id 0x10005 uses slot 5, while the source below is asked
    // with the whole id. Slot 0 deselects, and does so even when banks are not allowed.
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
        // An integer texture cannot be filtered linearly, and the default minifying filter expects
        // mipmaps that are not uploaded here.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLint align = 4, row = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
        // Rows are packed 16-bit texels. With an alignment of 4, a width of 3 would be read as 8
        // bytes per row instead of 6. The caller's settings are put back after the upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            // The slot stays 0, so the next selection tries the upload again.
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

}  // namespace

void gl_texbank_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // Textures of the context, with the cache's clock and byte count over them.
        PSX_STATE_RECORD("gl_renderer.hd_cache", s_hd, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.hd_cache_hints", s_hint, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.hd_cache_clock", s_clock, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.hd_cache_bytes", s_bytes, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.bank_textures", s_bank_tex, PSX_STATE_SESSION),
        // The host's hooks, wired at start-up.
        PSX_STATE_RECORD("gl_renderer.bank_source", s_bank_source, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.netplay_banks", s_netplay_banks, PSX_STATE_SESSION),
        // The software side's authority before the session attached, given back at detach.
        PSX_STATE_RECORD("gl_renderer.prev_faithful", s_prev_faithful, PSX_STATE_SESSION),
        // Read from the environment on first use, or a test's choice.
        PSX_STATE_RECORD("gl_renderer.hd_cache_budget", s_budget, PSX_STATE_CACHE),
        PSX_STATE_RECORD("gl_renderer.hd_cache_stats", s_stats, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_texbank_state_reset(void) {
    // The next budget() call reads the environment again. Entries and s_bytes stay as they are
    // because the textures they describe are still alive.
    s_budget = 0;
    psx_record_reset(s_stats);
}

uint64_t gl_hd_cache_budget_mib(const char* text) {
    if (!text || !*text) return 2048;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (end == text) return 2048;
    // "512MB" gives 512, "0" gives 64, and a number too large for strtoll ends at 16384.
    return (uint64_t)std::clamp<long long>(v, 64, 16384);
}

// Taken in bytes and without the clamp. Nothing is evicted here; the next insertion applies the
// new limit.
void gl_hd_cache_set_budget(uint64_t bytes) { s_budget = bytes; }
uint64_t gl_hd_cache_bytes(void) { return s_bytes; }

int gl_hd_find(uint64_t k1, uint64_t k2) {
    int16_t& hint = s_hint[hint_slot(k1, k2)];
    // The keys are compared again because the slot may be shared by other keys or its entry
    // reused. A failed hint falls back to the full scan, which repairs it when the image is found.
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
    // Only tightly packed rows are accepted, since the upload sets the row length to 0. A cached
    // image has already returned above, so these fields matter only on a miss.
    if (!img.pixels || !img.width || !img.height || img.row_bytes != (uint64_t)img.width * 4) return 0;
    if ((GLint)img.width > g.max_dim || (GLint)img.height > g.max_dim) return 0;
    const uint64_t size = (uint64_t)img.width * img.height * 4;
    // Refused before the eviction loop, which would otherwise empty the whole cache for an image
    // that still could not fit.
    if (size > budget()) return 0;
    int target = -1;
    for (int i = 0; i < kGlHdEntries && target < 0; i++)
        if (!s_hd[i].tex) target = i;
    // Runs for want of a slot or of bytes. With a budget of 64 MiB and 60 held, a 2048x1024 image
    // needs 8, so the oldest stamps go until at most 56 remain. The last slot freed becomes the
    // target.
    while (target < 0 || s_bytes + size > budget()) {
        int lru = -1;
        for (int i = 0; i < kGlHdEntries; i++)
            if (s_hd[i].tex && (lru < 0 || s_hd[i].stamp < s_hd[lru].stamp)) lru = i;
        if (lru < 0) break;
        gl_flush_all(GL_FLUSH_HD_CACHE_EVICT);
        free_entry(s_hd[lru]);
        s_stats.evicted++;
        gpu_hd_textures_note_gl_cache(1);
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
    // Without the extension this parameter raises a GL error, and the check below would then throw
    // the texture away.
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
    gpu_hd_textures_note_gl_cache(0);
    return t;
}

// The session switches the mode itself when the renderer's table is filled; this catches a
// session configured before the renderer came up, and one shut down behind its back.
void gl_texbank_poll(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    // Generation 0 stands for no session. Going from one pack to another clears the cache while
    // the mode call finds nothing to change; a session that ended also turns the mode off.
    const uint64_t gen = gpu_hd_textures_active() ? gpu_hd_textures_generation() : 0;
    if (gen == g.hd_seen_gen) return;
    g.hd_seen_gen = gen;
    gl_renderer_clear_hd_texture_cache();
    gl_renderer_set_hd_texture_mode(gen != 0);
}

GlHdUse gl_texbank_hd_for_draw(int texpage, int clut_x, int clut_y, int umin, int vmin, int umax, int vmax,
                               uint32_t twin, int semi) {
    GlHdUse use;
    GlState& g = g_gl;
    if (!g.hd_authority || g.sel_bank_tex) return use;
    GpuHdTextureImage img;
    if (gpu_hd_textures_acquire_gl_draw((uint16_t)texpage, (uint16_t)clut_x, (uint16_t)clut_y, umin, vmin, umax, vmax,
                                        twin, semi >= 0 ? 1 : 0, &img)) {
        GlHdImage in;
        in.pixels = img.pixels;
        in.width = img.width;
        in.height = img.height;
        in.row_bytes = img.row_bytes;
        in.k1 = img.identity;
        in.k2 = img.generation;
        use.tex = gl_hd_cache_use(in);
        if (use.tex) {
            use.src_x = (float)img.origin_u;
            use.src_y = (float)img.origin_v;
            use.src_w = (float)img.span_w;
            use.src_h = (float)img.span_h;
            use.mode = 1;
            gpu_hd_textures_note_applied();
        }
    }
    // Released on both paths, and only after the upload: glTexImage2D has copied the pixels by the
    // time it returns.
    gpu_hd_textures_release_image(&img);
    return use;
}

void gl_texbank_attach_session(uint16_t* vram) {
    static const GpuHdRendererHooks hooks = {gl_renderer_render_thread_sync, gl_renderer_clear_hd_texture_cache,
                                             gl_renderer_set_hd_texture_mode, gl_renderer_hd_texture_cached};
    gpu_hd_textures_set_renderer(&hooks);
    gpu_hd_textures_bind_vram(vram);
}

void gl_texbank_drop_all(void) {
    if (g_gl.hd_authority) {
        // Unlike gl_renderer_set_hd_texture_mode(), this gives the authority back without
        // rebuilding the surface, as the context is going away.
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
void gl_renderer_set_netplay_bank_query(int (*allowed)(void)) { s_netplay_banks = allowed; }
int gl_renderer_select_texture_bank(int id) { return select_bank(id, 0); }
int gl_renderer_select_texture_bank_live_clut(int id) { return select_bank(id, 1); }

void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
    // Slot 0 is not a bank, and the range may not run past 65535: first 0xFFFF with count 1
    // passes, with count 2 it is refused. The 64-bit sum keeps a huge count from wrapping.
    if (!(first & 0xFFFF) || !count || (uint64_t)(first & 0xFFFF) + count - 1 > 0xFFFF) return;
    GlState& g = g_gl;
    if (g.ctx && g.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_TEXTURE_BANK_FORGET);
    }
    for (uint32_t i = first & 0xFFFF, n = 0; n < count; i++, n++) {
        GLuint& t = s_bank_tex[i];
        if (!t) continue;
        // Both the selection and the open batch let go of the name before it is deleted. The next
        // selection of this slot asks the source for its image again.
        if (g.sel_bank_tex == t) g.sel_bank_tex = g.sel_bank_live = 0;
        if (g.tb_bank_tex == t) g.tb_bank_tex = g.tb_bank_live = 0;
        if (g.ctx) glDeleteTextures(1, &t);
        t = 0;
    }
}

void gl_renderer_set_texture_bank_source(GlTextureBankSource source) {
    // Takes over from a running render thread before the pointer changes. Banks already uploaded
    // stay; the new source answers for empty slots.
    gl_rth_entry("settings");
    s_bank_source = source;
}

void gl_renderer_set_hd_texture_mode(int on) {
    gl_rth_entry("settings");
    GlState& g = g_gl;
    on = on ? 1 : 0;
    // A second switch-on must stop here, or it would save the forced authority of 1 as the
    // previous value and lose the one to restore.
    if (on == g.hd_authority) return;
    if (g.raster_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_HD_TEXTURE_MODE);
    }
    if (on) {
        // The emulation-side copy takes every GL-drawn pixel before it becomes the authority.
        if (g.raster_ok) ensure_cpu();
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
    // The upload has just made the surface match the exact copy everywhere, so both dirty marks
    // are dropped after it.
    g.gpu_dirty = 0;
    g.cpu_dirty = GlRect{};
}

int gl_renderer_hd_texture_mode(void) { return g_gl.hd_authority; }

int gl_renderer_hd_texture_cached(uint64_t k1, uint64_t k2, uint32_t* width, uint32_t* height) {
    // Leaves the stamp alone, so asking about an image does not protect it from eviction. On a
    // miss the outputs are not written.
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
    // Bytes and entries come from the live table, so they still show the held textures after a
    // reset of the counters.
    out->bytes = s_bytes;
    out->entries = 0;
    for (const HdEntry& e : s_hd) out->entries += e.tex ? 1 : 0;
}

}  // extern "C"
