// A machine reset leaves every record the machine lists exactly as a fresh process's reset does,
// whatever ran before it: each of our guest programs runs in turn, the machine resets, and each
// record is compared byte for byte with the one taken at the process's first reset. The compare
// runs in a child process started for it, so the first reset really is a fresh process's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(MachineReset, EveryRecordAfterEachProgramIsTheFreshReset) {
    int code = -1;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out = psx_test::run_capture(
        std::string(kWorkerSwitch) + "=1 '" + self + "' --gtest_filter=MachineResetWorker.* 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
