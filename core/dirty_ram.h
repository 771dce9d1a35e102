// Dirty code pages, the code text image and compiled-module page generations: the page-level
// evidence that decides whether compiled code may run at a guest PC. The memory map's store path
// feeds it (dirty_ram_note_ram_store); the dispatchers, the interpreter and capture read it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/dirty_ram_internal.h"
#include "core/memory_hooks.h"
#include "core/psx_ram_geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

// The dirty pages: one bit per page of RAM that code loaded at run time may have changed.
typedef struct DirtyRamState {
    uint32_t dirty_ram_bitmap[64];
} DirtyRamState;

// The interpreter's run loop marks executed instructions a run at a time: [from, to] are the
// guest PCs of consecutive instructions in physical page `page` (all ones: none) that have run
// but are not yet in g_dirty_ram_exec_pc_bitmap or the page bitmap. from == to + 4: none. A
// store into that page with marks pending acts as if they had been written (it clears them).
typedef struct InterpPendingMarks {
    uint32_t page, from, to;
} InterpPendingMarks;

// What execution and the loader learnt about RAM pages: rebuilt as code runs again.
typedef struct DirtyRamMarks {
    uint32_t g_dirty_ram_code_gen;  // moves whenever the dirty pages change: keys code-pattern caches
    // The interpreter's per-PC marks that a RAM store must drop (the interpreter and dispatcher
    // in exec fill them; they live here so the store path reaches them with no call).
    uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
    uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * 65536];
    uint32_t g_dirty_ram_exec_pc_bitmap[65536];
    uint32_t g_dirty_ram_exec_page_bitmap[64];
    // One bit per page: its four dispatch slices are known to be all zero (set by the page
    // clear, dropped by every dispatch mark into the page), so a store into running code zeroes
    // only the execution slice. Cleared to "not known" wherever the bitmaps are reset.
    uint32_t g_dirty_ram_dispatch_zero_bitmap[64];
    uint32_t g_interp_exec_page_set;  // the last page the interpreter marked; all ones: none
    // Bumped when loader code runs or the interpreter calls out: its run loop re-reads its switches.
    // Every move of the drop count moves it too (dirty_ram_note_marks_dropped), so that while it
    // stands, so does the drop count.
    uint32_t g_interp_settle_seq;
    // g_interp_settle_seq as an interrupt status read that took its quiet way left it, and the
    // cycles that read left from the count and batch to the service deadline (see the run loop's
    // re-check after a settle); all ones, as a reset leaves it, matches no count soon.
    uint32_t g_interp_quiet_read;
    uint32_t g_interp_quiet_room;
    uint32_t g_dirty_ram_marks_drops; // bumped whenever execution marks leave the bitmaps (below)
    InterpPendingMarks g_interp_marks;
    uint32_t overlay_watch_bitmap[64];  // pages of loaded module code
    uint32_t overlay_page_gen[2048];    // per-page write generations of watched pages
    // One byte per page, non-zero wherever its execution bit, its loader watch bit or its decoded
    // bit (g_dirty_ram_decoded) is set, and always in the kernel area's pages (below 64 KiB): a
    // CPU store into RAM tests this one byte for all of them. Set with each bit
    // (dirty_ram_store_watch_on); cleared only where all three are found clear (a byte left set
    // only sends stores the out-of-line way, which tests each bit itself).
    uint8_t store_watch[2048];
#ifdef __cplusplus
    DirtyRamMarks()
        : g_dirty_ram_code_gen(1), g_interp_exec_page_set(0xFFFFFFFFu), g_interp_quiet_read(0xFFFFFFFFu), g_interp_marks{0xFFFFFFFFu, 4, 0} {
        for (uint32_t page = 0; page < 16u; ++page) store_watch[page] = 1;
    }
#endif
} DirtyRamMarks;
// Page `page` (below 2048) has one of the bits store_watch stands for.
static inline void dirty_ram_store_watch_on(uint32_t page) { g_dirty_ram_marks.store_watch[page] = 1; }

// The code notice: every RAM writer other than the CPU's own stores (DMA, state loads and
// restores, resets, mods, render passes) tells it which bytes it wrote, so whatever was decoded
// from those pages is known stale. One write generation per page; it only ever moves on (a reset
// moves every page), so a generation kept beside decoded code is never matched by new bytes.
typedef struct DirtyRamCodeNotice {
    uint32_t page_gen[2048];
} DirtyRamCodeNotice;
// Pages whose words the interpreter holds decoded, trusted without looking at the words again:
// every write into one, the CPU's own stores included, forgets the words written by setting each
// one's byte to all ones: the byte of the word at p lies at forget + (p >> 2) * stride (the
// interpreter's, set while it holds any page). A clear bit means nothing decoded of that page is
// trusted, so zeroing the record is always safe.
typedef struct DirtyRamDecodedPages {
    uint32_t bitmap[64];
    uint8_t* forget;
    uint32_t stride;
} DirtyRamDecodedPages;
// The decoded pages as they stand (tests and benchmarks read them and put them back).
static inline const DirtyRamDecodedPages* dirty_ram_decoded_pages(void) { return &g_dirty_ram_decoded; }
static inline void dirty_ram_set_decoded_pages(const DirtyRamDecodedPages* pages) { g_dirty_ram_decoded = *pages; }
// The interpreter holds page `page` decoded; a write forgets the word at p through the byte at
// forget + (p >> 2) * stride.
static inline void dirty_ram_hold_decoded(uint32_t page, uint8_t* forget, uint32_t stride) {
    g_dirty_ram_decoded.bitmap[page >> 5] |= 1u << (page & 31);
    g_dirty_ram_decoded.forget = forget;
    g_dirty_ram_decoded.stride = stride;
}
static inline int dirty_ram_page_decoded(uint32_t page) {
    return page < 2048u && ((g_dirty_ram_decoded.bitmap[page >> 5] >> (page & 31)) & 1u);
}
// RAM bytes [p, p + len) at physical offset p (already masked), all in page `page`, were written.
static inline void dirty_ram_note_decoded_written(uint32_t page, uint32_t p, uint32_t len) {
    if (__builtin_expect(!dirty_ram_page_decoded(page) || len == 0, 1)) return;
    const uint32_t stride = g_dirty_ram_decoded.stride;
    uint8_t* f = g_dirty_ram_decoded.forget + (size_t)(p >> 2) * stride;
    for (uint32_t n = ((p + len - 1u) >> 2) - (p >> 2) + 1u; n != 0; --n, f += stride) *f = 0xFFu;
}
// The same for a range that may span pages; gen: the pages' write counts move too.
static inline void dirty_ram_note_range_written(uint32_t p, uint32_t len, int gen) {
    if (len == 0) return;
    const uint32_t last = (p + len - 1u) >> 12;
    for (uint32_t page = p >> 12; page <= last && page < 2048u; ++page) {
        if (gen) ++g_dirty_ram_code_notice.page_gen[page];
        const uint32_t lo = page == (p >> 12) ? p : page << 12;
        const uint32_t hi = page == last ? p + len : (page + 1u) << 12;
        dirty_ram_note_decoded_written(page, lo, hi - lo);
    }
}
// RAM bytes [p, p + len) at physical offset p (already masked) were written.
static inline void dirty_ram_note_ram_written(uint32_t p, uint32_t len) { dirty_ram_note_range_written(p, len, 1); }
static inline uint32_t dirty_ram_page_write_gen(uint32_t page) {
    return page < 2048u ? g_dirty_ram_code_notice.page_gen[page] : 0u;
}

// The marks as they stand, read-only (code capture's snapshots, tests); the generation that keys
// code-pattern caches; the settle count that makes the interpreter's run loop read its switches
// again (loader code ran, compiled code called out).
static inline const DirtyRamMarks* dirty_ram_marks(void) { return &g_dirty_ram_marks; }
static inline uint32_t dirty_ram_code_gen(void) { return g_dirty_ram_marks.g_dirty_ram_code_gen; }
static inline void dirty_ram_note_settle(void) { ++g_dirty_ram_marks.g_interp_settle_seq; }
#ifdef __cplusplus
}
// The interpreter's hot path reaches the marks through these: each is the one load or store it
// names, so the run loop pays nothing for going through them.
static inline InterpPendingMarks& dirty_ram_interp_marks() { return g_dirty_ram_marks.g_interp_marks; }
static inline uint32_t* dirty_ram_exec_pc_bitmap() { return g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap; }
static inline uint32_t* dirty_ram_exec_page_bitmap() { return g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap; }
static inline uint32_t* dirty_ram_dispatch_pc_bitmap() { return g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap; }
static inline uint32_t* dirty_ram_dispatch_seg_bitmap() { return g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap; }
static inline uint32_t* dirty_ram_dispatch_zero_bitmap() { return g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap; }
static inline uint32_t& dirty_ram_exec_page_set() { return g_dirty_ram_marks.g_interp_exec_page_set; }
static inline uint32_t dirty_ram_settle_seq() { return g_dirty_ram_marks.g_interp_settle_seq; }
static inline uint32_t dirty_ram_marks_drops() { return g_dirty_ram_marks.g_dirty_ram_marks_drops; }
static inline uint32_t dirty_ram_quiet_read() { return g_dirty_ram_marks.g_interp_quiet_read; }
static inline uint32_t dirty_ram_quiet_room() { return g_dirty_ram_marks.g_interp_quiet_room; }
// An interrupt status read took its quiet way at the current settle count, leaving `room`.
static inline void dirty_ram_note_quiet_read(uint32_t room) {
    g_dirty_ram_marks.g_interp_quiet_read = g_dirty_ram_marks.g_interp_settle_seq;
    *static_cast<volatile uint32_t*>(&g_dirty_ram_marks.g_interp_quiet_room) = room;
}
// The interpreter starts afresh: no settle seen, no quiet read any count reaches soon.
static inline void dirty_ram_settle_reset() {
    g_dirty_ram_marks.g_interp_settle_seq = 0;
    g_dirty_ram_marks.g_interp_quiet_read = ~0u;
}
extern "C" {
#endif
// One executed instruction's and one dispatched PC's mark (physical address; seg 0 KUSEG, 1 KSEG0,
// 2 KSEG1), as the interpreter and the dispatcher set them: code capture's tests place evidence so.
void dirty_ram_mark_executed(uint32_t phys);
void dirty_ram_mark_dispatched(uint32_t phys, uint32_t seg);
// Sets the interpreter's pending run (page, first and last PC), as its run loop leaves it.
static inline void dirty_ram_stage_interp_marks(uint32_t page, uint32_t from, uint32_t to) {
    g_dirty_ram_marks.g_interp_marks = InterpPendingMarks{page, from, to};
}
// Code capture took the evidence: pages [first, end) lose their marks, their dispatch slices
// no longer known zero; or every page at once.
void dirty_ram_forget_pages(uint32_t first_page, uint32_t end_page);
void dirty_ram_forget_all_marks(void);

// Execution marks left the bitmaps: the drop count moves, and with it the settle count, whose one
// compare in the run loop's fused transfer then stands for both.
static inline void dirty_ram_note_marks_dropped(void) {
    ++g_dirty_ram_marks.g_dirty_ram_marks_drops;
    ++g_dirty_ram_marks.g_interp_settle_seq;
}

// The game's text image as session start registered it (the image stays the registrar's).
typedef struct DirtyRamTextImage {
    uint8_t* text_ref_image;
    uint32_t text_ref_lo, text_ref_hi;
} DirtyRamTextImage;

// The text image's page verdicts.
typedef struct DirtyRamTextVerdicts {
    uint32_t text_modified_bitmap[64];
    uint32_t text_diverged_bitmap[64];
    uint32_t text_foreign_bitmap[64];
    uint32_t g_text_foreign_pages;
    uint32_t g_text_diverged_pages;
} DirtyRamTextVerdicts;

typedef struct DirtyRamCounts {
    uint64_t g_text_native_blocked;
    uint64_t g_text_exact_mismatches;
    uint32_t g_text_exact_last_range_lo, g_text_exact_last_range_len;
    uint32_t g_text_exact_last_mismatch, g_text_exact_last_live, g_text_exact_last_ref;
} DirtyRamCounts;

const struct PsxStateRecord* dirty_ram_state_records(size_t* count);
void dirty_ram_flush_interp_marks_wide(void);
// Writes the pending marks into the bitmaps; the run goes on from the instruction after `to`.
// Most runs are shorter than the 32 instructions of one bitmap word.
static inline void dirty_ram_flush_interp_marks(void) {
    const uint32_t page = g_dirty_ram_marks.g_interp_marks.page, from = g_dirty_ram_marks.g_interp_marks.from, to = g_dirty_ram_marks.g_interp_marks.to;
    if (page >= 2048u || from == to + 4u) return;
    const uint32_t lo = (from >> 2) & 1023u, hi = (to >> 2) & 1023u;
    if ((lo >> 5) != (hi >> 5)) {
        dirty_ram_flush_interp_marks_wide();
        return;
    }
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(page << 5) | (lo >> 5)] |= (0xFFFFFFFFu >> (31 - (hi & 31))) & (0xFFFFFFFFu << (lo & 31));
    if (g_dirty_ram_marks.g_interp_exec_page_set != page) {
        g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
        dirty_ram_store_watch_on(page);
        g_dirty_ram_marks.g_interp_exec_page_set = page;
    }
    g_dirty_ram_marks.g_interp_marks.from = to + 4u;
}
static inline int dirty_ram_interp_marks_pending(uint32_t page) {
    return page == g_dirty_ram_marks.g_interp_marks.page && g_dirty_ram_marks.g_interp_marks.from != g_dirty_ram_marks.g_interp_marks.to + 4u;
}

// Zeroes page `page`'s slices of the per-PC execution and dispatch bitmaps.
void dirty_ram_clear_page_marks(uint32_t page);
int dirty_ram_is_dirty(uint32_t addr);
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t n);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_reset_for_boot(void);
// A fresh machine's pages and marks: as a boot, with the generation and drop count back at start.
void dirty_ram_machine_reset(void);

void dirty_ram_register_text_image(uint32_t addr, uint8_t* data, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi);
uint32_t dirty_ram_text_note_source_image(const uint8_t* src, uint32_t addr, uint32_t len,
                                          const uint32_t* page_crcs, uint32_t crc_count,
                                          uint32_t compiled_lo, uint32_t compiled_len,
                                          uint32_t* out_first_foreign);
uint32_t dirty_ram_text_foreign_pages(void);
int dirty_ram_text_native_ok(uint32_t addr);
int dirty_ram_text_native_ok_ranges(const uint32_t* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const uint32_t* ranges, uint32_t count, uint32_t unused);
void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len);
void dirty_ram_text_guard_resync_after_restore(void);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t n);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t n);
// rec receives {last range start, last range length, first differing address, live, image}.
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t rec[5]);

void overlay_watch_set_range(uint32_t addr, uint32_t len);
void overlay_watch_clear_range(uint32_t addr, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);

// A store into page `page` (bitmap word w, bit b) of running code, or of the interpreter's
// pending marks, drops the page's marks; the interpreter marks it again when it runs there.
// Without its execution bit the page has no execution marks (every writer of them sets it, and
// the store path already leaves such a page alone when nothing is pending): with its dispatch
// slices known zero too, only the pending run goes, no marks leave the bitmaps and the drop count
// stays (a loop whose store drops its own run every pass then finds its last run as it left it).
// The pending run's part: returns whether the bitmaps' part (dirty_ram_drop_page_marks) follows.
static inline int dirty_ram_store_drops_pending(uint32_t page, uint32_t w, uint32_t b) {
    const int pending = dirty_ram_interp_marks_pending(page);
    const uint32_t marked = g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[w] & b;
    if (!marked && !pending) return 0;
    if (pending) g_dirty_ram_marks.g_interp_marks.from = g_dirty_ram_marks.g_interp_marks.to + 4u;
    g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
    return marked || !(g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[w] & b);
}
// Page `page` (bitmap word w, bit b) lost a bit store_watch stands for: its byte from the others.
static inline void dirty_ram_store_watch_refresh(uint32_t page, uint32_t w, uint32_t b) {
    g_dirty_ram_marks.store_watch[page] = ((g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[w] |
                                            g_dirty_ram_marks.overlay_watch_bitmap[w] | g_dirty_ram_decoded.bitmap[w]) &
                                           b) != 0 ||
                                          page < 16u;
}
static inline void dirty_ram_drop_page_marks(uint32_t page, uint32_t w, uint32_t b) {
    g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[w] &= ~b;
    dirty_ram_store_watch_refresh(page, w, b);
    dirty_ram_clear_page_marks(page);
}
static inline void dirty_ram_store_drops_marks(uint32_t page, uint32_t w, uint32_t b) {
    if (dirty_ram_store_drops_pending(page, w, b)) dirty_ram_drop_page_marks(page, w, b);
}

// Store-side bookkeeping for a RAM store at physical p (already masked) of width bytes, called
// by the memory map before the bytes are written. Kernel-area stores are handled by the caller.
static inline void dirty_ram_note_ram_store(uint32_t p, const void* value, uint32_t width,
                                            const uint8_t* ram) {
    if (g_dirty_ram_text.text_ref_image && p >= g_dirty_ram_text.text_ref_lo && p + width <= g_dirty_ram_text.text_ref_hi) {
        const uint8_t* v = (const uint8_t*)value;
        const uint8_t* img = g_dirty_ram_text.text_ref_image + (p - g_dirty_ram_text.text_ref_lo);
        for (uint32_t i = 0; i < width; ++i) {
            if (v[i] != img[i]) {
                g_dirty_ram_verdicts.text_modified_bitmap[p >> 17] |= 1u << ((p >> 12) & 31);
                break;
            }
        }
    }
    (void)ram;
    uint32_t page = p >> 12;
    if (page >= (g_ram_geometry.g_psx_ram_size >> 12)) return;
    uint32_t w = page >> 5, b = 1u << (page & 31);
    dirty_ram_note_decoded_written(page, p, width);
    dirty_ram_store_drops_marks(page, w, b);
    if (g_dirty_ram_marks.overlay_watch_bitmap[w] & b) {
        ++g_dirty_ram_marks.g_interp_settle_seq;  // loader code runs: the interpreter re-reads its switches
        g_dirty_ram_marks.overlay_page_gen[page] += 1;
        g_memory_hooks.hooks.loader_code_write();
        g_memory_hooks.hooks.loader_active_write_check(p, width);
    }
}

#ifdef __cplusplus
}
#endif
