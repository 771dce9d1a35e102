// I/O register dispatch and memory control (see io_dispatch.h). Every dispatched access first
// brings the devices up to the current cycle; the decode is a range cascade, with a jump table
// for the word registers 0x1F801800-0x1F801824.
#include "core/io_dispatch.h"
#include "core/io_dispatch_internal.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/bios_image_internal.h"
#include "core/guest_context_internal.h"
#include "core/memory_hooks.h"
#include "core/dma.h"
#include "core/timers.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/memory_arenas_internal.h"
#include "core/psx_cycles.h"
#include "core/state_record.h"
#include "platform/lazy_memory.h"

IoDispatchState g_io_dispatch;
IoDispatchScratch g_io_scratch;
IoDispatchCounts g_io_counts;

uint64_t io_dispatch_vblank_acks(void) { return g_io_counts.g_vblank_ack_count; }

static_assert(sizeof(PsxImaskTraceRecord) == 20, "I_MASK trace record is 20 bytes");

namespace {

// Unregistered devices are open bus: reads answer 0, writes and ticks do nothing. The core's own
// DMA controller and root counters are there from the start.
uint32_t bus_zero(uint32_t) { return 0; }
uint32_t bus_zero_port() { return 0; }
void bus_drop(uint32_t, uint32_t) {}
void bus_drop_word(uint32_t) {}
void bus_no_tick(int) {}
void bus_no_handoff(uint32_t, uint32_t) {}

const PsxIoDeviceTable kLeastDevices = {
    bus_zero,      bus_drop,      bus_no_tick,   bus_no_handoff, dma_read,     dma_write,
    dma_write_masked, timers_read, timers_write, bus_zero,       bus_drop,     bus_zero_port,
    bus_zero_port, bus_drop_word, bus_drop_word, bus_drop_word,  bus_zero,     bus_drop,
    bus_zero,      bus_drop,
};
// Until machine_init says which clock sources the registered ports belong to, reading one of them
// brings every device up to now.
const PsxIoClockSources kAllSources = {PSX_CLOCK_ALL_SOURCES, PSX_CLOCK_ALL_SOURCES, PSX_CLOCK_ALL_SOURCES, {nullptr, nullptr}};

// Taken on the first I_MASK write; null to a reader before that. A diagnostic ring outside the
// records: its block is allocated once and handed to readers by pointer (the machine reset
// empties it in place).
PsxLazyArray<PsxImaskTraceRecord, PSX_IMASK_TRACE_LEN> imask_trace;

constexpr uint32_t kScph1001Crc = 0x37157331u;

inline bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p - lo <= hi - lo; }
inline bool expansion2(uint32_t p) { return in(p, 0x1F802000u, 0x1F802FFFu); }
// Nothing answers in the second expansion area of a retail console: its data lines read high.
constexpr uint32_t kExpansion2Reads = 0xFFFFFFFFu;

// What a read needs of the clock: the sources that must stand at now before it, and those whose
// next event it can move (reading a FIFO). I_STAT reads tick the SIO port, which reports what
// that moves itself; a GPUREAD or an MDEC read can free room a waiting DMA block needs.
struct ReadClock {
    uint32_t sync;
    uint32_t moves;
};
inline uint32_t istat_sync() {
    const PsxIoClockSources& c = g_io_wiring.s_sources;
    return c.sio_idle[0] && (*c.sio_idle[0] | *c.sio_idle[1]) == 0 ? 0u : c.sio;
}
inline ReadClock read_clock(uint32_t p) {
    if (p - 0x1F801070u < 4u) return {istat_sync(), 0};  // I_STAT, the most polled, first
    if (p < 0x1F801040u) return {0, 0};
    if (p < 0x1F801060u) return {g_io_wiring.s_sources.sio, g_io_wiring.s_sources.sio};
    if (p < 0x1F801070u) return {0, 0};
    if (p < 0x1F801074u) return {g_io_wiring.s_sources.sio, 0};
    if (p < 0x1F801080u) return {0, 0};
    if (p < 0x1F801100u) return {PSX_CLOCK_SOURCE_DMA, 0};
    if (p < 0x1F801130u) return {PSX_CLOCK_SOURCE_TIMERS, 0};
    if (p < 0x1F801800u) return {0, 0};
    if (p < 0x1F801810u) return {g_io_wiring.s_sources.cdrom, g_io_wiring.s_sources.cdrom | PSX_CLOCK_SOURCE_DMA};
    if (p < 0x1F801814u) return {0, PSX_CLOCK_SOURCE_DMA};
    if (p < 0x1F801818u) return {PSX_CLOCK_SOURCE_VBLANK, 0};  // GPUSTAT's line bit
    if (p >= 0x1F801820u && p < 0x1F801828u) return {PSX_CLOCK_SOURCE_DMA, PSX_CLOCK_SOURCE_DMA};
    if (p >= 0x1F801C00u && p < 0x1F802000u) return {g_io_wiring.s_sources.spu, 0};
    return {0, 0};
}

// Returns false when a render pass refuses the read (which then reads 0 and does nothing else).
inline bool access_begin_read(uint32_t p, int width, uint32_t sync) {
    if (g_cycles_scratch.g_psx_render_pass_active && !g_memory_hooks.hooks.render_pass_mmio_read_allowed(p, width)) return false;
    psx_clock_sync_sources(sync);
    return true;
}

// A GP0 word reaches the GPU and the DMA channel feeding it, never the root counters, the frame
// clock or the sample event, whose timing follows GP1 and the SPU; any other port may move every
// source.
constexpr uint32_t kGp0Channel = 2;
inline bool gp0_port(uint32_t p) { return (p & ~3u) == 0x1F801810u; }

inline void access_begin_write(uint32_t p, uint32_t value, int width) {
    if (gp0_port(p)) psx_clock_sync_channel_write(kGp0Channel);
    else psx_devices_mmio_sync();
    ++g_io_scratch.g_mmio_access_count;  // a loop that writes a device is no wait loop: no check-point flag
    g_io_counts.g_shadow_mmio_hits += uint64_t(int64_t(g_io_scratch.g_shadow_mmio_watch));
    g_memory_hooks.hooks.mmio_write_trace(p, value, uint32_t(width));
}

// `pass_possible` false: the caller knows no render pass runs.
inline uint32_t read_istat(bool pass_possible = true) {
    if (!(pass_possible && g_cycles_scratch.g_psx_render_pass_active)) g_io_wiring.dev->sio_tick(0);
    return g_interrupts.i_stat;
}

void istat_ack(uint32_t v, uint32_t m) {
    uint32_t old = g_interrupts.i_stat;
    uint32_t now = old ^ (old & ~v & m & 0x7FFu);
    if ((old & 1u) && !(now & 1u)) ++g_io_counts.g_vblank_ack_count;
    g_interrupts.i_stat = now;
    psx_irq_refresh_cause_ip2();
}

inline uint32_t openbus_read() {
    ++g_io_counts.g_io_openbus_reads;
    return 0;
}
inline void openbus_write() { ++g_io_counts.g_io_openbus_writes; }

// The GPU is told where a GP0 word came from; for one SCPH-1001 routine that is the address
// the routine loaded it from rather than the port.
uint32_t gp0_source() {
    if (!debug_cpu_ptr || g_memory_scratch.g_debug_last_store_pc != 0x80050B1Cu ||
        g_bios_image.psx_bios_image.crc32 != kScph1001Crc || g_ram_geometry.g_psx_ram_size < 0x50B20u)
        return 0x1F801810u;
    uint32_t ram_w, rom_w;
    std::memcpy(&ram_w, memory_get_ram_ptr() + 0x50B1Cu, 4);
    std::memcpy(&rom_w, memory_get_bios_rom_ptr() + 0x38B1Cu, 4);
    if (ram_w != rom_w) return 0x1F801810u;
    uint32_t src = (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFFFCu;
    if (!psx_mod_gpu_dma_used_holds(src, 4)) src = src & g_ram_geometry.g_psx_ram_mask & 0x7FFFFFu;
    return src;
}

// The sound unit sits on a 16-bit bus: a word access is two half-word transfers, the lower
// address first, so a word load at its upper half's address - 2 brings that register up too.
uint32_t spu_word(uint32_t p) {
    const uint32_t lo = g_io_wiring.dev->spu_read(p) & 0xFFFFu;
    return lo | (g_io_wiring.dev->spu_read(p + 2) & 0xFFFFu) << 16;
}

// The drive sits on an 8-bit bus: a wider load is that many byte reads of the same register,
// first byte lowest, so a status register reads back replicated and the data FIFO gives up one
// byte per lane.
uint32_t cdrom_read_wide(uint32_t p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (g_io_wiring.dev->cdrom_read(0x1F801800u + (p & 3)) & 0xFFu) << (8 * i);
    return v;
}

// The drive sits on an 8-bit bus whose address lines stay put while a wider access is split: a
// wide store writes each byte, lowest first, to the one register it addresses.
void cdrom_write_wide(uint32_t p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) g_io_wiring.dev->cdrom_write(0x1F801800u + (p & 3), (v >> (8 * i)) & 0xFFu);
}

// GP0 or GP1 by its word address, with the 32 lines a store of any width drives.
void gpu_port_write(uint32_t word, uint32_t lines) {
    if (word == 0x1F801810u) {
        g_io_wiring.dev->gpu_set_gp0_source(gp0_source());
        g_io_wiring.dev->gpu_write_gp0(lines);
    } else {
        g_io_wiring.dev->gpu_write_gp1(lines);
    }
}

uint32_t read32_decode(uint32_t p) {
    // The registers wait loops poll come first.
    if (p == 0x1F801070u) return read_istat();
    if (p == 0x1F801814u) return g_io_wiring.dev->gpu_read_gpustat();
    if (p < 0x1F801040u) return g_io_dispatch.mem_ctrl[(p - 0x1F801000u) >> 2];
    if (p < 0x1F801060u) return g_io_wiring.dev->sio_read(p);
    if (p >= 0x1F801080u && p < 0x1F801100u) return g_io_wiring.dev->dma_read(p);
    if (p >= 0x1F801100u && p < 0x1F801130u) return g_io_wiring.dev->timers_read(p);
    if (p >= 0x1F801C00u && p < 0x1F802000u) return spu_word(p);
    if (expansion2(p)) return kExpansion2Reads;
    if (p >= 0x1F801800u && p <= 0x1F801824u) {
        switch (p) {
            case 0x1F801800u: case 0x1F801801u: case 0x1F801802u: case 0x1F801803u:
            case 0x1F801804u: case 0x1F801805u: case 0x1F801806u: case 0x1F801807u:
            case 0x1F801808u: case 0x1F801809u: case 0x1F80180Au: case 0x1F80180Bu:
            case 0x1F80180Cu: case 0x1F80180Du: case 0x1F80180Eu: case 0x1F80180Fu:
                return cdrom_read_wide(p, 4);
            case 0x1F801810u: return g_io_wiring.dev->gpu_read_gpuread();
            case 0x1F801814u: return g_io_wiring.dev->gpu_read_gpustat();
            case 0x1F801820u: case 0x1F801824u: return g_io_wiring.dev->mdec_read(p);
            default: return openbus_read();
        }
    }
    if (p == 0x1F801060u) return g_io_dispatch.ram_size_reg;
    if (p == 0x1F801070u) return read_istat();
    if (p == 0x1F801074u) return g_interrupts.i_mask;
    return openbus_read();
}

void write32_decode(uint32_t p, uint32_t v) {
    if (p < 0x1F801040u) { g_io_dispatch.mem_ctrl[(p - 0x1F801000u) >> 2] = v; bus_timing_rebuild(g_io_dispatch.mem_ctrl); return; }
    if (p < 0x1F801060u) { g_io_wiring.dev->sio_write(p, v); return; }
    if (p >= 0x1F801080u && p < 0x1F801100u) { g_io_wiring.dev->dma_write(p, v); return; }
    if (p >= 0x1F801100u && p < 0x1F801130u) { g_io_wiring.dev->timers_write(p, v); return; }
    if (p >= 0x1F801C00u && p < 0x1F802000u) {
        g_io_wiring.dev->spu_write(p, v & 0xFFFFu);
        g_io_wiring.dev->spu_write(p + 2, v >> 16);
        return;
    }
    if (expansion2(p)) return;
    if (p >= 0x1F801800u && p <= 0x1F801824u) {
        switch (p) {
            case 0x1F801800u: case 0x1F801801u: case 0x1F801802u: case 0x1F801803u:
            case 0x1F801804u: case 0x1F801805u: case 0x1F801806u: case 0x1F801807u:
            case 0x1F801808u: case 0x1F801809u: case 0x1F80180Au: case 0x1F80180Bu:
            case 0x1F80180Cu: case 0x1F80180Du: case 0x1F80180Eu: case 0x1F80180Fu:
                cdrom_write_wide(p, v, 4);
                return;
            case 0x1F801810u: case 0x1F801814u: gpu_port_write(p, v); return;
            case 0x1F801820u: case 0x1F801824u: g_io_wiring.dev->mdec_write(p, v); return;
            default: openbus_write(); return;
        }
    }
    if (p == 0x1F801060u) { g_io_dispatch.ram_size_reg = v; return; }
    if (p == 0x1F801070u) { istat_ack(v, 0xFFFFFFFFu); return; }
    if (p == 0x1F801074u) { interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32); return; }
    openbus_write();
}

uint32_t read16_decode(uint32_t p) {
    uint32_t s = (p & 2) ? 16 : 0;
    if (p < 0x1F801040u) return g_io_dispatch.mem_ctrl[(p - 0x1F801000u) >> 2] >> s;
    if (p < 0x1F801060u) return g_io_wiring.dev->sio_read(p);
    if (in(p, 0x1F801060u, 0x1F801063u)) return g_io_dispatch.ram_size_reg >> s;
    if (in(p, 0x1F801070u, 0x1F801073u)) return read_istat() >> s;
    if (in(p, 0x1F801074u, 0x1F801077u)) return g_interrupts.i_mask >> s;
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return g_io_wiring.dev->dma_read(p & ~3u) >> s;
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return g_io_wiring.dev->timers_read(p);
    if (in(p, 0x1F801820u, 0x1F801827u)) return g_io_wiring.dev->mdec_read(p & ~3u) >> s;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return g_io_wiring.dev->spu_read(p);
    if (in(p, 0x1F801814u, 0x1F801817u)) return g_io_wiring.dev->gpu_read_gpustat() >> s;
    if (in(p, 0x1F801800u, 0x1F80180Fu)) return cdrom_read_wide(p, 2);
    if (expansion2(p)) return openbus_read() | kExpansion2Reads;  // counted, as any half-word access there
    return openbus_read();
}

// Narrow stores get the CPU's whole register: it drives the register shifted to the addressed
// lane on all 32 data lines. The DMA, I_MASK and MDEC registers latch the lines whole at any width
// (a byte store of 0x12345678 to a DMA address leaves 0x345678), so a narrow MDEC store pops no
// output word; so do GP0 and GP1. The root counters, the serial ports and the SPU take the
// half-word they sit in, a byte store too. Memory control, RAM_SIZE and I_STAT, not measured,
// keep the lane merge.
void write16_decode(uint32_t p, uint32_t value) {
    uint32_t s = (p & 2) ? 16 : 0;
    uint32_t m = 0xFFFFu << s, v = (value & 0xFFFFu) << s, lines = value << s;
    if (p < 0x1F801040u) { uint32_t& w = g_io_dispatch.mem_ctrl[(p - 0x1F801000u) >> 2]; w = (w & ~m) | v; bus_timing_rebuild(g_io_dispatch.mem_ctrl); return; }
    if (p < 0x1F801060u) { g_io_wiring.dev->sio_write(p, value & 0xFFFFu); return; }
    if (in(p, 0x1F801060u, 0x1F801063u)) { g_io_dispatch.ram_size_reg = (g_io_dispatch.ram_size_reg & ~m) | v; return; }
    if (in(p, 0x1F801070u, 0x1F801073u)) { istat_ack(v, m); return; }
    if (in(p, 0x1F801074u, 0x1F801077u)) { interrupt_write_mask_masked(lines, 0xFFFFFFFFu, 16); return; }
    if (in(p, 0x1F801080u, 0x1F8010FFu)) { g_io_wiring.dev->dma_write(p & ~3u, lines); return; }
    if (in(p, 0x1F801100u, 0x1F80112Fu)) { g_io_wiring.dev->timers_write(p, value & 0xFFFFu); return; }
    if (in(p, 0x1F801820u, 0x1F801827u)) { g_io_wiring.dev->mdec_write(p & ~3u, lines); return; }
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) { g_io_wiring.dev->spu_write(p, value & 0xFFFFu); return; }
    if (in(p, 0x1F801810u, 0x1F801817u)) { gpu_port_write(p & ~3u, lines); return; }
    if (in(p, 0x1F801800u, 0x1F80180Fu)) { cdrom_write_wide(p, value, 2); return; }
    openbus_write();
}

uint32_t read8_decode(uint32_t p) {
    uint32_t s = 8 * (p & 3), w = p & ~3u;
    if (p < 0x1F801040u) return g_io_dispatch.mem_ctrl[(w - 0x1F801000u) >> 2] >> s;
    if (in(p, 0x1F801060u, 0x1F801063u)) return g_io_dispatch.ram_size_reg >> s;
    if (in(p, 0x1F801070u, 0x1F801073u)) return read_istat() >> s;
    if (in(p, 0x1F801074u, 0x1F801077u)) return g_interrupts.i_mask >> s;
    if (in(p, 0x1F801040u, 0x1F80105Fu)) return g_io_wiring.dev->sio_read(p & ~1u) >> (8 * (p & 1));
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return g_io_wiring.dev->dma_read(w) >> s;
    if (in(p, 0x1F801820u, 0x1F801827u)) return g_io_wiring.dev->mdec_read(w) >> s;
    if (in(p, 0x1F801800u, 0x1F80180Fu)) return g_io_wiring.dev->cdrom_read(0x1F801800u + (p & 3));
    // The 16-bit devices answer a byte load with the lane of the half-word it falls in.
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return g_io_wiring.dev->timers_read(p & ~1u) >> (8 * (p & 1));
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return g_io_wiring.dev->spu_read(p & ~1u) >> (8 * (p & 1));
    if (in(p, 0x1F801814u, 0x1F801817u)) return g_io_wiring.dev->gpu_read_gpustat() >> s;
    if (expansion2(p)) return kExpansion2Reads;
    return openbus_read();
}

void write8_decode(uint32_t p, uint32_t value) {
    uint32_t s = 8 * (p & 3), w = p & ~3u;
    uint32_t m = 0xFFu << s, v = (value & 0xFFu) << s, lines = value << s;
    const uint32_t half = (value << 8 * (p & 1)) & 0xFFFFu;  // what a 16-bit register sees of the lines
    if (p < 0x1F801040u) { uint32_t& r = g_io_dispatch.mem_ctrl[(w - 0x1F801000u) >> 2]; r = (r & ~m) | v; bus_timing_rebuild(g_io_dispatch.mem_ctrl); return; }
    if (in(p, 0x1F801060u, 0x1F801063u)) { g_io_dispatch.ram_size_reg = (g_io_dispatch.ram_size_reg & ~m) | v; return; }
    if (in(p, 0x1F801070u, 0x1F801073u)) { istat_ack(v, m); return; }
    if (in(p, 0x1F801074u, 0x1F801077u)) { interrupt_write_mask_masked(lines, 0xFFFFFFFFu, 8); return; }
    if (in(p, 0x1F801040u, 0x1F80105Fu)) { g_io_wiring.dev->sio_write(p & ~1u, half); return; }
    if (in(p, 0x1F801080u, 0x1F8010FFu)) { g_io_wiring.dev->dma_write(w, lines); return; }
    if (in(p, 0x1F801100u, 0x1F80112Fu)) { g_io_wiring.dev->timers_write(p & ~1u, half); return; }
    if (in(p, 0x1F801820u, 0x1F801827u)) { g_io_wiring.dev->mdec_write(w, lines); return; }
    if (in(p, 0x1F801800u, 0x1F80180Fu)) { g_io_wiring.dev->cdrom_write(0x1F801800u + (p & 3), value & 0xFFu); return; }
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) { g_io_wiring.dev->spu_write(p & ~1u, half); return; }
    if (in(p, 0x1F801810u, 0x1F801817u)) { gpu_port_write(w, lines); return; }
    if (expansion2(p)) return;
    openbus_write();
}

const uint32_t kNeverIdle = 1;

void refresh_istat_idle() {
    const PsxIoClockSources& c = g_io_wiring.s_sources;
    const bool known = g_io_wiring.dev == &g_io_wiring.s_registered && c.sio_idle[0];
    g_io_wiring.istat_idle[0] = known ? c.sio_idle[0] : &kNeverIdle;
    g_io_wiring.istat_idle[1] = known ? c.sio_idle[1] : &kNeverIdle;
}
}  // namespace

IoDispatchWiring g_io_wiring = {kLeastDevices, &g_io_wiring.s_registered, kAllSources, {&kNeverIdle, &kNeverIdle}};

namespace {
// Everything of a read after its sync; `Plain`: outside a render pass.
template <int W, bool Plain = false>
inline uint32_t read_after_sync(uint32_t p, uint32_t moves) {
    mmio_count_read();
    // A narrow read answers the register's value shifted to the accessed lane, with the bits
    // above the lane kept; the CPU's load takes the width it asked for. The trace sees the lane.
    const uint32_t v = W == 4   ? (p == 0x1F801070u ? read_istat(!Plain) : read32_decode(p))
                       : W == 2 ? read16_decode(p)
                                : read8_decode(p);
    if (moves) psx_clock_note_changed(moves);
    if (g_memory_hooks.g_mmio_read_traced)
        g_memory_hooks.hooks.mmio_read_trace(p, W == 4 ? v : v & ((1u << (8 * W)) - 1u), W);
    return v;
}
}  // namespace

uint32_t mmio_read32(uint32_t p) {
    const ReadClock rc = read_clock(p);
    if (!access_begin_read(p, 4, rc.sync)) return 0;
    return read_after_sync<4>(p, rc.moves);
}

uint32_t mmio_read16(uint32_t p) {
    const ReadClock rc = read_clock(p);
    if (!access_begin_read(p, 2, rc.sync)) return 0;
    return read_after_sync<2>(p, rc.moves);
}

uint32_t mmio_read8(uint32_t p) {
    const ReadClock rc = read_clock(p);
    if (!access_begin_read(p, 1, rc.sync)) return 0;
    return read_after_sync<1>(p, rc.moves);
}

namespace {

inline void access_end_write(uint32_t p) {
    if (gp0_port(p)) psx_clock_note_channel_written(kGp0Channel);
    else psx_clock_note_written(PSX_CLOCK_ALL_SOURCES);
}

template <int W>
inline uint32_t read_plain(uint32_t p) {
    const ReadClock rc = read_clock(p);
    psx_clock_sync_sources_plain(rc.sync);
    return read_after_sync<W, true>(p, rc.moves);
}
}  // namespace

uint32_t mmio_read32_plain(uint32_t p) {
    // I_STAT, the most polled, with its address known past the sync.
    if (p == 0x1F801070u) return read_plain<4>(0x1F801070u);
    return read_plain<4>(p);
}

uint32_t mmio_read16_plain(uint32_t p) { return read_plain<2>(p); }

uint32_t mmio_istat_plain_after_sync(void) { return read_after_sync<4, true>(0x1F801070u, 0); }

void mmio_write32(uint32_t p, uint32_t value) {
    access_begin_write(p, value, 4);
    write32_decode(p, value);
    access_end_write(p);
}

void mmio_write16(uint32_t p, uint32_t value) {
    access_begin_write(p, value & 0xFFFFu, 2);
    write16_decode(p, value);
    access_end_write(p);
}

void mmio_write8(uint32_t p, uint32_t value) {
    access_begin_write(p, value & 0xFFu, 1);
    write8_decode(p, value);
    access_end_write(p);
}

void render_pass_mmio_write(uint32_t p, uint32_t value, int width) {
    if (width == 4) mmio_write32(p, value);
    else if (width == 2) mmio_write16(p, value);
    else mmio_write8(p, value);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width) {
    uint32_t old = g_interrupts.i_mask;
    uint32_t now = ((old & ~mask) | (value & mask)) & 0x7FFu;
    PsxImaskTraceRecord& r = imask_trace.slot(g_io_counts.imask_trace_idx);
    bool covered = (mask & 0x80u) != 0;
    r.old_mask = old;
    r.new_mask = now;
    r.func_addr = g_debug_current_func_addr;
    r.store_pc = g_memory_scratch.g_debug_last_store_pc;
    r.width_bits = uint8_t(width);
    r.set_bit7 = covered && (value & 0x80u) && !(old & 0x80u);
    r.cleared_bit7 = covered && !(value & 0x80u) && (old & 0x80u);
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    if (r.set_bit7) ++g_io_counts.imask_bit7_set_count;
    if (r.cleared_bit7) ++g_io_counts.imask_bit7_clear_count;
    ++g_io_counts.imask_trace_count;
    g_interrupts.i_mask = now;
    g_io_counts.imask_trace_idx = (g_io_counts.imask_trace_idx + 1) % PSX_IMASK_TRACE_LEN;
    g_io_wiring.dev->sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

uint32_t memory_get_imask_bit7_set_count(void) { return g_io_counts.imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return g_io_counts.imask_bit7_clear_count; }

const PsxImaskTraceRecord* memory_get_imask_trace(uint32_t* next_index, uint32_t* total) {
    if (next_index) *next_index = g_io_counts.imask_trace_idx;
    if (total) *total = g_io_counts.imask_trace_count;
    return imask_trace.data();
}

uint32_t memory_control_snapshot_bytes(void) { return 72; }

void memory_control_snapshot_write(uint8_t* out) {
    if (!out) return;
    uint32_t words[18];
    std::memcpy(words, g_io_dispatch.mem_ctrl, sizeof g_io_dispatch.mem_ctrl);
    words[16] = g_io_dispatch.ram_size_reg;
    words[17] = g_memory.cache_ctrl;
    for (int i = 0; i < 18; ++i)
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(words[i] >> (8 * b));
}

int memory_control_snapshot_read(const uint8_t* in_buf, uint32_t len) {
    if (!in_buf || len != 72) return 0;
    uint32_t words[18];
    for (int i = 0; i < 18; ++i) {
        const uint8_t* q = in_buf + i * 4;
        words[i] = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    }
    std::memcpy(g_io_dispatch.mem_ctrl, words, sizeof g_io_dispatch.mem_ctrl);
    bus_timing_rebuild(g_io_dispatch.mem_ctrl);
    g_io_dispatch.ram_size_reg = words[16];
    g_memory.cache_ctrl = words[17];
    return 1;
}

void io_dispatch_reset_for_boot(void) {
    // The words the console's start-up leaves, which games find and the bus times by.
    std::memcpy(g_io_dispatch.mem_ctrl, kMemCtrlBoot, sizeof g_io_dispatch.mem_ctrl);
    bus_timing_rebuild(g_io_dispatch.mem_ctrl);
    g_io_dispatch.ram_size_reg = 0;
    g_interrupts.i_stat = 0;
    g_interrupts.i_mask = 0;
}

void io_dispatch_reset_counts(void) {
    psx_record_reset(g_io_scratch);
    io_dispatch_set_shadow_mmio_watch(0);
    psx_record_reset(g_io_counts);
    imask_trace.clear();
}

void io_dispatch_register_devices(const PsxIoDeviceTable* table) {
    g_io_wiring.s_registered = table ? *table : kLeastDevices;
    g_io_wiring.dev = &g_io_wiring.s_registered;
    refresh_istat_idle();
}
void io_dispatch_register_clock_sources(const PsxIoClockSources* sources) {
    g_io_wiring.s_sources = sources ? *sources : kAllSources;
    refresh_istat_idle();
}
void io_dispatch_set_devices(const PsxIoDeviceTable* table) {
    g_io_wiring.dev = table ? table : &g_io_wiring.s_registered;
    refresh_istat_idle();
}
const PsxIoDeviceTable* io_dispatch_default_devices(void) { return &g_io_wiring.s_registered; }
