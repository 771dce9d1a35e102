// Dirty code pages, the text image and compiled-module page generations (see dirty_ram.h).
// Main thread only; capture copies the bitmaps on the main thread.
#include "core/dirty_ram.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "core/kernel_patch_ranges.h"
#include "core/text_source_check.h"
#include "core/exe_text_bounds_internal.h"
#include "core/memory_hooks.h"
#include "core/memory.h"
#include "core/state_record.h"
#include "platform/lazy_memory.h"

// Answers, for a RAM address or a list of ranges, whether compiled code may run there. Dirty bits
// and region bounds answer outside the registered text image; inside it the foreign, diverged and
// modified bits decide, and RAM is compared with the image where they leave the question open.
// Beside that it keeps per-word marks of executed and dispatched code, and page generations that
// callers sum over a range. All of it works on 4 KiB pages in shared global records, so a RAM
// restore has to rebuild the verdicts and move the generations.
DirtyRamState g_dirty_ram;
DirtyRamMarks g_dirty_ram_marks;
DirtyRamTextImage g_dirty_ram_text;
DirtyRamTextVerdicts g_dirty_ram_verdicts;
DirtyRamCounts g_dirty_ram_counts;
DirtyRamCodeNotice g_dirty_ram_code_notice;
DirtyRamDecodedPages g_dirty_ram_decoded;

namespace {

// The two switches as read from the environment (-1: not yet read); a reset drops them, so the
// next use reads them again.
struct DirtyRamSwitches {
    int force_interp = -1;
    int shellwin_interp = -1;
};
DirtyRamSwitches s_switches;

// Unset, empty or starting with the digit 0 means off; only the first character counts, so "1" is
// on and "01" is off.
int switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}
// The environment is read once and the answer kept, because the dirty and text checks ask on every
// call.
int force_interp() {
    if (s_switches.force_interp < 0) s_switches.force_interp = switch_on("PSX_FORCE_INTERP");
    return s_switches.force_interp;
}
int shellwin_interp() {
    if (s_switches.shellwin_interp < 0) s_switches.shellwin_interp = switch_on("PSX_SHELLWIN_INTERP");
    return s_switches.shellwin_interp;
}

// One bit per page, 32 pages to a word: page 70 is bit 6 of word 2.
inline bool bit(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }
inline void set_bit(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void clear_bit(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// Clamps [addr, addr + len) to the active RAM; false when nothing remains.
bool clamp_pages(uint32_t addr, uint32_t len, uint32_t* first, uint32_t* last) {
    // The address is taken as physical. One with segment bits, such as 0x80010000, lies past the
    // end of RAM and is turned away here.
    if (len == 0 || addr >= g_ram_geometry.g_psx_ram_size) return false;
    // The sum is 64-bit so that a huge length cannot wrap round to a small end. The last page
    // comes from end - 1: 0x10FFC with length 4 ends at 0x11000 and stays in page 0x10, while
    // length 8 reaches page 0x11.
    uint64_t end = uint64_t(addr) + len;
    if (end > g_ram_geometry.g_psx_ram_size) end = g_ram_geometry.g_psx_ram_size;
    *first = addr >> 12;
    *last = uint32_t((end - 1) >> 12);
    return true;
}

// First differing offset of RAM against the image over [a, a + n), or -1 when equal.
int64_t text_diff(uint32_t a, uint32_t n) {
    // The caller must have clipped the range to both the image and RAM, since neither pointer is
    // checked against an end. The memcmp settles the equal case quickly; the byte loop runs only
    // to find where the first difference lies.
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* img = g_dirty_ram_text.text_ref_image + (a - g_dirty_ram_text.text_ref_lo);
    if (std::memcmp(ram + a, img, n) == 0) return -1;
    for (uint32_t i = 0; i < n; ++i)
        if (ram[a + i] != img[i]) return i;
    return -1;
}

// A trusted page needs no byte comparison: nothing has flagged it as modified and it does not
// count as dirty. A page that fails either test is not refused yet; the callers compare its bytes
// first.
bool page_trusted(uint32_t page) {
    return !bit(g_dirty_ram_verdicts.text_modified_bitmap, page) && !dirty_ram_is_dirty(page << 12);
}

}  // namespace

void dirty_ram_flush_interp_marks_wide(void) {
    InterpPendingMarks& m = g_dirty_ram_marks.g_interp_marks;
    // A page number past the bitmaps means no run is pending, and from one word beyond to means
    // the run is empty.
    if (m.page >= 2048u || m.from == m.to + 4u) return;
    uint32_t* const words = g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap + (m.page << 5);
    const uint32_t lo = (m.from & 0xFFFu) >> 2, hi = (m.to & 0xFFFu) >> 2;  // word slots 0..1023
    const uint32_t wl = lo >> 5, wh = hi >> 5;
    // Both ends are inclusive. For offsets 0x0F8 to 0x104 the slots are 62 to 65, so head is
    // 0xC0000000 in word 1 and tail is 0x00000003 in word 2: four bits for four instructions.
    const uint32_t head = 0xFFFFFFFFu << (lo & 31), tail = 0xFFFFFFFFu >> (31 - (hi & 31));
    if (wl == wh) {
        // When the run begins and ends in one word, both masks must apply together, or slots
        // outside the run would be marked as executed.
        words[wl] |= head & tail;
    } else if (wl < wh) {
        words[wl] |= head;
        for (uint32_t i = wl + 1; i < wh; ++i) words[i] = 0xFFFFFFFFu;
        words[wh] |= tail;
    }
    g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[m.page >> 5] |= 1u << (m.page & 31);
    dirty_ram_store_watch_on(m.page);
    g_dirty_ram_marks.g_interp_exec_page_set = m.page;
    // Makes the run empty by the test at the top, so a second flush with nothing new adds no
    // marks.
    m.from = m.to + 4u;
}

namespace {
// Written out: as a loop the compiler turns it into a string store, whose start-up alone costs
// more than the eight stores.
inline void zero_slice(uint32_t* sl) {
#if defined(__SSE2__)
    // Eight stores of 16 bytes cover the 32 words that hold one page's marks. The unaligned form
    // puts no alignment demand on the bitmaps.
    const __m128i z = _mm_setzero_si128();
    __m128i* const v = reinterpret_cast<__m128i*>(sl);
    _mm_storeu_si128(v + 0, z);
    _mm_storeu_si128(v + 1, z);
    _mm_storeu_si128(v + 2, z);
    _mm_storeu_si128(v + 3, z);
    _mm_storeu_si128(v + 4, z);
    _mm_storeu_si128(v + 5, z);
    _mm_storeu_si128(v + 6, z);
    _mm_storeu_si128(v + 7, z);
#else
    std::memset(sl, 0, 32 * sizeof(uint32_t));
#endif
}
}  // namespace

void dirty_ram_clear_page_marks(uint32_t page) {
    // 128-byte slices stored in place: a store into code that the interpreter runs pays this on
    // every write, where library calls would cost more than the stores. The dispatch slices stay
    // zero between stores unless a dispatch marks the page again.
    page &= 2047u;
    dirty_ram_note_marks_dropped();
    const uint32_t first = page << 5;  // 1,024 bits per page = 32 words
    zero_slice(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap + first);
    uint32_t& zero_word = g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[page >> 5];
    // A set bit says that the page's dispatch slices are already zero, which spares four slice
    // clears on repeated stores to the same page. The executed slice has no such bit and is
    // cleared every time.
    const uint32_t zero_bit = 1u << (page & 31);
    if (zero_word & zero_bit) return;
    zero_slice(g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap + first);
    // The segment bitmap is three planes of 65536 words, one for each segment number, and each
    // plane is laid out like the plain dispatch bitmap.
    for (uint32_t seg = 0; seg < 3; ++seg) zero_slice(g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap + seg * 65536 + first);
    zero_word |= zero_bit;
}

// One bitmap word covers 128 bytes of code. For phys 0x10084 that is word 513, bit 1, and the page
// bitmap gets bit 16 of word 0. The index masks wrap addresses at 8 MiB.
void dirty_ram_mark_executed(uint32_t phys) {
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(phys >> 7) & 65535u] |= 1u << ((phys >> 2) & 31);
    g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[(phys >> 17) & 63u] |= 1u << ((phys >> 12) & 31);
    dirty_ram_store_watch_on((phys >> 12) & 2047u);
}

void dirty_ram_mark_dispatched(uint32_t phys, uint32_t seg) {
    g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap[(phys >> 7) & 65535u] |= 1u << ((phys >> 2) & 31);
    g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap[(seg % 3) * 65536u + ((phys >> 7) & 65535u)] |= 1u << ((phys >> 2) & 31);
    // Takes back the claim that the page's dispatch slices are zero. Without this the next page
    // clear would return early and leave the new marks standing.
    g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[(phys >> 17) & 63u] &= ~(1u << ((phys >> 12) & 31));
}

// The end page is exclusive. Unlike the plain page clear, this also drops the page's executed bit.
void dirty_ram_forget_pages(uint32_t first_page, uint32_t end_page) {
    for (uint32_t p = first_page; p < end_page; ++p) {
        // The page clear skips the dispatch slices it knows are zero: forget that knowledge.
        g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[p >> 5] &= ~(1u << (p & 31));
        dirty_ram_clear_page_marks(p);
        g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
        // Refreshed after the executed bit is gone, so the store watch is worked out from the
        // page's new state.
        if (p < 2048u) dirty_ram_store_watch_refresh(p, p >> 5, 1u << (p & 31));
    }
    // No page has this number, so the remembered page cannot match and the next executed
    // instruction's page is not taken as already marked.
    g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
}

// The overlay watch bits and page generations are left alone: they belong to compiled modules, not
// to these marks.
void dirty_ram_forget_all_marks(void) {
    DirtyRamMarks& m = g_dirty_ram_marks;
    std::memset(m.g_dirty_ram_dispatch_pc_bitmap, 0, sizeof m.g_dirty_ram_dispatch_pc_bitmap);
    std::memset(m.g_dirty_ram_dispatch_seg_bitmap, 0, sizeof m.g_dirty_ram_dispatch_seg_bitmap);
    std::memset(m.g_dirty_ram_exec_pc_bitmap, 0, sizeof m.g_dirty_ram_exec_pc_bitmap);
    std::memset(m.g_dirty_ram_exec_page_bitmap, 0, sizeof m.g_dirty_ram_exec_page_bitmap);
    // Zero here means "not known to be zero", although the slices have just been wiped. That costs
    // one needless wipe per page later but can never skip a needed one.
    std::memset(m.g_dirty_ram_dispatch_zero_bitmap, 0, sizeof m.g_dirty_ram_dispatch_zero_bitmap);
    for (uint32_t p = 0; p < 2048u; ++p) dirty_ram_store_watch_refresh(p, p >> 5, 1u << (p & 31));
    m.g_interp_exec_page_set = 0xFFFFFFFFu;
    dirty_ram_note_marks_dropped();
}

int dirty_ram_is_dirty(uint32_t addr) {
    // Drops the segment bits, then folds RAM mirrors below 8 MiB: with a mask of 0x1FFFFF,
    // 0x80212345 becomes 0x00012345. An address still outside RAM is never dirty.
    uint32_t b = addr & 0x1FFFFFFFu;
    if (b < 0x00800000u) b &= g_ram_geometry.g_psx_ram_mask;
    if (b >= g_ram_geometry.g_psx_ram_size) return 0;
    // The lowest 64 KiB is exempt from the switch, so the bitmap still decides there.
    if (b > 0xFFFFu && force_interp()) return 1;
    if (b >= 0x30000u && b <= 0x5AFFFu && shellwin_interp()) return 1;
    // Above the first 64 KiB, only the span from the text image's start up to the overlay floor
    // can be clean. Everything around it is dirty whatever the bitmap holds.
    if (b >= g_exe_text_bounds.g_overlay_region_floor || (b > 0xFFFFu && b < g_exe_text_bounds.g_text_image_lo)) return 1;
    return bit(g_dirty_ram.dirty_ram_bitmap, b >> 12);
}

void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
    uint32_t first, last;
    if (!clamp_pages(addr, len, &first, &last)) return;
    for (uint32_t pg = first; pg <= last; ++pg) set_bit(g_dirty_ram.dirty_ram_bitmap, pg);
    // Moves once per call, not once per page, which is enough for a cache that compares the number
    // for equality. An empty or out-of-range request has already returned and moves nothing.
    ++g_dirty_ram_marks.g_dirty_ram_code_gen;
    // Code may have been placed there by any means (a copy through the RAM pointer too).
    const uint64_t end = std::min<uint64_t>(uint64_t(addr) + len, g_ram_geometry.g_psx_ram_size);
    dirty_ram_note_range_written(addr, uint32_t(end - addr), 0);
}

void dirty_ram_clear_image_baseline(void) {
    if (g_exe_text_bounds.g_overlay_region_floor <= 0x10000u) return;
    // The first 64 KiB keeps its bits even if the image is said to start lower.
    uint32_t lo = g_exe_text_bounds.g_text_image_lo > 0x10000u ? g_exe_text_bounds.g_text_image_lo : 0x10000u;
    uint32_t hi = g_exe_text_bounds.g_overlay_region_floor < g_ram_geometry.g_psx_ram_size ? g_exe_text_bounds.g_overlay_region_floor : g_ram_geometry.g_psx_ram_size;
    if (hi <= lo) return;
    for (uint32_t pg = lo >> 12; pg <= (hi - 1) >> 12; ++pg) clear_bit(g_dirty_ram.dirty_ram_bitmap, pg);
}

uint32_t dirty_ram_get_bitmap(void) { return g_dirty_ram.dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t n) { return n < 64 ? g_dirty_ram.dirty_ram_bitmap[n] : 0; }
// Rounds up to whole words: 2 MiB of RAM is 512 pages or 16 words, and 8 MiB fills all 64.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_ram_geometry.g_psx_ram_size >> 12) + 31) >> 5; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    // Cleared first so that words the caller does not supply read as clean pages; a null list
    // therefore leaves every bit clear.
    std::memset(g_dirty_ram.dirty_ram_bitmap, 0, sizeof g_dirty_ram.dirty_ram_bitmap);
    uint32_t n = dirty_ram_get_bitmap_word_count();
    if (count < n) n = count;
    if (words) std::memcpy(g_dirty_ram.dirty_ram_bitmap, words, n * 4);
    ++g_dirty_ram_marks.g_dirty_ram_code_gen;
}

// The text image stays registered: session start registers it once, after the first boot.
void dirty_ram_machine_reset(void) {
    psx_record_reset(g_dirty_ram);
    psx_record_reset_untouched(g_dirty_ram_marks);
    psx_record_reset(g_dirty_ram_verdicts);
    psx_record_reset(g_dirty_ram_counts);
    psx_record_reset(s_switches);
    psx_record_reset(g_dirty_ram_decoded);  // nothing decoded is trusted: every page is filled afresh
    // 2048 pages are 8 MiB, the full reach of the page bitmaps, whatever amount of RAM is active.
    dirty_ram_note_ram_written(0, 2048u << 12);  // the reset's RAM is new to every page
}

// Code-pattern caches of other modules are keyed on the generation, and a run loop on the drop
// and settle counts: a boot moves all three on, never back (only the machine reset, which resets
// those caches too, starts them afresh).
void dirty_ram_reset_for_boot(void) {
    // Saved before the machine reset, which starts these counters afresh. Falling back to an
    // earlier value could make a stale cache entry look current.
    const uint32_t gen = g_dirty_ram_marks.g_dirty_ram_code_gen, drops = g_dirty_ram_marks.g_dirty_ram_marks_drops,
                   seq = g_dirty_ram_marks.g_interp_settle_seq;
    dirty_ram_machine_reset();
    g_dirty_ram_marks.g_dirty_ram_code_gen = gen + 1;
    g_dirty_ram_marks.g_dirty_ram_marks_drops = drops;
    g_dirty_ram_marks.g_interp_settle_seq = seq;
    // Has to follow the restored counts, or the assignment above would overwrite the drop it
    // notes.
    dirty_ram_note_marks_dropped();
}

const PsxStateRecord* dirty_ram_state_records(size_t* count) {
    // The text image is listed as a setting because the machine reset keeps it, and the switches
    // as a cache because the environment can supply them again. The count pointer must not be
    // null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("dirty_ram", g_dirty_ram, PSX_STATE_GUEST),
        PSX_STATE_RECORD("dirty_ram.marks", g_dirty_ram_marks, PSX_STATE_CACHE),
        PSX_STATE_RECORD("dirty_ram.text_image", g_dirty_ram_text, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("dirty_ram.verdicts", g_dirty_ram_verdicts, PSX_STATE_CACHE),
        PSX_STATE_RECORD("dirty_ram.counts", g_dirty_ram_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("dirty_ram.switches", s_switches, PSX_STATE_CACHE),
        PSX_STATE_RECORD("dirty_ram.decoded", g_dirty_ram_decoded, PSX_STATE_CACHE),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void dirty_ram_register_text_image(uint32_t addr, uint8_t* data, uint32_t size) {
    if (!data || size == 0 || addr >= g_ram_geometry.g_psx_ram_size) return;
    uint32_t room = g_ram_geometry.g_psx_ram_size - addr;
    // The pointer is kept, not the bytes. The buffer must stay alive and writable for as long as
    // it is registered, since blessing writes into it.
    g_dirty_ram_text.text_ref_image = data;
    g_dirty_ram_text.text_ref_lo = addr;
    // Clipped by the room left, so the end cannot overflow: with 2 MiB of RAM, address 0x1F0000
    // and size 0x20000, the image ends at 0x200000.
    g_dirty_ram_text.text_ref_hi = addr + (size < room ? size : room);
    memory_store_mode_note(PSX_STORE_MODE_TEXT_IMAGE, 1);
    // The old verdicts were reached against another image. RAM is not compared here: a page starts
    // as unmodified, and is trusted until its modified or dirty state says otherwise.
    std::memset(g_dirty_ram_verdicts.text_modified_bitmap, 0, sizeof g_dirty_ram_verdicts.text_modified_bitmap);
    std::memset(g_dirty_ram_verdicts.text_diverged_bitmap, 0, sizeof g_dirty_ram_verdicts.text_diverged_bitmap);
    std::memset(g_dirty_ram_verdicts.text_foreign_bitmap, 0, sizeof g_dirty_ram_verdicts.text_foreign_bitmap);
    g_dirty_ram_verdicts.g_text_foreign_pages = 0;
    g_dirty_ram_counts.g_text_native_blocked = 0;
    g_dirty_ram_verdicts.g_text_diverged_pages = 0;
    g_dirty_ram_counts.g_text_exact_mismatches = 0;
    g_dirty_ram_counts.g_text_exact_last_range_lo = g_dirty_ram_counts.g_text_exact_last_range_len = g_dirty_ram_counts.g_text_exact_last_mismatch = 0;
    g_dirty_ram_counts.g_text_exact_last_live = g_dirty_ram_counts.g_text_exact_last_ref = 0;
}

int dirty_ram_text_image_registered(void) { return g_dirty_ram_text.text_ref_image != nullptr; }

int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_dirty_ram_text.text_ref_lo;
    if (hi) *hi = g_dirty_ram_text.text_ref_hi;
    return g_dirty_ram_text.text_ref_image != nullptr;
}

uint32_t dirty_ram_text_note_source_image(const uint8_t* src, uint32_t addr, uint32_t len,
                                          const uint32_t* page_crcs, uint32_t crc_count,
                                          uint32_t compiled_lo, uint32_t compiled_len,
                                          uint32_t* out_first_foreign) {
    // Cleared before the address check, so a call that finds nothing to compare also leaves no
    // foreign page from an earlier one. Blessing and the restore resync do not touch these
    // verdicts.
    std::memset(g_dirty_ram_verdicts.text_foreign_bitmap, 0, sizeof g_dirty_ram_verdicts.text_foreign_bitmap);
    if (addr >= g_ram_geometry.g_psx_ram_size) {
        g_dirty_ram_verdicts.g_text_foreign_pages = 0;
        if (out_first_foreign) *out_first_foreign = 0;
        return 0;
    }
    uint32_t room = g_ram_geometry.g_psx_ram_size - addr;
    g_dirty_ram_verdicts.g_text_foreign_pages =
        psx_text_source_mismatch(src, addr, len < room ? len : room, page_crcs, crc_count,
                                 compiled_lo, compiled_len, g_dirty_ram_verdicts.text_foreign_bitmap, 64, out_first_foreign);
    return g_dirty_ram_verdicts.g_text_foreign_pages;
}

uint32_t dirty_ram_text_foreign_pages(void) { return g_dirty_ram_verdicts.g_text_foreign_pages; }

int dirty_ram_text_native_ok(uint32_t p) {
    if (p > 0xFFFFu && force_interp()) return 0;
    // Outside the image there is nothing to compare with, so the dirty test alone answers. The
    // address must already be physical: no segment bits are stripped here.
    if (!g_dirty_ram_text.text_ref_image || p < g_dirty_ram_text.text_ref_lo || p >= g_dirty_ram_text.text_ref_hi) return 1 - dirty_ram_is_dirty(p);
    uint32_t page = p >> 12;
    bool refuse = false;
    // The page count is tested first to spare the bitmap lookup in the usual case of no foreign
    // pages. A foreign page is refused even when RAM equals the image.
    if (g_dirty_ram_verdicts.g_text_foreign_pages && bit(g_dirty_ram_verdicts.text_foreign_bitmap, page)) refuse = true;
    else if (bit(g_dirty_ram_verdicts.text_diverged_bitmap, page)) refuse = true;
    else if (page_trusted(page)) return 1;
    else {
        // The whole page's share of the image is compared: a change anywhere on a modified page
        // may belong to the code compiled from it, so a partial window could trust stale code.
        uint32_t a = p & ~0xFFFu;
        // The first and last pages may hold only part of the image. For an image from 0x10800 to
        // 0x1A400, address 0x10900 compares 0x10800 to 0x10FFF and address 0x1A004 compares
        // 0x1A000 to 0x1A3FF.
        if (a < g_dirty_ram_text.text_ref_lo) a = g_dirty_ram_text.text_ref_lo;
        uint32_t end = (p | 0xFFFu) + 1;
        if (end > g_dirty_ram_text.text_ref_hi) end = g_dirty_ram_text.text_ref_hi;
        // A match is not remembered: the page stays modified and is compared again next time, as a
        // later store may still change it.
        if (text_diff(a, end - a) < 0) return 1;
        ++g_dirty_ram_verdicts.g_text_diverged_pages;
        // A mismatch is remembered. Later calls refuse the page without comparing, even if RAM
        // changes back, until a bless alters the image there or the verdicts are reset.
        set_bit(g_dirty_ram_verdicts.text_diverged_bitmap, page);
        refuse = true;
    }
    if (refuse) ++g_dirty_ram_counts.g_text_native_blocked;
    return 0;
}

int dirty_ram_text_native_ok_ranges_from(const uint32_t* ranges, uint32_t count, uint32_t) {
    // With no image the answer is no, where the single-address check would fall back on the dirty
    // test. One failing range refuses the whole list, and the ranges after it are not looked at.
    if (!g_dirty_ram_text.text_ref_image || !ranges || count == 0 || force_interp()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = ranges[2 * i] & 0x1FFFFFFFu, n = ranges[2 * i + 1];
        // Written as a subtraction because a + n could wrap. The tests before it ensure that a
        // lies below the image's end, so the difference cannot go negative.
        bool refuse = n == 0 || a < g_dirty_ram_text.text_ref_lo || a >= g_dirty_ram_text.text_ref_hi || g_dirty_ram_text.text_ref_hi - a < n;
        // A refused range gets no real last page, since with n of 0 the expression a + n - 1 would
        // point before the range.
        uint32_t first = a >> 12, last = refuse ? 0 : (a + n - 1) >> 12;
        if (!refuse && g_dirty_ram_verdicts.g_text_foreign_pages) {
            for (uint32_t pg = first; pg <= last && !refuse; ++pg)
                refuse = bit(g_dirty_ram_verdicts.text_foreign_bitmap, pg);
        }
        if (refuse) {
            ++g_dirty_ram_counts.g_text_native_blocked;
            return 0;
        }
        bool trusted = true;
        for (uint32_t pg = first; pg <= last && trusted; ++pg) trusted = page_trusted(pg);
        if (trusted) continue;
        // Only the range's own bytes are compared and the diverged bits are not asked. Code can
        // therefore pass here although data beside it on the same page has changed and the
        // single-address check refuses that page.
        int64_t d = text_diff(a, n);
        if (d < 0) continue;
        // Keeps the details of the latest mismatch for the statistics; each new one overwrites the
        // last.
        uint32_t at = a + uint32_t(d);
        ++g_dirty_ram_counts.g_text_exact_mismatches;
        g_dirty_ram_counts.g_text_exact_last_range_lo = a;
        g_dirty_ram_counts.g_text_exact_last_range_len = n;
        g_dirty_ram_counts.g_text_exact_last_mismatch = at;
        g_dirty_ram_counts.g_text_exact_last_live = memory_get_ram_ptr()[at];
        g_dirty_ram_counts.g_text_exact_last_ref = g_dirty_ram_text.text_ref_image[at - g_dirty_ram_text.text_ref_lo];
        ++g_dirty_ram_counts.g_text_native_blocked;
        return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const uint32_t* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

// Accepts new bytes as the reference by copying them into the image, so that RAM holding the same
// bytes compares equal from then on.
void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len) {
    if (!g_dirty_ram_text.text_ref_image || !src || len == 0) return;
    uint64_t lo = addr, hi = uint64_t(addr) + len;
    if (lo < g_dirty_ram_text.text_ref_lo) lo = g_dirty_ram_text.text_ref_lo;
    if (hi > g_dirty_ram_text.text_ref_hi) hi = g_dirty_ram_text.text_ref_hi;
    if (lo >= hi) return;
    // The source moves along with the clipped start: for an image at 0x20000, a bless of 0x200
    // bytes at 0x1FF00 skips the first 0x100 source bytes and copies the rest.
    const uint8_t* s = src + (lo - addr);
    uint8_t* img = g_dirty_ram_text.text_ref_image + (lo - g_dirty_ram_text.text_ref_lo);
    uint32_t n = uint32_t(hi - lo);
    // With the image unchanged, an earlier mismatch is still a mismatch, so the diverged verdicts
    // stay.
    if (std::memcmp(img, s, n) == 0) return;
    std::memcpy(img, s, n);
    // Only the diverged verdict goes. The modified bit stays, so the next check compares the page
    // afresh instead of trusting it.
    for (uint32_t pg = uint32_t(lo) >> 12; pg <= uint32_t(hi - 1) >> 12; ++pg)
        clear_bit(g_dirty_ram_verdicts.text_diverged_bitmap, pg);
}

void dirty_ram_text_guard_resync_after_restore(void) {
    // A restore can change RAM without passing through the store path, so the old bits say nothing
    // about it. The modified bits are rebuilt by comparing RAM with the image.
    std::memset(g_dirty_ram_verdicts.text_modified_bitmap, 0, sizeof g_dirty_ram_verdicts.text_modified_bitmap);
    std::memset(g_dirty_ram_verdicts.text_diverged_bitmap, 0, sizeof g_dirty_ram_verdicts.text_diverged_bitmap);
    g_dirty_ram_verdicts.g_text_diverged_pages = 0;
    if (!g_dirty_ram_text.text_ref_image) return;
    uint32_t hi = g_dirty_ram_text.text_ref_hi < g_ram_geometry.g_psx_ram_size ? g_dirty_ram_text.text_ref_hi : g_ram_geometry.g_psx_ram_size;
    for (uint32_t a = g_dirty_ram_text.text_ref_lo; a < hi;) {
        // Steps to the next page boundary, so an image starting at 0x10800 is first compared up to
        // 0x10FFF and then in whole pages.
        uint32_t end = (a | 0xFFFu) + 1;
        if (end > hi) end = hi;
        if (text_diff(a, end - a) >= 0) set_bit(g_dirty_ram_verdicts.text_modified_bitmap, a >> 12);
        a = end;
    }
}

uint64_t dirty_ram_text_native_blocked(void) { return g_dirty_ram_counts.g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_dirty_ram_verdicts.g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t n) { return n < 64 ? g_dirty_ram_verdicts.text_modified_bitmap[n] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t n) { return n < 64 ? g_dirty_ram_verdicts.text_diverged_bitmap[n] : 0; }

// Either pointer may be null. The record holds the range's start and length, the address of the
// first difference, the byte in RAM there and the byte in the image.
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t rec[5]) {
    if (count) *count = g_dirty_ram_counts.g_text_exact_mismatches;
    if (rec) {
        rec[0] = g_dirty_ram_counts.g_text_exact_last_range_lo;
        rec[1] = g_dirty_ram_counts.g_text_exact_last_range_len;
        rec[2] = g_dirty_ram_counts.g_text_exact_last_mismatch;
        rec[3] = g_dirty_ram_counts.g_text_exact_last_live;
        rec[4] = g_dirty_ram_counts.g_text_exact_last_ref;
    }
}

void overlay_watch_set_range(uint32_t addr, uint32_t len) {
    uint32_t first, last;
    if (!clamp_pages(addr, len, &first, &last)) return;
    for (uint32_t pg = first; pg <= last; ++pg) {
        // Watching is by whole page: a range of one byte watches all 4 KiB around it.
        set_bit(g_dirty_ram_marks.overlay_watch_bitmap, pg);
        dirty_ram_store_watch_on(pg);
    }
}

void overlay_watch_clear_range(uint32_t addr, uint32_t len) {
    uint32_t first, last;
    if (!clamp_pages(addr, len, &first, &last)) return;
    for (uint32_t pg = first; pg <= last; ++pg) {
        clear_bit(g_dirty_ram_marks.overlay_watch_bitmap, pg);
        // Refreshed, not switched off, because executed code on the page also turns the store
        // watch on. The overlay bit is cleared first so that it no longer counts.
        dirty_ram_store_watch_refresh(pg, pg >> 5, 1u << (pg & 31));
    }
}

// The caller keeps the sum and compares it later: pages at generations 3 and 5 give 8, and a
// restore, which moves both, gives 10. An empty range or one outside RAM gives 0.
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len) {
    uint32_t first, last, sum = 0;
    if (!clamp_pages(addr, len, &first, &last)) return 0;
    for (uint32_t pg = first; pg <= last; ++pg) sum += g_dirty_ram_marks.overlay_page_gen[pg];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // Every page counts as changed after a restore. Moving the generations on, where zeroing could
    // bring back an old sum, keeps saved sums from matching.
    for (uint32_t& g : g_dirty_ram_marks.overlay_page_gen) ++g;
    g_memory_hooks.hooks.loader_code_write();
    // The text verdicts are rebuilt before the kernel bless and the loader resync, so both start
    // from bits that describe the restored RAM.
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    g_memory_hooks.hooks.loader_resync_after_restore();
}
