// Interpreter report and BIOS-phase line, from PC tables built here.
#include "diag/bios_phase_report.h"
#include "diag/interp_report.h"
#include "tests/diag/json_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

InterpReportDetail detail(const std::vector<DirtyRamPcEntry>& table) {
    InterpReportDetail d{};
    d.kernel_end = 0x10000u, d.text_start = 0x10000u, d.text_end = 0x80000u;
    // The detail borrows the vector's storage, so the vector must outlive it and must not grow
    // while it is in use.
    d.table = table.data();
    d.table_size = uint32_t(table.size());
    return d;
}

std::string report(const InterpReportDetail& d) {
    std::vector<char> buf(1 << 16);
    const int n = psx_interp_report_json(buf.data(), int(buf.size()), &d);
    // A failed report becomes an empty string, which the callers' JSON and text checks then
    // reject. On success the returned length sets the size, not a terminator.
    return n < 0 ? std::string() : std::string(buf.data(), size_t(n));
}

}  // namespace

TEST(InterpReport, EmptyTableAndHottestOrder) {
    // Eight zeroed entries are unused slots: they add nothing to the kernel's totals, although
    // their pc of 0 would lie below `kernel_end`.
    std::vector<DirtyRamPcEntry> table(8);
    const std::string empty = report(detail(table));
    // The text is wrapped as a member's value because the check needs a complete JSON document.
    EXPECT_TRUE(diag_test::json_valid("{\"x\": " + empty + "}")) << empty;
    EXPECT_NE(empty.find("\"hottest\": []},"), std::string::npos) << empty;
    EXPECT_NE(empty.find("\"kernel\": {\"addresses\": 0, \"hits\": 0, \"entries\": 0}"), std::string::npos);
    // 40 hot addresses, all equal: the 32 kept are the lowest pcs, in order.
    table.assign(40, DirtyRamPcEntry{});
    // The pcs fall as the index rises, from 0x80070000 to 0x8006FF64, so the expected ascending
    // order can come only from the tie-break and not from table order.
    for (uint32_t i = 0; i < 40; ++i) table[i] = DirtyRamPcEntry{0x80070000u - 4 * i, 5, 9, 1, 0, 0, 0};
    table.push_back(DirtyRamPcEntry{0x00000100u, 6, 1, 1, 0, 0, 0});  // hottest, in the kernel
    const std::string hot = report(detail(table));
    EXPECT_TRUE(diag_test::json_valid("{\"x\": " + hot + "}")) << hot;
    const size_t first = hot.find("{\"pc\": \"0x00000100\", \"place\": \"kernel\"");
    const size_t second = hot.find("{\"pc\": \"0x8006FF64\"");  // lowest of the 40
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(hot.find("\"0x80070000\", \"place\""), std::string::npos);  // the highest pcs fell off
    // The totals cover the whole table and not just the entries listed: 40 addresses at 5 hits
    // each make 200.
    EXPECT_NE(hot.find("\"text\": {\"addresses\": 40, \"hits\": 200, \"entries\": 40}"), std::string::npos);
    char tiny[64];
    const InterpReportDetail d = detail(table);
    EXPECT_EQ(psx_interp_report_json(tiny, sizeof tiny, &d), -1);
    // On overflow the buffer is left as an empty string, so no half-written JSON can be passed on.
    EXPECT_STREQ(tiny, "");
    EXPECT_STREQ(psx_interp_miss_reason_name(11), "unknown");
}

TEST(InterpReport, PreloadCloseMovesCountsToGameEntry) {
    std::vector<DirtyRamPcEntry> table = {{0x00001000u, 3, 30, 2, 7, 1, 0x80010000u}, {0x00020000u, 4, 40, 1, 0, 0, 0}};
    InterpPreload p{};
    const uint64_t c[5] = {10, 100, 0, 0, 0}, m[22] = {1};
    // The counters must be handed over before the close, which freezes them; the later set of 99s
    // is ignored.
    psx_interp_preload_counters(&p, c, m);
    psx_interp_preload_close(table.data(), 2, 0x10000u, 0x10000u, 0x80000u, 77, &p);
    EXPECT_EQ(p.closed, 1u);
    // Closing sorts the table by region, with the 3 dispatches at 0x1000 going to the kernel and
    // the address 0x20000 to the text. It then zeroes the table's dispatches, so later counts
    // start from game entry.
    EXPECT_EQ(p.hits[0], 3u);
    EXPECT_EQ(p.addresses[1], 1u);
    EXPECT_EQ(table[0].dispatches, 0u);
    const uint64_t later[5] = {99, 99, 99, 99, 99};
    psx_interp_preload_counters(&p, later, m);  // closed: kept
    EXPECT_EQ(p.counters[0], 10u);
    EXPECT_EQ(psx_interp_after_entry(15, 10, 1), 5u);
    // A total below the count at entry gives 0, where a plain unsigned subtraction would wrap to a
    // huge number.
    EXPECT_EQ(psx_interp_after_entry(5, 10, 1), 0u);
    EXPECT_EQ(psx_interp_after_entry(15, 10, 0), 0u);
}

TEST(BiosPhase, PlacesAndLine) {
    struct Case {
        uint32_t pc;
        int place;
    } cases[] = {{0x0000FFFCu, 0}, {0x80030000u, 1}, {0xBFC5AFFCu & 0x1FFFFFFFu, 3}, {0x0005B000u, 2}, {0x00097FF0u, 3}};
    // Addresses are accepted with their segment bits, as 0x80030000 is, or already masked to
    // physical form, as the 0xBFC5AFFC case is.
    for (const Case& c : cases) EXPECT_EQ(bios_phase_place(c.pc), c.place) << std::hex << c.pc;
    std::vector<DirtyRamPcEntry> table = {{0x80030000u, 5, 0, 0, 0, 0, 0}, {0x80040000u, 2, 0, 0, 0, 0, 0},
                                          {0x00000500u, 1, 0, 0, 0, 0, 0}};
    BiosPhaseCount count;
    bios_phase_count_table(table.data(), uint32_t(table.size()), &count);
    char line[384];
    ASSERT_GT(bios_phase_format(line, sizeof line, "game_entry", 12, &count), 0);
    // The 8 dispatches are 5 + 2 in the shell and 1 in the kernel. The ROM range comes from the
    // lowest and highest shell pcs, 0x30000 and 0x40000, each moved up by 0x1FBE8000.
    EXPECT_STREQ(line, "ambertide: bios phase: end=game_entry frame=12 disp_interp=8 kernel=1 shell=7 shell_tail=0 "
                       "other=0 shell_pcs=2 shell_rom=0x1FC18000-0x1FC28000");
    // Without a count the line stops after the frame, so missing figures are not shown as zeros.
    ASSERT_GT(bios_phase_format(line, sizeof line, "latch_without_entry", 3, nullptr), 0);
    EXPECT_STREQ(line, "ambertide: bios phase: end=latch_without_entry frame=3");
    EXPECT_EQ(bios_phase_format(line, 10, "x", 3, nullptr), -1);
    // The buffer still held the previous line, so the empty string shows that the failed call
    // cleared it.
    EXPECT_STREQ(line, "");
}
