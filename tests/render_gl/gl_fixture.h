// A hidden SDL window with an OpenGL 3.3 core context request for the renderer tests, and the
// switch of the GPU core onto the OpenGL table. A test skips only when no window can be made.
#pragma once
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"

namespace gl_test {

// The composed window, read just before the swap through the host's drawing hook (install
// read_window as the host's overlay_draw); window_at gives a pixel, top row first, as 0xBBGGRR.
inline std::vector<uint32_t> g_window;
inline int g_window_w = 0, g_window_h = 0;
inline void read_window(int w, int h) {
    g_window.assign((size_t)w * h, 0);
    g_window_w = w, g_window_h = h;
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_window.data());
}
inline uint32_t window_at(int x, int y) { return g_window[(size_t)(g_window_h - 1 - y) * g_window_w + x] & 0xFFFFFF; }

// A scaled-picture pixel (0xAARRGGBB) back to its 15-bit colour.
inline uint16_t narrow(uint32_t p) {
    return (uint16_t)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
}

class GlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!open_window()) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
    }
    // Also after a host reset, which quits SDL and with it the window.
    bool open_window() {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
            win = nullptr;
        }
        if (win) return true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        win = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return win != nullptr;
    }
    void TearDown() override {
        gr_set_texture_filter(0);  // a setting the renderer keeps across contexts
        gl_renderer_shutdown();
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gr_set_scale(1);
        gl_renderer_set_dithering(1);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // After the machine's reset: the GPU core draws through OpenGL at `scale` from here on.
    // False (with the reason in skip) when no 3.3 pipeline comes up.
    bool use_gl(int scale) {
        if (!open_window()) {
            skip = "no OpenGL window";
            return false;
        }
        gl_renderer_register();
        gr_set_backend(GPU_BACKEND_OPENGL);
        gr_set_scale(scale);
        // The software rasteriser does not dither on this path; compare like with like.
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(win)) {
            skip = "no OpenGL 3.3 pipeline";
            return false;
        }
        gr_init(gpu_get_vram());
        return true;
    }
    // A freshly reset GPU core drawing through OpenGL at `scale` into all of VRAM: the table,
    // or null with the reason in skip.
    const GpuRenderBackend* start_gl(int scale) {
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(scale)) return nullptr;
        const GpuRenderBackend* t = gr_current_table();
        t->set_draw_area(0, 0, 1023, 511);
        return t;
    }
    // A shown window of exactly w x h (presentation reads it back), a freshly reset GPU core and
    // OpenGL at `scale`. False with the reason in skip.
    bool use_sized_window(const char* title, int w, int h, int scale) {
        if (win) gl_renderer_shutdown();  // a second window: the context goes down before its window
        SDL_DestroyWindow(win);
        win = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL);
        if (!win) {
            skip = std::string("no OpenGL window: ") + SDL_GetError();
            return false;
        }
        gpu_init();
        gpu_reset_state(1);
        if (!use_gl(scale)) return false;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        if (dw != w || dh != h) {
            skip = "window came up " + std::to_string(dw) + "x" + std::to_string(dh);
            return false;
        }
        return true;
    }
    SDL_Window* win = nullptr;
    std::string skip;
};

// Every VRAM word random, a quarter of them with the mask bit: a word no draw reached keeps a
// value no draw makes.
inline void seed_vram_random(uint32_t seed) {
    std::mt19937 rng(seed);
    uint16_t* v = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; i++) {
        const uint32_t r = rng();
        v[i] = (uint16_t)((r & 0x7FFF) | ((r >> 16) % 4 == 0 ? 0x8000 : 0));
    }
}

// Largest difference of two VRAM words in 5-bit channel steps; 32 more when the mask bit differs.
inline int chan_diff(uint16_t a, uint16_t b) {
    int d = 0;
    for (int s = 0; s < 15; s += 5) d = std::max(d, std::abs(((a >> s) & 31) - ((b >> s) & 31)));
    return d + (((a ^ b) & 0x8000) ? 32 : 0);
}

}  // namespace gl_test
