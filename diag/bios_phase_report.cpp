// BIOS-phase report (see the header). Installed by start-up through crash_trace's
// bios_phase_report_install; the exit line runs from atexit.
#include "diag/bios_phase_report.h"

#include <cstdio>
#include <cstdlib>

#include "core/game_phase.h"
#include "core/psx_video_timing.h"
#include "diag/crash_trace.h"
#include "diag/function_trace.h"
#include "platform/console.h"

namespace {

// Prints a summary line when the BIOS phase ends, with interpreter dispatch counts per address
// region. Installing registers a game-entry hook and an exit handler; once one has printed,
// s_lines keeps the other quiet. print_line has bios_phase_count_table walk the interpreter's
// table, sorting addresses through bios_phase_place, and bios_phase_format builds the text.
int s_lines = 0;
bool s_installed = false;

void print_line(const char* end, bool counts) {
    if (!psx_console_verbose()) return;  // a diagnostic line: PSX_VERBOSE shows it
    static BiosPhaseCount c;  // static: the table walk's record is too large for a small stack
    if (counts) bios_phase_count_table(interp_pc_table().g_dirty_ram_pc_table, DIRTY_RAM_PC_TABLE_SIZE, &c);
    char line[384];
    if (bios_phase_format(line, sizeof line, end, psx_video_timing_frame_count(), counts ? &c : nullptr) < 0)
        return;
    std::printf("%s\n", line);
    std::fflush(stdout);
    // Raised only after printing, so a quiet console or a failed format leaves the exit handler
    // free to try.
    ++s_lines;
}

void on_exit() {
    if (s_lines) return;
    if (fntrace_is_game_started())
        print_line("latch_without_entry", false);
    else
        print_line("exit_no_game_entry", true);
}

}  // namespace

int bios_phase_place(uint32_t phys) {
    // Drops the segment bits, so 0x80030000 and 0xA0030000 both become 0x30000 and land in region
    // 1.
    phys &= 0x1FFFFFFFu;
    // Region 0 is the first 64 KiB; 0x10000 to 0x2FFFF matches no range and falls through to 3.
    if ((phys & 0x1FFF0000u) == 0) return 0;
    if (phys >= 0x30000u && phys <= 0x5AFFFu) return 1;
    if (phys >= 0x5B000u && phys <= 0x97FEFu) return 2;
    return 3;
}

void bios_phase_count_table(const DirtyRamPcEntry* entries, uint32_t count, BiosPhaseCount* out) {
    *out = BiosPhaseCount{};
    for (uint32_t i = 0; entries && i < count; ++i) {
        const DirtyRamPcEntry& e = entries[i];
        if (!e.address || !e.dispatches) continue;
        const uint32_t phys = e.address & 0x1FFFFFFFu;
        const int k = bios_phase_place(phys);
        // A region's first address must set both bounds, as lo starts at zero; the count therefore
        // rises only after both tests.
        if (!out->addresses[k] || phys < out->lo[k]) out->lo[k] = phys;
        if (!out->addresses[k] || phys > out->hi[k]) out->hi[k] = phys;
        ++out->addresses[k];
        out->hits[k] += e.dispatches;
    }
}

int bios_phase_format(char* buf, int size, const char* end, uint64_t frame, const BiosPhaseCount* c) {
    if (!buf || size < 1) return -1;
    int n;
    if (c) {
        // Stays "none" when no region 1 address was counted; otherwise a lo of 0x30000 prints as
        // 0x1FC18000.
        char rom[32] = "none";
        // The shell runs from RAM copied out of ROM: name the ROM range it came from.
        if (c->addresses[1]) std::snprintf(rom, sizeof rom, "0x%08X-0x%08X", c->lo[1] + 0x1FBE8000u, c->hi[1] + 0x1FBE8000u);
        n = std::snprintf(buf, size_t(size),
                          "ambertide: bios phase: end=%s frame=%llu disp_interp=%llu kernel=%llu shell=%llu "
                          "shell_tail=%llu other=%llu shell_pcs=%u shell_rom=%s",
                          end, (unsigned long long)frame,
                          (unsigned long long)(c->hits[0] + c->hits[1] + c->hits[2] + c->hits[3]),
                          (unsigned long long)c->hits[0], (unsigned long long)c->hits[1],
                          (unsigned long long)c->hits[2], (unsigned long long)c->hits[3], c->addresses[1], rom);
    } else {
        n = std::snprintf(buf, size_t(size), "ambertide: bios phase: end=%s frame=%llu", end, (unsigned long long)frame);
    }
    // snprintf returns the length it needed, so n equal to size already means a cut line; the
    // buffer is emptied instead of keeping part of it.
    if (n < 0 || n >= size) {
        buf[0] = 0;
        return -1;
    }
    return n;
}

int bios_phase_report_lines(void) { return s_lines; }

void bios_phase_on_game_entry(void) {
    if (!s_lines) print_line("game_entry", true);
}

extern "C" void bios_phase_report_install(void) {
    // A repeated call would register on_exit with atexit a second time.
    if (s_installed) return;
    s_installed = true;
    fntrace_set_game_entry_hook(bios_phase_on_game_entry);
    std::atexit(on_exit);
}
