// Replays the console-recorded GTE fuzz log: every case writes all 64 registers, runs one
// command and compares all 64 registers read back; and command numbers outside the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cop/gte.h"
#include "core/cpu_unit_timing.h"
#include "core/psx_cycles.h"
#include "tests/support/test_paths.h"

namespace {

struct FuzzCase {
    int number = 0;
    std::string name;
    uint32_t command = 0;
    std::vector<std::pair<int, uint32_t>> writes;
    std::map<int, uint32_t> expect;
};

std::vector<FuzzCase> load_cases() {
    std::ifstream in(psx_test::testdata_file("ps1-tests/gte-fuzz/gte_valid_0xc0ffee_50.log"));
    std::vector<FuzzCase> cases;
    std::string line;
    unsigned section_op = 0;
    while (std::getline(in, line)) {
        unsigned r = 0, v = 0, op = 0, sf = 0, lm = 0, tx = 0, vx = 0, mx = 0;
        char name[16] = {};
        if (std::sscanf(line.c_str(), "-------------- GTE 0x%x", &op) == 1) {
            section_op = op;
        } else if (line.rfind("Test ", 0) == 0) {
            cases.emplace_back();
            cases.back().number = std::atoi(line.c_str() + 5);
            cases.back().command = section_op;  // the undefined-command section has no field line
        } else if (cases.empty()) {
            continue;
        } else if (std::sscanf(line.c_str(), "> r[%u] = 0x%x", &r, &v) == 2) {
            cases.back().writes.emplace_back(int(r), uint32_t(v));
        } else if (std::sscanf(line.c_str(), "< r[%u] = 0x%x", &r, &v) == 2) {
            cases.back().expect[int(r)] = v;
        } else if (std::sscanf(line.c_str(), "GTE 0x%x %15s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &op, name,
                               &sf, &lm, &tx, &vx, &mx) == 7) {
            cases.back().name = name;
            cases.back().command = op | sf << 19 | mx << 17 | vx << 15 | tx << 13 | lm << 10;
        }
    }
    return cases;
}

TEST(GteFuzz, AllConsoleCasesMatch) {
    const auto cases = load_cases();
    ASSERT_EQ(cases.size(), 1150u);
    gte_reset_settings();  // console arithmetic: no field-of-view or widescreen factors
    int failures = 0;
    for (const auto& c : cases) {
        CPUState cpu{};
        for (auto [r, v] : c.writes) {
            if (r < 32) gte_write_data(&cpu, uint32_t(r), v);
            else gte_write_ctrl(&cpu, uint32_t(r - 32), v);
        }
        // Command 0x40 (number 0) is undefined: the console leaves every register as written.
        if (c.name.empty()) {
            ASSERT_EQ(c.command, 0x40u) << "case " << c.number << " has no command line";
        }
        psx_hle_gte_execute(&cpu, c.command);
        ASSERT_EQ(c.expect.size(), 64u) << "case " << c.number << " " << c.name;
        for (auto [r, want] : c.expect) {
            const uint32_t got = r < 32 ? gte_read_data(&cpu, uint32_t(r)) : gte_read_ctrl(&cpu, uint32_t(r - 32));
            if (got != want) {
                if (++failures <= 40)
                    ADD_FAILURE() << c.name << " (command 0x" << std::hex << c.command << ") case " << std::dec
                                  << c.number << ": register " << r << " got 0x" << std::hex << got
                                  << " want 0x" << want;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every number outside the command table, as the game issues it: the registers keep what was
// written (the console's own result for number 0 above), the busy time is charged as for any
// command, and the run goes on with one line on standard error for the whole session.
TEST(GteUndefined, CommandsChangeNothingAndAreReportedOnce) {
    gte_reset_settings();
    CPUState before{};
    for (uint32_t n = 0; n < 32; ++n) {
        gte_write_data(&before, n, 0x9E3779B9u * (n + 1));
        gte_write_ctrl(&before, n, 0x7F4A7C15u * (n + 3));
    }
    testing::internal::CaptureStderr();
    for (const uint32_t cmd : {0x00u, 0x02u, 0x1Au, 0x3Cu, 0x40u, 0x1FFFFC0u | 0x2Fu}) {
        SCOPED_TRACE(cmd);
        CPUState cpu = before;
        psx_cycles_set_count(1000);
        gte_execute(&cpu, cmd);
        for (uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(gte_read_data(&cpu, n), gte_read_data(&before, n)) << "data register " << n;
            EXPECT_EQ(gte_read_ctrl(&cpu, n), gte_read_ctrl(&before, n)) << "control register " << n;
        }
        EXPECT_EQ(cpu.gte_ready_cycle, 1000u + psx_gte_cmd_latency(cmd));
    }
    psx_cycles_set_count(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ambertide: GTE command 0x00 (word 0x00000000) is not one of the console's; it changes nothing, "
                   "as on the console\n");
    gte_reset_settings();  // a new session says it again
    testing::internal::CaptureStderr();
    CPUState cpu{};
    gte_execute(&cpu, 0x3C);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("0x3C"), std::string::npos);
}

}  // namespace
