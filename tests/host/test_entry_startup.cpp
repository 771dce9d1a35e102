// Session set-up of the process entry: the device order through a recording table, the CPU
// record's start values and accessors, and the BIOS boot plan table.
#include "core/memory.h"
#include "exec/bios_hle.h"
#include "host/startup/startup_config.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_launcher.h"
#include "host/disc/disc_roster.h"
#include "host/osd/host_osd.h"
#include "host/disc/program_set_lock.h"
#include "host/startup/startup_traces.h"
#include "diag/crash_trace.h"
#include "host/disc/start_refusal.h"
#include "host/video/video_startup.h"
#include "tests/support/test_cpu.h"
#include "tests/support/test_paths.h"
#include "config/runtime_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Checks how a session starts, from devices to boot plan, mostly by giving a start-up step fixed
// inputs and comparing its result with a table of cases. For the device order, a copy of the
// device table is installed whose replaced entries append a text to this shared list instead of
// touching hardware; the test then compares the whole list, so a missing, extra or misplaced call
// fails. Refusals, exit origin, on-screen message and device table are process-wide, so cases
// reset them before or after use.
std::vector<std::string> g_calls;

// A run starts afresh: no refusal, no warning shown, no exit origin.
void startup_refusal_reset_all() {
    disc_start_refusal_reset_for_tests();
    psx_crash_trace_set_exit_origin("");
}

// Starts from a copy of the current table, so an entry not replaced here keeps its present
// function. The lambdas capture nothing and reach the list as a global.
StartupDeviceOps recording_ops() {
    StartupDeviceOps r = *startup_device_ops_get();
    r.machine_init = [](const MachineConfig* c) {
        // A null BIOS path is written as "?" and an empty one as nothing, so the two can be told
        // apart; a null disc path becomes "-".
        g_calls.push_back(std::string("machine_init:") + (c->bios_path ? c->bios_path : "?") + ":" +
                          (c->disc_path ? c->disc_path : "-"));
    };
    r.event_step_env_init = []() -> const char* {
        g_calls.push_back("psx_event_step_conservative_env_init");
        return "";
    };
    r.cdrom_has_disc = [] {
        g_calls.push_back("cdrom_has_disc");
        // The drive reports no disc, which sends any session with a disc path into the refusal
        // branch.
        return 0;
    };
    r.gpu_set_power_on_video_mode = [](int pal) {
        g_calls.push_back("gpu_set_power_on_video_mode:" + std::to_string(pal));
    };
    r.memcard_init_slots = [](const char*, const MemcardSlotSetting*) {
        g_calls.push_back("memcard_init_slots");
    };
    r.audio_session_start = [](bool headless, double) {
        g_calls.push_back(std::string("audio_session_start:") + (headless ? "headless" : "device"));
    };
    r.gpu_set_vblank_callback = [](int (*)(void)) { g_calls.push_back("gpu_set_vblank_callback"); };
    r.input_config_session_start = [](const char* argv0, bool headless) {
        g_calls.push_back(std::string("input_config_session_start:") + argv0 + (headless ? ":headless" : ":window"));
    };
    return r;
}

// Only TEST_F cases get this clean-up. The plain TEST cases below that touch refusals or the exit
// origin call the reset themselves.
struct EntryStartup : ::testing::Test {
    void SetUp() override {
        g_calls.clear();
        startup_refusal_reset_all();
    }
    void TearDown() override {
        // The table is global: without this, later tests would go on calling the recording
        // lambdas.
        startup_device_ops_reset();
        video_startup_reset();  // the device start-up opened the window: later cases expect none
    }
};

}  // namespace

TEST_F(EntryStartup, DevicesComeUpInTheirOrder) {
    startup_device_ops_set(recording_ops());
    StartupSession s;
    s.memcard_dir = "/tmp";
    s.argv0 = "/opt/game/Gale_Harbor";
    s.cli.bios_path = "";  // no BIOS file: the machine gets an empty path, not the default
    // -1 means the bring-up ran through to its last step; the refused disc in the next test gives
    // 1.
    EXPECT_EQ(startup_init_devices(s), -1);
    // The binding files (and with them every hotkey) load from the program's folder before the
    // player's device is taken, so the settings' deadzone wins over input.ini's.
    const std::string input = std::string("input_config_session_start:/opt/game/Gale_Harbor:") +
                              (runtime_paths_headless() ? "headless" : "window");
    // cdrom_has_disc is missing from this list because the session has no disc path: the drive is
    // asked only when a disc was chosen.
    const std::vector<std::string> want = {
        "machine_init::-", "psx_event_step_conservative_env_init", input, "gpu_set_power_on_video_mode:0",
        "memcard_init_slots", "audio_session_start:device", "gpu_set_vblank_callback"};
    EXPECT_EQ(g_calls, want);
}

TEST_F(EntryStartup, DiscThatDoesNotMountIsRefusedAfterTheDrive) {
    startup_device_ops_set(recording_ops());
    StartupSession s;
    s.disc_path = "/nonexistent/game.cue";
    s.cli.bios_path = "/bios/scph.bin";
    EXPECT_EQ(startup_init_devices(s), 1);
    // The list ends at the drive query: after a refusal no video mode, memory card or audio step
    // may run. argv0 is left unset here, hence the two colons in a row in the input entry.
    const std::vector<std::string> want = {"machine_init:/bios/scph.bin:/nonexistent/game.cue",
                                           "psx_event_step_conservative_env_init",
                                           std::string("input_config_session_start::") +
                                               (runtime_paths_headless() ? "headless" : "window"),
                                           "cdrom_has_disc"};
    EXPECT_EQ(g_calls, want);
    EXPECT_STREQ(psx_start_refusal_kind(), "disc_not_mounted");
    EXPECT_STREQ(psx_start_refusal_title(), "Disc Could Not Be Mounted");
    // The record keeps file names without their folders.
    EXPECT_NE(std::string(psx_start_refusal_message()).find("Selected:\ngame.cue"), std::string::npos);
}

// When the chosen sheet sent the drive to another image, the refusal names that image and the
// reason the sheet was passed over; an image mounted as chosen gets neither line.
TEST_F(EntryStartup, AnUnmountedDiscNamesTheImageTheDriveWasGiven) {
    psx_test::TempDir dir;
    // The sheet names gone.bin, which is never written, while broken.bin shares the sheet's stem
    // and does exist. That is the image the refusal must name.
    psx_test::write_file(dir / "broken.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // 2352 bytes is one raw sector, the sector size the sheet declares for its track.
    psx_test::write_file(dir / "broken.bin", std::string(2352, '\0'));
    psx_test::write_file(dir / "plain.bin", std::string(2352, '\0'));
    const struct {
        const char* chosen;
        bool mounted_as;
    } cases[] = {{"broken.cue", true}, {"plain.bin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // SetUp runs once per test, not once per loop pass. The first refusal recorded wins, so
        // without this reset the second case would read the first one's message.
        startup_refusal_reset_all();
        startup_device_ops_set(recording_ops());
        StartupSession s;
        s.disc_path = (dir / c.chosen).string();
        s.cli.bios_path = "/bios/scph.bin";
        ASSERT_EQ(startup_init_devices(s), 1);
        const std::string msg = psx_start_refusal_message();
        const std::string selected = std::string("Selected:\n") + c.chosen;
        EXPECT_NE(msg.find(selected), std::string::npos) << msg;
        // Comparing the search result with the flag checks both ways: the lines must be there for
        // broken.cue and absent for plain.bin.
        EXPECT_EQ(msg.find(selected + "\nMounted as:\nbroken.bin\n\nThe cue sheet ") != std::string::npos, c.mounted_as)
            << msg;
        EXPECT_EQ(msg.find("Mounted as:") != std::string::npos, c.mounted_as) << msg;
        EXPECT_NE(msg.find("\n\nIf this is a .cue, check that every FILE line"), std::string::npos) << msg;
    }
}

TEST_F(EntryStartup, CpuRecordStartValuesAndAccessors) {
    psx_test::TempDir dir;
    std::string bios(524288, '\0');
    // 7 is odd, so any 256 neighbouring bytes all differ and a read from a slightly wrong address
    // shows. Offset 0x100, for example, holds 0x03, 0x0A, 0x11, 0x18.
    for (size_t i = 0; i < bios.size(); ++i) bios[i] = char(i * 7 + 3);
    psx_test::write_file(dir / "bios.bin", bios);
    memory_init((dir / "bios.bin").string().c_str());

    psx_test::TestCpu cpu;
    // The fill must come before the record is created: a field the set-up forgets then keeps 0xAB
    // bytes and fails the zero checks. The cast limits the fill to the CPUState part, leaving
    // alone what TestCpu adds.
    std::memset(static_cast<CPUState*>(&cpu), 0xAB, sizeof(CPUState));
    startup_cpu_record_create(&cpu);
    StartupSession s;
    ASSERT_EQ(startup_bios_boot_plan(s, &cpu), -1);
    // The start values are read only after create, boot plan and register have all run, so none of
    // the three may disturb them.
    startup_cpu_register(&cpu);
    for (uint32_t r : cpu.gpr) EXPECT_EQ(r, 0u);
    for (uint32_t r : cpu.gte_data) EXPECT_EQ(r, 0u);
    for (uint32_t r : cpu.gte_ctrl) EXPECT_EQ(r, 0u);
    EXPECT_EQ(cpu.hi, 0u);
    EXPECT_EQ(cpu.lo, 0u);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    // Registers are numbered 0 to 31, so 32 matches none of them.
    EXPECT_EQ(cpu.load_issue_reg, 32u);

    psx_write_word(0x80001000u, 0x11223344u);
    // The masks align each address to the width read: 0x1002 is read as a word at 0x1000, and as a
    // half and a byte at 0x1002. The record's accessors must agree with the memory functions in
    // RAM, BIOS and I/O space alike.
    for (uint32_t addr : {0x80001000u, 0x00001002u, 0xBFC00100u, 0x1F801070u, 0x1F801814u}) {
        EXPECT_EQ(cpu.read_word(addr & ~3u), psx_read_word(addr & ~3u)) << std::hex << addr;
        EXPECT_EQ(cpu.read_half(addr & ~1u), psx_read_half(addr & ~1u)) << std::hex << addr;
        EXPECT_EQ(cpu.read_byte(addr), psx_read_byte(addr)) << std::hex << addr;
    }
    // Memory is little-endian, so byte 1 of 0x11223344 is the 0x33, and replacing it gives
    // 0x11229944.
    cpu.write_byte(0x80001001u, 0x99u);
    EXPECT_EQ(psx_read_word(0x80001000u), 0x11229944u);
}

TEST(EntryBiosPlan, PlanTable) {
    struct Case {
        uint32_t in[6];
        uint32_t kernel_hle, boot_skip, tier_unavailable, skip_unavailable;
    };
    // Two rows differing only in in[1] show its weight: {1,0,0,1,0,1} reports the skip as
    // unavailable, {1,1,0,1,0,1} reports nothing. When in[0] is set but in[3] is not, the kernel
    // flag stays 0 and tier_unavailable is raised, yet the boot skip can still be granted.
    const Case cases[] = {
        {{0, 0, 0, 1, 1, 1}, 0, 0, 0, 0},
        {{0, 1, 1, 0, 1, 1}, 0, 1, 0, 0},
        {{0, 0, 1, 1, 0, 1}, 0, 0, 0, 1},
        {{1, 0, 0, 1, 1, 1}, 1, 1, 0, 0},
        {{1, 0, 1, 0, 1, 1}, 0, 1, 1, 0},
        {{1, 0, 0, 1, 0, 1}, 1, 0, 0, 1},
        {{1, 1, 0, 1, 0, 1}, 1, 0, 0, 0},
        {{1, 1, 1, 1, 1, 1}, 1, 1, 0, 0},
        {{1, 0, 1, 0, 0, 0}, 0, 0, 1, 0},  // no entry PC: no boot skip, no skip notice
    };
    for (const Case& c : cases) {
        // No row expects 9, so an output the plan fails to write is caught.
        uint32_t p[4] = {9, 9, 9, 9};
        psx_bios_hle_plan(p, c.in);
        EXPECT_EQ(p[0], c.kernel_hle);
        EXPECT_EQ(p[1], c.boot_skip);
        EXPECT_EQ(p[2], c.tier_unavailable);
        EXPECT_EQ(p[3], c.skip_unavailable);
    }
}

TEST(EntryRefusal, FirstRecordWinsAndAWarningReplacesTheTexts) {
    startup_refusal_reset_all();
    // The number must be taken before the warning. A warning issued after it supplies the
    // refusal's title and message, while the kind stays the one passed in.
    const uint32_t snap = disc_player_message_seq();
    launcher_warning("BIOS Mismatch", "not this image");
    EXPECT_EQ(refuse_start("bios_mismatch", "PlayStation BIOS could not be used", "m", snap), 1);
    // This call also returns 1, but its kind and texts are dropped because a refusal is already on
    // record.
    EXPECT_EQ(refuse_start("no_disc", "No disc selected", "n", disc_player_message_seq()), 1);
    EXPECT_STREQ(psx_start_refusal_kind(), "bios_mismatch");
    EXPECT_STREQ(psx_start_refusal_title(), "BIOS Mismatch");
    EXPECT_STREQ(psx_start_refusal_message(), "not this image");
    startup_refusal_reset_all();
}

TEST(EntryLauncher, DecisionAndResults) {
    StartupSession s;
    EXPECT_TRUE(startup_launcher_wanted(s, false));
    EXPECT_FALSE(startup_launcher_wanted(s, true));  // PSX_NO_LAUNCHER with any value
    // Both fields are needed: one says that the setting is present, the other holds its value.
    s.settings.has_skip_launcher = s.settings.skip_launcher = true;
    EXPECT_FALSE(startup_launcher_wanted(s, false));
    s.cli.no_launcher = true;
    s.cli.launcher_requested = true;  // a request wins over every reason to skip
    EXPECT_TRUE(startup_launcher_wanted(s, true));

    struct Case {
        int result, code;
        const char* origin;
    };
    // -1 lets the start go on; other codes end it. An unlisted result such as 7 goes on too, and 3
    // and 4 share exit code 1 but only 3 leaves an origin.
    const Case cases[] = {{0, -1, ""}, {1, 0, "launcher_closed"}, {2, -1, ""},
                          {3, 1, "setup_relaunch"}, {4, 1, ""}, {7, -1, ""}};
    for (const Case& c : cases) {
        // Without this, result 2 would still show the "launcher_closed" left by result 1.
        startup_refusal_reset_all();
        EXPECT_EQ(startup_launcher_result(c.result), c.code) << c.result;
        EXPECT_STREQ(psx_crash_trace_exit_origin(), c.origin) << c.result;
    }
}

TEST(EntryGameConfig, OverlayRegionFloorAndProgramSubset) {
    struct Case {
        uint32_t load, size, cfg;
        const char* env;
        uint32_t floor, lo;
    };
    // The floor is at least the end of the text with the segment bits removed: 0x80010000 +
    // 0x88000 gives 0x98000. An override of 0x8000 lies below the text end 0x11000 and loses,
    // while 0x80100000 lies above it and wins. Of these rows, only the one loaded at 0x80020000
    // changes lo.
    const Case cases[] = {
        {0x80010000u, 0x88000u, 0, nullptr, 0x98000u, 0x7u},
        {0x80020000u, 0x1000u, 0, nullptr, 0x21000u, 0x20000u},
        {0x80010000u, 0x1000u, 0, "0x8000", 0x11000u, 0x7u},
        {0x80010000u, 0x1000u, 0, "0x80100000", 0x100000u, 0x7u},
        {0x80010000u, 0x1000u, 0x801C0000u, "", 0x1C0000u, 0x7u},
    };
    for (const Case& c : cases) {
        // Odd start values that no real address here would give: a 0x7 still in lo proves it was
        // left alone.
        uint32_t floor = 0x1u, lo = 0x7u;
        startup_overlay_region_floor(c.load, c.size, c.cfg, c.env, floor, lo);
        EXPECT_EQ(floor, c.floor) << std::hex << c.load << " " << (c.env ? c.env : "-");
        EXPECT_EQ(lo, c.lo);
    }
    const std::vector<std::filesystem::path> set = {"d1.cue", "d2.cue", "d3.cue"};
    EXPECT_EQ(AmbertideV4::disc_roster_program_subset(set, {}), set);
    // Disc numbers count from 1 and the order asked for is kept, so {3, 2} gives d3 before d2. An
    // empty choice means the whole set.
    EXPECT_EQ(AmbertideV4::disc_roster_program_subset(set, {3, 2}),
              (std::vector<std::filesystem::path>{"d3.cue", "d2.cue"}));
}

// A match boots as the game says on both sides: the player's own BIOS choice gives way, and
// the player is told; outside a match, or when both agree, nothing is said.
TEST_F(EntryStartup, NetplayBootPlanTakesTheGamesBiosSetting) {
    struct Case {
        int net;
        bool player_hle;
        bool game_hle;
        bool told;
    };
    const Case cases[] = {{1, true, false, true}, {1, false, false, false}, {0, true, false, false}};
    for (const Case& c : cases) {
        // Clears the message of the previous case, which would otherwise count as this one's.
        host_osd_reset();
        psx_test::TestCpu cpu;
        startup_cpu_record_create(&cpu);
        StartupSession s;
        s.net.enabled = c.net;
        s.settings.has_bios_hle = true;
        s.settings.bios_hle = c.player_hle;
        // The game settings are optional and must exist before a field in them is written.
        s.game.emplace();
        s.game->runtime.bios_hle = c.game_hle;
        ASSERT_EQ(startup_bios_boot_plan(s, &cpu), -1);
        EXPECT_EQ(std::string(host_osd_current_message()) ==
                      "Netplay: this match uses the game's own BIOS setting.",
                  c.told)
            << c.net << c.player_hle << c.game_hle << " '" << host_osd_current_message() << "'";
    }
    host_osd_reset();
}

TEST(EntryProgramLock, SecondHolderIsTurnedAway) {
    psx_test::TempDir dir;
    EXPECT_EQ(psx_program_set_lock_acquire(""), -1);
    // A missing folder is a failure (-1), distinct from 0, which means that another holder has the
    // lock.
    EXPECT_EQ(psx_program_set_lock_acquire((dir / "missing").string().c_str()), -1);
    ASSERT_EQ(psx_program_set_lock_acquire(dir.path().string().c_str()), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / ".program-set.lock"));
    // Another holder: a second open file description of the same lock file.
    const std::string path = (dir / ".program-set.lock").string();
    // flock locks belong to the open file description, so a second open conflicts even within one
    // process. LOCK_NB makes the attempt fail at once instead of waiting for ever.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Releases the lock, so the descriptor above can take it and the next acquire is the one
    // turned away.
    disc_program_set_lock_reset_for_tests();
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(psx_program_set_lock_acquire(dir.path().string().c_str()), 0);
    ::close(fd);
}

TEST(EntryTraces, ParityWatchList) {
    uint32_t w[6] = {};
    // Empty entries are skipped without using a slot, so the two numbers land in w[0] and w[1].
    EXPECT_EQ(startup_parse_parity_watch(",0x80001000,,16", w), 2);
    EXPECT_EQ(w[0], 0x80001000u);
    EXPECT_EQ(w[1], 16u);
    // The array has six slots: the seventh number is dropped and the count stays at 6.
    EXPECT_EQ(startup_parse_parity_watch("1,2,3,4,5,6,7", w), 6);
    EXPECT_EQ(w[5], 6u);
    // A leading zero means octal, so "010" is 8.
    EXPECT_EQ(startup_parse_parity_watch("010", w), 1);
    EXPECT_EQ(w[0], 8u);
}

TEST(EntryDiscSet, SelectedDiscFromSettingsAndTheDriveRoster) {
    const std::vector<std::filesystem::path> set = {"/games/d1.cue", "/games/d2.cue", "/games/d3.cue"};
    struct Case {
        bool has_selected;
        int selected;
        bool cli_disc;
        std::string disc, want_disc;
        int want_selected;
    };
    // In the third row 0 is raised to 1, and since the path already names disc 1 it keeps its own
    // spelling. In the last row the number stays 2 although the disc given is d1.
    const Case cases[] = {
        {true, 2, false, "/games/d1.cue", "/games/d2.cue", 2},
        {true, 9, false, "/games/d1.cue", "/games/d3.cue", 3},   // clamped to the set
        {true, 0, false, "/games/D1.cue", "/games/D1.cue", 1},   // already names it (stem, any case)
        {false, 1, false, "/games/d3.cue", "/games/d3.cue", 3},  // the number follows the disc
        {true, 2, true, "/games/d1.cue", "/games/d1.cue", 2},    // --disc keeps its disc
    };
    for (const Case& c : cases) {
        StartupSession s;
        s.program_discs = set;
        s.disc_path = c.disc;
        s.cli.has_disc = c.cli_disc;
        s.settings.has_selected = c.has_selected;
        s.settings.selected = c.selected;
        startup_apply_selected_disc(s);
        EXPECT_EQ(s.disc_path, c.want_disc) << c.selected << " " << c.disc;
        EXPECT_EQ(s.selected_disc, c.want_selected) << c.selected << " " << c.disc;
    }
    // Started from disc 2: the drive holds the set with disc 2 selected.
    StartupSession s;
    s.program_discs = {set[0], set[1]};
    s.disc_path = "/games/d2.cue";
    // The session's number is not set beforehand: it is worked out from the disc path's place in
    // the set and written back.
    startup_register_disc_roster(s);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(s.selected_disc, 2);
}
