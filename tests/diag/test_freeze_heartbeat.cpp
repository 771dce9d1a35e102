// The watchdog tick by tick, without its thread: the emulation side publishes host frames, the
// test ticks, and the files the watchdog leaves in its working folder are checked (whole JSON,
// no temporary left, one dump per freeze with its wedge named).
#include "diag/freeze_heartbeat.h"

#include "diag/freeze_dump_policy.h"

#include "core/guest_context.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "exec/traps.h"
#include "tests/diag/json_check.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The watchdog syncs every file it writes: on a memory file system the ticks stay fast.
struct ShmDir {
    std::unique_ptr<psx_test::TempDir> d;
    ShmDir() {
        const char* was = std::getenv("TMPDIR");
        const std::string keep = was ? was : "";
        if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
        d = std::make_unique<psx_test::TempDir>();
        if (was) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
    }
    const fs::path& path() const { return d->path(); }
    fs::path operator/(const std::string& n) const { return d->path() / n; }
};

struct Heartbeat : ::testing::Test {
    ShmDir dir;
    fs::path old;
    void SetUp() override {
        old = fs::current_path();
        fs::current_path(dir.path());
        ::unsetenv("PSX_DUMP_AT_FRAME");
        freeze_heartbeat_reset();
        psx_video_timing_set_frame_count(0);
        psx_set_current_function(0x80010000u);
        memory_set_last_store_pc(0x80010088u);
    }
    void TearDown() override {
        fs::current_path(old);
        psx_video_timing_set_frame_count(0);
        memory_set_last_store_pc(0), psx_set_current_function(0);
        freeze_heartbeat_reset();
    }
    // One host frame (`frames` of them) published, then one watchdog tick. The guest between two
    // frames: `kStill` sits on one spot; `kNewStores` stores from a new place each frame; the
    // others keep the store PC and function seen at the frame boundary (a game waiting there for
    // the vertical blank) but write RAM or a device in between.
    enum Guest { kStill, kNewStores, kWritesRam, kWritesDevice };
    uint32_t tick(int frames, Guest g = kStill) {
        for (int i = 0; i < frames; ++i) {
            psx_video_timing_advance_frame();
            if (g == kNewStores) memory_set_last_store_pc(memory_last_store_pc() + (4));
            if (g == kWritesRam) memory_set_guest_store_count(memory_guest_store_count() + (300));
            if (g == kWritesDevice) io_dispatch_set_access_count(io_dispatch_access_count() + 1);
            freeze_heartbeat_frame();
        }
        return freeze_heartbeat_tick();
    }
    std::vector<fs::path> dumps() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) out.push_back(e.path());
        return out;
    }
    bool leftover_tmp() const {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".tmp") return true;
        return false;
    }
};

bool valid_json(const fs::path& p) { return diag_test::json_valid(psx_test::read_file(p)); }

}  // namespace

TEST_F(Heartbeat, ScenariosDumpOnceWithTheirWedge) {
    struct Case {
        const char* name;
        int frames_per_tick;  // 0: frames stopped
        Guest guest;
        int ticks;
        std::string wedge;  // empty: no dump
    } cases[] = {
        {"frames stopped", 0, kStill, 30, "hard_freeze"},
        {"frames stopped while the guest writes", 0, kWritesRam, 30, "hard_freeze"},
        {"pinned while frames run", 3, kStill, 50, "spin_freeze"},
        {"busy guest", 3, kNewStores, 60, ""},
        {"waits for the vertical blank, draws in between", 3, kWritesRam, 60, ""},
        {"waits for the vertical blank, drives a device", 3, kWritesDevice, 60, ""},
        {"slow frames", 0, kStill, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& d : dumps()) fs::remove(d);
        freeze_heartbeat_reset();
        tick(5, kNewStores);  // the run got going
        for (int i = 0; i < c.ticks; ++i) tick(c.frames_per_tick, c.guest);
        const auto found = dumps();
        if (c.wedge.empty()) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        const std::string text = psx_test::read_file(found[0]);
        EXPECT_NE(text.find("\"wedge_kind_name\":\"" + c.wedge + "\""), std::string::npos) << text.substr(0, 600);
        EXPECT_TRUE(valid_json(found[0]));
        EXPECT_EQ(freeze_heartbeat_policy()->dumps, 1u);
    }
    EXPECT_FALSE(leftover_tmp());
    ASSERT_TRUE(valid_json(dir / "psx_freeze_heartbeat.json"));
    const std::string hb = psx_test::read_file(dir / "psx_freeze_heartbeat.json");
    EXPECT_EQ(hb.substr(hb.size() - 3), "\n}\n");
}

// The dump's name is predictable (time and sequence): links planted at its temporary name lead
// nowhere, the dump is written into a file of its own.
TEST_F(Heartbeat, ADumpNeverWritesThroughALinkPlantedAtItsName) {
    psx_test::write_file(dir / "victim.txt", "the player's own text\n");
    const long long now = (long long)std::time(nullptr);
    for (long long wall = now; wall <= now + 5; ++wall) {
        char name[128];
        ASSERT_EQ(freeze_dump_format_path(name, sizeof name, "psx-runtime", wall, 0), 1);
        fs::create_symlink(dir / "victim.txt", dir / (std::string(name) + ".tmp"));
    }
    tick(5, kNewStores);
    for (int i = 0; i < 30; ++i) tick(0);
    EXPECT_EQ(freeze_heartbeat_policy()->dumps, 1u);
    EXPECT_EQ(psx_test::read_file(dir / "victim.txt"), "the player's own text\n");
    int written = 0;
    for (const fs::path& p : dumps()) {
        if (p.extension() != ".json") continue;
        ++written;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_TRUE(valid_json(p)) << p;
    }
    EXPECT_EQ(written, 1);
}

// The ledger's most frequent bail (not the first one), the first bail as it happened and the
// tripwire's latch reach the heartbeat file as the emulation side recorded them.
TEST_F(Heartbeat, FileCarriesTheBailLedgerTopFirstBailAndTripwire) {
    traps_reset();
    psx_video_timing_set_frame_count(7);
    psx_bail_record(0x80011000u, 0x801FFF00u, 0x00000001u, 0x801FFE00u);
    psx_video_timing_set_frame_count(9);
    for (int i = 0; i < 3; ++i) psx_bail_record(0x80012000u, 0x801FFF10u, 0x80055550u, 0x801FFE10u);
    CPUState cpu{};
    cpu.gpr[31] = 1;
    cpu.gpr[29] = 0x801FFC00u;
    psx_ra_tripwire(&cpu, 0x80013000u, 0x80014000u, 5);
    tick(1);
    traps_reset();
    const std::string hb = psx_test::read_file(dir / "psx_freeze_heartbeat.json");
    ASSERT_TRUE(diag_test::json_valid(hb)) << hb;
    EXPECT_NE(hb.find("  \"bail_top_site_ra\":\"0x80012000\",\n  \"bail_top_wild_pc\":\"0x80055550\",\n"
                      "  \"bail_top_site_sp\":\"0x801FFF10\",\n  \"bail_top_guest_sp\":\"0x801FFE10\",\n"
                      "  \"bail_top_count\":3,\n  \"bail_unique_keys\":2,\n"
                      "  \"bail_first_site_ra\":\"0x80011000\",\n  \"bail_first_wild_pc\":\"0x00000001\",\n"
                      "  \"bail_first_frame\":7,\n  \"bail_first_in_exc\":0,\n  \"ra_tw_latched\":1,\n  \"ra_tw_site\":5,\n"
                      "  \"ra_tw_pc\":\"0x80014000\",\n  \"ra_tw_prev_ra\":\"0x80013000\",\n  \"ra_tw_frame\":9,\n"
                      "  \"ra_tw_in_exc\":0,\n  \"ra_tw_sp\":\"0x801FFC00\",\n  \"vblank_raise_count\":"),
              std::string::npos)
        << hb.substr(0, 2400);
    EXPECT_NE(hb.find("\"tcp_clients_dropped\":0,\n  \"bail_first\":"), std::string::npos);
}

TEST_F(Heartbeat, SpinNeedsFortyPinnedTicksAndAPauseEmptiesTheWindow) {
    tick(5, kNewStores);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(tick(3), uint32_t(FREEZE_HEALTHY)) << i;
    freeze_heartbeat_set_paused(1);
    for (int i = 0; i < 30; ++i) tick(3);
    freeze_heartbeat_set_paused(0);
    for (int i = 0; i < 39; ++i) EXPECT_EQ(tick(3), uint32_t(FREEZE_HEALTHY)) << i;
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(tick(3), uint32_t(FREEZE_SPIN));
    EXPECT_EQ(dumps().size(), 1u);
}

// One write between two samples is progress: the pinned count starts again from it.
TEST_F(Heartbeat, AWriteRestartsTheSpinCount) {
    tick(5, kNewStores);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(tick(3), uint32_t(FREEZE_HEALTHY)) << i;
    EXPECT_EQ(tick(1, kWritesDevice), uint32_t(FREEZE_HEALTHY));  // pinned from here: 1
    for (int i = 0; i < 38; ++i) EXPECT_EQ(tick(3), uint32_t(FREEZE_HEALTHY)) << i;
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(tick(3), uint32_t(FREEZE_SPIN));
}

TEST_F(Heartbeat, RequestedAndFatalDumps) {
    ::setenv("PSX_DUMP_AT_FRAME", "12", 1);
    freeze_heartbeat_reset();
    for (int i = 0; i < 6; ++i) tick(3, kNewStores);  // reaches frame 18
    ::unsetenv("PSX_DUMP_AT_FRAME");
    auto found = dumps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(psx_test::read_file(found[0]).find("\"wedge_kind\":6,"), std::string::npos);
    EXPECT_NE(psx_test::read_file(dir / "psx_freeze_heartbeat.json").find("\"requested_dumps\":1,"), std::string::npos);
    fs::remove(found[0]);
    // The presenter's blocked swaps reach the header through the probe start-up installs.
    freeze_heartbeat_set_present_probe([](uint32_t* slow, int* off) { *slow = 3, *off = 1; });
    freeze_heartbeat_fatal_dump("first");
    freeze_heartbeat_fatal_dump("second");
    found = dumps();
    ASSERT_EQ(found.size(), 1u);
    const std::string fatal = psx_test::read_file(found[0]);
    EXPECT_NE(fatal.find("\"wedge_kind_name\":\"fatal\""), std::string::npos);
    EXPECT_TRUE(valid_json(found[0]));
    // The debug ring sections sit between the heartbeat ring and the main stack, with their caps.
    EXPECT_NE(fatal.find("\"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,"), std::string::npos);
    const size_t ring = fatal.find("\"heartbeat_ring\""), all = fatal.find("\n  \"wtrace_all\":["),
                 block = fatal.find("\n  \"dirty_block\":["), stack = fatal.find("\"main_stack\"");
    ASSERT_NE(all, std::string::npos);
    EXPECT_TRUE(ring < all && all < block && block < stack) << fatal.substr(0, 2000);
    EXPECT_NE(fatal.find("\"tcp_clients_dropped\":0,\n  \"bail_first\":0,\n  \"bail_resolved\":0,\n  \"bail_flattened\":0,\n"
                         "  \"bail_anomaly\":0,\n  \"present_slow_count\":3,\n  \"present_vsync_disabled\":1,\n  \"wedge_kind\":4,"),
              std::string::npos)
        << fatal.substr(0, 2000);
    freeze_heartbeat_set_present_probe(nullptr);
    EXPECT_FALSE(leftover_tmp());
}

// A hard freeze's dump walks the main thread's stack in a signal handler on that thread, and the
// unwinder may lock and allocate: stopped inside a library the walk itself runs on (here a read
// that waits in the C library, the allocator's), the thread may hold that library's state, so the
// walk is skipped and comes back empty; stopped in the program's own code it is taken. The test's
// thread plays the main thread.
TEST_F(Heartbeat, TheMainStackIsNotWalkedInsideTheLibrariesTheWalkRunsOn) {
    freeze_heartbeat_watch_main_thread();
    struct Case {
        const char* name;
        bool in_library;
        const char* stack;
    } cases[] = {
        {"waiting in a library call", true, "\"main_stack\":[],"},
        {"running the program's own code", false, "\"main_stack\":[{\"depth\":0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& d : dumps()) fs::remove(d);
        freeze_heartbeat_reset();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::atomic<int> dumped{0};
        std::thread watchdog([&] {
            tick(5, kNewStores);
            for (int i = 0; i < 30 && dumps().empty(); ++i) tick(0);
            dumped.store(1);
            const char b = 1;
            (void)!::write(fds[1], &b, 1);
        });
        if (c.in_library) {
            char b = 0;
            while (::read(fds[0], &b, 1) < 0 && errno == EINTR) {
            }
        } else {
            while (!dumped.load()) {
            }
        }
        watchdog.join();
        ::close(fds[0]);
        ::close(fds[1]);
        const auto found = dumps();
        ASSERT_EQ(found.size(), 1u);
        const std::string text = psx_test::read_file(found[0]);
        EXPECT_NE(text.find("\"wedge_kind_name\":\"hard_freeze\""), std::string::npos);
        EXPECT_NE(text.find(c.stack), std::string::npos) << text.substr(text.find("\"main_stack\""), 300);
        EXPECT_TRUE(valid_json(found[0]));
    }
}

TEST_F(Heartbeat, BadFrameRequestsAreRefusedWithANotice) {
    for (const char* v : {"0", "12a", "99999999999999999999999"}) {
        SCOPED_TRACE(v);
        ::setenv("PSX_DUMP_AT_FRAME", v, 1);
        freeze_heartbeat_reset();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; ++i) tick(3, kNewStores);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[freeze] PSX_DUMP_AT_FRAME is not a frame count"),
                  std::string::npos);
        EXPECT_TRUE(dumps().empty());
    }
    ::unsetenv("PSX_DUMP_AT_FRAME");
}

TEST(HeartbeatTick, PeriodIsASetting) {
    struct Case {
        const char* value;
        uint32_t ms;
    } cases[] = {{nullptr, 100}, {"", 100}, {"25", 25}, {"0", 100}, {"5000", 100}, {"7x", 100}};
    for (const Case& c : cases) {
        if (c.value) ::setenv("PSX_FREEZE_TICK_MS", c.value, 1); else ::unsetenv("PSX_FREEZE_TICK_MS");
        EXPECT_EQ(freeze_heartbeat_tick_ms(), c.ms) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("PSX_FREEZE_TICK_MS");
}
