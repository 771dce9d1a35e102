// Save states on running programs: the demo disc and the spu_tone guest program run N frames, a
// state is saved, M more frames run and the picture, VRAM, RAM, SPU output and the whole machine
// image are taken; the state is loaded and the same M frames run again: everything must match
// byte for byte. Rewind on the demo: after going back to the third of five snapshots the run
// goes on exactly as it did the first time from that frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_session.h"
#include "host/video/video_startup.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/state/state_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using state_test::sections;

struct Capture {
    std::vector<uint32_t> picture;
    std::vector<uint8_t> vram, ram, image;
    std::vector<int16_t> audio;
};

struct RunRecord {
    psx_test::TestCpu* cpu = nullptr;
    int save_frame = 0, end_frame = 0;
    bool demo = false;
    void (*before_load)() = nullptr;
    int frame = 0;
    int pass = 0;  // 0 before the save, 1 after it, 2 after the load
    bool save_seen_in_time = false;
    Capture cap[2];
};
RunRecord* s_run = nullptr;

void drain_audio() {
    spu_catch_up();
    std::vector<int16_t> buf(2 * SPU_OUT_FRAMES);
    const uint32_t n = spu_output_pop(buf.data(), SPU_OUT_FRAMES);
    if (s_run->pass >= 1 && s_run->frame <= s_run->end_frame) {
        auto& a = s_run->cap[s_run->pass - 1].audio;
        a.insert(a.end(), buf.begin(), buf.begin() + 2 * n);
    }
}

Capture take(CPUState* cpu) {
    Capture c;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) c.picture.push_back(gpu_display_pixel_argb(&info, x, y));
    const uint8_t* v = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    c.vram.assign(v, v + BOOT_STATE_VRAM_BYTES);
    c.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    uint8_t* img = nullptr;
    size_t n = 0;
    if (boot_state_save_buffer_raw(cpu, state_test::kBios, state_test::kEntry, &img, &n)) c.image.assign(img, img + n);
    std::free(img);
    return c;
}

int frame_cb() {
    RunRecord& r = *s_run;
    ++r.frame;
    drain_audio();
    if (r.pass == 0 && r.frame == r.save_frame) savestate_request_save(0);
    if (r.pass >= 1 && r.frame == r.end_frame) {
        Capture c = take(r.cpu);
        c.audio = std::move(r.cap[r.pass - 1].audio);
        r.cap[r.pass - 1] = std::move(c);
        if (r.pass == 1) {
            if (r.before_load) r.before_load();
            savestate_request_load(0);
        } else if (r.demo) {
            psx_cycles_set_in_device_service(0);
            psx_request_return_to_lobby();
        }
    }
    return 0;
}

// The save finished at its check point: output before it belongs to neither pass.
void on_notify(int is_load, int, int ok) {
    if (!is_load && ok && s_run->pass == 0) {
        spu_output_flush();
        s_run->pass = 1;
        s_run->save_seen_in_time = true;
    }
}
void on_loaded() {
    spu_output_flush();
    s_run->frame = s_run->save_frame;
    s_run->pass = 2;
}

// The first section whose bytes differ, for a readable failure.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto sa = sections(a), sb = sections(b);
    for (size_t i = 0; i < sa.size() && i < sb.size(); ++i) {
        if (sa[i].stored != sb[i].stored ||
            std::memcmp(a.data() + sa[i].header, b.data() + sb[i].header, 16 + sa[i].stored) != 0)
        {
            std::string d = "section " + std::to_string(sa[i].id) + " at bytes";
            for (uint64_t k = 0; k < sa[i].stored && k < sb[i].stored; ++k)
                if (a[sa[i].header + 16 + k] != b[sb[i].header + 16 + k]) {
                    d += " " + std::to_string(k);
                    if (d.size() > 120) break;
                }
            return d;
        }
    }
    return sa.size() == sb.size() ? "none" : "section count";
}

struct Program {
    const char* name;
    std::string path;  // disc image for the demo, PS-X EXE otherwise
    bool demo;
    int save_frame, frames_after;
    void (*before_load)() = nullptr;  // changes the machine makes after the save, undone by the load
    void (*check_loaded)(const Capture& after_load) = nullptr;  // what the run after the load must show
};

// The draw mode as a game may leave it later: same page and depth, no flips.
void drop_flips() { gpu_write_gp0(0xE1000000u | 12u | 2u << 7); }

// gpu_flipstate sends both rectangle flips once, before the save, and draws its 8 x 8 sprite
// from texel (8, 8) every field: mirrored, column k reads u = 9 - k (x from u with bit 0 set,
// backwards) and row i reads v = 8 - i, where texel (u, v) is red u, green v, blue 1.
void sprite_is_mirrored(const Capture& c) {
    ASSERT_EQ(c.vram.size(), 1024u * 512u * 2u);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            const size_t at = 2 * (size_t(i) * 1024 + k);
            const uint16_t got = uint16_t(c.vram[at] | c.vram[at + 1] << 8);
            const uint16_t want = uint16_t((9 - k) | (8 - i) << 5 | 1 << 10);
            ASSERT_EQ(got, want) << "sprite pixel (" << k << ", " << i << ")";
        }
}

class SaveStateDeterminism : public ::testing::TestWithParam<Program> {};

TEST_P(SaveStateDeterminism, LoadThenTheSameFramesGivesIdenticalPictureRamAudioAndMachine) {
    const Program& p = GetParam();
    const std::string bytes = psx_test::read_file(p.path);
    if (bytes.empty()) GTEST_SKIP() << p.path << " not built (needs the mipsel cross compiler)";
    psx_test::TempDir dir;
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu, nullptr, p.demo ? p.path.c_str() : nullptr);
    savestate_reset();
    psx_rewind_reset();
    cancel_pending_states();
    savestate_configure(dir.path().string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    const SavestateFrontendHooks hooks = {nullptr, on_notify, on_loaded, nullptr, nullptr, nullptr, nullptr};
    savestate_set_frontend_hooks(&hooks);
    const IrqServiceHooks saved_hooks = *irq_service_hooks_get();
    savestate_install_hooks();
    RunRecord run;
    run.cpu = &cpu, run.demo = p.demo, run.before_load = p.before_load, run.save_frame = p.save_frame, run.end_frame = p.save_frame + p.frames_after;
    s_run = &run;
    spu_output_flush();
    gpu_set_vblank_callback(frame_cb);
    if (p.demo) {
        video_startup_reset();
        StartupSession s;
        s.disc_path = p.path;
        ASSERT_EQ(startup_boot_program(s, &cpu), -1);
        psx_scheduler_run(&cpu);
    } else {
        psx_test::spine_run(cpu, bytes, 200ull * PSX_NTSC_VBLANK_CYCLES);
    }
    gpu_set_vblank_callback(nullptr);
    irq_service_set_hooks(&saved_hooks);
    savestate_set_frontend_hooks(nullptr);
    s_run = nullptr;
    ASSERT_TRUE(run.save_seen_in_time) << "the save did not finish before the next frame";
    ASSERT_EQ(run.pass, 2) << "the state was never loaded back";
    const Capture &a = run.cap[0], &b = run.cap[1];
    ASSERT_FALSE(a.image.empty());
    EXPECT_TRUE(a.picture == b.picture) << "picture differs";
    EXPECT_TRUE(a.vram == b.vram) << "VRAM differs";
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_EQ(a.audio.size(), b.audio.size());
    EXPECT_TRUE(a.audio == b.audio) << "SPU output differs";
    EXPECT_TRUE(a.image == b.image) << "machine image differs, first in " << first_difference(a.image, b.image);
    if (p.check_loaded) p.check_loaded(b);
    if (std::string(p.name) == "spu_tone") {
        bool sound = false;
        for (int16_t v : a.audio) sound |= v != 0;
        EXPECT_TRUE(sound) << "the compared frames held no sound";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SaveStateDeterminism,
    ::testing::Values(Program{"demo", std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso", true, 20, 15},
                      Program{"spu_tone", std::string(PSX_GUEST_BIN_DIR) + "/spu_tone/spu_tone.exe", false, 6, 12},
                      Program{"gpu_flipstate", std::string(PSX_GUEST_BIN_DIR) + "/gpu_flipstate/gpu_flipstate.exe", false, 6,
                              12, drop_flips, sprite_is_mirrored}),
    [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Rewind on the demo: snapshots every 4 frames; at frame 19 the strip opens, the third of five
// snapshots is chosen and loaded, and every frame after it matches the first run's frame.
struct RewindRun {
    psx_test::TestCpu* cpu = nullptr;
    bool rewound = false;
    uint32_t rewound_to = 0;
    int snaps_after = -1, sel_after = -1;
    std::vector<std::vector<uint8_t>> first;  // RAM and VRAM per frame of the first run
    int compared = 0, mismatched = 0;
};
RewindRun* s_rw = nullptr;

std::vector<uint8_t> ram_and_vram() {
    std::vector<uint8_t> v(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    const uint8_t* vr = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    v.insert(v.end(), vr, vr + BOOT_STATE_VRAM_BYTES);
    return v;
}

int rewind_frame_cb() {
    RewindRun& r = *s_rw;
    psx_rewind_note_frame();
    const uint32_t f = psx_rewind_frame();
    if (!r.rewound) {
        if (r.first.size() <= f) r.first.resize(f + 1);
        r.first[f] = ram_and_vram();
        if (f == 19) {
            psx_rewind_toggle();
            psx_rewind_move(-2);
            psx_rewind_accept();
        }
        if (f > 40) {
            psx_cycles_set_in_device_service(0);
            psx_request_return_to_lobby();
        }
        return 0;
    }
    if (f < r.first.size()) {
        ++r.compared;
        if (r.first[f] != ram_and_vram()) ++r.mismatched;
    }
    if (f >= 18) {
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

void on_rewind_loaded() {
    s_rw->rewound = true;
    s_rw->rewound_to = psx_rewind_frame();
    s_rw->snaps_after = psx_rewind_snap_count();
    s_rw->sel_after = psx_rewind_selected();
}

// Boots the demo with rewind snapshots every 4 frames and runs it, `frame` called at each VBlank
// (it ends the run) and `loaded` after a rewind load.
void run_demo_with_rewind(psx_test::TestCpu& cpu, const std::string& disc, int (*frame)(), void (*loaded)(),
                          void (*after_boot)() = nullptr) {
    psx_test::spine_machine_reset(cpu, nullptr, disc.c_str());
    savestate_reset();
    cancel_pending_states();
    psx_rewind_reset();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(4);
    const RewindHostHooks hooks = {nullptr, loaded, nullptr};
    psx_rewind_set_host_hooks(&hooks);
    const IrqServiceHooks saved_hooks = *irq_service_hooks_get();
    savestate_install_hooks();
    video_startup_reset();
    StartupSession s;
    s.disc_path = disc;
    ASSERT_EQ(startup_boot_program(s, &cpu), -1);
    if (after_boot) after_boot();
    psx_rewind_configure(state_test::kBios, state_test::kEntry);
    ASSERT_TRUE(psx_rewind_enabled());
    gpu_set_vblank_callback(frame);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    irq_service_set_hooks(&saved_hooks);
    psx_rewind_set_host_hooks(nullptr);
}

TEST(RewindOnTheDemo, LoadingTheThirdOfFiveSnapshotsReplaysTheFramesAfterIt) {
    const std::string disc = std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso";
    if (psx_test::read_file(disc).empty()) GTEST_SKIP() << "demo disc not built";
    static psx_test::TestCpu cpu;
    RewindRun run;
    run.cpu = &cpu;
    s_rw = &run;
    run_demo_with_rewind(cpu, disc, rewind_frame_cb, on_rewind_loaded);
    s_rw = nullptr;
    const int interval = psx_rewind_interval();
    psx_rewind_reset();
    EXPECT_EQ(interval, 4);
    ASSERT_TRUE(run.rewound) << "the chosen snapshot was never loaded";
    EXPECT_EQ(run.rewound_to, 9u);  // captures at frames 1, 5, 9, 13, 17
    EXPECT_EQ(run.snaps_after, 3);
    EXPECT_EQ(run.sel_after, 2);
    EXPECT_GE(run.compared, 8);
    EXPECT_EQ(run.mismatched, 0);
}

// Rewind carries port 2's pad: analog from frame 3, digital from frame 11; at frame 12 the strip
// steps back one snapshot (frame 5's, from before the change), and port 2 is analog again.
struct Port2Rewind {
    int analog_after = -1;
    uint32_t rewound_to = 0;
};
Port2Rewind* s_p2 = nullptr;

int port2_rewind_frame_cb() {
    psx_rewind_note_frame();
    const uint32_t f = psx_rewind_frame();
    if (f == 3) sio_set_pad_analog(1, 1, 0x10, 0x20, 0x30, 0x40);
    if (f == 11) sio_set_pad_analog(1, 0, 0x80, 0x80, 0x80, 0x80);
    if (f == 12 && s_p2->analog_after < 0) {
        psx_rewind_toggle();
        psx_rewind_move(-1);
        psx_rewind_accept();
    }
    if (f > 20 || (s_p2->analog_after >= 0 && f >= 8)) {
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

void on_port2_rewind_loaded() {
    s_p2->analog_after = sio_get_pad_analog(1);
    s_p2->rewound_to = psx_rewind_frame();
}

TEST(RewindOnTheDemo, AStepBackAcrossAPort2ChangeBringsTheEarlierPadBack) {
    const std::string disc = std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso";
    if (psx_test::read_file(disc).empty()) GTEST_SKIP() << "demo disc not built";
    static psx_test::TestCpu cpu;
    Port2Rewind run;
    s_p2 = &run;
    run_demo_with_rewind(cpu, disc, port2_rewind_frame_cb, on_port2_rewind_loaded, [] { sio_connect_pad(1); });
    s_p2 = nullptr;
    psx_rewind_reset();
    EXPECT_EQ(run.rewound_to, 5u);  // captures at frames 1, 5, 9
    EXPECT_EQ(run.analog_after, 1) << "port 2 kept its live digital pad";
}

}  // namespace
