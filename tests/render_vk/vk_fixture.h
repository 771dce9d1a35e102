// A shown SDL window for the Vulkan renderer tests, with the validation layer on for every
// instance the test makes and its messages written to a file of the test's own: a test passes
// only when the layer said nothing. A test skips only when no Vulkan window or device comes up.
#pragma once
#include <SDL.h>
#include <SDL_vulkan.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_vk/gpu_vk_renderer.h"
#include "tests/support/test_paths.h"

namespace vk_test {

class VkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::write_file(layer_dir / "vk_layer_settings.txt",
                             "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                             "khronos_validation.report_flags = error,warn,perf\n"
                             "khronos_validation.log_filename = " + (layer_dir / "validation.log").string() + "\n");
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_SETTINGS_PATH", layer_dir.path().c_str(), 1);
        if (!open_window(160, 120)) GTEST_SKIP() << "no Vulkan window: " << SDL_GetError();
    }
    bool open_window(int w, int h) {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
            win = nullptr;
        }
        if (win) return true;
        win = SDL_CreateWindow("vk test", 0, 0, w, h, SDL_WINDOW_VULKAN);
        return win != nullptr;
    }
    void TearDown() override {
        vk_renderer_shutdown();
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gr_set_scale(1);
        if (win) SDL_DestroyWindow(win);
        win = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("VK_INSTANCE_LAYERS");
        unsetenv("VK_LAYER_SETTINGS_PATH");
        EXPECT_EQ(psx_test::read_file(layer_dir / "validation.log"), "") << "the validation layer reported";
    }
    // After the machine's reset: the GPU core draws through the Vulkan table at `scale` and the
    // renderer is up on the window. False (with the reason in skip) when no device comes up.
    bool use_vk(int scale) {
        if (!open_window(160, 120)) {
            skip = std::string("no Vulkan window: ") + SDL_GetError();
            return false;
        }
        vk_renderer_register();
        gr_set_backend(GPU_BACKEND_VULKAN);
        gr_set_scale(scale);
        gr_init(gpu_get_vram());
        if (!vk_renderer_init_context(win)) {
            skip = "no Vulkan device";
            return false;
        }
        return true;
    }
    SDL_Window* win = nullptr;
    psx_test::TempDir layer_dir;
    std::string skip;
};

// The device's colour of a VRAM word: 5-bit channels widened by a shift, the mask bit in alpha.
inline uint32_t rgba_of(uint16_t p) {
    return ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) | ((p & 0x8000u) ? 0xFF000000u : 0u);
}

}  // namespace vk_test
