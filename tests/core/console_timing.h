// Readers for the console's timing logs and the tolerance each of their lines is held to, shared
// by the guest programs' own end-to-end tests and the tally that counts how many of the console's
// timing lines our machine prints within them.
#pragma once
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace core_test {

// --- cpu/access-time: rows "NAME (0xADDRESS) a b c", cycles per 8-, 16- and 32-bit load ---------

using AccessFigures = std::array<double, 3>;

inline std::map<std::string, AccessFigures> access_rows(std::istream& in) {
    std::map<std::string, AccessFigures> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string name, addr;
        AccessFigures f{};
        if (!(ss >> name >> addr) || addr.rfind("(0x", 0) != 0) continue;
        if (ss >> f[0] >> f[1] >> f[2]) rows[name] = f;
    }
    return rows;
}

// Our loads take whole cycles. The console's figures are averages of a timed loop whose own cost
// and counter steps spread over the loads: rows that are one bus read each differ by up to 0.8
// (the I/O registers give 2.92 to 3.8), so a figure within 0.8 is the same cycle count.
constexpr double kAccessSpread = 0.8;
inline bool access_within(double ours, double console) { return std::fabs(ours - console) <= kAccessSpread; }

// --- dma/chopping: "... took T CPU cycles" lines ------------------------------------------------

// The cycles of every line "... took T CPU cycles" by the key `key_of` gives the line (none: skipped).
template <class Key, class KeyOf>
std::map<Key, long> took_cycles(std::istream& in, KeyOf key_of) {
    std::map<Key, long> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t t = line.find("took ");
        if (t == std::string::npos) continue;
        if (const std::optional<Key> key = key_of(line)) out[*key] = std::atol(line.c_str() + t + 5);
    }
    return out;
}

// Cycles by block size from lines "DMA2, SyncMode: 1, 8192 bytes, blockSize: N ... took T CPU cycles".
inline std::map<int, long> upload_cycles(std::istream& in) {
    return took_cycles<int>(in, [](const std::string& line) -> std::optional<int> {
        const size_t b = line.find("blockSize:");
        if (b == std::string::npos) return std::nullopt;
        return std::atoi(line.c_str() + b + 10);
    });
}

// Cycles of the sync-mode-0 uploads by {DMA window words, CPU window clocks}, {0, 0} for the one
// not chopped, from lines "DMA2, SyncMode: 0, 8192 bytes, dmaWindow: W words, cpuWindow: C clks
// ... took T CPU cycles" and "... no chopping ... took T".
using DmaWindows = std::pair<int, int>;
inline std::map<DmaWindows, long> sync0_cycles(std::istream& in) {
    return took_cycles<DmaWindows>(in, [](const std::string& line) -> std::optional<DmaWindows> {
        if (line.find("SyncMode: 0") == std::string::npos) return std::nullopt;
        const size_t d = line.find("dmaWindow:"), c = line.find("cpuWindow:");
        if (d != std::string::npos && c != std::string::npos)
            return DmaWindows{std::atoi(line.c_str() + d + 10), std::atoi(line.c_str() + c + 10)};
        if (line.find("no chopping") != std::string::npos) return DmaWindows{0, 0};
        return std::nullopt;
    });
}

// A block-mode line within the tolerance. Up to 8-word blocks the time is the words and the gaps
// between blocks; the console's figure also holds its own program's start and polling, a few
// hundred cycles ours need not share (4%). From 16 words on the console's GPU falls behind the
// upload (its log says "GPU busy" for most such sizes), which our GPU queue does not model: ours
// may be up to 11% shorter there, never longer.
inline bool block_line_within(int block, long ours, long console) {
    const double tol = block <= 8 ? 0.04 : 0.11;
    return std::fabs(double(ours - console)) <= tol * double(console) && ours <= console;
}

// A chopped line within the tolerance: what chopping adds to the unchopped upload, so that each
// program's own start and polling cancel, within 3%, or 30 cycles where few windows add little
// (the console's GPU falls behind the larger DMA windows, "GPU busy" in its log, which our GPU
// queue does not model).
inline bool chop_line_within(long ours, long ours_unchopped, long console, long console_unchopped) {
    const double want = double(console - console_unchopped);
    const double got = double(ours - ours_unchopped);
    return std::fabs(got - want) <= std::max(0.03 * want, 30.0);
}

// The unchopped upload: its words and the program's own start and polling, never longer than
// the console's and within the block-mode lines' 4%.
inline bool unchopped_within(long ours, long console) { return block_line_within(1, ours, console); }

// --- timers: "TimerN, clock: SOURCE, WHAT delay: v, v, ..." rows --------------------------------

// The readings of the row of `log` that begins with `prefix`, sorted; empty when it is absent.
inline std::vector<int> timer_log_row(std::istream& log, const std::string& prefix) {
    std::string line;
    while (std::getline(log, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<int> v;
        std::stringstream ss(line.substr(line.find("delay:") + 6));
        std::string cell;
        while (std::getline(ss, cell, ','))
            if (cell.find_first_of("0123456789") != std::string::npos) v.push_back(std::stoi(cell));
        std::sort(v.begin(), v.end());
        return v;
    }
    return {};
}

// --- timers: sync-mode tables, a "Testing TimerN sync modes (...)" line, then rows "M = WHAT v, ..." -

struct SyncRow {
    std::string table;  // the "Testing ..." line
    int mode;
    std::vector<int> readings;
};

inline std::vector<SyncRow> sync_rows(std::istream& in) {
    std::vector<SyncRow> rows;
    std::string line, table;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Testing Timer", 0) == 0) {
            table = line;
            continue;
        }
        if (table.empty() || line.size() < 4 || line[0] < '0' || line[0] > '3' || line.compare(1, 3, " = ") != 0) continue;
        SyncRow r{table, line[0] - '0', {}};
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) {
            const size_t end = cell.find_last_of("0123456789");
            if (end == std::string::npos || cell.find_first_not_of(' ', end + 1) != std::string::npos) continue;
            size_t begin = end;
            while (begin > 0 && std::isdigit((unsigned char)cell[begin - 1])) --begin;
            r.readings.push_back(std::atoi(cell.c_str() + begin));
        }
        rows.push_back(r);
    }
    return rows;
}

// A sync-mode row within tolerance: every reading within 2% or 4 counts of the console's. The
// program steps as the console's free-running rows do (123 cycles a reading), give or take a
// cycle at its start. Where a row's readings depend on where a blank falls, they agree only when
// the blank falls at the same point of the run, which nothing in either program fixes.
inline bool sync_row_within(const std::vector<int>& ours, const std::vector<int>& console) {
    if (ours.size() != console.size()) return false;
    for (size_t k = 0; k < ours.size(); ++k)
        if (std::abs(ours[k] - console[k]) > std::max(4.0, 0.02 * console[k])) return false;
    return true;
}

// --- timers: reads of a counter that resets at its target, "counter == V, N ticks" ---------------

inline std::map<int, int> reset_reads(std::istream& in) {
    std::map<int, int> reads;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("counter == ", 0) == 0) reads[std::atoi(line.c_str() + 11)] = std::atoi(line.c_str() + line.find(',') + 1);
    return reads;
}

// Reads of one value within tolerance: the reads fall evenly over the counter's period, so each
// value's count is its share of 10,000 reads give or take the rounding of a share (833 or 834).
inline bool reset_reads_within(int ours, int console) { return std::abs(ours - console) <= std::max(2.0, 0.01 * console); }

// --- dma/chain-looping: "Testing WHAT..." then "  Work took T ticks[, finished = F, irq = I]" ----

struct ChainRun {
    std::string what;   // the "Testing ..." line
    long ticks;
    std::string flags;  // ", finished = ..., irq = ..." or empty
};

inline std::vector<ChainRun> chain_runs(std::istream& in) {
    std::vector<ChainRun> runs;
    std::string line, what;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Testing ", 0) == 0) what = line;
        const size_t t = line.find("Work took ");
        if (t == std::string::npos) continue;
        const size_t f = line.find(',');
        runs.push_back({what, std::atol(line.c_str() + t + 10), f == std::string::npos ? "" : line.substr(f)});
    }
    return runs;
}

// A run within tolerance: the work alone within 3% of the console's (the program's work is ours,
// sized to the console's), and every run beside DMA within 3% of the console's as a share of
// the work alone, so that what DMA takes from the CPU is compared, not the work.
inline bool chain_run_within(const ChainRun& ours, const ChainRun& ours_alone, const ChainRun& console,
                             const ChainRun& console_alone) {
    if (ours.flags != console.flags || ours_alone.ticks <= 0 || console_alone.ticks <= 0) return false;
    if (&ours == &ours_alone) return std::fabs(double(ours.ticks - console.ticks)) <= 0.03 * double(console.ticks);
    const double want = double(console.ticks) / double(console_alone.ticks);
    const double got = double(ours.ticks) / double(ours_alone.ticks);
    return std::fabs(got - want) <= 0.03 * want;
}

// --- gpu/bandwidth: "NAME  dT: MS ms (hblanks: N), speed: S MB/s" lines ------------------------

// HBlanks by case name.
inline std::map<std::string, long> bandwidth_hblanks(std::istream& in) {
    std::map<std::string, long> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t d = line.find(" dT:"), h = line.find("(hblanks:");
        if (d == std::string::npos || h == std::string::npos) continue;
        const size_t end = line.find_last_not_of(' ', d);
        out[line.substr(0, end == std::string::npos ? 0 : end + 1)] = std::atol(line.c_str() + h + 9);
    }
    return out;
}

// The MiB each case moves: our program prints it on its first line ("gpu/bandwidth N MiB a
// case"); the console's log does not, but every one of its lines gives speed x time = 60 MiB.
inline long bandwidth_mib(const std::string& text) {
    const size_t at = text.find("gpu/bandwidth ");
    const long n = at == std::string::npos ? 0 : std::atol(text.c_str() + at + 14);
    return n > 0 ? n : 60;
}

// A case within tolerance: its HBlanks, scaled to the console's 60 MiB, within 5% of the
// console's. Where the console's GPU draws a pixel a tick (flat rectangles, 2 pixels a CPU cycle)
// its figures lie up to 4% above the pixels alone: its program's loop and command words, which
// ours need not share; and ours counts whole HBlanks over a fifteenth of the work (one in 80 on
// the fills).
inline bool bandwidth_within(long ours, long ours_mib, long console, long console_mib) {
    const double scaled = double(ours) * double(console_mib) / double(ours_mib);
    return std::fabs(scaled - double(console)) <= 0.05 * double(console);
}

// The cases whose time ours follows: every one the console's log times.
constexpr const char* kBandwidthFollowed[] = {
    "vramToCpu", "cpuToVram", "vramToVram", "FillScreen GP0(2)", "Rectangle", "Rectangle (semitransparent)",
    "Rectangle textured", "Rectangle textured (semi)", "Polygon quad", "Polygon quad (semi)",
    "Polygon quad textured", "Polygon quad textured (semi)", "Polygon quad (1/4 off screen)",
    "Polygon quad (1/2 off screen)"};

// --- cdrom/timing: "NAME: min A, max B, average C[ over N runs]" and the read lines -------------

struct CdSpread {
    long min = 0, max = 0, avg = 0;
};

inline long cd_field(const std::string& line, const std::string& key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size());
}

// The command lines ("init ack", "CdlNop", ...) by name.
inline std::map<std::string, CdSpread> cd_spreads(std::istream& in) {
    std::map<std::string, CdSpread> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": min ");
        if (colon == std::string::npos || line.find("timing:") != std::string::npos) continue;
        out[line.substr(0, colon)] = {cd_field(line, "min "), cd_field(line, "max "), cd_field(line, "average ")};
    }
    return out;
}

// One read line's figures, in the line's order.
constexpr int kCdReadFigures = 6;
constexpr const char* kCdReadKeys[kCdReadFigures] = {"Setloc ACK = ", "ReadN ACK = ", "First Sector = ",
                                                      " avg ",          "Pause ACK = ", "Pause Complete = "};
struct CdRead {
    bool double_speed = false;
    long figure[kCdReadFigures] = {};
    long period_min = 0, period_max = 0;
};

inline std::vector<CdRead> cd_reads(std::istream& in) {
    std::vector<CdRead> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("-speed timing:") == std::string::npos) continue;
        CdRead r;
        r.double_speed = line.rfind("double", 0) == 0;
        for (int k = 0; k < kCdReadFigures; ++k) r.figure[k] = cd_field(line, kCdReadKeys[k]);
        r.period_min = cd_field(line, "Sectors = min ");
        r.period_max = cd_field(line, " max ");
        out.push_back(r);
    }
    return out;
}

// A figure within tolerance: inside the spread the console's own runs give it. The drive answers
// when its own firmware and the disc's rotation let it, so the console's 100 runs of one command
// spread from 24,024 to 137,104 cycles; ours, one fixed time per command, is held to that spread
// (for a read figure, the spread over the console's five reads at that speed; for the sector
// period, over every period the console timed at that speed).
inline bool cd_within(long ours, long lo, long hi) { return ours >= lo && ours <= hi; }

}  // namespace core_test
