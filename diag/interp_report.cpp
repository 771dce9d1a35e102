// Interpreter report (see the header).
#include "diag/interp_report.h"

#include <cstring>

#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/game_phase.h"
#include "core/psx_video_timing.h"
#include "core/state_record.h"
#include "diag/report_text.h"

namespace {

// Taken once, at game entry.
InterpPreload s_preload;

// Position is the reason number used in the miss arrays. A list shorter than INTERP_MISS_REASONS
// would still compile and leave null names at its end.
const char* const kMiss[INTERP_MISS_REASONS] = {"miss_cached", "no_unit", "stale_bytes", "outside_window",
                                               "device_touch", "native_off", "diff_gate", "rank", "bad_entry",
                                               "modified_text_backoff", "modified_text_load_bound"};
// Indexed by the result of place_of, as are all the three-element tallies.
const char* const kPlaces[INTERP_PLACES] = {"kernel", "text", "overlay"};
// The keys follow the order of the five-element counter arrays, so a change of order here must be
// made where those arrays are filled too.
const char* const kCounterKeys = "{\"blocks_run\": %llu, \"insns_run\": %llu, \"aborts\": %llu, \"guard_yields\": %llu, \"native_handoffs\": %llu}";

// Masking the top three bits makes the mirrors of an address equal: 0x80012000 and 0xA0012000 both
// become 0x00012000. The bounds are compared as given, so they must be in that masked form. The
// kernel test comes first, the text end is exclusive, and whatever is left counts as overlay.
int place_of(uint32_t pc, const InterpReportDetail* d) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (p < d->kernel_end) return 0;
    return p >= d->text_start && p < d->text_end ? 1 : 2;
}

bool counters(DiagText& t, const uint64_t c[5]) {
    return t.add(kCounterKeys, (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2],
                 (unsigned long long)c[3], (unsigned long long)c[4]);
}

// The 22 counts are two runs of 11: above the kernel at 0 to 10, in the kernel at 11 to 21, so the
// kernel's "rank" is 11 + 7 = 18. Writes only the members; the caller supplies the outer braces.
bool misses(DiagText& t, const uint64_t m[22]) {
    bool ok = t.put("\"above_kernel\": {");
    for (int k = 0; k < 2; ++k) {
        if (k) ok &= t.put("}, \"kernel\": {");
        for (int i = 0; i < INTERP_MISS_REASONS; ++i)
            ok &= t.add("%s\"%s\": %llu", i ? ", " : "", psx_interp_miss_reason_name(i),
                        (unsigned long long)m[k * INTERP_MISS_REASONS + i]);
    }
    return ok && t.put("}");
}

bool places(DiagText& t, const uint32_t a[3], const uint64_t h[3], const uint64_t e[3]) {
    bool ok = true;
    for (int i = 0; i < INTERP_PLACES; ++i)
        ok &= t.add("%s\"%s\": {\"addresses\": %u, \"hits\": %llu, \"entries\": %llu}", i ? ", " : "", kPlaces[i], a[i],
                    (unsigned long long)h[i], (unsigned long long)e[i]);
    return ok;
}

}  // namespace

// A count of 900 with 600 at entry gives 300. A counter that has since dropped below its snapshot
// gives 0 rather than a wrapped value.
uint64_t psx_interp_after_entry(uint64_t current, uint64_t at_entry, int game_started) {
    return game_started && current >= at_entry ? current - at_entry : 0;
}

const char* psx_interp_miss_reason_name(uint32_t reason) { return reason < INTERP_MISS_REASONS ? kMiss[reason] : "unknown"; }

// Has no effect on a closed snapshot, so it must run before psx_interp_preload_close.
void psx_interp_preload_counters(InterpPreload* p, const uint64_t c[5], const uint64_t m[22]) {
    if (!p || p->closed) return;
    std::memcpy(p->counters, c, sizeof p->counters);
    std::memcpy(p->misses, m, sizeof p->misses);
}

// Adds each used entry to its place's tallies, then zeroes the entry's counts but keeps its
// address. The report skips such an entry until it is dispatched again. A null table still closes
// the snapshot, with no tallies added.
void psx_interp_preload_close(DirtyRamPcEntry* entries, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, InterpPreload* p) {
    if (!p) return;
    // Only the three bounds matter here; they let place_of sort these entries by the same rule as
    // the report.
    InterpReportDetail d{};
    d.kernel_end = kernel_end, d.text_start = text_lo, d.text_end = text_hi;
    for (uint32_t i = 0; entries && i < count; ++i) {
        DirtyRamPcEntry& e = entries[i];
        if (!e.address || !e.dispatches) continue;
        const int k = place_of(e.address, &d);
        ++p->addresses[k];
        p->hits[k] += e.dispatches;
        p->entries[k] += e.fresh_entries;
        // Counts from here on start at game entry.
        e.dispatches = e.instructions = e.fresh_entries = 0;
        e.entry_ra = 0, e.resident_flag = 0, e.resident_crc = 0;
    }
    p->frame = frame;
    p->closed = 1;
}

int psx_interp_report_json(char* buf, int size, const InterpReportDetail* d) {
    if (!buf || size < 1 || !d) {
        if (buf && size > 0) buf[0] = 0;
        return -1;
    }
    // Everything is built in the caller's buffer and fixed-size locals. Failures gather in ok, and
    // the one check at the end empties the buffer, so a cut-off object is never left in it.
    DiagText t{buf, size_t(size), 0};
    t.reset();
    // Pass over the table: totals by place and the 32 hottest (hits descending, then pc).
    uint32_t addr[3] = {}, total = 0;
    uint64_t hits[3] = {}, ents[3] = {};
    const DirtyRamPcEntry* hot[32];
    int nhot = 0;
    for (uint32_t i = 0; d->table && i < d->table_size; ++i) {
        const DirtyRamPcEntry& e = d->table[i];
        if (!e.address || !e.dispatches) continue;
        const int k = place_of(e.address, d);
        ++addr[k], ++total;
        hits[k] += e.dispatches, ents[k] += e.fresh_entries;
        // Breaking ties by the lower address makes the list independent of where entries sit in
        // the table.
        auto beats = [](const DirtyRamPcEntry* a, const DirtyRamPcEntry* b) {
            return a->dispatches != b->dispatches ? a->dispatches > b->dispatches : a->address < b->address;
        };
        // Once 32 are held, an entry that does not beat the last is passed over; one that does
        // takes slot 31, dropping the coldest.
        if (nhot == 32 && !beats(&e, hot[31])) continue;
        // Insertion from the end: with 90, 50 and 20 held, a new 60 shifts 20 and 50 down one and
        // lands at index 1.
        int at = nhot < 32 ? nhot++ : 31;
        while (at > 0 && beats(&e, hot[at - 1])) hot[at] = hot[at - 1], --at;
        hot[at] = &e;
    }
    const InterpPreload& pre = d->preload;
    const bool started = pre.closed != 0;
    bool ok = t.add("{\n    \"text_guard\": {\"armed\": %d, \"lo\": \"0x%08X\", \"hi\": \"0x%08X\", \"foreign_pages\": %u, "
                    "\"native_blocked\": %llu, \"diverged_pages\": %u, \"exact_mismatches\": %llu, \"last_mismatch\": "
                    "{\"range\": \"0x%08X\", \"len\": %u, \"at\": \"0x%08X\", \"live_byte\": %u, \"image_byte\": %u}},\n",
                    d->guard_armed ? 1 : 0, d->image_lo, d->image_hi, d->foreign_pages,
                    (unsigned long long)d->native_blocked, d->diverged_pages, (unsigned long long)d->exact_mismatches,
                    d->mm_range, d->mm_len, d->mm_at, d->mm_live, d->mm_image);
    ok &= t.add("    \"ranges\": {\"kernel_end\": \"0x%08X\", \"text_lo\": \"0x%08X\", \"text_hi\": \"0x%08X\"},\n    \"interpreter\": ",
                d->kernel_end, d->text_start, d->text_end);
    ok &= counters(t, d->counters) && t.put(",\n    \"interpreter_after_game_entry\": ");
    // Splits each counter at game entry. With 1000 now and 300 in the snapshot, 700 is after entry
    // and 300 preload. Before the game starts, the whole 1000 is preload and the after part is 0.
    uint64_t after[5], at_entry[5];
    for (int i = 0; i < 5; ++i) {
        after[i] = psx_interp_after_entry(d->counters[i], pre.counters[i], started);
        at_entry[i] = started ? pre.counters[i] : d->counters[i];
    }
    ok &= counters(t, after) && t.put(",\n");
    // These tallies come from the live table, whose counts restart at game entry, while the
    // "interpreter" counters above cover the whole run.
    ok &= t.add("    \"per_address\": {\"table_size\": %u, \"addresses\": %u, \"by_place\": {", d->table_size, total);
    ok &= places(t, addr, hits, ents);
    ok &= t.add("}, \"preload\": {\"game_started\": %d, \"frame\": %llu, \"addresses\": %u, \"by_place\": {", started ? 1 : 0,
                (unsigned long long)pre.frame, pre.addresses[0] + pre.addresses[1] + pre.addresses[2]);
    ok &= places(t, pre.addresses, pre.hits, pre.entries) && t.put("}, \"interpreter\": ") && counters(t, at_entry);
    ok &= t.put("}, \"hottest_max\": 32, \"hottest\": [");
    for (int i = 0; i < nhot; ++i)
        ok &= t.add("%s\n      {\"pc\": \"0x%08X\", \"place\": \"%s\", \"hits\": %llu, \"entries\": %llu, \"insns\": %llu, "
                    "\"last_caller_ra\": \"0x%08X\", \"unit_crc\": \"0x%08X\", \"unit_valid\": %u}",
                    i ? "," : "", hot[i]->address, kPlaces[place_of(hot[i]->address, d)],
                    (unsigned long long)hot[i]->dispatches, (unsigned long long)hot[i]->fresh_entries,
                    (unsigned long long)hot[i]->instructions, hot[i]->entry_ra, hot[i]->resident_crc,
                    hot[i]->resident_flag);
    // An empty list closes on the same line, as [].
    ok &= t.put(nhot ? "\n    ]},\n" : "]},\n");
    // The miss counts are split by the same rule as the counters.
    uint64_t m_after[22], m_pre[22];
    for (int i = 0; i < 22; ++i) {
        m_after[i] = psx_interp_after_entry(d->misses[i], pre.misses[i], started);
        m_pre[i] = started ? pre.misses[i] : d->misses[i];
    }
    ok &= t.put("    \"loader_miss\": {") && misses(t, d->misses);
    ok &= t.put("},\n    \"loader_miss_after_game_entry\": {") && misses(t, m_after);
    ok &= t.put("},\n    \"loader_miss_preload\": {") && misses(t, m_pre) && t.put("}\n  }");
    if (!ok) {
        buf[0] = 0;
        return -1;
    }
    return int(t.n);
}

// Clearing first means that the fields not set below, such as the mismatch details and miss
// counts, are reported as 0.
void psx_interp_report_fill(InterpReportDetail* d) {
    *d = InterpReportDetail{};
    d->guard_armed = dirty_ram_text_image_range(&d->image_lo, &d->image_hi);
    d->foreign_pages = dirty_ram_text_foreign_pages();
    // Must equal the kernel end that psx_interp_game_load passes, or preload and live entries
    // would be sorted into places by different bounds.
    d->kernel_end = 0x10000u;
    d->text_start = exe_text_lo();
    d->text_end = exe_text_floor();
    const uint64_t c[5] = {interp_counts().g_dirty_ram_blocks_run, interp_counts().g_dirty_ram_insns_run, interp_counts().g_dirty_ram_aborts, interp_counts().g_dirty_ram_guard_yields,
                           interp_counts().g_dirty_ram_native_handoffs};
    std::memcpy(d->counters, c, sizeof c);
    // Handed over as a pointer, so the JSON builder reads the table as it is during its own pass,
    // whereas the counters above are copied now.
    d->table = interp_pc_table().g_dirty_ram_pc_table;
    d->table_size = DIRTY_RAM_PC_TABLE_SIZE;
    // No compiled-code loader runs in this build: its miss counts stay 0. The interpreter's own
    // snapshot at game entry holds its five counters.
    if (fntrace_is_game_started()) {
        // The whole-record copy brings the tallies by place and has to come before the next call,
        // whose counters would otherwise be overwritten.
        if (s_preload.closed) d->preload = s_preload;
        dirty_ram_pc_table_preload(d->preload.counters);
        d->preload.closed = 1;
    }
}

void psx_interp_game_load(DirtyRamPcEntry* table, uint32_t count) {
    const uint64_t c[5] = {interp_counts().g_dirty_ram_blocks_run, interp_counts().g_dirty_ram_insns_run,
                           interp_counts().g_dirty_ram_aborts, interp_counts().g_dirty_ram_guard_yields,
                           interp_counts().g_dirty_ram_native_handoffs};
    // The snapshot call copies all 22 miss counts, so it needs a full array even though there is
    // nothing to report.
    const uint64_t no_loader_misses[2 * INTERP_MISS_REASONS] = {};
    // Counters go in while the snapshot is still open; the close that follows freezes them and
    // restarts the table's counts.
    psx_interp_preload_counters(&s_preload, c, no_loader_misses);
    psx_interp_preload_close(table, count, 0x10000u, exe_text_lo(), exe_text_floor(), psx_video_timing_frame_count(),
                             &s_preload);
}

void psx_interp_report_reset() { psx_record_reset(s_preload); }

const PsxStateRecord* psx_interp_report_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("interp_report.preload", s_preload, PSX_STATE_DIAGNOSTIC)};
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
