// Every guest program of ours, under the default models and under the reference ones: each runs in a
// child process to its end (a program that shows a picture until stopped, to its bound, stopped by
// nothing else), and its own checks come out as under the default models, where every one passes.
// A transfer a reference model does not cover must not stop the guest: the model leaves it to the
// default path and says so. The checks compared are the programs' pass / fail lines and the lines
// ending in "ok", "complete", "timeout" or "timed out"; figures (timing, sums) are each program's
// own test's business. Left out: the CD-ROM programs (they need their discs; the timing tally runs
// two of them with theirs) and overlay_hot (it needs the product's compiled overlay).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_icache.h"
#include "tests/core/reference_models.h"

namespace {

struct Program {
    Program(const char* n, bool s = false) : name(n), shows(s) {}
    const char* name;
    bool shows;  // shows its picture until stopped
};

const Program kPrograms[] = {
    {"access_time"}, {"bench_cpu"}, {"busy_wait"}, {"chain_loop"}, {"clip_quad"},
    {"code_in_io"}, {"cop_usable"}, {"cpu_alu"}, {"cpu_branch"}, {"cpu_cop0"},
    {"cpu_mem"}, {"cpu_muldiv"}, {"cpu_smc"}, {"dev_poll"}, {"dev_wait"}, {"dma_chop"},
    {"dma_dpcr"}, {"draw_edges"}, {"flash_screen"}, {"gouraud_dither"}, {"gouraud_tri"}, {"gp0_e1"},
    {"gpu_bandwidth"}, {"gpu_flipstate"}, {"gpu_modes"}, {"gpu_prims"}, {"gpu_queue"}, {"gpu_texflip"},
    {"gpustat"}, {"gte_mesh"}, {"gte_subpixel"}, {"hello"}, {"io_bitwidth"},
    {"io_width"}, {"irq_vblank"}, {"line_rules"}, {"mask_bit"},
    {"mdec_port"}, {"mdec_tables"}, {"mdec_timing"}, {"mdec_vram"},
    {"otc_rules"}, {"otc_timing"}, {"rect_flips"}, {"rectangles"}, {"sio_card"}, {"spu_tone"}, {"spu_transfer"},
    {"tex_modulate"}, {"timer_rates"}, {"timer_reset"}, {"timer_sync"}, {"timer_target"}, {"timing_bus"},
    {"uv_interp"},
    {"backdrop_x", true}, {"bank_draw", true}, {"call_beat", true}, {"demo", true}, {"diag_spin", true},
    {"fg_cube", true}, {"fmv_grey", true}, {"gpu_filter_view", true}, {"gpu_flip_shown", true},
    {"gte_slope", true}, {"pad_read", true}, {"pass_scene", true}, {"plugin_probe", true}, {"port_pair", true},
    {"port_rumble", true}, {"ref_frames", true}, {"xlate_show", true},
};

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The program's own checks in its output, in order.
std::vector<std::string> checks(const std::string& tty) {
    static const char* const kHeads[] = {"pass - ", "fail - ", "PASS ", "FAIL ", "DONE"};
    static const char* const kTails[] = {" ok", " complete", " timeout", " timed out"};
    std::vector<std::string> out;
    std::istringstream in(tty);
    for (std::string line; std::getline(in, line);) {
        bool kept = false;
        for (const char* h : kHeads) kept |= line.rfind(h, 0) == 0;
        for (const char* t : kTails) kept |= ends_with(line, t);
        if (kept) out.push_back(line);
    }
    return out;
}

bool failed(const std::string& check) { return check.rfind("fail - ", 0) == 0 || check.rfind("FAIL ", 0) == 0; }

TEST(ReferenceSurvey, EveryProgramRunsToItsEndWithItsChecksUnderEitherSet) {
    // 200 fields for a program that ends: the slowest under either set ends within 60 (a hang shows
    // as this bound). One that shows its picture runs 20 and must still be running.
    constexpr uint64_t kEndFields = 200, kShowFields = 20;
    int ended[2] = {0, 0}, passing[2] = {0, 0}, handed_over = 0;
    for (const Program& p : kPrograms) {
        std::vector<std::string> plain;
        for (bool reference : {false, true}) {
            const char* models = reference ? "reference models" : "default models";
            SCOPED_TRACE(std::string(p.name) + " under the " + models);
            const core_test::ChildRun run = core_test::run_guest_in_child(
                PSX_GUEST_BIN_DIR, p.name, psx_icache_reset, nullptr, p.shows ? kShowFields : kEndFields, reference);
            const bool to_its_end = run.status == 0 && (p.shows ? run.bound_hit && !run.exited : run.exited);
            EXPECT_TRUE(to_its_end) << run.stop << "\n" << run.diagnostics << run.tty;
            handed_over += reference && run.diagnostics.find("runs on the default path") != std::string::npos;
            const std::vector<std::string> own = checks(run.tty);
            EXPECT_EQ(run.exit_code, 0u);
            if (!reference) {
                plain = own;
                for (const std::string& c : own) EXPECT_FALSE(failed(c)) << c;
            } else {
                EXPECT_EQ(own, plain) << run.tty;
            }
            ended[reference] += to_its_end;
            passing[reference] += to_its_end && own == plain && run.exit_code == 0;
        }
    }
    const int n = int(sizeof kPrograms / sizeof kPrograms[0]);
    for (int r = 0; r < 2; ++r)
        std::printf("[survey] %-16s %d of %d programs run to their end, %d with every check as the default models "
                    "give it\n",
                    r ? "reference models" : "default models", ended[r], n, passing[r]);
    std::printf("[survey] reference models: %d programs had a transfer left to the default path\n", handed_over);
}

}  // namespace
