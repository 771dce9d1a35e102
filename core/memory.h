// Guest memory map and accessors: every guest load and store (generated code, interpreter, DMA,
// HLE, host code) goes through here. Owns RAM (2 or 8 MiB, mirrored), scratchpad, BIOS ROM and
// the cache-control word; decodes I/O (dispatched by io_dispatch) and the mod arenas (memory_arenas);
// every RAM store feeds dirty_ram and kernel bless. Main (emulation) thread only.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/memory_hooks.h"
#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Watch of the RAM word at physical 0x00079D44 (40-byte records, read by the debug server).
typedef struct PsxD44Record {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_exec_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame_lo;
} PsxD44Record;

// The console's memories: main RAM storage (only g_ram_geometry.g_psx_ram_size bytes active), scratchpad, the
// cache-control word and the copies of RAM bytes 0..15. The storage never moves.
typedef struct MemoryState {
    __attribute__((aligned(64))) uint8_t ram[0x800000];
    __attribute__((aligned(64))) uint8_t scratchpad[0x400];
    uint32_t cache_ctrl;            // 0xFFFE0130; survives memory_init
    uint8_t low_ram_old[16];        // the BIOS's low scratch as the game's code last saw it
    uint8_t low_ram_at_entry[16];
    int low_ram_at_entry_valid;
    int low_ram_view_old;
} MemoryState;
// The cache control register at 0xFFFE0130, which memory_init keeps (tests clear it).
static inline void memory_set_cache_ctrl(uint32_t value) { g_memory.cache_ctrl = value; }

// The BIOS ROM image as start-up loaded it and its word sum.
typedef struct MemoryBios {
    __attribute__((aligned(64))) uint8_t bios_rom[524288];
    uint32_t s_bios_checksum;
} MemoryBios;

// The store path's working state: the store in progress and who makes it.
typedef struct MemoryScratch {
    uint32_t g_debug_last_store_pc; // guest PC of the store in progress
    int g_host_store_depth;
    int s_ls_op_active;             // a recorded access is being performed: nested ones are not
    int g_psx_track_last_store;
    uint32_t g_guest_last_store_addr;
    uint32_t g_guest_last_store_val;
    uint64_t g_guest_store_count;
#ifdef __cplusplus
    MemoryScratch() : g_debug_last_store_pc(0), g_host_store_depth(0), s_ls_op_active(0),
                      g_psx_track_last_store(0), g_guest_last_store_addr(0xFFFFFFFFu),
                      g_guest_last_store_val(0), g_guest_store_count(0) {}
#endif
} MemoryScratch;
// The store in progress: the guest PC that makes it, the guest stores made (both read by traces
// and reports, saved and put back by render passes), and the host's nesting of guest stores.
static inline uint32_t memory_last_store_pc(void) { return g_memory_scratch.g_debug_last_store_pc; }
static inline void memory_set_last_store_pc(uint32_t pc) { g_memory_scratch.g_debug_last_store_pc = pc; }
static inline uint32_t* memory_last_store_pc_word(void) { return &g_memory_scratch.g_debug_last_store_pc; }  // for generated code and the interpreter
static inline uint64_t memory_guest_store_count(void) { return g_memory_scratch.g_guest_store_count; }
static inline void memory_set_guest_store_count(uint64_t n) { g_memory_scratch.g_guest_store_count = n; }
static inline int memory_host_store_depth(void) { return g_memory_scratch.g_host_store_depth; }
static inline void memory_set_host_store_depth(int depth) { g_memory_scratch.g_host_store_depth = depth; }
#ifdef __cplusplus
static_assert(sizeof(MemoryScratch::g_psx_track_last_store) == sizeof(uint32_t), "the tracker's switch is handed out as a word");
#endif
// The store tracker's words (switch, last address, last value) for idle skip to hold.
static inline void memory_store_tracker_words(uint32_t** track, uint32_t** addr, uint32_t** value) {
    *track = (uint32_t*)&g_memory_scratch.g_psx_track_last_store;
    *addr = &g_memory_scratch.g_guest_last_store_addr;
    *value = &g_memory_scratch.g_guest_last_store_val;
}
// The store tracker's switch is written through a pointer (idle skip): its writer calls this after.
static inline void memory_store_track_refresh(void) {
    memory_store_mode_note(PSX_STORE_MODE_TRACK, g_memory_scratch.g_psx_track_last_store != 0);
}

typedef struct MemoryCounts {
    uint64_t g_kseg2_ignored_reads;
    uint64_t g_kseg2_ignored_writes;
    uint64_t g_d44_seq;
    PsxD44Record g_d44_ring[32];
} MemoryCounts;
static inline uint64_t memory_d44_count(void) { return g_memory_counts.g_d44_seq; }
static inline const PsxD44Record* memory_d44_record(uint64_t seq) { return &g_memory_counts.g_d44_ring[seq & 31]; }

// What start-up wires in: the guest SR the store path tests for cache isolation, and the GTE
// precision model's shadow drop.
typedef struct MemoryWiring {
    const uint32_t* sr_ptr;  // never null: unwired, a zero word
    void (*g_memory_shadow_invalidate)(uint32_t addr);
} MemoryWiring;
static inline const uint32_t* memory_sr_ptr(void) { return g_memory_wiring.sr_ptr; }

const struct PsxStateRecord* memory_state_records(size_t* count);
// The machine reset's memory: every record above, the mod arenas, the I/O counters, the RAM
// geometry's active size and the BIOS selection fresh; then a boot without a ROM image.
void memory_machine_reset(void);

// Guest accessors (CPUState's six pointers hold the first six). Half-word and byte loads give the
// value in the low 16 or 8 bits; from an I/O register or the mod arena's unused part the bits
// above may be set (the register's wider value, all ones), so callers take the width they need.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);
// Stores on behalf of host code: as the guest stores, with g_memory_scratch.g_host_store_depth raised.
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);
// The stores without the record/replay, memoisation and render-pass hooks.
void psx_write_word_raw(uint32_t addr, uint32_t value);
void psx_write_half_raw(uint32_t addr, uint32_t value);
void psx_write_byte_raw(uint32_t addr, uint32_t value);

// Side-effect-free and diagnostic reads.
bool psx_peek_word(uint32_t addr, uint32_t* out);
bool memory_peek_instruction_word(uint32_t addr, uint32_t* out);
uint32_t psx_peek_word_untraced(uint32_t addr);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
const uint8_t* memory_get_bios_rom_ptr(void);
uint32_t memory_get_ram_bytes(void);
void memory_set_sr_ptr(uint32_t* sr);
// Stores the guest's CPU did not make (DMA, host writes) drop the precision shadow of their word;
// the GTE's precision model registers it, unset no shadows exist.
void memory_set_shadow_invalidate(void (*invalidate_word)(uint32_t addr));
// Writers that copy into RAM directly (DMA runs, host disc reads) tell the shadow here.
static inline void memory_invalidate_shadow_words(uint32_t addr, uint32_t bytes) {
    if (__builtin_expect(g_memory_wiring.g_memory_shadow_invalidate != 0, 0))
        for (uint32_t o = 0; o < bytes; o += 4) g_memory_wiring.g_memory_shadow_invalidate(addr + o);
}
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);

void memory_note_game_entry(void);
void memory_set_low_ram_view_old(int flag);
const uint8_t* memory_low_ram_view(void);
bool memory_low_ram_at_entry(uint8_t out[16]);
void memory_clear_low_boot_scratch(void);
// A bulk change of RAM [addr, addr + len): refreshes the low-RAM copy of bytes 0..15.
void memory_note_low_ram_bulk(uint32_t addr, uint32_t len);

// Boot: applies the RAM size request, clears RAM, scratchpad and registers, loads the first
// 524,288 bytes of the BIOS file. A missing or short file is a fatal stop (exit code 1).
void memory_init(const char* bios_path);
// Boot without a BIOS file: as memory_init, with the ROM taken from `image` (size bytes, the rest
// zero) or, for a null image, all zero (the product then runs without a BIOS image).
void memory_init_with_image(const uint8_t* image, size_t size);

#ifdef __cplusplus
}

// The quick store's tests of the machine's state for a RAM store at physical p: no recording,
// replay, render pass, host or DMA store, tracking, cache isolation or pending overlay flush,
// and no byte of it in the text image. A registered text image is a mode bit of its own, so
// without one the mode word's test is the only one.
template <uint32_t W>
__attribute__((always_inline)) inline bool psx_store_plain_state(uint32_t p) {
    if (const uint32_t modes = memory_store_modes(); __builtin_expect(modes != 0, 0)) {
        if (modes != PSX_STORE_MODE_TEXT_IMAGE) return false;
        if (g_dirty_ram_text.text_ref_image && p < g_dirty_ram_text.text_ref_hi && p + W > g_dirty_ram_text.text_ref_lo) return false;
    }
    // SR's cache-isolation bit (bit 16) read as its byte: a test of memory, where the word took a
    // load and a mask.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bit 16 is byte 2's bit 0");
    if (reinterpret_cast<const uint8_t*>(g_memory_wiring.sr_ptr)[2] & 1u) return false;
    return true;
}

template <uint32_t W>
__attribute__((always_inline)) inline void psx_store_ram_bytes(uint32_t p, uint32_t value) {
    uint8_t* m = g_psx_ram + p;
    if constexpr (W == 4) __builtin_memcpy(m, &value, 4);
    else if constexpr (W == 2) {
        const uint16_t v = uint16_t(value);
        __builtin_memcpy(m, &v, 2);
    } else *m = uint8_t(value);
}
// psx_store_into_running_code's store whose page's marks leave the bitmaps: apart, so that the
// store that drops only a pending run calls nothing and keeps no registers.
template <uint32_t W>
__attribute__((noinline)) bool psx_store_dropping_page_marks(uint32_t p, uint32_t value) {
    const uint32_t page = p >> 12;
    dirty_ram_drop_page_marks(page, p >> 17, 1u << (page & 31));
    ++g_memory_scratch.g_guest_store_count;
    psx_store_ram_bytes<W>(p, value);
    return true;
}
// psx_store_ram_quick's store into a page of running code or watched for loader code (refused),
// out of its callers' hot paths; the machine's state already passed psx_store_plain_state, and p
// (masked) lies in the active RAM. The page's bitmap word and bit are found again here: passed
// in, the callers kept them across the test.
template <uint32_t W>
__attribute__((noinline)) bool psx_store_into_running_code(uint32_t p, uint32_t value) {
    const uint32_t page = p >> 12, w = p >> 17, b = 1u << (page & 31);
    if (p <= 0xFFFFu || (g_dirty_ram_marks.overlay_watch_bitmap[w] & b)) return false;
    dirty_ram_note_decoded_written(page, p, W);
    if (dirty_ram_store_drops_pending(page, w, b)) return psx_store_dropping_page_marks<W>(p, value);
    ++g_memory_scratch.g_guest_store_count;
    psx_store_ram_bytes<W>(p, value);
    return true;
}

// The guest store accessors' common case, inline for callers that would otherwise call them: an
// aligned store into main RAM outside the kernel area and every page watched for loader code,
// with no recording, replay, render pass, host or DMA store, tracking or cache isolation. A store
// into a page of running code (its execution bit set or the interpreter's marks in it) drops the
// page's marks first; the interpreter marks it again when it runs there. A store into a page the
// interpreter holds decoded tells it the word. Does the store and returns true; false leaves it
// to the accessor, untouched.
// F: the store's PC may be the BIOS's card event-block store (0x1CE4), whose word 0x2000 the
// accessor may drop; a caller that knows its PC lies outside the kernel area passes false.
template <uint32_t W, bool F = true>
__attribute__((always_inline)) inline bool psx_store_ram_quick(uint32_t addr, uint32_t value) {
    // The mask (2 or 8 MiB less one) keeps no bit above 22: with bits 23 to 28 clear below, this
    // is the physical address masked.
    const uint32_t p = addr & g_ram_geometry.g_psx_ram_mask;
    // (The kernel area's pages are always watched: psx_store_into_running_code refuses them.)
    if (addr >= 0xC0000000u || (addr & 0x1F800000u)) return false;
    if (W == 4 && ((F && value == 0x00002000u) || p == 0x00079D44u)) return false;  // the word filters
    if (!psx_store_plain_state<W>(p)) return false;
    if (__builtin_expect(g_dirty_ram_marks.store_watch[p >> 12] || (p >> 12) == g_dirty_ram_marks.g_interp_marks.page, 0))
        return psx_store_into_running_code<W>(p, value);
    ++g_memory_scratch.g_guest_store_count;
    psx_store_ram_bytes<W>(p, value);
    return true;
}
#endif
