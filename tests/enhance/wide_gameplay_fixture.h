// A machine in 16:9 native-wide gameplay with the widescreen layer attached, and the guest
// command helpers the layer's hook tests share.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/support/spine_machine.h"

namespace wide_test {

// A packet at `node`: its ordering-table link word, then the command words.
inline void place_packet(uint32_t node, const std::vector<uint32_t>& words) {
    psx_write_word(node, 0x00FFFFFFu);
    for (size_t i = 0; i < words.size(); i++) psx_write_word(node + 4 + 4 * (uint32_t)i, words[i]);
}
// The GPU's view of the packet at `node` as it now stands in guest memory, executed.
inline void execute_packet(uint32_t node, int count) {
    uint32_t words[16] = {};
    for (int i = 0; i < count && i < 16; i++) words[i] = psx_read_word(node + 4 + 4 * (uint32_t)i);
    gpu_ws_stage_command(node + 4, words, count);
}

// A reset machine whose display shows 320 pixels (a range of 2560 dots), with the widescreen
// mode and its tables back at their first values.
inline void reset_display_and_mode(psx_test::TestCpu& cpu) {
    psx_test::spine_machine_reset(cpu);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    ws_mode_reset();
    ws_tables_reset();
}

class WideGameplay : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::spine_machine_reset(cpu_);
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
        reset_all();
        enhance_widescreen_attach();
        gpu_ws_set_full_2d(1);
        psx_video_timing_set_frame_count(1000);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        reset_all();
        enhance_widescreen_detach();
    }
    static void reset_all() {
        gpu_ws_stage_command(0xFFFFFFFFu, nullptr, 0);
        ws_tags_reset();
        ws_native_view_reset();
        ws_bg2d_reset();
        ws_backdrop_phase_reset();
        ws_backdrop_edges_reset();
        ws_scene_reset();
        ws_mode_reset();
        ws_tables_reset();
    }
    static void place(uint32_t node, const std::vector<uint32_t>& words) { place_packet(node, words); }
    static void execute(uint32_t node, int count) { execute_packet(node, count); }
    psx_test::TestCpu cpu_{};
};

}  // namespace wide_test
