// The loader's diagnostics (see overlay_loader_diag.h): status, counters and JSON dumps read by
// the debug server on the emulation thread.
#include "exec/overlay_loader_diag.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/state_record.h"
#include "exec/overlay_internal.h"
#include "exec/text_out.h"

using namespace ovl;

namespace {

// The only state this layer owns; every other figure is read from the shared Loader through L().
// overlay_loader_diag_reset assigns a fresh instance, so a new field needs an initialiser that
// holds its reset value.
struct LoaderDiag {
    uint32_t cps_probe_pc = 0;
};
LoaderDiag s;


// Hashes the candidate's ranges as they stand now, so each call costs time in proportion to the
// code covered. A result of 0 also stands for a failed ranges_crc.
uint32_t live_crc(const OverlayCandidate& c) {
    uint32_t crc = 0;
    return ranges_crc(c.start, c.length, c.nranges, &crc) ? crc : 0;
}

// Returns a pointer into the string's own buffer, valid only while that string lives unchanged.
// For "a/b.so" the last slash is at 1, so the result starts at 2, "b.so"; with no slash the whole
// path comes back.
const char* file_of(const std::string& p) {
    const size_t k = p.find_last_of('/');
    return p.c_str() + (k == std::string::npos ? 0 : k + 1);
}

const char* owner_path(int owner) {
    const Loader& g = L();
    // Owner indices count modules with candidates in load order; the loaded paths include aliases.
    int n = -1;
    for (const std::string& p : g.loaded_paths) {
        (void)p;
        ++n;
        if (n == owner) return file_of(p);
    }
    // A negative index or one past the end gives empty text, so the dumps can always pass the
    // result to %s.
    return "";
}

}  // namespace

extern "C" {

void overlay_loader_get_status(OverlayLoaderStatus* out) {
    const Loader& g = L();
    OverlayLoaderStatus st{};
    st.active = g.active;
    st.registered = g.valid_now;
    st.regions_checked = int(g.regions_looked.size());
    st.last_crc = g.last_crc;
    st.file_found = g.file_found;
    // snprintf cuts a long path to fit and still terminates it, so the reported directory may be
    // shorter than the real one.
    std::snprintf(st.cache_dir, sizeof st.cache_dir, "%s", g.cache_root.c_str());
    std::snprintf(st.game_id, sizeof st.game_id, "%s", g.game_id.c_str());
    st.checked_count = int(g.regions_looked.size());
    // checked_count keeps the full number while the array holds at most 8. With 12 regions looked
    // at, the count is 12 and only checked[0] to checked[7] are filled, so a reader must bound its
    // own loop at 8.
    for (int i = 0; i < 8 && i < st.checked_count; ++i) st.checked[i] = g.regions_looked[size_t(i)];
    *out = st;
}
const char* overlay_loader_last_msg(void) { return L().last_msg; }

void overlay_loader_get_counters(OverlayLoaderCounters* out) {
    const Loader& g = L();
    OverlayLoaderCounters c{};
    c.regions = int(g.owners.size());
    c.loads = uint32_t(g.owners.size());
    c.invalidations = uint32_t(g.invalidations);
    c.revalidations = uint32_t(g.revalidations);
    c.unregistered_funcs = uint32_t(g.no_manifest);
    c.dispatch_native = g.native_dispatches;
    // The fallback total adds all 11 reasons for both windows, 22 counters in all;
    // overlay_loader_get_miss_reasons gives the same figures unsummed.
    for (int w = 0; w < 2; ++w)
        for (int r = 0; r < 11; ++r) c.dispatch_interp_fallback += g.misses[w][r];
    c.stale_blocked = g.stale_refusals;
    c.last_write_pc = g.last_write_pc, c.last_write_addr = g.last_write_addr, c.last_write_size = g.last_write_size;
    *out = c;
}

// The r0 fields carry loader-wide figures, not those of one region: r0_fn_lo is the number of
// candidates and r0_fn_hi the number of owners, neither an address. r0_crc_live and last_reval_crc
// both take last_crc.
void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out) {
    const Loader& g = L();
    OverlayLoaderReloadDebug r{};
    r.r0_valid = g.valid_now;
    r.r0_writes_since_invalid = uint32_t(g.selfmod_writes);
    r.r0_fn_lo = uint32_t(g.cands.size());
    r.r0_fn_hi = uint32_t(g.owners.size());
    r.r0_crc_live = g.last_crc;
    r.reval_attempts = uint32_t(g.rehashes);
    r.reval_crc_miss = uint32_t(g.rehash_misses);
    r.last_reval_crc = g.last_crc;
    *out = r;
}

uint64_t overlay_loader_gen_fastpath(void) { return L().gen_fastpath; }
uint64_t overlay_loader_candidate_overflow(void) { return L().dropped; }
uint64_t overlay_loader_pair_aliases(void) { return L().pair_aliases; }
uint64_t overlay_loader_segment_alias_interp(void) { return L().seg_interp; }
uint64_t overlay_loader_segment_native(void) { return L().seg_native; }
int overlay_loader_range_link_count(void) { return int(L().range_pages.links.size()); }
int overlay_loader_range_index_overflow(void) { return int(L().range_pages.overflow); }
int overlay_loader_lazy_manifest_count(void) { return int(L().lazy.size()); }
int overlay_loader_lazy_manifest_overflow(void) { return int(L().lazy_overflow); }

void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out) {
    // The values are matched to fields by position and all share one type, so reordering the
    // struct would swap figures without a compile error.
    const Loader& g = L();
    *out = OverlayCiSkipDiag{g.ci_unit, g.ci_supp, g.ci_none, g.ci_sr, g.ci_deliv, g.ci_enter};
}
int overlay_loader_call_unit_depth(void) { return L().call_unit_depth; }
void overlay_loader_image_warm(long* loaded, long* pending) { overlay_image_warm_counts(loaded, pending); }

// Each pointer may be null when the caller does not want that figure.
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    const Loader& g = L();
    if (total_us) *total_us = g.load_us_total;
    if (max_us) *max_us = g.load_us_max;
    if (last_us) *last_us = g.load_us_last;
}

void overlay_loader_get_miss_reasons(uint64_t out[11], uint64_t kernel[11]) {
    const Loader& g = L();
    for (int r = 0; r < 11; ++r) {
        // Either array may be null; a non-null one must have room for 11 entries.
        if (out) out[r] = g.misses[0][r];
        if (kernel) kernel[r] = g.misses[1][r];
    }
}

// Hot counting is not kept in this build (no per-entry histogram): always 0.
void overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count) {
    if (addr) *addr = 0;
    if (count) *count = 0;
}

int overlay_loader_registered_count(void) { return L().valid_now; }

int overlay_loader_dump_candidates(char* buf, int size) {
    const Loader& g = L();
    TextOut o(buf, size);
    o.add("[");
    // An entry is started only with at least 160 bytes left, so a small buffer gives a shorter
    // array with nothing in it to say that entries were left out.
    for (size_t i = 0; i < g.cands.size() && o.left() >= 160; ++i) {
        const OverlayCandidate& c = g.cands[i];
        const uint32_t live = live_crc(c);
        // val_gen is the generation sum stored with the candidate and gen the sum taken now over
        // the same ranges, to be read beside crc and live.
        o.add("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%d,\"gen\":%d,"
              "\"dll\":\"%s\",\"diff_passes\":%u}",
              i ? "," : "", c.entry, c.state, c.nranges, c.crc, live, live == c.crc, c.gen_sum, ranges_gen_sum(c.start, c.length, c.nranges),
              owner_path(c.owner), c.diff_passes);
    }
    o.add("]");
    return o.len;
}

int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, int size) {
    const Loader& g = L();
    TextOut o(buf, size);
    o.add("[");
    bool first = true;
    // The mask drops the segment bits, so 0x80010000 and 0xA0010000 both look up 0x00010000.
    // Candidates found this way are linked through next, and a negative index ends the chain.
    for (int ci = find_candidate_chain(pc & 0x1FFFFFFFu); ci >= 0 && o.left() >= 180; ci = g.cands[size_t(ci)].next) {
        const OverlayCandidate& c = g.cands[size_t(ci)];
        const uint32_t live = live_crc(c);
        o.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
              "\"match\":%d,\"val_gen\":%d,\"gen\":%d,\"dll\":\"%s\",\"diff_passes\":%u,\"device_touch\":%d}",
              first ? "" : ",", ci, c.entry, c.segment, c.state, c.nranges, c.crc, live, live == c.crc, c.gen_sum,
              ranges_gen_sum(c.start, c.length, c.nranges), owner_path(c.owner), c.diff_passes, c.device_touch);
        first = false;
    }
    o.add("]");
    return o.len;
}

int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, int size) {
    Loader& g = L();
    const uint32_t p = pc & 0x1FFFFFFFu;
    uint32_t page = p >> 12;
    // The walk back over dirty pages stops at page 16 for addresses from 0x10000 up, and at page 0
    // below that. For pc 0x80012345 the page is 0x12; if 0x11 and 0x10 are dirty the region is
    // 0x00010000, and if 0x11 is clean it stays 0x00012000. The starting page itself is not
    // tested.
    const uint32_t floor_page = p < 0x10000u ? 0 : std::max<uint32_t>(16, 0);
    while (page > floor_page && dirty_ram_is_dirty((page - 1) << 12)) --page;
    TextOut o(buf, size);
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", page << 12);
    bool first = true;
    for (int32_t k = g.lazy_bucket_head[bucket16(pc)]; k >= 0 && o.left() >= 320; k = g.lazy[size_t(k)].hash_next) {
        LazyManifestEntry& e = g.lazy[size_t(k)];
        // A bucket can hold other addresses too, so the entry is compared again, with segment bits
        // ignored on both sides.
        if ((e.record.entry & 0x1FFFFFFFu) != p) continue;
        const OverlayCacheEntry& ce = g.cache[size_t(e.cache_index)];
        uint32_t live = 0;
        // Resetting on failure keeps whatever ranges_crc may have left in live out of the dump.
        if (!ranges_crc(e.record.start, e.record.length, e.record.nranges, &live)) live = 0;
        bool loaded = false;
        // A module counts as loaded only when its path matches a loaded path character for
        // character.
        for (const std::string& lp : g.loaded_paths) loaded = loaded || lp == ce.path;
        o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,"
              "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", k, e.cache_index, ce.region, e.record.entry, file_of(ce.path), ce.manifest_records, ce.indexed_records,
              loaded ? 1 : 0, e.record.crc, live, live == e.record.crc, 1);
        first = false;
    }
    o.add("]}");
    return o.len;
}

int overlay_loader_dump_native_ring(char* buf, int size) {
    const Loader& g = L();
    TextOut o(buf, size);
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[", g.native_exec,
          (unsigned long long)g.native_calls, (unsigned long long)g.would_run, g.in_progress);
    bool first = true;
    // Walks from newest to oldest: with ring_pos at 3 and more than two slots, it reads slots 2,
    // 1, 0. The k < ring_pos bound keeps the subtraction from wrapping when few calls have been
    // recorded.
    for (uint64_t k = 0; k < uint64_t(kRingSlots) && k < g.ring_pos; ++k) {
        const RingSlot& r = g.ring[(g.ring_pos - 1 - k) % kRingSlots];
        if (!r.seq || o.left() < 140) break;
        o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%u}", first ? "" : ",", r.entry, r.crc, r.frame,
              (unsigned long long)r.seq, r.returned);
        first = false;
    }
    o.add("]}");
    return o.len;
}

uint64_t overlay_loader_get_irq_suppress(void) { return L().irq_suppressed; }

// The address is stored without segment bits, so setting 0x80010000 reads back as 0x00010000.
void overlay_loader_cps_probe_set(uint32_t addr) { s.cps_probe_pc = addr & 0x1FFFFFFFu; }
void overlay_loader_cps_probe_get(OverlayCpsProbe* out) {
    *out = OverlayCpsProbe{};
    out->probe_pc = s.cps_probe_pc;
    out->ci = -2;
    out->chosen_nranges = out->crc_matched = out->outcome = -1;
}

void overlay_loader_diag_reset(void) { s = LoaderDiag{}; }
const PsxStateRecord* overlay_loader_diag_state_records(size_t* count) {
    // The table is static because the caller receives a pointer to it; the count must be kept
    // equal to its number of elements.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("overlay_loader.diag", s, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}

}  // extern "C"
