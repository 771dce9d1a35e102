// Guest memory map: decode, accessors, store bookkeeping and boot (see memory.h).
// RAM is tested first with one AND of the address; every hook is behind a plain flag that is 0
// in normal play, so a RAM access costs a handful of compares.
#include "core/fatal_stop.h"
#include "core/memory.h"

#include "core/bus_timing_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/io_dispatch_internal.h"
#include "core/dma_internal.h"
#include "core/kernel_patch_ranges.h"
#include "core/load_accel.h"
#include "core/bios_image_internal.h"
#include "core/game_phase.h"
#include "core/memory_hooks.h"
#include "core/psx_clock_queue.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/dma.h"
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"
#include "core/psx_icache.h"
#include "core/memory_arenas_internal.h"
#include "core/cpu_state_internal.h"
#include "core/exe_text_bounds_internal.h"
#include "core/state_record.h"
#include "platform/lazy_memory.h"

// Turns guest addresses into accesses to RAM, scratchpad, BIOS ROM, mod memory and I/O registers.
// A load runs guest_load, then guest_load_hooked if lockstep or recording is on, then raw_load,
// with raw_load_slow for what is not plain RAM. Stores mirror that, except that raw_store first
// diverts cache-isolated ones and ram_store decides whether a write needs bookkeeping. The DMA
// depth, the host-store depth and the last store PC steer these paths, so they must be set before
// the store is made. Booting clears the machine state first, then fills the ROM, then sums it.
MemoryState g_memory;
MemoryBios g_memory_bios;
MemoryScratch g_memory_scratch;
MemoryCounts g_memory_counts;
// Stands in for the CPU's status register until one is wired: it reads as 0, so the cache-isolate
// bit is clear and stores go to memory.
static const uint32_t kSrUnwired = 0;
MemoryWiring g_memory_wiring = {&kSrUnwired, nullptr};
// A fixed alias of g_memory.ram. It stays valid across resets because the array is part of a
// global and is cleared in place.
uint8_t* const g_psx_ram = g_memory.ram;

namespace {

// Takes a physical address and does nothing until a callback has been registered through
// memory_set_shadow_invalidate.
inline void invalidate_shadow(uint32_t p) {
    if (g_memory_wiring.g_memory_shadow_invalidate) g_memory_wiring.g_memory_shadow_invalidate(p);
}

constexpr uint32_t kBiosSize = 524288;
constexpr uint32_t kCacheCtrlAddr = 0xFFFE0130u;
constexpr uint32_t kScph1001Crc = 0x37157331u;

// memory_init reads kBiosSize bytes straight into this array and the checksum walks the same
// length, so a smaller array would be overrun.
static_assert(sizeof g_memory_bios.bios_rom == kBiosSize, "the ROM holds one image");

// True for the first 8 MiB of physical space seen through any segment below 0xC0000000. The mask
// tests bits 23 to 28: 0x80010000 leaves 0 and passes, 0x1F800000 (scratchpad) leaves a nonzero
// value and fails. The second compare is needed because 0xC0000000 itself would pass the mask.
inline bool is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0 && addr < 0xC0000000u; }

// memcpy allows any alignment and avoids aliasing trouble. The bytes are taken in host order, so
// guest words come out right on a little-endian host.
inline uint32_t rd32(const uint8_t* m) {
    uint32_t v;
    std::memcpy(&v, m, 4);
    return v;
}

// ---- raw loads -------------------------------------------------------------------------------

template <uint32_t W>
inline uint32_t load_le(const uint8_t* m) {
    // Halves and bytes come back zero-extended; sign extension is left to the caller.
    if constexpr (W == 4) return rd32(m);
    else if constexpr (W == 2) {
        uint16_t v;
        std::memcpy(&v, m, 2);
        return v;
    } else return *m;
}

// Decodes in full what raw_load does not serve itself, and is kept out of line so the RAM path
// stays small when inlined. Also takes RAM loads while the read watch is active, which is why RAM
// is decoded here again.
template <uint32_t W>
__attribute__((noinline)) uint32_t raw_load_slow(uint32_t addr) {
    // This must come before the physical mask, which would fold these addresses onto low memory.
    // The cache-control register answers to word reads alone; a half or byte read of it counts as
    // ignored and gives 0.
    if (addr >= 0xC0000000u) {
        if (W == 4 && addr == kCacheCtrlAddr) return g_memory.cache_ctrl;
        ++g_memory_counts.g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = addr & 0x1FFFFFFFu;
    // The unsigned subtraction makes one compare do for both ends: p below 0x1F801000 wraps to a
    // huge value and fails, and 0x1F804000 gives 0x3000 and fails too.
    if (p - 0x1F801000u < 0x3000u) {  // I/O first: wait loops poll it
        if (W == 4) return mmio_read32(p);
        if (W == 2) return mmio_read16(p);
        return mmio_read8(p);
    }
    if (p < 0x00800000u) {
        // The mask folds the 8 MiB window onto the RAM present, giving mirrors. With a mask of
        // 0x1FFFFF, p = 0x00200010 reads offset 0x10.
        uint32_t off = p & g_ram_geometry.g_psx_ram_mask;
        uint32_t v = load_le<W>(g_memory.ram + off);
        // The watch hears of word loads, with the masked offset rather than the guest address.
        if (W == 4 && g_memory_hooks.g_ram_read_watch_active) g_memory_hooks.hooks.ram_read_watch(off, v);
        return v;
    }
    if (p < 0x01000000u) {
        return psx_mod_gpu_dma_used_holds(p, W) ? load_le<W>(g_mod_arena.mod_gpu_dma_memory + (p - 0x00800000u))
                                                : 0;
    }
    if (p < 0x1F000000u) return 0;
    if (p < 0x1F800000u) {
        uint32_t off = p - 0x1F000000u;
        if (g_dma_scratch.g_dma_exec_depth || g_memory_scratch.g_host_store_depth) invalidate_shadow(p);
        // Written as a subtraction after off is known to be in range, so the sum off + W cannot
        // overflow. With 6 bytes used, a word at off 4 fails since 4 > 2, while a half there
        // passes.
        if (off < g_mod_arena.mod_memory_used && W <= g_mod_arena.mod_memory_used - off) return load_le<W>(g_mod_arena.mod_memory + off);
        // Outside the used part the window reads as all ones, narrowed by the caller's width; with
        // the source GPU runtime active it reads as 0.
        return source_gpu_runtime_active() ? 0 : 0xFFFFFFFFu;
    }
    if (p < 0x1F800400u) return load_le<W>(g_memory.scratchpad + (p - 0x1F800000u));
    if (p < 0x1F801000u) return 0;
    if (p >= 0x1FC00000u && p < 0x1FC80000u) return load_le<W>(g_memory_bios.bios_rom + (p - 0x1FC00000u));
    return 0;
}

// An active read watch sends even RAM loads to the slow function, because the hook is called
// there.
template <uint32_t W>
inline uint32_t raw_load(uint32_t addr) {
    if (__builtin_expect(is_ram(addr) && !g_memory_hooks.g_ram_read_watch_active, 1))
        return load_le<W>(g_memory.ram + (addr & g_ram_geometry.g_psx_ram_mask));
    return raw_load_slow<W>(addr);
}

// In lockstep mode 2 the hook supplies the value and memory is not read at all. In mode 1 the load
// is really done and its result then handed to the hook.
template <uint32_t W>
__attribute__((noinline)) uint32_t guest_load_hooked(uint32_t addr) {
    if (g_memory_modes.g_ls_mode == 2) return g_memory_hooks.hooks.lockstep_read(addr, int(W), 0);
    // DMA reads and reads made while handling an exception are left out of the recording.
    if (g_memory_modes.g_ds_recording && !g_dma_scratch.g_dma_exec_depth && !psx_get_in_exception())
        g_memory_hooks.hooks.shard_note_read(addr, int(W));
    if (g_memory_modes.g_ls_mode == 1 && !g_memory_scratch.s_ls_op_active && !g_memory_modes.g_ls_suppress_record &&
        !g_dma_scratch.g_dma_exec_depth) {
        // Marks an access in progress, so a guest access made from inside raw_load, for instance
        // by an I/O handler, is not recorded as a separate one. It must be cleared before
        // returning, or recording would stop for good.
        g_memory_scratch.s_ls_op_active = 1;
        uint32_t v = raw_load<W>(addr);
        g_memory_scratch.s_ls_op_active = 0;
        // Loads during an exception are carried out but not reported to the trace.
        if (!psx_get_in_exception()) g_memory_hooks.hooks.lockstep_read(addr, int(W), v);
        return v;
    }
    return raw_load<W>(addr);
}

template <uint32_t W>
inline uint32_t guest_load(uint32_t addr) {
    // OR-ing the two mode words leaves a single branch for an ordinary load.
    if (__builtin_expect((g_memory_modes.g_ls_mode | g_memory_modes.g_ds_recording) == 0, 1)) return raw_load<W>(addr);
    return guest_load_hooked<W>(addr);
}

// ---- per-BIOS store filters ------------------------------------------------------------------

// Store PC, highest target p it covers, and the RAM copy / ROM word that proves the storing code
// is still the ROM's own (0 when no proof is needed).
struct BiosStoreFilter {
    // Compared in full with g_debug_last_store_pc, so the same code run through another segment
    // alias does not match.
    uint32_t pc;
    // Inclusive: 0xF covers the first sixteen bytes, 0 just the word at address 0.
    uint32_t p_max;
    uint32_t ram_phys;
    uint32_t rom_off;
    // When set, the filter applies only if the loaded ROM has the expected CRC and the word at
    // ram_phys equals the one at rom_off. When clear, those two offsets are not looked at.
    bool needs_scph1001;
};
// Each pc occurs once, so the first row that matches both pc and address settles the outcome.
constexpr BiosStoreFilter kFilters[] = {
    {0x00000F00u, 0xF, 0x00F00u, 0x10A00u, true},
    {0x80012434u, 0x0, 0, 0, false},
    {0x800125ACu, 0x0, 0, 0, false},
    {0xBFC04E90u, 0x0, 0, 0, false},
    {0xBFC04EF0u, 0x0, 0, 0, false},
    {0xBFC05164u, 0x0, 0, 0, false},
    {0xBFC0D634u, 0x0, 0, 0, false},
    {0x80056EB4u, 0x0, 0x56EB4u, 0x3EEB4u, true},
    {0x800585E4u, 0x0, 0x585E4u, 0x405E4u, true},
    {0x80058788u, 0x0, 0x58788u, 0x40788u, true},
    {0x80059C50u, 0x0, 0x59C50u, 0x41C50u, true},
};

// Compares a single word, the storing instruction's place, not the whole routine. Returns false
// for a different BIOS image or for offsets past either memory, which makes the callers let the
// store through.
bool bios_code_is_rom_copy(uint32_t ram_phys, uint32_t rom_off) {
    if (g_bios_image.psx_bios_image.crc32 != kScph1001Crc) return false;
    if (ram_phys + 4 > g_ram_geometry.g_psx_ram_size || rom_off + 4 > kBiosSize) return false;
    return rd32(g_memory.ram + ram_phys) == rd32(g_memory_bios.bios_rom + rom_off);
}

// Says whether a word store to the first sixteen bytes is to be swallowed. It needs a started game
// and an inactive source GPU runtime. For example, PC 0x80012434 drops a store to p = 0, but at p
// = 4 its row is skipped (4 > 0) and the store goes ahead.
bool low_ram_filter_drops(uint32_t p) {
    if (!fntrace_is_game_started() || source_gpu_runtime_active()) return false;
    uint32_t pc = g_memory_scratch.g_debug_last_store_pc;
    for (const BiosStoreFilter& f : kFilters) {
        if (f.pc != pc || p > f.p_max) continue;
        return !f.needs_scph1001 || bios_code_is_rom_copy(f.ram_phys, f.rom_off);
    }
    return false;
}

// PSX_CAIRN_CARD_EVCB_PROTECT as read from the environment (-1: not yet read); the machine
// reset drops it, so the next use reads it again.
struct MemorySwitches {
    int evcb_protect = -1;
};
MemorySwitches s_switches;

// Off by default: only a value whose first character is 1 turns it on. The result is cached, so
// changing the environment later has no effect until s_switches is reset.
int evcb_protect_enabled() {
    if (s_switches.evcb_protect < 0) {
        const char* v = std::getenv("PSX_CAIRN_CARD_EVCB_PROTECT");
        s_switches.evcb_protect = (v && v[0] == '1') ? 1 : 0;
    }
    return s_switches.evcb_protect;
}

// A delivered memory-card event control block keeps its status; the BIOS routine at 0x1CE4
// would re-arm it and lose the delivery.
bool evcb_store_drops(uint32_t p, uint32_t value) {
    // The two cheapest tests come first and turn away nearly every store before the switch, the
    // game phase or RAM is looked at.
    if (value != 0x00002000u || g_memory_scratch.g_debug_last_store_pc != 0x00001CE4u) return false;
    if (!evcb_protect_enabled() || !fntrace_is_game_started() || source_gpu_runtime_active())
        return false;
    // Keeps the reads below inside RAM: they touch p - 4, which would wrap for p of 3 or less, and
    // the word at p + 8, which ends at p + 12.
    if (p <= 3 || p + 8 > 0x7FFFFFu || p + 12 > g_ram_geometry.g_psx_ram_size) return false;
    if (!bios_code_is_rom_copy(0x1CE4u, 0x117E4u)) return false;
    // The surrounding words must look like the control block: a fixed class word just before p,
    // the delivered status at p itself and a fixed mode word at p + 8. A store of 0x2000 to any
    // other word is left alone.
    if (rd32(g_memory.ram + p - 4) != 0xF0000011u || rd32(g_memory.ram + p) != 0x00004000u ||
        rd32(g_memory.ram + p + 8) != 0x00002000u)
        return false;
    // The event kind must also be one of these five values; with any other, the store proceeds.
    uint32_t st = rd32(g_memory.ram + p + 4);
    return st == 0x4u || st == 0x100u || st == 0x200u || st == 0x2000u || st == 0x8000u;
}

// ---- raw stores ------------------------------------------------------------------------------

template <uint32_t W>
inline void store_le(uint8_t* m, uint32_t value) {
    // The narrow forms drop the upper bits, so callers may pass the whole register value.
    if constexpr (W == 4) std::memcpy(m, &value, 4);
    else if constexpr (W == 2) {
        uint16_t v = uint16_t(value);
        std::memcpy(m, &v, 2);
    } else *m = uint8_t(value);
}

// Records a word store to RAM offset 0x79D44 in a ring of 32 entries. The index is the running
// number masked with 31, so number 33 lands in slot 1 and replaces number 1.
__attribute__((noinline)) void d44_note(uint32_t value) {
    PsxD44Record& r = g_memory_counts.g_d44_ring[g_memory_counts.g_d44_seq & 31];
    r.seq = g_memory_counts.g_d44_seq;
    r.new_value = value;
    // Read from RAM here, so the function has to run before the store is written; afterwards old
    // and new would be equal.
    r.old_value = rd32(g_memory.ram + 0x79D44u);
    r.store_pc = g_memory_scratch.g_debug_last_store_pc;
    r.dma_exec_depth = uint32_t(g_dma_scratch.g_dma_exec_depth);
    r.dma_channel = uint32_t(g_dma_scratch.g_dma_cur_ch);
    r.dma_madr = g_dma_scratch.g_dma_cur_madr;
    r.dma_bcr = g_dma_scratch.g_dma_cur_bcr;
    r.frame_lo = uint32_t(g_video_timing_counts.s_frame_count);
    ++g_memory_counts.g_d44_seq;
}

// The full RAM store path, for stores that need any bookkeeping beyond the write itself.
template <uint32_t W>
__attribute__((noinline)) void ram_store_slow(uint32_t p, uint32_t value) {
    // Placed ahead of the write, and ram_store's quiet test sends every word store to this address
    // here, so none is missed from the ring.
    if (W == 4 && p == 0x00079D44u) d44_note(value);
    // A store made by a DMA is put down to the code that started the transfer, if known, rather
    // than to whichever CPU store came last.
    uint32_t trace_pc = (g_dma_scratch.g_dma_exec_depth && g_dma_scratch.g_dma_initiator_pc)
                            ? g_dma_scratch.g_dma_initiator_pc
                            : g_memory_scratch.g_debug_last_store_pc;
    if (g_memory_hooks.g_diag_ram_store_watch) {
        g_memory_hooks.hooks.parity_note_write(p, W, trace_pc);
        g_memory_hooks.hooks.card_data_write_check(p, value, W);
        // Bit 2 of the watch word adds a full trace on top of the two checks that any nonzero
        // value enables.
        if (g_memory_hooks.g_diag_ram_store_watch & 4) g_memory_hooks.hooks.ram_store_trace(p, W, value, trace_pc);
    }
    if (p <= 0xFFFFu) {
        if (p < g_ram_geometry.g_psx_ram_size) {
            // The first 64 KiB is sixteen 4 KiB pages, so their bits all lie in bitmap word 0. For
            // p = 0x5A10 the page is 5 and the bit 0x20.
            uint32_t b = 1u << (p >> 12);
            // The generation number moves only when a page turns dirty for the first time, not on
            // repeated stores to a page already marked.
            if (!(g_dirty_ram.dirty_ram_bitmap[0] & b)) {
                g_dirty_ram.dirty_ram_bitmap[0] |= b;
                ++g_dirty_ram_marks.g_dirty_ram_code_gen;
            }
        }
        psx_kernel_bless_note_store(p);
    }
    uint32_t v = value;
    // Called before the bytes change, so RAM still holds the old contents while v carries the new
    // ones. Moving it below the write would lose that comparison.
    dirty_ram_note_ram_store(p, &v, W, g_memory.ram);
    // A DMA's or the host's store (loader, mods, debugger) is no CPU store: the code notice hears it.
    if (g_dma_scratch.g_dma_exec_depth || g_memory_scratch.g_host_store_depth) {
        invalidate_shadow(p);
        dirty_ram_note_ram_written(p, W);
    }
    store_le<W>(g_memory.ram + p, value);
    if (p <= 15) {
        // Keeps the low-memory copy in step, reading back from RAM after the write. The bound on p
        // + i stops a store that straddles offset 16 from running past the copy.
        for (uint32_t i = 0; i < W && p + i < 16; ++i) g_memory.low_ram_old[p + i] = g_memory.ram[p + i];
    }
}

// RAM store at physical p (masked). A plain store outside the kernel area, the text image and
// every watched page is just the write; the test below is what a normal store pays.
template <uint32_t W>
__attribute__((always_inline)) inline void ram_store(uint32_t p, uint32_t value) {
    // The kernel area's pages are always watched (see store_watch).
    bool quiet = (W != 4 || p != 0x00079D44u) && g_dirty_ram_marks.store_watch[p >> 12] == 0 &&
                 (p >> 12) != g_dirty_ram_marks.g_interp_marks.page &&
                 (g_memory_hooks.g_diag_ram_store_watch | g_dma_scratch.g_dma_exec_depth |
                  g_memory_scratch.g_host_store_depth) == 0 &&
                 (!g_dirty_ram_text.text_ref_image || p >= g_dirty_ram_text.text_ref_hi || p + W <= g_dirty_ram_text.text_ref_lo);
    // Quiet means none of the slow path's listeners cares: the page is unwatched and is not the
    // interpreter's marked page, no diagnostics, DMA or host store is in progress, and the bytes
    // miss the text image. A store ending exactly at text_ref_lo, or starting at text_ref_hi,
    // counts as a miss. Any new bookkeeping in ram_store_slow needs a matching term in this test,
    // or plain stores will bypass it.
    if (__builtin_expect(quiet, 1)) {
        store_le<W>(g_memory.ram + p, value);
        return;
    }
    ram_store_slow<W>(p, value);
}

// Handles a store made while the status register isolates the cache: it goes to the instruction
// cache model and perhaps the scratchpad, and never to RAM or I/O.
template <uint32_t W>
__attribute__((noinline)) void isolated_store(uint32_t addr, uint32_t value) {
    if (g_memory_modes.g_ls_mode == 1) g_memory_hooks.hooks.lockstep_record_unreplayable();
    psx_icache_isc_store(g_memory.cache_ctrl, addr, value);
    // The scratchpad receives the store when bit 7 of cache control is set and bit 0 is clear.
    if ((g_memory.cache_ctrl & 0x81u) == 0x80u) {
        // Goes byte by byte, low byte first, so that each address wraps within 1 KiB: a half store
        // at offset 0x3FF puts its second byte at offset 0.
        for (uint32_t i = 0; i < W; ++i) g_memory.scratchpad[(addr + i) & 0x3FFu] = uint8_t(value >> (8 * i));
    }
}

// Starts over from the unmasked address, since raw_store sends it both non-RAM stores and the word
// stores to RAM that a filter might drop.
template <uint32_t W>
__attribute__((noinline)) void raw_store_slow(uint32_t addr, uint32_t value) {
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p < 0x00800000u) {
        p &= g_ram_geometry.g_psx_ram_mask;
        // The address test guards the low-memory filter, whose table is meant for the first
        // sixteen bytes. A dropped store leaves no trace in the dirty-page bookkeeping either, as
        // ram_store is not reached.
        if (W == 4 && ((p <= 0xF && low_ram_filter_drops(p)) || evcb_store_drops(p, value))) return;
        ram_store<W>(p, value);
        return;
    }
    if (p < 0x01000000u) {
        if (g_dma_scratch.g_dma_exec_depth || g_memory_scratch.g_host_store_depth) invalidate_shadow(p);
        // A store outside the used part of this arena is discarded, matching the 0 that a load
        // from there returns.
        if (psx_mod_gpu_dma_used_holds(p, W)) store_le<W>(g_mod_arena.mod_gpu_dma_memory + (p - 0x00800000u), value);
        return;
    }
    if (p < 0x1F000000u) return;
    if (p < 0x1F800000u) {
        uint32_t off = p - 0x1F000000u;
        if (g_dma_scratch.g_dma_exec_depth || g_memory_scratch.g_host_store_depth) invalidate_shadow(p);
        if (off < g_mod_arena.mod_memory_used && W <= g_mod_arena.mod_memory_used - off) store_le<W>(g_mod_arena.mod_memory + off, value);
        return;
    }
    if (p < 0x1F800400u) {
        if (g_dma_scratch.g_dma_exec_depth || g_memory_scratch.g_host_store_depth) invalidate_shadow(p);
        store_le<W>(g_memory.scratchpad + (p - 0x1F800000u), value);
        return;
    }
    if (p >= 0x1F801000u && p < 0x1F804000u) {
        // The value is passed at full width even for narrow stores. Addresses from 0x1F800400 up
        // to 0x1F801000 fail the test above and fall through, dropped.
        if (W == 4) mmio_write32(p, value);
        else if (W == 2) mmio_write16(p, value);
        else mmio_write8(p, value);
    }
    // BIOS ROM and unmapped space: dropped.
}

template <uint32_t W>
__attribute__((always_inline)) inline void raw_store(uint32_t addr, uint32_t value) {
    // Counts attempts, so stores later dropped or diverted to the cache are included.
    ++g_memory_scratch.g_guest_store_count;
    if (__builtin_expect(g_memory_scratch.g_psx_track_last_store, 0)) {
        // All ones marks a last store that was not a word. The recorded value is then left from an
        // earlier word store, so check the address before using it.
        g_memory_scratch.g_guest_last_store_addr = W == 4 ? addr : 0xFFFFFFFFu;
        if (W == 4) g_memory_scratch.g_guest_last_store_val = value;
    }
    // Bit 16 of the status register isolates the cache. DMA and host stores do not come from the
    // CPU and so reach memory even while it is set.
    if (g_memory_wiring.sr_ptr && (*g_memory_wiring.sr_ptr & 0x10000u) &&
        !g_dma_scratch.g_dma_exec_depth && !g_memory_scratch.g_host_store_depth) {
        isolated_store<W>(addr, value);
        return;
    }
    if (addr >= 0xC0000000u) {
        // Only a full word updates cache control; a narrower store to it is counted as ignored
        // like the rest of this region.
        if (W == 4 && addr == kCacheCtrlAddr) g_memory.cache_ctrl = value;
        else ++g_memory_counts.g_kseg2_ignored_writes;
        return;
    }
    uint32_t p = addr & 0x1FFFFFFFu;
    // Fast RAM path: only word stores can be filtered.
    if (__builtin_expect(p < 0x00800000u, 1)) {
        // Masked before the filter test, so a mirror of the low sixteen bytes is recognised as
        // well.
        p &= g_ram_geometry.g_psx_ram_mask;
        // Filters need p <= 0xF (the kernel area's slow path anyway) or the value 0x2000.
        if (W != 4 || (p > 0xF && value != 0x00002000u)) {
            ram_store<W>(p, value);
            return;
        }
    }
    raw_store_slow<W>(addr, value);
}

// Tries the modes in a fixed order: pending overlay cycles are flushed first, then a render pass
// or lockstep mode 2 takes the store over entirely, and otherwise it is noted and carried out by
// raw_store.
template <uint32_t W>
__attribute__((noinline)) void guest_store_hooked(uint32_t addr, uint32_t value) {
    if (g_memory_modes.g_overlay_flush_pending_cycles) g_memory_modes.g_overlay_flush_pending_cycles();
    // During a render pass the store goes to its own handler and this code leaves guest memory
    // untouched.
    if (g_cycles_scratch.g_psx_render_pass_active) {
        render_pass_store(addr, value, int(W));
        return;
    }
    // The lockstep trace keeps the stored width's bits.
    const uint32_t stored = W == 4 ? value : value & ((1u << (8 * W)) - 1u);
    if (g_memory_modes.g_ls_mode == 2) {
        g_memory_hooks.hooks.lockstep_write(addr, int(W), stored);
        return;
    }
    if (g_memory_modes.g_ds_recording) {
        // DMA writes are reported without an address, CPU writes with one, and writes during an
        // exception not at all.
        if (g_dma_scratch.g_dma_exec_depth) g_memory_hooks.hooks.shard_note_dma_write();
        else if (!psx_get_in_exception()) g_memory_hooks.hooks.shard_note_write(addr, int(W));
    }
    if (g_memory_modes.g_ls_mode == 1 && !g_memory_scratch.s_ls_op_active && !g_memory_modes.g_ls_suppress_record &&
        !g_dma_scratch.g_dma_exec_depth) {
        // Reported before the write, unlike a load, which must run first to have a value. The flag
        // set next keeps accesses triggered by this store out of the trace.
        if (!psx_get_in_exception()) g_memory_hooks.hooks.lockstep_write(addr, int(W), stored);
        g_memory_scratch.s_ls_op_active = 1;
        raw_store<W>(addr, value);
        g_memory_scratch.s_ls_op_active = 0;
        return;
    }
    raw_store<W>(addr, value);
}

template <uint32_t W>
inline void guest_store(uint32_t addr, uint32_t value) {
    // A true result means the store is complete, so none of the hooks below run for it.
    if (__builtin_expect(psx_store_ram_quick<W>(addr, value), 1)) return;
    if (__builtin_expect(!g_memory_modes.g_overlay_flush_pending_cycles &&
                             (g_cycles_scratch.g_psx_render_pass_active | g_memory_modes.g_ls_mode | g_memory_modes.g_ds_recording) == 0,
                         1)) {
        raw_store<W>(addr, value);
        return;
    }
    guest_store_hooked<W>(addr, value);
}

// memory_init depends on this not returning: after a failed open it would go on to read from a
// null file.
void memory_fatal(const char* msg) { psx_fatal_stop(msg); }

}  // namespace

static_assert(sizeof(PsxD44Record) == 40, "d44 record is 40 bytes");

// These and the psx_guest_read variants below share one path, hooks included.
uint32_t psx_read_word(uint32_t addr) { return guest_load<4>(addr); }
uint32_t psx_read_half(uint32_t addr) { return guest_load<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return guest_load<1>(addr); }
uint32_t psx_guest_read_word(uint32_t addr) { return guest_load<4>(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return guest_load<2>(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return guest_load<1>(addr); }

void psx_write_word(uint32_t addr, uint32_t value) { guest_store<4>(addr, value); }
// Narrow stores carry the whole register to I/O (see mmio_write8); memory keeps the low bits.
void psx_write_half(uint32_t addr, uint32_t value) { guest_store<2>(addr, value); }
void psx_write_byte(uint32_t addr, uint32_t value) { guest_store<1>(addr, value); }
// The raw forms skip the overlay flush, render pass, lockstep and recording. Cache isolation, the
// BIOS filters and the dirty-page bookkeeping still apply.
void psx_write_word_raw(uint32_t addr, uint32_t value) { raw_store<4>(addr, value); }
void psx_write_half_raw(uint32_t addr, uint32_t value) { raw_store<2>(addr, value); }
void psx_write_byte_raw(uint32_t addr, uint32_t value) { raw_store<1>(addr, value); }

MemoryStoreModes g_memory_store_modes;
MemoryLoadModes g_memory_load_modes;
// As a fresh process's switches stand: the load switches unread, the clock queue blocked.
MemoryPollModes g_memory_poll_modes = {PSX_POLL_MODE_LOAD_SWITCHES | PSX_POLL_MODE_CLOCK_BLOCKED};

// Builds the poll-mode word afresh from the flags it summarises. A set bit means that feature
// departs from the plain case, so 0 means that nothing stands in the way. The load-switch row is
// inverted for that reason: it is set when the switches are not both on.
uint32_t memory_poll_modes_of_switches(void) {
    const struct {
        uint32_t bit;
        bool on;
    } modes[] = {
        {PSX_POLL_MODE_LOAD_SWITCHES, !psx_load_accel_switches_plain()},
        {PSX_POLL_MODE_LOCKSTEP, g_memory_modes.g_ls_mode != 0},
        {PSX_POLL_MODE_DATA_SHARDS, g_memory_modes.g_ds_recording != 0},
        {PSX_POLL_MODE_READ_TRACE, g_memory_hooks.g_mmio_read_traced != 0},
        {PSX_POLL_MODE_REFERENCE_GPU, g_reference_gpu.g_reference_gpu_active != 0},
        {PSX_POLL_MODE_CYCLE_SCALE, g_psx_gcs_recip_q16 != 0x10000u},
        {PSX_POLL_MODE_RENDER_PASS, g_cycles_scratch.g_psx_render_pass_active != 0},
        {PSX_POLL_MODE_REPLAY, g_cycles_scratch.g_ls_replay_active != 0},
        {PSX_POLL_MODE_CONSERVATIVE, g_cycles_scratch.g_event_step_conservative != 0},
        {PSX_POLL_MODE_FROZEN, g_cycles_scratch.g_psx_guest_time_frozen != 0},
        {PSX_POLL_MODE_CLOCK_BLOCKED, psx_clock::q.blocked != 0},
        {PSX_POLL_MODE_CYCLE_SAMPLE, g_cycles_counts.psx_cycle_sample_period != 0},
        {PSX_POLL_MODE_SHADOW_WATCH, g_io_scratch.g_shadow_mmio_watch != 0},
    };
    uint32_t bits = 0;
    for (const auto& m : modes) bits |= m.on ? m.bit : 0u;
    return bits;
}

// Notes every bit, clear ones too, so stale bits are removed as well as new ones added. The shift
// needs PSX_POLL_MODE_LAST to lie below bit 31; otherwise bit would wrap to 0 and the loop would
// not end.
void memory_poll_modes_refresh(void) {
    const uint32_t bits = memory_poll_modes_of_switches();
    for (uint32_t bit = 1; bit <= PSX_POLL_MODE_LAST; bit <<= 1) memory_poll_mode_note(bit, (bits & bit) != 0);
}

// Rebuilds the mode words from the flags themselves. It is needed after a record reset, which
// changes those flags in bulk without the matching mode notes. Lockstep and data shards appear in
// both the store and the load word, so a change to either flag must reach both.
void memory_store_modes_refresh(void) {
    memory_store_mode_note(PSX_STORE_MODE_RENDER_PASS, g_cycles_scratch.g_psx_render_pass_active != 0);
    memory_store_mode_note(PSX_STORE_MODE_LOCKSTEP, g_memory_modes.g_ls_mode != 0);
    memory_store_mode_note(PSX_STORE_MODE_DATA_SHARDS, g_memory_modes.g_ds_recording != 0);
    memory_store_mode_note(PSX_STORE_MODE_TRACK, g_memory_scratch.g_psx_track_last_store != 0);
    memory_store_mode_note(PSX_STORE_MODE_DIAG_WATCH, g_memory_hooks.g_diag_ram_store_watch != 0);
    memory_store_mode_note(PSX_STORE_MODE_DMA, g_dma_scratch.g_dma_exec_depth != 0);
    memory_store_mode_note(PSX_STORE_MODE_HOST, g_memory_scratch.g_host_store_depth != 0);
    memory_store_mode_note(PSX_STORE_MODE_OVERLAY_FLUSH, g_memory_modes.g_overlay_flush_pending_cycles != 0);
    memory_store_mode_note(PSX_STORE_MODE_TEXT_IMAGE, g_dirty_ram_text.text_ref_image != nullptr);
    memory_load_mode_note(PSX_LOAD_MODE_LOCKSTEP, g_memory_modes.g_ls_mode != 0);
    memory_load_mode_note(PSX_LOAD_MODE_DATA_SHARDS, g_memory_modes.g_ds_recording != 0);
    memory_load_mode_note(PSX_LOAD_MODE_READ_WATCH, g_memory_hooks.g_ram_read_watch_active != 0);
    memory_poll_modes_refresh();
}

// Stores on the host's behalf. The depth is raised first so that raw_store ignores cache isolation
// and ram_store takes the slow path, which sends the code-change notices. Being a counter, it
// allows nesting: only the outermost call sets and clears the mode bit. The store still passes
// through the guest hooks.
void psx_host_write_word(uint32_t addr, uint32_t value) {
    if (++g_memory_scratch.g_host_store_depth == 1) memory_store_mode_note(PSX_STORE_MODE_HOST, 1);
    psx_write_word(addr, value);
    if (--g_memory_scratch.g_host_store_depth == 0) memory_store_mode_note(PSX_STORE_MODE_HOST, 0);
}
void psx_host_write_half(uint32_t addr, uint32_t value) {
    if (++g_memory_scratch.g_host_store_depth == 1) memory_store_mode_note(PSX_STORE_MODE_HOST, 1);
    psx_write_half(addr, value);
    if (--g_memory_scratch.g_host_store_depth == 0) memory_store_mode_note(PSX_STORE_MODE_HOST, 0);
}
void psx_host_write_byte(uint32_t addr, uint32_t value) {
    if (++g_memory_scratch.g_host_store_depth == 1) memory_store_mode_note(PSX_STORE_MODE_HOST, 1);
    psx_write_byte(addr, value);
    if (--g_memory_scratch.g_host_store_depth == 0) memory_store_mode_note(PSX_STORE_MODE_HOST, 0);
}

// Reads a word without side effects: no I/O handler, hook or counter is touched. It fails for
// misaligned addresses, I/O, mod memory and unmapped space, leaving out unwritten. A null out just
// asks whether the address is readable.
bool psx_peek_word(uint32_t addr, uint32_t* out) {
    if (addr >= 0xC0000000u || (addr & 3)) return false;
    uint32_t p = addr & 0x1FFFFFFFu;
    const uint8_t* m = nullptr;
    if (p < 0x00800000u) {
        uint32_t off = p & g_ram_geometry.g_psx_ram_mask;
        // The masked offset is checked against the RAM size as well, so the four bytes read are
        // sure to lie inside it.
        if (off + 4 <= g_ram_geometry.g_psx_ram_size) m = g_memory.ram + off;
    } else if (p >= 0x1F800000u && p <= 0x1F8003FCu) {
        m = g_memory.scratchpad + (p - 0x1F800000u);
    } else if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
        m = g_memory_bios.bios_rom + (p - 0x1FC00000u);
    }
    if (!m) return false;
    if (out) *out = rd32(m);
    return true;
}

// Stricter than psx_peek_word: RAM mirrors and the scratchpad are refused, and out must not be
// null. With 2 MiB of RAM, 0x80200000 fails here because p is not below the size.
bool memory_peek_instruction_word(uint32_t addr, uint32_t* out) {
    if (!out || (addr & 3) || addr >= 0xC0000000u) return false;
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p < memory_get_ram_bytes()) {
        *out = rd32(g_memory.ram + p);
        return true;
    }
    if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
        *out = rd32(g_memory_bios.bios_rom + (p - 0x1FC00000u));
        return true;
    }
    return false;
}

// Skips lockstep and recording but, unlike psx_peek_word, decodes the whole map, so an I/O address
// runs its read handler with any side effects that has.
uint32_t psx_peek_word_untraced(uint32_t addr) { return raw_load<4>(addr); }

uint8_t* memory_get_ram_ptr(void) { return g_memory.ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return g_memory.scratchpad; }
const uint8_t* memory_get_bios_rom_ptr(void) { return g_memory_bios.bios_rom; }
uint32_t memory_get_ram_bytes(void) { return g_ram_geometry.g_psx_ram_size; }
void memory_set_shadow_invalidate(void (*invalidate_word)(uint32_t addr)) { g_memory_wiring.g_memory_shadow_invalidate = invalidate_word; }

// Keeps the pointer, not the value, so the register must outlive its use here and later changes to
// it take effect at once. Null goes back to the constant zero.
void memory_set_sr_ptr(uint32_t* sr) { g_memory_wiring.sr_ptr = sr ? sr : &kSrUnwired; }
uint32_t memory_get_sr(void) { return g_memory_wiring.sr_ptr ? *g_memory_wiring.sr_ptr : 0; }
uint32_t memory_get_bios_checksum(void) { return g_memory_bios.s_bios_checksum; }

// Snapshots the first sixteen bytes as the game starts. The separate copy is zeroed, unless the
// source GPU runtime is active, and from then on picks up what is stored there, while RAM keeps
// its contents.
void memory_note_game_entry(void) {
    std::memcpy(g_memory.low_ram_at_entry, g_memory.ram, 16);
    g_memory.low_ram_at_entry_valid = 1;
    if (!source_gpu_runtime_active()) std::memset(g_memory.low_ram_old, 0, 16);
}

void memory_set_low_ram_view_old(int flag) { g_memory.low_ram_view_old = flag != 0; }
// Callers may rely on sixteen bytes only: one choice is the small copy, the other the start of
// RAM. The pointer is live, so later stores show through it.
const uint8_t* memory_low_ram_view(void) { return g_memory.low_ram_view_old ? g_memory.low_ram_old : g_memory.ram; }

// Fails until memory_note_game_entry has run since the last reset of g_memory. A null out merely
// tests for that.
bool memory_low_ram_at_entry(uint8_t out[16]) {
    if (!g_memory.low_ram_at_entry_valid) return false;
    if (out) std::memcpy(out, g_memory.low_ram_at_entry, 16);
    return true;
}

// Clears RAM directly rather than through the store path, so the dirty-page and kernel notices and
// the low-memory copy have to be updated by hand.
void memory_clear_low_boot_scratch(void) {
    std::memset(g_memory.ram, 0, 16);
    dirty_ram_note_ram_written(0, 16);
    std::memset(g_memory.low_ram_old, 0, 16);
    psx_kernel_bless_note_low_scratch_clear();
}

// Call after a bulk write, since it copies from RAM. addr is a RAM offset, not a guest address.
// The 64-bit sum keeps a large length from wrapping; addr 12 with len 0x800 copies bytes 12 to 15.
void memory_note_low_ram_bulk(uint32_t addr, uint32_t len) {
    for (uint64_t a = addr; a < 16 && a < uint64_t(addr) + len; ++a) g_memory.low_ram_old[a] = g_memory.ram[a];
}

namespace {
// Leaves the BIOS ROM alone; filling it is up to the two init functions.
void memory_reset_for_boot() {
    // Comes first so that the instruction cache below is attached with the size the new run will
    // use.
    psx_ram_apply_size_request();
    // A fresh process has never touched most of the 8 MiB; only what a run wrote needs clearing.
    // The cache-control word survives a boot.
    const uint32_t cache_ctrl = g_memory.cache_ctrl;
    psx_record_reset_untouched(g_memory);
    g_memory.cache_ctrl = cache_ctrl;
    psx_icache_attach_ram(g_memory.ram, g_ram_geometry.g_psx_ram_size);
    psx_record_reset(g_memory_scratch);
    psx_record_reset(g_memory_counts);
    // Has to follow the resets above, as the tracking flag and the host-store depth it reads live
    // in the scratch record.
    memory_store_modes_refresh();
    io_dispatch_reset_for_boot();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
}
void memory_note_bios_checksum() {
    uint32_t sum = 0;
    // A plain sum of 32-bit words that wraps modulo 2^32. It does not depend on word order, so it
    // cannot tell two images with swapped words apart.
    for (uint32_t i = 0; i < kBiosSize; i += 4) sum += rd32(g_memory_bios.bios_rom + i);
    g_memory_bios.s_bios_checksum = sum;
}
}  // namespace

// Accepts an image of any length: a short one fills the start of the ROM and leaves the rest as
// reset, and a long one is cut at 512 KiB. Null leaves the ROM in its reset state.
void memory_init_with_image(const uint8_t* image, size_t size) {
    memory_reset_for_boot();
    psx_record_reset_untouched(g_memory_bios);
    if (image) std::memcpy(g_memory_bios.bios_rom, image, size < kBiosSize ? size : kBiosSize);
    memory_note_bios_checksum();
}

// Unlike memory_init_with_image, insists on a full image, and does not reset the ROM record since
// the read overwrites the whole array.
void memory_init(const char* bios_path) {
    memory_reset_for_boot();
    char msg[4200];
    FILE* f = bios_path ? std::fopen(bios_path, "rb") : nullptr;
    if (!f) {
        std::snprintf(msg, sizeof msg, "FATAL: cannot open BIOS file: %s\n",
                      bios_path ? bios_path : "(null)");
        memory_fatal(msg);
    }
    size_t got = std::fread(g_memory_bios.bios_rom, 1, kBiosSize, f);
    std::fclose(f);
    // Short files are fatal, but a longer file passes: its first 512 KiB is used and the remainder
    // ignored.
    if (got < kBiosSize) {
        std::snprintf(msg, sizeof msg, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path,
                      got, int(kBiosSize));
        memory_fatal(msg);
    }
    memory_note_bios_checksum();
}

// Goes beyond a boot by also dropping the BIOS image record, mod arenas, mode flags, execution
// phase and cached switches, and ends with an ordinary boot without a ROM image.
void memory_machine_reset(void) {
    psx_record_reset(g_bios_image);
    psx_mod_arena_reset();
    io_dispatch_reset_counts();
    psx_record_reset(g_memory_modes);
    // The mode flags were just reset as a block, so the summary words must be brought back in line
    // with them.
    memory_store_modes_refresh();
    psx_record_reset(g_cpu_state);
    psx_record_reset(s_switches);
    // Must precede the init call, because memory_reset_for_boot saves this register and puts it
    // back after clearing the rest.
    g_memory.cache_ctrl = 0;  // a boot keeps it; a fresh machine has it clear
    memory_init_with_image(nullptr, 0);
}

// The memory map and the small modules it decodes for: I/O dispatch, the mod arenas, the RAM
// geometry, the BIOS selection, the hooks and the text bounds.
const PsxStateRecord* memory_state_records(size_t* count) {
    // A static table, so the returned pointer stays valid for the life of the program; count must
    // not be null. New global state in these modules needs a row here to be part of the list, with
    // the kind that fits how it is kept: guest state, settings, scratch, cache or diagnostics.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("memory", g_memory, PSX_STATE_GUEST),
        PSX_STATE_RECORD("memory.bios", g_memory_bios, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.bios_image", g_bios_image, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.scratch", g_memory_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("memory.counts", g_memory_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("memory.wiring", g_memory_wiring, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.ram_geometry", g_ram_geometry, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.hooks", g_memory_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.hook_modes", g_memory_modes, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("memory.store_modes", g_memory_store_modes, PSX_STATE_CACHE),
        PSX_STATE_RECORD("memory.load_modes", g_memory_load_modes, PSX_STATE_CACHE),
        PSX_STATE_RECORD("memory.poll_modes", g_memory_poll_modes, PSX_STATE_CACHE),
        PSX_STATE_RECORD("memory.io", g_io_dispatch, PSX_STATE_GUEST),
        PSX_STATE_RECORD("memory.bus_timing", g_bus_timing, PSX_STATE_CACHE),
        PSX_STATE_RECORD("memory.io_scratch", g_io_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("memory.io_counts", g_io_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("memory.io_wiring", g_io_wiring, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.mod_arena", g_mod_arena, PSX_STATE_GUEST),
        PSX_STATE_RECORD("memory.mod_journal", g_mod_arena_journal, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("memory.mod_counts", g_mod_arena_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("memory.text_bounds", g_exe_text_bounds, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.reference_gpu", g_reference_gpu, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("memory.exec_phase", g_cpu_state, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("memory.switches", s_switches, PSX_STATE_CACHE),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
