// The console's timing lines, counted: each guest program that repeats one of the console's timing
// programs runs under the default models and under the reference models, and the tally prints how
// many of that log's timing lines ours gives within the line's own tolerance (the ones the
// program's own test holds). It is a measure, not a gate: the program tests hold what is exact.
// What it does hold is that every program runs to its end under every model (no hang, no model
// refusing it), each run in a child process so that a model's exit cannot end the suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_icache.h"
#include "gpu/gpu.h"
#include "tests/cdrom/cd_console_log.h"
#include "tests/core/console_timing.h"
#include "tests/core/guest_program.h"
#include "tests/core/reference_models.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

struct Tally {
    int lines = 0;    // timing lines in the console's log
    int printed = 0;  // of them, lines our program prints
    int within = 0;   // of them, within the line's tolerance
    void add(bool ok) {
        ++printed;
        within += ok;
    }
};

std::string log_text(const std::string& rel) {
    std::ifstream in(psx_test::testdata_file("ps1-tests/" + rel));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Tally score_access_time(const std::string& tty) {
    std::stringstream console_in(log_text("cpu/access-time/psx.log")), ours_in(tty);
    const auto console = core_test::access_rows(console_in);
    const auto ours = core_test::access_rows(ours_in);
    Tally t;
    for (const auto& [name, want] : console) {
        t.lines += 3;
        auto it = ours.find(name);
        if (it == ours.end()) continue;
        for (int w = 0; w < 3; ++w) t.add(core_test::access_within(it->second[w], want[w]));
    }
    return t;
}

Tally score_timer_rates(const std::string& tty) {
    // The program's labels, the console's rows and their tolerances (as TimerRatesProgram holds
    // them: 2% of a count over CPU cycles, one scanline).
    static const struct {
        const char* printed;
        const char* row;
        double rel;
        int abs;
    } kRows[] = {
        {"timer0 system 1000", "Timer0, clock:   System clock, 1000 cycles delay", 0.02, 0},
        {"timer0 system 5000", "Timer0, clock:   System clock, 5000 cycles delay", 0.02, 0},
        {"timer0 dot 1000", "Timer0, clock:      Dot clock, 1000 cycles delay", 0.02, 0},
        {"timer0 dot 5000", "Timer0, clock:      Dot clock, 5000 cycles delay", 0.02, 0},
        {"timer1 system 1000", "Timer1, clock:   System clock, 1000 cycles delay", 0.02, 0},
        {"timer1 system 5000", "Timer1, clock:   System clock, 5000 cycles delay", 0.02, 0},
        {"timer1 hblank 1000", "Timer1, clock:         Hblank, 1000 cycles delay", 0.0, 1},
        {"timer1 hblank 5000", "Timer1, clock:         Hblank, 5000 cycles delay", 0.0, 1},
        {"timer1 hblank frame", "Timer1, clock:         Hblank,       frame delay", 0.0, 1},
        {"timer2 system 1000", "Timer2, clock:   System clock, 1000 cycles delay", 0.02, 0},
        {"timer2 system 5000", "Timer2, clock:   System clock, 5000 cycles delay", 0.02, 0},
        {"timer2 sys8 1000", "Timer2, clock: System clock/8, 1000 cycles delay", 0.02, 0},
        {"timer2 sys8 5000", "Timer2, clock: System clock/8, 5000 cycles delay", 0.02, 0},
        // A field, wrapped counts and all (the console's field is some 571,280 cycles).
        {"timer0 system frame", "Timer0, clock:   System clock,       frame delay", 0.02, 0},
        {"timer0 dot frame", "Timer0, clock:      Dot clock,       frame delay", 0.02, 0},
        {"timer1 system frame", "Timer1, clock:   System clock,       frame delay", 0.02, 0},
        {"timer2 system frame", "Timer2, clock:   System clock,       frame delay", 0.02, 0},
        {"timer2 sys8 frame", "Timer2, clock: System clock/8,       frame delay", 0.02, 0},
    };
    const std::string log = log_text("timers/psx.log");
    Tally t;
    for (size_t at = log.find(" delay:"); at != std::string::npos; at = log.find(" delay:", at + 1)) ++t.lines;
    const auto values = core_test::printed_lines(tty);
    for (const auto& r : kRows) {
        std::stringstream in(log);
        const std::vector<int> v = core_test::timer_log_row(in, r.row);
        auto it = values.find(r.printed);
        if (v.empty() || it == values.end()) continue;
        const int median = v[v.size() / 2];
        const double tol = std::max<double>(r.abs, r.rel * median);
        t.add(std::abs(std::atoi(it->second.c_str()) - median) <= tol);
    }
    return t;
}

Tally score_dma_chop(const std::string& tty) {
    const std::string log = log_text("dma/chopping/psx.log");
    std::stringstream cb(log), cs(log), ob(tty), os(tty);
    const auto console_blocks = core_test::upload_cycles(cb), ours_blocks = core_test::upload_cycles(ob);
    const auto console_sync0 = core_test::sync0_cycles(cs), ours_sync0 = core_test::sync0_cycles(os);
    Tally t;
    t.lines = int(console_blocks.size() + console_sync0.size());
    for (const auto& [block, cycles] : console_blocks)
        if (ours_blocks.count(block)) t.add(core_test::block_line_within(block, ours_blocks.at(block), cycles));
    const core_test::DmaWindows whole{0, 0};
    if (!ours_sync0.count(whole) || !console_sync0.count(whole)) return t;
    for (const auto& [windows, cycles] : console_sync0) {
        if (!ours_sync0.count(windows)) continue;
        const long ours = ours_sync0.at(windows);
        t.add(windows == whole ? core_test::unchopped_within(ours, cycles)
                               : core_test::chop_line_within(ours, ours_sync0.at(whole), cycles, console_sync0.at(whole)));
    }
    return t;
}

Tally score_timer_reset(const std::string& tty) {
    std::stringstream console_in(log_text("timers/psx.log")), ours_in(tty);
    const auto console = core_test::reset_reads(console_in), ours = core_test::reset_reads(ours_in);
    Tally t;
    t.lines = int(console.size());
    for (const auto& [value, reads] : console)
        if (ours.count(value)) t.add(core_test::reset_reads_within(ours.at(value), reads));
    return t;
}

// A log whose timing lines come in order: line k of ours against line k of the console's, the
// pair taken when `same` says they measure the same thing and `within` is asked then.
template <class Reader, class Same, class Within>
Tally score_in_order(const std::string& log, const std::string& tty, Reader read, Same same, Within within) {
    std::stringstream console_in(log_text(log)), ours_in(tty);
    const auto console = read(console_in);
    const auto ours = read(ours_in);
    Tally t;
    t.lines = int(console.size());
    for (size_t k = 0; k < console.size() && k < ours.size(); ++k)
        if (same(ours[k], console[k])) t.add(within(ours, console, k));
    return t;
}

Tally score_timer_sync(const std::string& tty) {
    using Rows = std::vector<core_test::SyncRow>;
    return score_in_order(
        "timers/psx.log", tty, core_test::sync_rows,
        [](const core_test::SyncRow& o, const core_test::SyncRow& c) { return o.table == c.table && o.mode == c.mode; },
        [](const Rows& o, const Rows& c, size_t k) { return core_test::sync_row_within(o[k].readings, c[k].readings); });
}

Tally score_chain_loop(const std::string& tty) {
    using Runs = std::vector<core_test::ChainRun>;
    return score_in_order(
        "dma/chain-looping/psx.log", tty, core_test::chain_runs,
        [](const core_test::ChainRun& o, const core_test::ChainRun& c) { return o.what == c.what; },
        [](const Runs& o, const Runs& c, size_t k) { return core_test::chain_run_within(o[k], o[0], c[k], c[0]); });
}

// --- GPU bandwidth and drive command timing --------------------------------------------------

Tally score_gpu_bandwidth(const std::string& tty) {
    const std::string log = log_text("gpu/bandwidth/psx.log");
    std::stringstream console_in(log), ours_in(tty);
    const auto console = core_test::bandwidth_hblanks(console_in), ours = core_test::bandwidth_hblanks(ours_in);
    const long console_mib = core_test::bandwidth_mib(log), ours_mib = core_test::bandwidth_mib(tty);
    Tally t;
    t.lines = int(console.size());
    for (const auto& [name, hblanks] : console)
        if (ours.count(name)) t.add(core_test::bandwidth_within(ours.at(name), ours_mib, hblanks, console_mib));
    return t;
}

Tally score_cd_timing(const std::string& tty) {
    std::stringstream cs(log_text("cdrom/timing/psx.log")), cr(cs.str()), os(tty), orr(tty);
    const auto console = core_test::cd_spreads(cs), ours = core_test::cd_spreads(os);
    const auto console_reads = core_test::cd_reads(cr), our_reads = core_test::cd_reads(orr);
    Tally t;
    t.lines = int(console.size() + console_reads.size() * core_test::kCdReadFigures);
    for (const auto& [name, spread] : console)
        if (ours.count(name)) t.add(core_test::cd_within(ours.at(name).avg, spread.min, spread.max));
    for (bool dbl : {false, true}) {
        long lo[core_test::kCdReadFigures], hi[core_test::kCdReadFigures];
        bool any = false;
        for (const core_test::CdRead& c : console_reads) {
            if (c.double_speed != dbl) continue;
            for (int k = 0; k < core_test::kCdReadFigures; ++k) {
                // The sector period's spread is that of every period timed, not of the averages.
                const long a = k == 3 ? c.period_min : c.figure[k], b = k == 3 ? c.period_max : c.figure[k];
                lo[k] = any ? std::min(lo[k], a) : a;
                hi[k] = any ? std::max(hi[k], b) : b;
            }
            any = true;
        }
        if (!any) continue;
        for (const core_test::CdRead& o : our_reads)
            if (o.double_speed == dbl)
                for (int k = 0; k < core_test::kCdReadFigures; ++k) t.add(core_test::cd_within(o.figure[k], lo[k], hi[k]));
    }
    return t;
}

// The drive's disc: data enough for the reads at LBA 1,000 to 3,400 (made by the test).
std::string g_cd_disc;

// --- The drive's answers (not timing): the getloc program's lines against the console's -------

Tally score_cd_getloc(const std::string& tty) {
    std::stringstream console_in(log_text("cdrom/getloc/psx.log"));
    const auto console = cdrom_test::log_lines_from(console_in.str(), "cdrom/");
    const auto ours = cdrom_test::log_lines_from(tty, "cdrom/");
    Tally t;
    t.lines = int(console.size());
    for (size_t k = 0; k < console.size() && k < ours.size(); ++k)
        t.add(cdrom_test::cd_log_line_matches(ours[k], console[k], cdrom_test::getloc_exceptions()));
    return t;
}

struct LogProgram {
    const char* log;
    const char* program;
    void (*prepare)();
    Tally (*score)(const std::string& tty);
    bool disc = false;
    uint64_t fields = 20;
};

// The console ran the root-counter program with a 320-pixel display; ours leaves the mode alone.
void display_320() { gpu_write_gp1(0x08000001u); }

const LogProgram kPrograms[] = {
    {"cpu/access-time", "access_time", psx_icache_reset, score_access_time},
    {"timers", "timer_rates", display_320, score_timer_rates},
    {"timers (sync)", "timer_sync", psx_icache_reset, score_timer_sync},
    {"timers (reset)", "timer_reset", psx_icache_reset, score_timer_reset},
    {"dma/chopping", "dma_chop", psx_icache_reset, score_dma_chop},
    {"dma/chain-looping", "chain_loop", psx_icache_reset, score_chain_loop},
    // Some 19 million cycles of drawing and transfers; the reads' sectors and pauses some 70 million.
    {"gpu/bandwidth", "gpu_bandwidth", psx_icache_reset, score_gpu_bandwidth, false, 60},
    {"cdrom/timing", "cd_cmd_timing", psx_icache_reset, score_cd_timing, true, 200},
};

core_test::ChildRun run_in_child(const LogProgram& p, bool reference) {
    return core_test::run_guest_in_child(PSX_GUEST_BIN_DIR, p.program, p.prepare, p.disc ? g_cd_disc.c_str() : nullptr,
                                         p.fields, reference);
}

TEST(ConsoleTimingTally, EveryProgramRunsToItsEndAndTheTallyIsPrinted) {
    psx_test::TempDir dir;
    g_cd_disc = psx_test::make_iso(dir.path(), "timing.iso", {{"FILL.BIN", std::string(8u << 20, 'x')}}, "TIMING").string();
    if (g_cd_disc.empty()) GTEST_SKIP() << "genisoimage not available";
    const std::filesystem::path getloc_iso = psx_test::make_iso(dir.path(), "getloc.iso", {{"ABSTRACT.TXT", "getloc"}}, "GETLOC");
    ASSERT_FALSE(getloc_iso.empty());
    std::filesystem::resize_file(getloc_iso, uint64_t(cdrom_test::kGetlocDiscSectors) * 2048);
    const std::string getloc_disc = getloc_iso.string();
    for (bool reference : {false, true}) {
        const char* models = reference ? "reference models" : "default models";
        Tally sum;
        for (const LogProgram& p : kPrograms) {
            SCOPED_TRACE(std::string(p.program) + " under the " + models);
            const core_test::ChildRun run = run_in_child(p, reference);
            EXPECT_TRUE(run.exited) << run.stop << "\n" << run.diagnostics << run.tty;
            Tally t = p.score(run.tty);
            std::printf("[tally] %-16s %-17s %3d of %3d timing lines within tolerance (%d printed)\n", models, p.log,
                        t.within, t.lines, t.printed);
            sum.lines += t.lines;
            sum.printed += t.printed;
            sum.within += t.within;
        }
        std::printf("[tally] %-16s %-17s %3d of %3d timing lines within tolerance (%d printed)\n", models, "all",
                    sum.within, sum.lines, sum.printed);
        // The drive's answers on a disc of the getloc program's own (not timing lines, not summed).
        const std::string timing_disc = g_cd_disc;
        g_cd_disc = getloc_disc;
        const LogProgram getloc{"cdrom/getloc", "cd_getloc", psx_icache_reset, score_cd_getloc, true, 150};
        const core_test::ChildRun run = run_in_child(getloc, reference);
        g_cd_disc = timing_disc;
        EXPECT_TRUE(run.exited) << "cd_getloc under the " << models << ": " << run.stop << "\n" << run.diagnostics << run.tty;
        const Tally t = getloc.score(run.tty);
        std::printf("[tally] %-16s %-17s %3d of %3d drive answers the console's (%d printed)\n", models, getloc.log,
                    t.within, t.lines, t.printed);
    }
}

}  // namespace
