// Our drawing programs under the reference GPU FIFO: it reports the GPU not ready while words wait
// in it behind a dear command, and not ready for a DMA block while a command is part-received. Ours
// wait before a command's first word, as a console program does; each must end within the bound it
// keeps under the default models, print the same and leave the same VRAM. Each run is a child process: the model may stop a run outright. Left out:
// the programs that show a picture until stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "tests/core/guest_program.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

struct Outcome {
    bool exited = false;
    uint32_t vram_sum = 0;
    std::string tty;
};

uint32_t vram_sum() {
    const uint16_t* v = gpu_get_vram();
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 1024 * 512; ++i) h = (h ^ v[i]) * 0x01000193u;
    return h;
}

// `name` run for at most `fields` fields, under the reference FIFO when `fifo`.
Outcome run_in_child(const std::string& name, bool fifo, uint64_t fields) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
    if (exe.empty()) return {false, 0, "guest " + name + " not built"};
    const core_test::ChildOutput child = core_test::run_forked([&] {
        if (fifo) {
            setenv("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-vram-upload", 1);
            setenv("PSX_INPUT_ROUTE_FILE", "fifo.route", 1);  // named only: no program reads input
        }
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, fields * PSX_NTSC_VBLANK_CYCLES);
        return std::string(r.exited ? "1" : "0") + std::to_string(vram_sum()) + "\n" + r.tty;
    });
    const size_t nl = child.out.find('\n');
    if (child.status != 0 || nl == std::string::npos)
        return {false, 0, "child ended with status " + std::to_string(child.status) + "\n" + child.out};
    return {child.out[0] == '1', uint32_t(std::strtoul(child.out.c_str() + 1, nullptr, 10)), child.out.substr(nl + 1)};
}

class ReferenceFifoPrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceFifoPrograms, EndsInTheDefaultBoundWithTheSamePicture) {
    // 20 fields: several times what any of them takes under the default models.
    constexpr uint64_t kFields = 20;
    const Outcome plain = run_in_child(GetParam(), false, kFields);
    ASSERT_TRUE(plain.exited) << plain.tty;
    const Outcome fifo = run_in_child(GetParam(), true, kFields);
    ASSERT_TRUE(fifo.exited) << fifo.tty;
    EXPECT_EQ(fifo.tty, plain.tty);
    EXPECT_EQ(fifo.vram_sum, plain.vram_sum);
}

INSTANTIATE_TEST_SUITE_P(Drawing, ReferenceFifoPrograms,
                         ::testing::Values("clip_quad", "cpu_smc", "draw_edges", "gouraud_dither", "gouraud_tri",
                                           "gp0_e1", "gpu_modes", "gpu_prims", "gpu_texflip", "line_rules", "mask_bit",
                                           "mdec_vram", "rect_flips", "rectangles", "tex_modulate", "uv_interp"));

}  // namespace
