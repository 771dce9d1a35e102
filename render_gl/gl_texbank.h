// Replacement textures in the OpenGL renderer: mod texture banks (16-bit images in the console's
// VRAM layout that stand in for VRAM while selected) and the HD texture cache (RGBA images of a
// texture pack kept as GL textures at their own size, least recently used leave first).
// Internal to render_gl/; the public entries are in gpu_gl_renderer.h.
#pragma once
#include <epoxy/gl.h>
#include <stdint.h>

// What a textured draw samples instead of the console's texels: none when tex is 0.
struct GlHdUse {
    GLuint tex = 0;
    float src_x = 0, src_y = 0, src_w = 0, src_h = 0;  // page texels the whole image stands over
    int mode = 0;                                      // sampling mode of the textured program
};

// An RGBA replacement for the cache, as the pack layer hands it over.
struct GlHdImage {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    uint64_t row_bytes = 0;
    uint64_t k1 = 0, k2 = 0;
};

enum { kGlHdEntries = 4096, kGlHdHints = 8192 };

// Start of a textured slot: follows the texture-pack session (replacement mode on or off, cache
// cleared when the pack changed).
void gl_texbank_poll(void);
// The replacement for one textured draw, or none; only in replacement mode and without a bank.
// semi: the draw's blending mode, below 0 when opaque.
// Fills the HD texture session's renderer table and binds the VRAM it hashes (the renderer's).
void gl_texbank_attach_session(uint16_t* vram);
GlHdUse gl_texbank_hd_for_draw(int texpage, int clut_x, int clut_y, int umin, int vmin, int umax, int vmax,
                               uint32_t twin, int semi);
// The cache entry for img (found or uploaded, evicting as the budget asks); tex 0 when refused.
GLuint gl_hd_cache_use(const GlHdImage& img);
int gl_hd_find(uint64_t k1, uint64_t k2);
// PSX_HD_GL_CACHE_MIB's value as a budget in MiB: 64..16384, 2048 when unset or not a number.
uint64_t gl_hd_cache_budget_mib(const char* text);
// Replaces the budget read from the environment (tests); 0 reads the environment again.
void gl_hd_cache_set_budget(uint64_t bytes);
uint64_t gl_hd_cache_bytes(void);
// Context going away: every bank and cached texture is forgotten (deleted while the context lives).
void gl_texbank_drop_all(void);
