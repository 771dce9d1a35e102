// Reference capture probes (see source_capture_probes.h). Files are created exclusively with
// owner-only permissions, so a second run into the same folder stops at its first file instead
// of mixing two runs.
#include "state/source_capture_probes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cdrom/cdrom_debug.h"
#include "cop/mdec.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/precise_slice.h"
#include "gpu/source_gpu_runtime.h"
#include "platform/text_number.h"
#include "spu/spu.h"

namespace {

// 2097152 / 4096 = 512 pages, one hash column for each.
constexpr uint32_t kPageBytes = 4096, kRamBytes = 2097152, kPages = kRamBytes / kPageBytes;

// One instance holds the state of all probes. Each switch is read from the environment at its
// first use and then remembered, and each table is created when its first row is due, so a probe
// that is off leaves no file behind.
struct Probes {
    bool cpu_read = false, cpu_on = false;
    uint32_t cpu_limit = 0;
    FILE *ret = nullptr, *ext = nullptr, *clock = nullptr, *dma = nullptr, *pipeline = nullptr, *mdec = nullptr;
    // The cycle window of PSX_SOURCE_CPU_BOUNDARY_WINDOW: parsed (the MDEC records use it as it
    // parses), then checked once by the boundary probe, which writes a row per boundary inside it.
    bool window_read = false, window_on = false, window_checked = false, window_done = false;
    // Both ends belong to the window.
    unsigned long long window_low = 0, window_high = 0;
    FILE* boundary = nullptr;
    uint32_t boundary_rows = 0;
    bool ram_read = false, ram_on = false;
    uint32_t ram_limit = 0;
    uint32_t snapshots[64] = {};
    uint32_t snapshot_count = 0;
    FILE* pages = nullptr;
    // Device history: the switch, the last return the CPU probe recorded, the next boundary
    // cycle due, how far each trace ring was written, and each CD register's last value read.
    bool history_read = false, history_on = false;
    uint32_t last_return = 0;
    uint64_t history_due = 0;
    FILE *dma_hist = nullptr, *cd_hist = nullptr, *spu_hist = nullptr;
    // Sequence number of the next ring entry to write out; everything below it has been handled.
    uint64_t dma_next = 0, cd_next = 0;
    // Four index banks of four addresses. The flag is separate from the value because a first read
    // may well return 0.
    bool cd_seen[16] = {};
    int32_t cd_last[16] = {};
};
Probes s_probes;

// Ends the run at once, without destructors or exit handlers, but flushes all streams first so
// that rows already written reach their files.
[[noreturn]] void stop() {
    std::fflush(nullptr);
    std::_Exit(134);
}

// Only the exact text "1" switches a probe on; "01" or "true" leaves it off.
bool env_is_1(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// Never returns null: a missing folder setting, an overlong path or a failed open ends the run, so
// callers use the result unchecked.
FILE* create(const char* name) {
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir || !*dir) stop();
    const std::string path = std::string(dir) + "/" + name;
    if (path.size() >= 4096) stop();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) stop();
    FILE* f = ::fdopen(fd, "w");
    if (!f) stop();
    return f;
}

// Called after each finished group of rows, so a later crash cannot take them along and a full
// disk is noticed here and not at the end.
void flush(FILE* f) {
    if (std::fflush(f) != 0 || std::ferror(f)) stop();
}

// A register that a pending delayed load targets shows the loaded value.
uint32_t reg(const CPUState* cpu, uint32_t r) {
    // Register 0 cannot be a pending target, so a delay_reg of 0 means no load is pending.
    if (cpu->delay_reg && cpu->delay_reg == r) return cpu->delay_value;
    return cpu->gpr[r];
}

void read_ram_switches() {
    Probes& p = s_probes;
    p.ram_read = true;
    p.ram_on = env_is_1("PSX_SOURCE_RAM_PAGE_PROBE");
    if (!p.ram_on) return;
    p.ram_limit = source_probe_frame_limit("PSX_SOURCE_RAM_MAX_FRAMES");
    // A limit of zero is how source_probe_frame_limit reports an unusable value.
    if (!p.ram_limit) stop();
    const char* list = std::getenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES");
    // Without a list only the page hashes are written and no full images.
    if (!list || !*list) return;
    const char* c = list;
    for (;;) {
        const char* end = std::strchr(c, ',');
        const std::string_view item(c, end ? size_t(end - c) : std::strlen(c));
        uint64_t v = 0;
        // In "10,20,30" each item must be a number from 1 to the frame limit. An empty item, as
        // after a trailing comma, or a 65th one ends the run.
        if (!text_parse_number(item, 10, p.ram_limit, &v) || v == 0 || p.snapshot_count == 64) stop();
        // Now at the comma or at the end of the text, which the checks after the duplicate search
        // rely on.
        c += item.size();
        for (uint32_t i = 0; i < p.snapshot_count; i++)
            if (p.snapshots[i] == v) stop();
        p.snapshots[p.snapshot_count++] = (uint32_t)v;
        if (!*c) return;
        if (*c++ != ',') stop();
    }
}

// Parses only. Whether the range makes sense is checked by the boundary probe, which may run later
// than the MDEC records that also use the window.
void read_window() {
    Probes& p = s_probes;
    if (p.window_read) return;
    p.window_read = true;
    const char* w = std::getenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW");
    // A lone "0" yields one number instead of two and so leaves the window off.
    p.window_on = w && std::sscanf(w, "%llu,%llu", &p.window_low, &p.window_high) == 2;
}

void boundary_row(const CPUState* cpu, uint32_t pc, uint64_t cycle) {
    Probes& p = s_probes;
    if (!p.boundary) {
        p.boundary = create("cpu-boundary.tsv");
        std::fputs("pc\tcycle\tcache_tag\tcache_active\tsr\tcause\tepc", p.boundary);
        for (unsigned r = 0; r < 32; r++) std::fprintf(p.boundary, "\tr%u", r);
        std::fputs("\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tdma_read_wait\tprecise\tdirty\t"
                   "interpreter_boundary\ti_stat\ti_mask\tslice_pc\tslice_deadline\tslice_bound\tslice_cycle\tslice_takes\n",
                   p.boundary);
    }
    // Caps the table at 500000 rows; a row beyond that ends the run instead of dropping data
    // silently.
    if (++p.boundary_rows > 500000) stop();
    // Coprocessor 0 registers 12, 13 and 14 are the status, cause and exception PC of a MIPS CPU.
    std::fprintf(p.boundary, "%08X\t%llu\t%08X\t%d\t%08X\t%08X\t%08X", pc, (unsigned long long)cycle,
                 psx_icache_tag(pc >> 2), (int)psx_icache_active(), cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]);
    // The raw registers, without the pending load that the return table applies through reg().
    for (uint32_t i = 0; i < 32; i++) std::fprintf(p.boundary, "\t%08X", cpu->gpr[i]);
    std::fprintf(p.boundary, "\t%u\t%u\t%u\t%u\t%u\t%d\t%d\t%d\t%08X\t%08X\t%08X\t%u\t%u\t%llu\t%llu\n", cpu->load_last_reg,
                 cpu->load_issue_cycles, cpu->load_issue_reg, cpu->load_wait_reg, dma_cpu_read_penalty(), interp_state().g_precise_mode,
                 interp_state().g_dirty_interp_active, interp_state().g_interp_boundary_in_progress, interrupts_stat(), interrupts_mask(),
                 precise_slice_counts()->g_slice_probe_pc, precise_slice_counts()->g_slice_probe_deadline, precise_slice_counts()->g_slice_probe_bound,
                 (unsigned long long)precise_slice_counts()->g_slice_probe_cycle, (unsigned long long)interp_counts().g_slice_irq_taken);
    // Not flushed per row, since a row is written at each boundary; the buffer goes out when the
    // window closes.
    if (std::ferror(p.boundary)) stop();
}

bool history_on() {
    Probes& p = s_probes;
    if (!p.history_read) {
        p.history_read = true;
        p.history_on = env_is_1("PSX_SOURCE_DEVICE_HISTORY_PROBE");
    }
    return p.history_on;
}

}  // namespace

// Does two independent jobs: it drains the device history at intervals, and it writes boundary
// rows while the cycle is inside the window.
void source_cpu_boundary_probe(const CPUState* cpu, uint32_t pc, uint64_t cycle) {
    Probes& p = s_probes;
    if (cycle >= p.history_due) {
        // The due cycle starts at 0, so the first call always qualifies; later ones wait at least
        // 4096 cycles. Regular draining keeps the rings from wrapping past unread entries.
        p.history_due = cycle + 4096;
        // Events seen between returns n and n + 1 are labelled n + 1, the same label the next
        // return gives to what is left.
        if (history_on()) source_device_history_probe(p.last_return + 1);
    }
    if (p.window_done) return;
    if (!p.window_checked) {
        p.window_checked = true;
        const char* w = std::getenv("PSX_SOURCE_CPU_BOUNDARY_WINDOW");
        read_window();
        // Unset, empty and "0" all mean off, and later calls then leave at the window_done test.
        if (!w || !*w || std::strcmp(w, "0") == 0) {
            p.window_done = true;
            return;
        }
        // Text that asks for a window but is malformed, reversed or wider than 1000000 cycles ends
        // the run, so a typing error is not mistaken for an empty result.
        if (!p.window_on || p.window_low >= p.window_high || p.window_high - p.window_low > 1000000) stop();
    }
    if (cycle < p.window_low) return;
    if (cycle > p.window_high) {
        // Past the window: its table is complete.
        p.window_done = true;
        // Closing is where late write errors show up. If no boundary fell inside the window, there
        // is no table to close.
        if (p.boundary && std::fclose(p.boundary) != 0) stop();
        p.boundary = nullptr;
        return;
    }
    if (cpu) boundary_row(cpu, pc, cycle);
}

// Copies everything the DMA and CD rings gained since the last call and adds one row of current
// SPU state. The number n only labels the rows.
void source_device_history_probe(uint32_t n) {
    Probes& p = s_probes;
    // One handle stands for all three: create() never returns on failure, so they exist together
    // or not at all.
    if (!p.dma_hist) {
        p.cd_hist = create("cd-history.tsv");
        p.spu_hist = create("spu-boundary.tsv");
        p.dma_hist = create("dma-history.tsv");
        std::fputs("return\tseq\tcycle\tkind\taddr\tval\tpc\ti_stat\tindex\tirq_enable\tirq_flag\tpending_cmd\tpending_delay\n",
                   p.cd_hist);
        std::fputs("return\tctrl\tcapture_pos\tirq_flag\n", p.spu_hist);
        std::fputs("return\tseq\tcycle\tkind\tchannel\twords\taddr\tval\tmask\tmadr\tbcr\tchcr\tdpcr\tdicr_before\t"
                   "dicr_after\ti_stat_before\ti_stat_after\tfunc\tstore_pc\n",
                   p.dma_hist);
    }
    // Each ring slot carries its sequence number: a slot overwritten before it was written here
    // is a history with a hole, which stops the run.
    const DmaTraceEntry* dma = nullptr;
    // The end is a running count and not a ring index; entry k sits at k modulo the ring size.
    const uint64_t dma_end = dma_debug_get_trace(&dma);
    // More new entries than the ring can hold means some were overwritten unread.
    if (dma_end - p.dma_next > DMA_TRACE_ENTRIES) stop();
    for (; p.dma_next < dma_end; p.dma_next++) {
        const DmaTraceEntry& e = dma[p.dma_next % DMA_TRACE_ENTRIES];
        if (e.seq != p.dma_next) stop();
        std::fprintf(p.dma_hist, "%u\t%llu\t%llu\t%c\t%u\t%u\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\n",
                     n, (unsigned long long)e.seq, (unsigned long long)e.cycle, (char)e.kind, (unsigned)e.channel, e.words,
                     e.reg_addr, e.value, e.mask, e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after,
                     e.istat_before, e.istat_after, e.func_addr, e.store_pc);
    }
    const CdromTraceEntry* cd = nullptr;
    const uint64_t cd_end = cdrom_debug_get_trace(&cd);
    if (cd_end - p.cd_next > CDROM_TRACE_CAPACITY) {
        // The line is written before stop(), whose flush carries it to the file, so the table
        // itself shows where it broke off.
        std::fprintf(p.cd_hist, "RING_OVERFLOW last=%llu end=%llu\n", (unsigned long long)p.cd_next,
                     (unsigned long long)cd_end);
        stop();
    }
    for (; p.cd_next < cd_end; p.cd_next++) {
        const CdromTraceEntry& e = cd[p.cd_next % CDROM_TRACE_CAPACITY];
        if (e.seq != p.cd_next) stop();
        const uint32_t addr = (uint32_t)e.first;
        if (e.kind == 'W' && addr == 0x1F801800u) continue;  // the index register
        if (e.kind == 'R') {
            // With index 2, a read of 0x1F801803 gets the key 2 * 4 + 3 = 11, since the same
            // address means another register in each bank.
            const uint32_t reg = (e.index_reg & 3u) * 4 + (addr & 3u);
            // A read that returns the same value as the last one of that register is left out, so
            // polling loops do not fill the table. Gaps in the sequence column are therefore
            // normal.
            const bool repeat = p.cd_seen[reg] && p.cd_last[reg] == e.second;
            p.cd_seen[reg] = true;
            p.cd_last[reg] = e.second;
            if (repeat) continue;
        }
        std::fprintf(p.cd_hist, "%u\t%llu\t%llu\t%c\t%08X\t%08X\t%08X\t%08X\t%u\t%u\t%u\t%u\t%d\n", n,
                     (unsigned long long)e.seq, (unsigned long long)e.cycle, (char)e.kind, addr, (uint32_t)e.second,
                     e.last_store_pc, e.i_stat, e.index_reg, e.irq_enable, e.irq_flag, e.pending_cmd, e.pending_cycles);
    }
    SpuGlobalState spu{};
    spu_get_global_state(&spu);
    std::fprintf(p.spu_hist, "%u\t%04X\t%u\t%u\n", n, spu.spucnt, spu.capture_pos, spu.irq_flag);
    flush(p.dma_hist);
    flush(p.cd_hist);
    flush(p.spu_hist);
}

// Unset gives the default of 20000. An empty, unparsable or too large value gives 0, which the
// probes treat as a reason to stop.
uint32_t source_probe_frame_limit(const char* variable) {
    const char* v = std::getenv(variable);
    if (!v) return 20000;
    const uint64_t cap = env_is_1("PSX_SOURCE_OBSERVER_CAPACITY_V1") ? 4000000 : 1000000;
    if (!*v) return 0;
    uint64_t n = 0;
    return text_parse_number(v, 10, cap, &n) ? (uint32_t)n : 0;
}

// Writes one set of rows for return n across several tables, joined by that number.
void source_cpu_return_probe(const CPUState* cpu, uint32_t pc, uint64_t cycle, uint32_t n) {
    Probes& p = s_probes;
    if (!p.cpu_read) {
        p.cpu_read = true;
        p.cpu_on = env_is_1("PSX_SOURCE_CPU_RETURN_PROBE");
        if (p.cpu_on && !(p.cpu_limit = source_probe_frame_limit("PSX_SOURCE_CPU_MAX_FRAMES"))) stop();
    }
    if (!p.cpu_on) return;
    // Only moves while this probe is on; the boundary probe derives its history labels from it.
    p.last_return = n;
    // Drained before this return's own rows, so events up to now carry the label n.
    if (history_on()) source_device_history_probe(n);
    // Returns count from 1, and the first one past the limit ends the run.
    if (n == 0 || n > p.cpu_limit || !cpu) stop();
    // One handle stands for the five tables made here; the MDEC file has its own test because it
    // depends on the window.
    if (!p.ret) {
        p.ret = create("cpu-return.tsv");
        p.ext = create("cpu-extended.tsv");
        p.clock = create("gpu-clock.tsv");
        p.dma = create("dma-boundary.tsv");
        p.pipeline = create("cpu-pipeline.tsv");
        std::fputs("frame\tpc\tcycle\tsr\tcause\tepc", p.ret);
        for (unsigned r = 0; r < 32; r++) std::fprintf(p.ret, "\tr%u", r);
        std::fputc('\n', p.ret);
        std::fputs("frame\thi\tlo\n", p.ext);
        std::fputs("frame\tservice_cycle\tgpu_due\tdma_due\tframe_request\traster_cycle\tfraction\tremaining\tline_phase\t"
                   "scanline\tlines\tfield\tmode\tstart\tend\tblank\ty_start\ty_offset\treadout_y\treadout_field\tbudget\t"
                   "phase\tqueued\tdisplay_mode\tdma_direction\n",
                   p.clock);
        std::fputs("frame\tcycle\tdpcr\tdicr\tchannel\tmadr\tbcr\tchcr\tactive\tremaining_words\tcycles_accum\n", p.dma);
        std::fputs("frame\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tread_absorb_hex\n", p.pipeline);
    }
    std::fprintf(p.ext, "%u\t%08X\t%08X\n", n, cpu->hi, cpu->lo);
    flush(p.ext);
    // The load-use interlock as the return found it: the last load's register, the issued load's
    // latency and register, the counter the next step absorbs, and all 33 countdowns.
    std::fprintf(p.pipeline, "%u\t%u\t%u\t%u\t%u\t", n, cpu->load_last_reg, cpu->load_issue_cycles, cpu->load_issue_reg,
                 cpu->load_wait_reg);
    // Two hex digits per countdown in one unbroken column, so 33 of them make 66 characters.
    for (uint8_t b : cpu->load_ready) std::fprintf(p.pipeline, "%02X", b);
    std::fputc('\n', p.pipeline);
    flush(p.pipeline);
    read_window();
    if (p.window_on && p.window_low <= cycle && cycle <= p.window_high) {
        // The MDEC's whole snapshot for a return inside the window: return, size, bytes.
        if (!p.mdec) p.mdec = create("mdec-boundary.bin");
        // Eight bytes in front hold the return number and the size, both low byte first: return
        // 300 begins 2C 01 00 00. A reader can step from record to record by the size.
        std::vector<uint8_t> rec(8 + mdec_snapshot_bytes());
        const uint32_t size = mdec_snapshot_write(rec.data() + 8);
        for (int i = 0; i < 4; i++) rec[i] = uint8_t(n >> (8 * i)), rec[4 + i] = uint8_t(size >> (8 * i));
        // Writes the size the snapshot actually returned, not the size reserved for it.
        if (std::fwrite(rec.data(), 1, 8 + size, p.mdec) != 8 + size) stop();
        flush(p.mdec);
    }
    DmaDebugState d{};
    dma_debug_get_state(&d);
    // One row for each of the seven DMA channels, with the shared control registers repeated in
    // all of them.
    for (unsigned ch = 0; ch < 7; ch++)
        std::fprintf(p.dma, "%u\t%llu\t%08X\t%08X\t%u\t%08X\t%08X\t%08X\t%u\t%u\t%u\n", n, (unsigned long long)cycle, d.dpcr,
                     d.dicr, ch, d.ch[ch].madr, d.ch[ch].bcr, d.ch[ch].chcr, d.ch[ch].in_flight, d.ch[ch].words,
                     d.ch[ch].cycles);
    flush(p.dma);
    SourceGpuClock k;
    SourceGpuCommand c;
    source_gpu_runtime_copy_return(&k, &c);
    const SourceGpuRaster& r = k.raster;
    std::fprintf(p.clock,
                 "%u\t%llu\t%llu\t%llu\t%llu\t%llu\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%d\t%u\t%u\t%u\t%u\n",
                 n, (unsigned long long)k.service_cycle, (unsigned long long)k.gpu_due, (unsigned long long)k.dma_due,
                 (unsigned long long)k.frame_request, (unsigned long long)r.raster_cycle, r.fraction, r.remaining,
                 r.line_phase, r.scanline, r.lines, r.field, r.mode, r.start, r.end, r.blank, r.y_start, r.y_offset,
                 r.readout_y, r.readout_field, (int)c.budget, c.phase, c.queued, c.display_mode, c.dma_direction);
    flush(p.clock);
    // Written last, so a return that has its row here already has its rows in the other tables.
    std::fprintf(p.ret, "%u\t%08X\t%llu\t%08X\t%08X\t%08X", n, pc, (unsigned long long)cycle, cpu->cop0[12], cpu->cop0[13],
                 cpu->cop0[14]);
    // Through reg(), so a load still in its delay slot appears as done, unlike in the boundary
    // table.
    for (uint32_t i = 0; i < 32; i++) std::fprintf(p.ret, "\t%08X", reg(cpu, i));
    std::fputc('\n', p.ret);
    flush(p.ret);
}

// Writes one row of page hashes per call, so two runs can be compared page by page, and a full
// image of RAM for the frames asked for.
void source_ram_page_probe(uint32_t n, uint64_t cycle) {
    Probes& p = s_probes;
    if (!p.ram_read) read_ram_switches();
    if (!p.ram_on) return;
    const uint8_t* ram = memory_get_ram_ptr();
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (n == 0 || n > p.ram_limit || !ram || !dir || !*dir) stop();
    if (!p.pages) {
        p.pages = create("ram-pages.tsv");
        std::fputs("# psx-ram-pages-v1 page_bytes=4096 ram_bytes=2097152 hash=fnv1a64\nframe\tcycle", p.pages);
        // Columns are named by the page's start offset: page 16 is 010000.
        for (uint32_t i = 0; i < kPages; i++) std::fprintf(p.pages, "\t%06X", i * kPageBytes);
        std::fputc('\n', p.pages);
    }
    std::fprintf(p.pages, "%u\t%llu", n, (unsigned long long)cycle);
    for (uint32_t i = 0; i < kPages; i++)
        std::fprintf(p.pages, "\t%016llX", (unsigned long long)source_ram_fnv1a64(ram + i * kPageBytes, kPageBytes));
    std::fputc('\n', p.pages);
    flush(p.pages);
    for (uint32_t i = 0; i < p.snapshot_count; i++) {
        if (p.snapshots[i] != n) continue;
        char name[32];
        // Frame 60 becomes ram-frame-000060.bin. Even a ten-digit number fits the 32 bytes with
        // its terminator.
        std::snprintf(name, sizeof name, "ram-frame-%06u.bin", n);
        FILE* f = create(name);
        const bool ok = std::fwrite(ram, 1, kRamBytes, f) == kRamBytes;
        // The close comes first in the condition so that it happens even after a short write, and
        // either failure ends the run.
        if (std::fclose(f) != 0 || !ok) stop();
    }
}

uint64_t source_ram_fnv1a64(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    // XOR first and multiply second is what makes this FNV-1a; the other order gives different
    // hashes. The product wraps at 64 bits, and zero bytes of input return the starting value.
    for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

void source_capture_probes_reset() {
    for (FILE* f : {s_probes.ret, s_probes.ext, s_probes.clock, s_probes.dma, s_probes.pipeline, s_probes.mdec, s_probes.boundary,
                    s_probes.pages, s_probes.dma_hist, s_probes.cd_hist, s_probes.spu_hist})
        if (f) std::fclose(f);
    // Only after the files are closed, since this forgets their handles. It also clears the
    // remembered switches, so the next probe call reads the environment again and creates its
    // files anew, which needs a folder without the earlier ones.
    s_probes = Probes();
}
