// Whether a registered native function may run for the guest code now in RAM: the page
// generation fast path, the CRC and delay-slot rules, self-modifying writes, pages of the main
// text that keep changing, the covering-range lookup and the resync after a RAM restore.
// Emulation thread only.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "exec/overlay_internal.h"

namespace ovl {

namespace {

// Bits 29 to 31 are not tested, so 0x80010000 passes like 0x00010000, while 0x1F801000 fails on
// the mask. The sum is 64-bit so that a huge length cannot wrap round and look small.
bool in_ram(uint32_t start, uint32_t length) {
    return !(start & 0x1F800000u) && uint64_t(start & psx_ram_mask()) + length <= psx_ram_size();
}
uint32_t ram_word(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, psx_ram_storage() + (p & psx_ram_mask()), 4);
    return w;
}

enum WordClass { kPlain, kBranch, kFails };
// Sorts a MIPS word by what it means for the delay-slot rule. kBranch covers JR, JALR, the four
// REGIMM branches, and opcodes 2 to 7. kFails covers other REGIMM forms, coprocessor condition
// branches and opcodes 20 to 23, and one such word refuses the whole candidate.
WordClass classify(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) return ((w & 0x3F) == 8 || (w & 0x3F) == 9) ? kBranch : kPlain;
    if (op == 1) {
        const uint32_t rt = (w >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? kBranch : kFails;
    }
    if (op >= 2 && op <= 7) return kBranch;
    if (op >= 16 && op <= 19 && ((w >> 21) & 31) == 8) return kFails;
    if (op >= 20 && op <= 23) return kFails;
    return kPlain;
}
// Stricter than classify: a slot may hold no control transfer at all, so every opcode 1 word is
// refused here whatever its rt field.
bool slot_word_ok(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) return (w & 0x3F) != 8 && (w & 0x3F) != 9;
    if (op >= 1 && op <= 7) return false;
    if (op >= 16 && op <= 19 && ((w >> 21) & 31) == 8) return false;
    return !(op >= 20 && op <= 23);
}

}  // namespace

// Ranges that are empty or outside RAM add nothing. The sum is unsigned so that it may wrap, and
// callers only compare it for equality.
int ranges_gen_sum(const uint32_t* start, const uint32_t* length, int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i)
        if (!(start[i] & 0x1F800000u) && length[i] && in_ram(start[i], length[i]))
            sum += overlay_watch_pagegen_sum(start[i] & psx_ram_mask(), length[i]);
    return int32_t(sum);
}

// One CRC runs through all ranges in order, seeded and inverted once, as if their bytes lay end to
// end; reordering the ranges changes the result. *crc is written only on success, and n = 0
// succeeds with a CRC of 0.
int ranges_crc(const uint32_t* start, const uint32_t* length, int n, uint32_t* crc) {
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        if (!in_ram(start[i], length[i])) return 0;
        c = crc32_update(c, psx_ram_storage() + (start[i] & psx_ram_mask()), length[i]);
    }
    *crc = ~c;
    return 1;
}

// Native code also carries out the word after a branch, so that word must lie in a hashed range,
// or a change to it would escape the CRC. With a range at 0x10000 of length 8, a branch at 0x10004
// has its slot at 0x10008, and some other range must cover it.
int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* length, int n) {
    if (n < 1 || n > 16 || !psx_ram_storage()) return 0;
    // Every range is checked before the first word is read, because the scan below reads RAM
    // without further bounds tests.
    for (int i = 0; i < n; ++i)
        if (length[i] < 4 || (start[i] & 3) || (length[i] & 3) || (start[i] & 0x1F800000u) || !in_ram(start[i], length[i])) return 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t s = start[i] & 0x1FFFFFFFu;
        for (uint32_t a = s; a < s + length[i]; a += 4) {
            const WordClass k = classify(ram_word(a));
            if (k == kFails) return 0;
            if (k != kBranch) continue;
            const uint32_t d = a + 4;
            if (d > 0x7FFFFCu) return 0;
            int holder = -1;
            for (int j = 0; j < n && holder < 0; ++j) {
                const uint32_t sj = start[j] & 0x1FFFFFFFu;
                // The last word that starts inside the range is at sj + length - 4; a slot beyond
                // it is not covered.
                if (length[j] > 3 && d >= sj && d <= sj + length[j] - 4) holder = j;
            }
            if (holder < 0 || !slot_word_ok(ram_word(d))) return 0;
        }
    }
    return 1;
}

// Steps 2 to 6 of the rule for candidate ci; step 1 (state 2, segment) is the caller's.
static int validate_ranges(OverlayCandidate& c, bool exact_path) {
    Loader& g = L();
    const int32_t sum = ranges_gen_sum(c.start, c.length, c.nranges);
    // State 0 is valid, 1 stale and 2 blacklisted. An unchanged generation sum lets the previous
    // verdict stand, good or bad, without hashing.
    if (sum == c.gen_sum && c.state == 0) {
        ++g.gen_fastpath;
        return 1;
    }
    if (sum == c.gen_sum && c.state == 1) return 0;
    ++g.rehashes;
    // Stored before the verdict is known, so a failed hash is remembered too and is not repeated
    // until a watched page changes.
    c.gen_sum = sum;
    uint32_t crc = 0;
    const bool ok = ranges_crc(c.start, c.length, c.nranges, &crc);
    g.last_crc = ok ? crc : 0;
    // The delay-slot scan runs only after the CRC matches, so it judges the words the candidate
    // was built for.
    if (ok && crc == c.crc && ranges_delay_slots_hashed(c.start, c.length, c.nranges)) {
        if (c.state == 1) {
            c.state = 0;
            ++g.valid_now;
            if (exact_path) ++g.revalidations;
        }
        return 1;
    }
    ++g.rehash_misses;
    // Only the step from valid to stale counts as a takeout; a candidate that keeps failing while
    // stale does not push its pages towards back-off again.
    if (c.state == 0) {
        ++g.invalidations;
        modtext_note_taken_out(c);
        if (g.valid_now > 0) --g.valid_now;
    }
    c.state = 1;
    ++g.stale_refusals;
    return 0;
}

int validate_candidate(int ci, uint32_t segment, bool exact_path) {
    OverlayCandidate& c = L().cands[size_t(ci)];
    if (c.state == 2 || c.segment != segment) return 0;
    return validate_ranges(c, exact_path);
}

// The bound keeps the page index inside the table for any address. A page is given up at its 32nd
// takeout.
int page_backed_off(uint32_t p) { return p < 0x800000u && L().takeouts[p >> 12] >= 32; }

// Read once, with 0 meaning not read yet. Values outside 1 to 255, or text that is no number, give
// 8; the upper end matches the 8-bit page counters, which stop at 255.
int modtext_load_limit() {
    Loader& g = L();
    if (!g.modtext_limit) {
        const char* v = std::getenv("PSX_OVERLAY_MODTEXT_LOAD_LIMIT");
        const long n = v ? std::strtol(v, nullptr, 10) : 0;
        g.modtext_limit = n >= 1 && n <= 255 ? int(n) : 8;
    }
    return g.modtext_limit;
}

// pc must already be physical, as it is compared with the range starts directly. The candidate's
// entry has to be its lowest range start. Validation comes last because it may hash memory and
// change the candidate's state.
static int range_candidate_matches(int ci, uint32_t segment, uint32_t pc) {
    OverlayCandidate& c = L().cands[size_t(ci)];
    if (c.state == 2 || c.segment != segment || c.nranges < 1) return 0;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int i = 0; i < c.nranges; ++i) {
        inside = inside || (pc >= c.start[i] && pc < c.start[i] + c.length[i]);
        lowest = std::min(lowest, c.start[i]);
    }
    if (!inside || c.entry != lowest) return 0;
    // Main-text pages that kept changing are refused before any hashing, unless the page is marked
    // dirty.
    if (pc < 0x800000u && pc >= 0x10000u && pc < exe_text_floor() && page_backed_off(pc) && !dirty_ram_is_dirty(pc))
        return 0;
    return validate_ranges(c, false);
}

int overlay_find_by_range(uint32_t segment, uint32_t pc) {
    Loader& g = L();
    pc &= 0x1FFFFFFFu;
    if (!g.active || pc >= 0x800000u) return -1;
    const uint32_t key = segment | pc;
    Loader::CoverSlot& slot = g.cover[(key * kHashMul) & 0x3FFFu];
    // A remembered answer only names a candidate to try first: it is matched again because RAM may
    // have changed since. A remembered -1 is never used, so a miss searches again.
    if (slot.key == key && slot.gen == g.range_gen && slot.result >= 0 && range_candidate_matches(slot.result, segment, pc))
        return slot.result;
    int best = -1;
    auto consider = [&](int ci) {
        if (!range_candidate_matches(ci, segment, pc)) return;
        if (best < 0 || g.cands[size_t(ci)].tier >= g.cands[size_t(best)].tier) best = ci;  // later wins ties
    };
    // The page lists narrow the search to candidates linked to pc's 4 KiB page; after an overflow
    // they are not consulted and every candidate is tried.
    if (!g.range_pages.overflow) {
        for (int32_t k = g.range_pages.head[pc >> 12]; k >= 0; k = g.range_pages.links[size_t(k)].next)
            consider(g.range_pages.links[size_t(k)].item);
    } else {
        for (size_t ci = 0; ci < g.cands.size(); ++ci) consider(int(ci));
    }
    slot = {key, g.range_gen, best};
    return best;
}

void modtext_note_taken_out(const OverlayCandidate& c) {
    Loader& g = L();
    bool any = false;
    // One bit per page, so two ranges of a candidate sharing a page count as one takeout of it.
    uint8_t seen[kPages / 8] = {};
    for (int i = 0; i < c.nranges; ++i) {
        if (!c.length[i]) continue;
        for (uint32_t pg = c.start[i] >> 12; pg <= std::min<uint32_t>((c.start[i] + c.length[i] - 1) >> 12, kPages - 1); ++pg) {
            if (seen[pg >> 3] & (1u << (pg & 7))) continue;
            seen[pg >> 3] |= uint8_t(1u << (pg & 7));
            const uint32_t addr = pg << 12;
            if (addr <= 0xFFFF || addr >= exe_text_floor() || dirty_ram_is_dirty(addr)) continue;
            // Each bitmap word covers 32 pages, or 128 KiB. Address 0x25000 is page 37, found in
            // word 1, bit 5.
            if (!(dirty_ram_text_modified_bitmap_word(addr >> 17) & (1u << (pg & 31)))) continue;
            any = true;
            // The counter stops at 32, so a page enters backed_off_pages once.
            if (g.takeouts[pg] < 32 && ++g.takeouts[pg] == 32) ++g.backed_off_pages;
        }
    }
    if (any) ++g.takeout_events;
}

void modtext_note_load(uint32_t pc, uint64_t us) {
    Loader& g = L();
    ++g.modtext_loads;
    g.modtext_load_us += us;
    if (pc >= 0x800000u) return;
    uint8_t& n = g.page_loads[pc >> 12];
    // The counter saturates at 255 instead of wrapping, so it meets the limit once and the page is
    // counted once.
    if (n < 255 && ++n == modtext_load_limit()) ++g.pages_at_limit;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

// Looks only at candidates on the nesting stack, those being run now. A write into one blacklists
// it, and validation refuses state 2 from then on, even if the old bytes come back.
void overlay_loader_active_write_check(uint32_t addr, uint32_t size) {
    Loader& g = L();
    const uint32_t a = addr & 0x1FFFFFFFu;
    for (int d = 0; d < g.nest_depth && d < kNestCap; ++d) {
        OverlayCandidate& c = g.cands[size_t(g.nest[d])];
        if (c.state == 2) continue;
        for (int i = 0; i < c.nranges; ++i) {
            // Both intervals are half-open. For a range at 0x10000 of length 0x100, a 4-byte write
            // at 0x100FC hits and one at 0x10100 does not.
            if (a < c.start[i] + c.length[i] && c.start[i] < a + size) {
                c.state = 2;
                ++g.selfmod_writes;
                if (g.valid_now > 0) --g.valid_now;
                g.last_write_addr = addr, g.last_write_size = size, g.last_write_pc = memory_last_store_pc();
                log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, addr);
                break;
            }
        }
    }
}

void overlay_loader_note_code_write(void) {
    Loader& g = L();
    // After a wrap generation numbers repeat, so old miss slots could look current; they are
    // cleared and counting restarts at 1.
    if (++g.watch_gen == 0) {
        for (MissSlot& s : g.miss) s = MissSlot{};
        g.watch_gen = 1;
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    // Flipping the top bit makes each stored sum differ from its former value, so a restored RAM
    // whose page generations did not move is still rehashed. The arithmetic is unsigned to avoid
    // signed overflow. States stay as they were.
    for (OverlayCandidate& c : L().cands) c.gen_sum = int32_t(uint32_t(c.gen_sum) - 0x80000000u);
}

// The address is ignored: the answer is the CRC of the latest rehash, or 0 if that one could not
// read its ranges or no loader exists yet.
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* resident) {
    if (resident) *resident = 0;
    const Loader* g = loader_if_made();
    return g ? g->last_crc : 0;
}

}  // extern "C"
