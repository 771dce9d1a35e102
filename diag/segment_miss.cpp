// Segment misses, publish sites and trace ranges (see the header).
#include "diag/segment_miss.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/state_contents.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "exec/scheduler.h"
#include "platform/lazy_memory.h"

namespace {

constexpr uint64_t kRing = 4096, kPublish = 1024;
constexpr uint32_t kTable = 1024;
// The same low 29 bits under each base name the same location, and the order here is the order in
// which aliases are tried.
const uint32_t kBases[3] = {0x00000000u, 0x80000000u, 0xA0000000u};

// A pc of 0 marks a free slot. `home` and `kind` stay as the first miss at that address set them;
// later ones only raise `count`.
struct Unique {
    uint32_t pc, home, kind;
    uint64_t count;
};

// The misses seen: how many, and each distinct address with its count.
struct Misses {
    // Also the number the next miss gets, and modulo kRing its place in the ring.
    uint64_t seq;
    Unique unique[kTable];
    uint32_t unique_count;
};
Misses s_miss;
uint64_t s_publish_seq = 0;
// The rings are allocated on their first record and never freed (readers may hold them): a
// reset clears them in place.
PsxLazyArray<SegmentMissEntry, kRing> s_ring;
PsxLazyArray<PublishRecord, kPublish> s_publish;

// Indexed by the site number, so the order must follow the PUBLISH_SITE values.
const char* const kSites[] = {"unknown", "epc_real", "epc_sentinel", "epc_delay_slot", "cop0_swi", "sched_resume_at",
                              "sched_tcb", "rfe", "deferred_switch", "precise_exit", "interp_exit"};

// Orders the table by count descending, then pc ascending: true when a comes first.
bool before(const Unique& a, const Unique& b) { return a.count != b.count ? a.count > b.count : a.pc < b.pc; }

const char* skip_blank(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One strtoul-form number, no sign; null when there is none.
const char* number(const char* p, uint32_t* out) {
    p = skip_blank(p);
    // strtoul would accept a sign and wrap a negative number round, so the first character has to
    // be a digit.
    if (!std::isdigit((unsigned char)*p)) return nullptr;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success.
    errno = 0;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (errno || end == p) return nullptr;
    *out = uint32_t(v) & 0x1FFFFFFFu;
    return end;
}

}  // namespace

// Every miss goes into the ring and the total, overwriting the oldest entry once the ring is full.
// A pc of 0 stops there, since the table uses it for free slots.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind) {
    s_ring.slot(s_miss.seq % kRing) = SegmentMissEntry{s_miss.seq, pc, home, ra, sp, frame, kind};
    ++s_miss.seq;
    if (!pc) return;
    // Open addressing with linear probing: 0x80010000 and 0x80011000 both start at slot 0, so the
    // second to arrive takes slot 1. Entries are never removed singly, so a free slot proves the
    // address is new. With all 1,024 slots taken, a new address is left out of the table.
    for (uint32_t i = 0, slot = (pc >> 2) % kTable; i < kTable; ++i, slot = (slot + 1) % kTable) {
        Unique& u = s_miss.unique[slot];
        if (u.pc == pc) {
            ++u.count;
            return;
        }
        if (!u.pc) {
            u = Unique{pc, home, kind, 1};
            ++s_miss.unique_count;
            return;
        }
    }
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, SEGMENT_MISS_GAME);
}

// Looks for the same location under another segment base. For 0x00010000 it skips that address
// itself, then tries 0x80010000 and 0xA0010000; 0 means no alias can be dispatched.
uint32_t psx_segment_miss_home(uint32_t pc, SegmentDispatchableFn is_dispatchable) {
    if (!is_dispatchable) return 0;
    for (uint32_t base : kBases) {
        const uint32_t alias = (pc & 0x1FFFFFFFu) | base;
        if (alias != pc && is_dispatchable(alias)) return alias;
    }
    return 0;
}

// Records only a pc that cannot be dispatched while one of its aliases can. Returns that alias, or
// 0 with nothing recorded.
uint32_t psx_segment_miss_note(uint32_t pc, SegmentDispatchableFn is_dispatchable, uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!is_dispatchable || is_dispatchable(pc)) return 0;
    const uint32_t home = psx_segment_miss_home(pc, is_dispatchable);
    if (home) psx_segment_miss_record_kind(pc, home, ra, sp, frame, SEGMENT_MISS_GAME);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_miss.seq; }
uint32_t psx_segment_miss_unique(void) { return s_miss.unique_count; }

int psx_segment_miss_get(SegmentMissEntry* out, uint64_t seq) {
    const SegmentMissEntry* r = s_ring.data();
    if (!out || !r) return 0;
    *out = r[seq % kRing];
    return 1;
}

// Leaves the publish log alone; the machine reset below clears both.
void psx_segment_miss_reset(void) {
    s_ring.clear();
    psx_record_reset(s_miss);
}

void psx_segment_miss_machine_reset(void) {
    psx_segment_miss_reset();
    s_publish.clear();
    s_publish_seq = 0;
}

const PsxStateRecord* psx_segment_miss_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("segment_miss", s_miss, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("segment_miss.ring", s_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("publish", s_publish_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("publish.ring", s_publish, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

int psx_segment_miss_summary(uint32_t* pc, uint32_t* home, uint64_t* count, uint32_t* kind, int n) {
    // Repeated selection: at most 1,024 entries and a short list, so no sort buffer is needed.
    const Unique* prev = nullptr;
    int k = 0;
    // Each pass takes the best entry that ranks strictly after the previous pick. Addresses are
    // distinct, so ties in count are settled by pc and no entry repeats or is lost: counts 5 at
    // 0x100, 5 at 0x200 and 9 at 0x300 come out as 0x300, 0x100, 0x200.
    for (; k < n; ++k) {
        const Unique* best = nullptr;
        for (const Unique& u : s_miss.unique) {
            if (!u.pc || (prev && !before(*prev, u))) continue;
            if (!best || before(u, *best)) best = &u;
        }
        if (!best) break;
        if (pc) pc[k] = best->pc;
        if (home) home[k] = best->home;
        if (count) count[k] = best->count;
        if (kind) kind[k] = best->kind;
        prev = best;
    }
    return k;
}

const char* psx_segment_miss_kind_name(uint32_t kind) { return kind == SEGMENT_MISS_BIOS ? "bios" : "game"; }

void psx_publish_record(int site, uint32_t pc, uint32_t value) {
    // Asked at the time of the record, because the answer for the same pc may differ later.
    const int dispatchable = psx_is_dispatchable(pc) ? 1 : 0;
    s_publish.slot(s_publish_seq % kPublish) =
        PublishRecord{s_publish_seq, psx_get_cycle_count(), uint32_t(psx_video_timing_frame_count()),
                      uint32_t(site), pc, value, uint32_t(dispatchable)};
    ++s_publish_seq;
}

uint64_t psx_publish_seq(void) { return s_publish_seq; }

int psx_publish_get(uint64_t seq, PublishRecord* out) {
    const PublishRecord* r = s_publish.data();
    // The ring holds the last 1,024 records: at sequence 5000, 3976 to 4999 can be read. The test
    // against s_publish_seq comes first so that the subtraction cannot wrap.
    if (!r || !out || seq >= s_publish_seq || s_publish_seq - seq > kPublish) return 0;
    *out = r[seq % kPublish];
    return 1;
}

// Searches from newest to oldest and ignores the segment, so 0x80010000 also finds a record for
// 0xA0010000. A null `out` only asks whether there is one.
int psx_publish_last_for(uint32_t pc, PublishRecord* out) {
    const uint64_t held = s_publish_seq < kPublish ? s_publish_seq : kPublish;
    for (uint64_t i = 0; i < held; ++i) {
        PublishRecord r;
        if (psx_publish_get(s_publish_seq - 1 - i, &r) && ((r.pc ^ pc) & 0x1FFFFFFFu) == 0) {
            if (out) *out = r;
            return 1;
        }
    }
    return 0;
}

const char* psx_publish_site_name(uint32_t site) {
    return site >= PUBLISH_SITE_EPC_REAL && site <= PUBLISH_SITE_INTERP_EXIT ? kSites[site] : "unknown";
}

// Parses "lo,hi;lo,hi" into pairs, so `ranges` needs 2 * capacity words. Returns the number of
// pairs, 0 for blank text, -1 for malformed text and -2 for too many. "0x80010000,0x80020000"
// gives 1 and stores 0x10000 and 0x20000. Pairs read before an error are already stored.
int psx_debug_parse_trace_ranges(const char* text, uint32_t* ranges, int capacity) {
    if (!text || !*skip_blank(text)) return 0;
    int n = 0;
    const char* p = text;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!(p = number(p, &lo))) return -1;
        p = skip_blank(p);
        if (*p++ != ',') return -1;
        // The comparison sees the masked values: "0x80000000,0xA0000000" becomes 0 and 0 and is
        // refused.
        if (!(p = number(p, &hi)) || lo >= hi) return -1;
        if (n >= capacity) return -2;
        if (ranges) ranges[2 * n] = lo, ranges[2 * n + 1] = hi;
        ++n;
        p = skip_blank(p);
        if (!*p) return n;
        // A separator must be followed by another pair, so a trailing ';' fails at the next
        // number.
        if (*p++ != ';') return -1;
    }
}
