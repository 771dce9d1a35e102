// The reference model's frame-return outputs on the test machine: which returns the TAS state
// save captures (its list, a deferred capture, absent cards), the probes' frame limits, RAM page
// table and whole-RAM images, and their refusal to reuse a capture folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/memory.h"
#include "state/source_capture_probes.h"
#include "state/tas_stateio.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using Env = psx_test::ScopedEnv;

class ReferenceCapture : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::spine_machine_reset(cpu);
        cpu.pc = 0x80010000u;
        tas_stateio_reset();
        tas_stateio_set_card_source(nullptr);
        source_capture_probes_reset();
        env.set("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.path().string());
        env.set("PSX_INPUT_ROUTE_FILE", (dir.path() / "route").string());
        psx_test::write_file(dir.path() / "route", "route");
    }
    void TearDown() override { source_capture_probes_reset(); }
    bool captured(uint32_t n) const {
        char name[32];
        std::snprintf(name, sizeof name, "tas-state-%06u.pst", n);
        return fs::exists(dir.path() / name) && fs::exists(dir.path() / (std::string(name) + ".json"));
    }
    psx_test::TestCpu cpu{};
    psx_test::TempDir dir;
    Env env;
};

TEST_F(ReferenceCapture, TasSavesTheListedReturnsOnly) {
    const struct {
        const char* list;
        std::vector<uint32_t> want;
    } cases[] = {{"3,10", {3, 10}}, {"0", {}}, {"4,x,6", {4}}, {"12", {}}, {"", {}},
                 // a number past 32 bits names no return, not the one it wraps to
                 {"4294967299,5", {5}}, {"99999999999999999999,7", {7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "route") fs::remove(e.path());
        setenv("PSX_TAS_SAVE_STATE_AT", c.list, 1);
        for (uint32_t n = 0; n <= 11; n++) tas_stateio_save(&cpu, n, 1000 + n);
        for (uint32_t n = 0; n <= 11; n++)
            EXPECT_EQ(captured(n), std::find(c.want.begin(), c.want.end(), n) != c.want.end()) << n;
    }
    unsetenv("PSX_TAS_SAVE_STATE_AT");
}

// Without an instruction continuation the capture waits for the next return, which takes it
// regardless of the list and names the return first asked for; no card, no card file.
TEST_F(ReferenceCapture, TasCaptureDeferredToTheNextReturnWithAContinuation) {
    env.set("PSX_TAS_SAVE_STATE_AT", "3");
    cpu.pc = 0;
    testing::internal::CaptureStderr();
    tas_stateio_save(&cpu, 3, 100);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[tas-stateio] return 3 has no represented instruction continuation; capture deferred to the next return"),
              std::string::npos);
    EXPECT_FALSE(captured(3));
    cpu.pc = 0x80010000u;
    tas_stateio_save(&cpu, 4, 200);
    ASSERT_TRUE(captured(4));
    const std::string manifest = psx_test::read_file(dir.path() / "tas-state-000004.pst.json");
    EXPECT_NE(manifest.find("\"frame\": 4,\n  \"requested_frame\": 3,"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"cycle\": 200,"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"card1_sha256\": \"none\",\n  \"card2_sha256\": \"none\""), std::string::npos) << manifest;
    EXPECT_FALSE(fs::exists(dir.path() / "tas-state-000004.pst.card1.mcd"));
    tas_stateio_save(&cpu, 5, 300);
    EXPECT_FALSE(captured(5));  // the deferred request was served
}

TEST(ReferenceProbeLimits, FrameLimitSwitch) {
    const struct {
        const char* value;
        const char* capacity;
        uint32_t want;
    } cases[] = {{nullptr, nullptr, 20000}, {"1", nullptr, 1},         {"1000000", nullptr, 1000000},
                 {"1000001", nullptr, 0},   {"4000000", "1", 4000000}, {"0", nullptr, 0},
                 {"", nullptr, 0},          {"12a", nullptr, 0},       {"-5", nullptr, 0}};
    for (const auto& c : cases) {
        c.value ? setenv("PSX_SOURCE_RAM_MAX_FRAMES", c.value, 1) : unsetenv("PSX_SOURCE_RAM_MAX_FRAMES");
        c.capacity ? setenv("PSX_SOURCE_OBSERVER_CAPACITY_V1", c.capacity, 1) : unsetenv("PSX_SOURCE_OBSERVER_CAPACITY_V1");
        EXPECT_EQ(source_probe_frame_limit("PSX_SOURCE_RAM_MAX_FRAMES"), c.want) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_SOURCE_RAM_MAX_FRAMES");
    unsetenv("PSX_SOURCE_OBSERVER_CAPACITY_V1");
}

TEST_F(ReferenceCapture, RamPagesTableAndListedImages) {
    env.set("PSX_SOURCE_RAM_PAGE_PROBE", "1");
    env.set("PSX_SOURCE_RAM_MAX_FRAMES", "3");
    env.set("PSX_SOURCE_RAM_SNAPSHOT_FRAMES", "2");
    uint8_t* ram = memory_get_ram_ptr();
    std::memset(ram, 0, 2097152);
    source_ram_page_probe(1, 10);
    ram[4096] = 1;  // page 1 only
    source_ram_page_probe(2, 20);
    const std::string table = psx_test::read_file(dir.path() / "ram-pages.tsv");
    const size_t first = table.find("\n1\t10\t"), second = table.find("\n2\t20\t");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // FNV-1a 64 of 4,096 zero bytes, the same for every zero page.
    const std::string zero_page = table.substr(first + 6, 16);
    EXPECT_EQ(table.substr(second + 6, 16), zero_page);
    EXPECT_NE(table.substr(second + 6 + 17, 16), zero_page);
    EXPECT_EQ(fs::file_size(dir.path() / "ram-frame-000002.bin"), 2097152u);
    EXPECT_FALSE(fs::exists(dir.path() / "ram-frame-000001.bin"));
    // The fourth return is past the limit: the run stops with what was written kept.
    EXPECT_EXIT(source_ram_page_probe(4, 40), ::testing::ExitedWithCode(134), "");
    // A second run into the same folder stops at its first file.
    source_capture_probes_reset();
    EXPECT_EXIT(source_ram_page_probe(1, 10), ::testing::ExitedWithCode(134), "");
    for (const char* bad : {"0", "4", "2,2", "1,,2", "1,", "18446744073709551618"}) {
        setenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES", bad, 1);
        source_capture_probes_reset();
        EXPECT_EXIT(source_ram_page_probe(1, 10), ::testing::ExitedWithCode(134), "") << bad;
    }
}

TEST_F(ReferenceCapture, CpuReturnTablesOneRowPerReturn) {
    env.set("PSX_SOURCE_CPU_RETURN_PROBE", "1");
    env.set("PSX_SOURCE_CPU_BOUNDARY_WINDOW", "400,600");  // the MDEC record of the first return only
    cpu.gpr[4] = 0x12345678u;
    cpu.delay_reg = 5, cpu.delay_value = 0xCAFEF00Du;  // a pending load shows its loaded value
    cpu.hi = 7, cpu.lo = 9;
    cpu.load_last_reg = 3, cpu.load_issue_cycles = 5, cpu.load_issue_reg = 7, cpu.load_wait_reg = 3;
    for (uint32_t r = 0; r < 33; r++) cpu.load_ready[r] = uint8_t(r == 32 ? 0xA5 : r);
    source_cpu_return_probe(&cpu, 0x80010010u, 500, 1);
    source_cpu_return_probe(&cpu, 0x80010020u, 900, 2);
    const std::string ret = psx_test::read_file(dir.path() / "cpu-return.tsv");
    EXPECT_EQ(ret.rfind("frame\tpc\tcycle\tsr\tcause\tepc\tr0\tr1", 0), 0u) << ret;
    EXPECT_NE(ret.find("\n2\t80010020\t900\t"), std::string::npos) << ret;
    EXPECT_NE(ret.find("\t12345678\tCAFEF00D\t"), std::string::npos) << ret;
    EXPECT_EQ(psx_test::read_file(dir.path() / "cpu-extended.tsv"), "frame\thi\tlo\n1\t00000007\t00000009\n2\t00000007\t00000009\n");
    const std::string dma = psx_test::read_file(dir.path() / "dma-boundary.tsv");
    EXPECT_EQ(std::count(dma.begin(), dma.end(), '\n'), 1 + 2 * 7);
    EXPECT_TRUE(fs::exists(dir.path() / "gpu-clock.tsv"));
    // The load-use interlock: last load, issued latency and register, absorbing counter, then
    // the 33 countdowns (the sink slot last).
    std::string countdowns;
    for (uint32_t r = 0; r < 32; r++) countdowns += (r < 16 ? "0" : "1") + std::string(1, "0123456789ABCDEF"[r & 15]);
    countdowns += "A5";
    EXPECT_EQ(psx_test::read_file(dir.path() / "cpu-pipeline.tsv"),
              "frame\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tread_absorb_hex\n1\t3\t5\t7\t3\t" + countdowns +
                  "\n2\t3\t5\t7\t3\t" + countdowns + "\n");
    const std::string mdec = psx_test::read_file(dir.path() / "mdec-boundary.bin");
    ASSERT_EQ(mdec.size(), 8u + mdec_snapshot_bytes());
    const auto le32 = [](uint32_t v) {
        std::string b;
        for (int k = 0; k < 4; k++) b.push_back(char(v >> (8 * k)));
        return b;
    };
    EXPECT_EQ(mdec.substr(0, 8), le32(1) + le32(mdec_snapshot_bytes())) << "the return and the snapshot's size";
    EXPECT_EXIT(source_cpu_return_probe(&cpu, 0, 1000, 0), ::testing::ExitedWithCode(134), "");
}

// The boundary window: one row per boundary from low to high, the file closed after; a window
// wider than 1,000,000 cycles, empty, reversed or unreadable stops the run at the first boundary.
TEST_F(ReferenceCapture, CpuBoundaryWindowRowsAndRefusals) {
    const struct {
        const char* window;
        bool accepted;
    } cases[] = {{"100,1000100", true}, {"100,1000101", false}, {"5,5", false}, {"9,4", false}, {"12", false}, {"0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        source_capture_probes_reset();
        env.set("PSX_SOURCE_CPU_BOUNDARY_WINDOW", c.window);
        if (c.accepted) {
            source_cpu_boundary_probe(&cpu, cpu.pc, 0);
            EXPECT_FALSE(fs::exists(dir.path() / "cpu-boundary.tsv")) << "nothing before the window";
        } else {
            EXPECT_EXIT(source_cpu_boundary_probe(&cpu, cpu.pc, 0), ::testing::ExitedWithCode(134), "");
        }
    }
    source_capture_probes_reset();
    env.set("PSX_SOURCE_CPU_BOUNDARY_WINDOW", "1000,1002");
    cpu.gpr[9] = 0xDEADBEEFu;
    cpu.cop0[12] = 0x401u;
    cpu.load_last_reg = 32, cpu.load_issue_cycles = 6, cpu.load_issue_reg = 9, cpu.load_wait_reg = 2;
    for (const uint64_t cycle : {999ull, 1000ull, 1001ull, 1002ull, 1003ull, 1001ull})
        source_cpu_boundary_probe(&cpu, 0x80010000u + uint32_t(cycle - 999) * 4, cycle);
    const std::string t = psx_test::read_file(dir.path() / "cpu-boundary.tsv");
    ASSERT_EQ(t.rfind("pc\tcycle\tcache_tag\tcache_active\tsr\tcause\tepc\tr0\t", 0), 0u) << t;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(t.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << "a header and the three boundaries inside the window\n" << t;
    EXPECT_NE(lines[0].find("\tr31\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tdma_read_wait\tprecise\tdirty\t"
                            "interpreter_boundary\ti_stat\ti_mask\tslice_pc\tslice_deadline\tslice_bound\tslice_cycle\tslice_takes"),
              std::string::npos);
    for (const std::string& l : lines) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 53) << l;
    EXPECT_EQ(lines[1].rfind("80010004\t1000\t", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3].rfind("8001000C\t1002\t", 0), 0u) << lines[3];
    EXPECT_NE(lines[1].find("\t00000401\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\tDEADBEEF\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\t32\t6\t9\t2\t"), std::string::npos) << "the interlock columns\n" << lines[1];
}

// The CD-ROM history leaves out index-register writes and reads that repeat the register's last
// value; each call adds one SPU row; the next call writes only what came since.
TEST_F(ReferenceCapture, DeviceHistoryWritesEachTraceEntryOnce) {
    env.set("PSX_SOURCE_DEVICE_HISTORY_PROBE", "1");
    source_device_history_probe(1);  // what start-up traced before the first return
    cdrom_write(0x1F801800u, 1);     // index 1: left out
    cdrom_read(0x1F801803u);         // the interrupt flag register
    cdrom_read(0x1F801803u);         // same value: left out
    cdrom_write(0x1F801800u, 0);
    cdrom_read(0x1F801803u);         // index 0 reads the enable register: another register
    source_device_history_probe(2);
    const std::string cd = psx_test::read_file(dir.path() / "cd-history.tsv");
    size_t rows = 0;
    for (size_t at = cd.find("\n2\t"); at != std::string::npos; at = cd.find("\n2\t", at + 1)) rows++;
    EXPECT_EQ(rows, 2u) << cd;
    EXPECT_EQ(cd.find("\tW\t1F801800\t"), std::string::npos) << cd;
    const std::string spu = psx_test::read_file(dir.path() / "spu-boundary.tsv");
    EXPECT_EQ(std::count(spu.begin(), spu.end(), '\n'), 3);
    EXPECT_TRUE(fs::exists(dir.path() / "dma-history.tsv"));
    // Once per 4,096 cycles at instruction boundaries, for the return after the last one.
    source_cpu_boundary_probe(&cpu, 0, 0);
    source_cpu_boundary_probe(&cpu, 0, 4095);
    const std::string after = psx_test::read_file(dir.path() / "spu-boundary.tsv");
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 4);
}

}  // namespace
