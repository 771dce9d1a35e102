// A machine reset leaves every record the machine lists exactly as a fresh process's reset does,
// whatever ran before it: each of our guest programs runs in turn, the machine resets, and each
// record is compared byte for byte with the one taken at the process's first reset. The same
// holds for the demo disc run through the product's start-up, over the machine's and the
// host-side lists: what a reset must leave follows each record's kind (core/state_record.h). The
// compares run in child processes started for them, so the first reset really is a fresh
// process's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/video/video_startup.h"
#include "machine/machine.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/spine_machine.h"
#include "tests/support/state_records.h"
#include "tests/support/test_paths.h"

namespace {

constexpr const char* kWorkerSwitch = "PSX_TEST_RESET_RECORDS_WORKER";

// The programs, each bounded in guest time: those that never return stop at the bound.
struct Program {
    const char* name;
    uint64_t max_cycles;
};
const Program kPrograms[] = {
    {"cpu_alu", 0},          {"cpu_mem", 0},         {"cpu_branch", 0},    {"cpu_muldiv", 0},
    {"cpu_cop0", 0},         {"irq_vblank", 0},      {"timer_rates", 60'000'000}, {"gpu_prims", 60'000'000},
    {"gte_subpixel", 60'000'000}, {"spu_tone", 60'000'000}, {"pad_read", 60'000'000}, {"sio_card", 60'000'000},
};

// The worker: only in the child the test below starts.
TEST(MachineResetWorker, EveryRecordAfterEachProgramIsTheFreshReset) {
    if (!std::getenv(kWorkerSwitch)) GTEST_SKIP() << "runs in the child of MachineReset";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    const std::vector<psx_test::TakenRecord> fresh = psx_test::take_machine_records();
    ASSERT_FALSE(fresh.empty());
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string exe =
            psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + p.name + "/" + p.name + ".exe");
        ASSERT_FALSE(exe.empty()) << "guest program " << p.name << " was not built";
        psx_test::spine_run(cpu, exe, p.max_cycles);
        psx_test::spine_machine_reset(cpu);
        EXPECT_EQ(psx_test::records_differing(fresh), "") << "records a reset after " << p.name << " left different";
    }
}

// Frames of the demo before the reset: past its boot, its first pictures and the sounds it
// starts, so every part of the session has run.
constexpr uint64_t kDemoFrames = 600;

// What start-up does for the session before the program boots, and so what a reset does: the
// machine with the demo disc in the drive, then the host side.
void session_reset(psx_test::TestCpu& cpu) {
    psx_test::spine_machine_reset(cpu, nullptr, psx_test::demo_disc_path().c_str());
    machine_host_reset();
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
}

// Every record a reset must make fresh or keep: all but the host's session.
bool compared(const PsxStateRecord& r) { return r.kind != PSX_STATE_SESSION; }

TEST(MachineResetWorker, EveryRecordAfterTheDemoIsAFreshProcess) {
    if (!std::getenv(kWorkerSwitch)) GTEST_SKIP() << "runs in the child of MachineReset";
    if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty())
        GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    psx_test::TestCpu cpu{};
    session_reset(cpu);
    const std::vector<psx_test::TakenRecord> machine = psx_test::take_machine_records(compared);
    const std::vector<psx_test::TakenRecord> host = psx_test::take_host_records(compared);
    ASSERT_FALSE(machine.empty() || host.empty());

    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, kDemoFrames);
    ASSERT_EQ(run.boot, -1);
    ASSERT_EQ(run.host_frames, kDemoFrames);
    // The run changed both lists, or the compare below would show nothing.
    EXPECT_NE(psx_test::records_differing(machine), "");
    EXPECT_NE(psx_test::records_differing(host), "");

    session_reset(cpu);
    EXPECT_EQ(psx_test::records_differing(machine), "") << "machine records a reset after the demo left different";
    EXPECT_EQ(psx_test::records_differing(host), "") << "host records a reset after the demo left different";
}

void run_worker(const char* test) {
    int code = -1;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out = psx_test::run_capture(
        std::string(kWorkerSwitch) + "=1 '" + self + "' --gtest_filter=MachineResetWorker." + test + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(MachineReset, EveryRecordAfterEachProgramIsTheFreshReset) { run_worker("EveryRecordAfterEachProgramIsTheFreshReset"); }

TEST(MachineReset, EveryRecordAfterTheDemoIsAFreshProcess) { run_worker("EveryRecordAfterTheDemoIsAFreshProcess"); }

}  // namespace
