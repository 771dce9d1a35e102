// Common fixture of the GPU suites: a freshly initialised GPU on the software rasteriser behind
// the recording backend, with the draw area opened to the whole of VRAM.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/interrupts.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/support/gpu_recording_backend.h"
#include "tests/support/test_paths.h"

// A fatal halt ends the process with code 1 and writes psx_crash.txt into the working folder:
// the statement runs in a scratch folder so the crash file does not land in the tree.
#define GPU_EXPECT_HALT(statement, regex)                                                  \
    do {                                                                                   \
        psx_test::TempDir halt_dir_;                                                       \
        EXPECT_EXIT(                                                                       \
            {                                                                              \
                if (chdir(halt_dir_.path().c_str()) != 0) _exit(3);                        \
                statement;                                                                 \
            },                                                                             \
            ::testing::ExitedWithCode(1), regex);                                          \
    } while (0)

inline uint32_t gpu_vtx(int x, int y) { return ((uint32_t)x & 0x7FF) | (((uint32_t)y & 0x7FF) << 16); }

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        gpu_init();
        psx_test::gpu_recorder_install();
        psx_test::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
        psx_test::gpu_recorder_log().clear();
        interrupts_set_stat(0);
    }
    void TearDown() override { psx_test::gpu_recorder_uninstall(); }
    static uint16_t px(int x, int y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
    static std::vector<std::string> calls(const std::string& names) { return psx_test::gpu_recorder_calls(names); }
};
