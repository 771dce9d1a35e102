// The replay host's hold on compiled code: a replay's start takes one hold (never two), an idle
// session releases it, and PSX_REPLAY_NO_OVERLAY_PIN=1 read at the session start takes none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/memory.h"
#include "core/netplay_probe.h"
#include "core/psx_video_timing.h"
#include "exec/idle_skip.h"
#include "exec/overlay_loader.h"
#include "gpu/gpu_render.h"
#include "host/disc/disc_select.h"
#include "host/frame/fast_forward.h"
#include "host/osd/host_osd.h"
#include "host/replay/replay_host.h"
#include "sio/sio.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_session.h"
#include "state/replay_session.h"
#include "state/route_relocation.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

int replay_holds() {
    OverlayTierWitness w{};
    overlay_loader_tier_witness(&w);
    return w.holders[0];
}

TEST(ReplayHost, CompiledCodeStaysOffWhileAReplayRunsUnlessSwitchedOff) {
    for (const bool switched_off : {false, true}) {
        SCOPED_TRACE(switched_off ? "PSX_REPLAY_NO_OVERLAY_PIN=1" : "unset");
        if (switched_off) setenv("PSX_REPLAY_NO_OVERLAY_PIN", "1", 1);
        else unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
        replay_host_start(nullptr, "", "", "");
        ASSERT_EQ(replay_holds(), 0);
        replay_host_power_on_begin();
        replay_host_power_on_begin();
        EXPECT_EQ(replay_holds(), switched_off ? 0 : 1);
        replay_overlay_unpin_if_idle();  // no replay records or plays
        EXPECT_EQ(replay_holds(), 0);
    }
    unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
    replay_digest_thread_join();
}

// A refused anchor or anchor load gives back the compiled-code hold it took, so a failed replay
// start cannot leave the game interpreted for the rest of the session; a hold taken before stays.
TEST(ReplayHost, ARefusedAnchorLoadReleasesOnlyTheHoldItTook) {
    unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
    replay_host_start(nullptr, "", "", "");
    ASSERT_EQ(replay_holds(), 0);
    EXPECT_EQ(replay_host_load_anchor(nullptr, 0), 0);
    EXPECT_EQ(replay_holds(), 0) << "the refused load took the hold and must release it";
    replay_host_power_on_begin();
    ASSERT_EQ(replay_holds(), 1);
    EXPECT_EQ(replay_host_load_anchor(nullptr, 0), 0);
    EXPECT_EQ(replay_holds(), 1) << "a hold from before the refused load is kept";
    replay_overlay_unpin_if_idle();
    EXPECT_EQ(replay_holds(), 0);
    replay_digest_thread_join();
}

// What a replay's header records of the game: the launcher's title, the video rate of the
// timing in force, and a power-on start only inside the first boundary of a start that loads
// no slot (never before the first boundary, never after it).
TEST(ReplayHost, DescribesTheGameAsTheLauncherAndVideoTimingShowIt) {
    disc_select_set_game_name("Harbour Test");
    EXPECT_STREQ(replay_host_game_title(), "Harbour Test");
    disc_select_set_game_name("");
    EXPECT_STREQ(replay_host_game_title(), "");
    const int pal_before = psx_video_timing_is_pal();
    for (const auto& c : {std::pair{1, 50}, std::pair{0, 60}}) {
        psx_video_timing_set_pal(c.first);
        EXPECT_EQ(replay_host_frame_rate(), c.second) << "pal " << c.first;
    }
    psx_video_timing_set_pal(pal_before);
    for (const bool load_slot : {false, true}) {
        SCOPED_TRACE(load_slot ? "PSX_LOAD_SLOT=1" : "unset");
        if (load_slot) setenv("PSX_LOAD_SLOT", "1", 1);
        else unsetenv("PSX_LOAD_SLOT");
        replay_host_start(nullptr, "", "", "");
        EXPECT_EQ(replay_host_at_power_on(), 0) << "before the first boundary";
        replay_frame_boundary();
        EXPECT_EQ(replay_host_at_power_on(), 0) << "after the first boundary";
    }
    unsetenv("PSX_LOAD_SLOT");
    replay_digest_thread_join();
}

// What a replay cannot carry or would fight over refuses the recording, the first in the host's
// order naming why: a netplay session comes before the save states the anchor needs.
TEST(ReplayHost, ARecordingIsRefusedForWhatTheReplayCannotCarry) {
    replay_host_start(nullptr, "", "", "");
    const struct {
        int (*netplay)(void);
        const char* reason;
    } cases[] = {{[] { return 1; }, "netplay is active"}, {nullptr, "save states are not available for this game"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        psx_session_set_netplay_probe(c.netplay);
        std::string reason;
        EXPECT_EQ(replay_host_can_record(&reason), 0);
        EXPECT_EQ(reason, c.reason);
    }
    psx_session_set_netplay_probe(nullptr);
    replay_digest_thread_join();
}

// The product description ties a replay to a build: the executable's digest, the code
// generator, the BIOS file's CRC-32 (only once it was read whole), the renderer and the platform,
// one "key=value" line each in that order.
TEST(ReplayHost, TheProductDescriptionNamesTheBuildTheBiosAndTheRenderer) {
    const std::filesystem::path bios =
        std::filesystem::temp_directory_path() / ("product_bios_" + std::to_string(getpid()) + ".bin");
    std::vector<uint8_t> image(3 * 1024 * 1024 + 5);  // spans several 1 MiB reads
    for (size_t i = 0; i < image.size(); ++i) image[i] = (uint8_t)(i * 7 + (i >> 12));
    std::ofstream(bios, std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
    char crc[32], codegen[32];
    std::snprintf(crc, sizeof crc, "bios_crc32=%08x\n", crc32_compute(image.data(), image.size()));
    std::snprintf(codegen, sizeof codegen, "codegen=%08x\n", overlay_loader_codegen_hash());
    // The renderer is whichever backend draws now (another test may have left one installed).
    const struct {
        int kind;
        const char* name;
    } renderers[] = {{GPU_BACKEND_SOFTWARE, "software"}, {GPU_BACKEND_OPENGL, "opengl"}, {GPU_BACKEND_VULKAN, "vulkan"}};
    for (const bool with_bios : {true, false}) {
        SCOPED_TRACE(with_bios ? "BIOS file" : "no BIOS file");
        replay_host_start(nullptr, "", "", with_bios ? bios.string() : "");
        for (const auto& r : renderers) {
            gr_set_backend_table(gpu_sw_backend(), r.kind);
            std::string text;
            replay_host_product(&text);
            ASSERT_EQ(text.rfind("exe_sha256=", 0), 0u) << text;
            const size_t nl = text.find('\n');
            ASSERT_EQ(nl, 11u + 64u) << text;
            EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 11), nl) << "lower-case hex digits";
            const std::string rest = text.substr(nl + 1);
            EXPECT_EQ(rest, std::string(codegen) + (with_bios ? crc : "") + "renderer=" + r.name + "\nplatform=linux-x64\n");
        }
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    std::filesystem::remove(bios);
    replay_digest_thread_join();
}

// The frame boundary shows the REC indicator while a recording waits for its anchor or runs,
// lit in the first half of each second of the blink clock and hidden otherwise; idle, never.
uint64_t s_rec_ms = 0;

TEST(ReplayHost, RecIndicatorBlinksWhileARecordingWaitsOrRuns) {
    static const ReplayHost kHost = [] {
        ReplayHost h{};
        h.can_record = [](std::string*) { return 1; };
        h.identity = [](ReplayIdentity*, std::string*) { return 1; };
        h.request_anchor = [] { return 1; };
        h.take_anchor = [](uint8_t**, size_t*) { return 0; };  // the anchor stays pending
        return h;
    }();
    replay_session_set_host(&kHost);
    replay_host_set_rec_clock([] { return s_rec_ms; });
    host_osd_reset();
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    s_rec_ms = 100;
    replay_frame_boundary();
    EXPECT_EQ(host_osd_rec_image(&px, &w, &h), 0) << "idle";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("rec_blink_" + std::to_string(getpid()) + ".psxrpl")).string();
    ASSERT_EQ(replay_session_record_to(path.c_str()), 1);
    ASSERT_EQ(replay_session_state(), 1);
    const struct {
        uint64_t ms;
        int lit;
    } cases[] = {{100, 1}, {600, 0}, {1250, 1}, {1999, 0}, {2000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        s_rec_ms = c.ms;
        replay_frame_boundary();
        EXPECT_EQ(host_osd_rec_image(&px, &w, &h), c.lit);
    }
    replay_session_shutdown();
    s_rec_ms = 100;
    replay_frame_boundary();
    EXPECT_EQ(host_osd_rec_image(&px, &w, &h), 0) << "the recording ended";
    replay_host_set_rec_clock(nullptr);
    replay_session_set_host(nullptr);
    host_osd_reset();
}

// A resumed run names its relocated discs by digest: a cue sheet whose tracks read by the digest
// of its tracks, which the relocation loader then matches; a single image file, a cue sheet whose
// track is missing and no file at all by no digest, so they never match.
TEST(ReplayHost, DiscDigestCallbackNamesACueSheetByItsTracks) {
    psx_test::TempDir tmp;
    std::ofstream(tmp / "game.bin", std::ios::binary) << std::string(2352 * 4, '\x5A');
    std::ofstream(tmp / "game.cue") << "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    std::ofstream(tmp / "lost.cue") << "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    int kind = 0;
    uint8_t d[32];
    ASSERT_TRUE(input_route_session_asset_digest((tmp / "game.cue").c_str(), &kind, d));
    ASSERT_EQ(kind, 1);
    const std::string cue = disc_digest_callback(tmp / "game.cue");
    EXPECT_EQ(cue, sha256_hex(d));
    EXPECT_EQ(cue.find_first_not_of("0123456789abcdef"), std::string::npos) << cue;
    EXPECT_EQ(cue.size(), 64u);
    for (const char* other : {"game.bin", "lost.cue", "none.cue"}) EXPECT_EQ(disc_digest_callback(tmp / other), "") << other;

    const std::string config(64, 'c'), route(64, 'a');
    const std::string head = "PSX-ROSTER-RELOCATION-1\n" + config + "\n" + route + "\n1\n";
    std::ofstream(tmp / "relocation.txt", std::ios::binary)
        << head << "1\t" << cue << "\tdiscs/old.cue\t" << (tmp / "game.cue").string() << "\n";
    std::vector<std::filesystem::path> moved;
    EXPECT_TRUE(tas_disc_relocation_load(tmp / "relocation.txt", config, route, {"discs/old.cue"}, tmp / "game.cue",
                                         disc_digest_callback, &moved));
    EXPECT_EQ(moved, std::vector<std::filesystem::path>{tmp / "game.cue"});
}

}  // namespace

namespace {

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        keys.push_back(line.substr(0, line.find('=')));
        at = end + 1;
    }
    return keys;
}

}  // namespace

// A replay carries every setting its playback depends on, and playing it puts each one back, so a
// recording made with port 2 unplugged, an analog pad or idle skipping off plays under the same.
TEST(ReplaySettings, TheTextNamesEverySettingAndApplyingItBringsEachBack) {
    replay_host_set_movie_skip_access([] { return host_frame_fmv_skip_settings().auto_skip; },
                                      host_frame_fmv_skip_set_auto);
    std::string before;
    replay_host_settings_capture(&before);
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 0);
    sio_set_pad_config_capable(0, 1);
    sio_set_pad_config_capable(1, 0);
    sio_set_pad_analog(0, 1, 128, 128, 128, 128);
    sio_set_pad_analog(1, 0, 128, 128, 128, 128);
    psx_idle_skip_set_switch(0);
    host_frame_fmv_skip_set_auto(1);
    std::string recorded;
    replay_host_settings_capture(&recorded);
    EXPECT_EQ(keys_of(recorded),
              (std::vector<std::string>{"cd_speed", "cd_instant_rate", "turbo_loads", "turbo_load_wall", "p1_connected",
                                        "p1_config_capable", "mods", "cd_game_speed", "auto_skip_fmv", "idle_skip",
                                        "p1_analog", "p2_connected", "p2_config_capable", "p2_analog",
                                        "game_entry_low_ram", "low_ram_stores"}));
    for (const char* line : {"p1_connected=1\n", "p2_connected=0\n", "p1_analog=1\n", "p2_analog=0\n", "idle_skip=0\n",
                             "auto_skip_fmv=1\n", "mods=none\n", "game_entry_low_ram=kept\n", "low_ram_stores=all\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << "in\n" << recorded;

    // The player's own settings differ from the recording's in every pad field and both switches.
    sio_set_pad_connected(1, 1);
    sio_set_pad_config_capable(0, 0);
    sio_set_pad_config_capable(1, 1);
    sio_set_pad_analog(0, 0, 128, 128, 128, 128);
    sio_set_pad_analog(1, 1, 128, 128, 128, 128);
    psx_idle_skip_set_switch(1);
    host_frame_fmv_skip_set_auto(0);
    std::string mismatch;
    replay_host_settings_apply_text(recorded, &mismatch);
    EXPECT_EQ(mismatch, "");
    std::string played;
    replay_host_settings_capture(&played);
    EXPECT_EQ(played, recorded);
    replay_host_settings_apply_text(before, nullptr);
    psx_idle_skip_set_switch(-1);
}

TEST(ReplaySettings, WhatPlaybackCannotMatchIsNamedInTheTextsOrder) {
    struct Case {
        const char* text;
        const char* mismatch;
    } cases[] = {
        {"mods=none\nlow_ram_stores=all\n", ""},
        {"mods=other-plan\n", "enabled mods"},
        {"low_ram_stores=some\nfuture_key=1\nno equals sign\nmods=x\n", "low_ram_stores, future_key, enabled mods"},
    };
    for (const Case& c : cases) {
        std::string mismatch;
        replay_host_settings_apply_text(c.text, &mismatch);
        EXPECT_EQ(mismatch, c.mismatch) << c.text;
    }
}

// Digests read low RAM through the view: "kept" shows live RAM, any other value the copy kept at
// game entry, and a text without the key (recorded before it was written) leaves the view alone.
TEST(ReplaySettings, TheLowRamKeyChoosesWhatTheReplaysDigestsRead) {
    memory_init_with_image(nullptr, 0);
    uint8_t* ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    for (int i = 0; i < 32; ++i) ram[i] = uint8_t(0xA0 + i);
    replay_host_settings_apply_text("game_entry_low_ram=kept\n", nullptr);
    EXPECT_EQ(replay_host_ram(), ram);
    replay_host_settings_apply_text("game_entry_low_ram=old\n", nullptr);
    const uint8_t* low = memory_low_ram_view();
    ASSERT_NE(low, ram);
    const uint8_t* seen = replay_host_ram();
    ASSERT_NE(seen, ram);
    EXPECT_EQ(std::memcmp(seen, low, 16), 0);
    EXPECT_EQ(std::memcmp(seen + 16, ram + 16, memory_get_ram_bytes() - 16), 0);
    replay_host_settings_apply_text("cd_speed=1\n", nullptr);
    EXPECT_NE(memory_low_ram_view(), ram) << "a text without the key switched the view";
    replay_host_settings_apply_text("game_entry_low_ram=kept\n", nullptr);
    EXPECT_EQ(memory_low_ram_view(), ram);
}
