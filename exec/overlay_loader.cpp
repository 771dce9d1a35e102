// The compiled-code module loader: its start-up, the callback table modules receive, the
// registration of a module's functions as candidates, lazy loads for the code now in RAM,
// BIOS-resident preloads, publication of new modules and rescans. Start-up's worker thread runs
// overlay_loader_init; everything else runs on the emulation thread, except
// overlay_loader_prepare_published, which a publisher may call from its own thread.
#include "gpu/source_gpu_runtime.h"
#include "exec/overlay_loader_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/gte.h"
#include "cop/pgxp.h"
#include "core/cpu_unit_timing.h"
#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "exec/data_shards.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_cache.h"
#include "exec/overlay_loader_diag.h"
#include "exec/overlay_internal.h"
#include "exec/precise_slice.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"
#include "exec/traps.h"
#include "platform/host_time.h"
#include "platform/shared_library.h"
#include "platform/text_number.h"

// Turns compiled modules on disk into candidates that dispatch can run in place of interpreted
// code. A load starts from a miss at an address, the BIOS-resident preload or a published file,
// and all three end in load_one_dll_impl, which checks the manifest, then the library's exports,
// then registers one candidate for each accepted function. Cache index, lazy index, candidates and
// library handles live in one Loader reached through L(), while the callback tables are statics
// beside it and outlive its replacement. overlay_loader_init must run before publication or rescan
// has any effect, since both give up while the loader is inactive. Candidates hold raw pointers
// into their modules, so handles close only when the tables go with them.
OverlayLoaderState g_overlay_loader;

namespace ovl {

namespace {
std::unique_ptr<Loader> s_loader;
OverlayCallbacks s_callbacks;
// Only overlay_loader_set_callback_slot writes here. overlay_loader_callbacks zeroes s_callbacks
// on each call, so without this second copy those slots would be lost at the next module load.
OverlayCallbacks s_above;  // the slots filled from above, kept across rebuilds of the table

// Only the first character is tested: unset, empty, "0" and "01" are off, while "no" counts as on.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}
// Used for variables that carry a number, where "0" is a value in its own right and must not read
// as unset.
bool env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Double-checked: the acquire load pairs with the release store below, so a thread that sees the
// flag set also sees the finished canonical_root without taking the lock. A failure leaves the
// flag clear, and the next call tries again.
bool canonicalise_root() {
    Loader& g = L();
    if (g.root_canonicalised.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(g.root_lock);
    // Another thread may have finished the work while this one waited for the lock; the lock
    // itself gives the ordering, so a relaxed load is enough.
    if (g.root_canonicalised.load(std::memory_order_relaxed)) return true;
    char buf[1024];
    if (!overlay_path_canonicalize(g.cache_root.c_str(), buf, sizeof buf)) return false;
    g.canonical_root = buf;
    // The flag must be stored after the string, since readers on the fast path use canonical_root
    // without the lock.
    g.root_canonicalised.store(1, std::memory_order_release);
    return true;
}

bool path_loaded(const std::string& path) {
    for (const std::string& p : L().loaded_paths)
        if (cache_path_equal(p.c_str(), path.c_str())) return true;
    return false;
}

// Order matters: the same records in a different order do not match. Entry addresses are compared
// in full, range starts without their segment bits, so starts 0x80012000 and 0xA0012000 count as
// equal.
bool same_records(const std::vector<OverlayManifestRecord>& a, const std::vector<OverlayManifestRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const OverlayManifestRecord &x = a[i], &y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.nranges != y.nranges) return false;
        for (int k = 0; k < x.nranges; ++k)
            if ((x.start[k] & 0x1FFFFFFFu) != (y.start[k] & 0x1FFFFFFFu) || x.length[k] != y.length[k]) return false;
    }
    return true;
}

// The pair id alone is not enough: tier, provenance and the full record list must agree too,
// because a hit lets the caller drop the new module and rely on the candidates already registered.
int loaded_pair_find(uint8_t tier, int provenance, uint64_t pair, const std::vector<OverlayManifestRecord>& recs) {
    const Loader& g = L();
    for (size_t i = 0; i < g.pairs.size(); ++i) {
        const LoadedPair& p = g.pairs[i];
        if (p.tier == tier && p.provenance == provenance && p.pair == pair && same_records(p.records, recs)) return int(i);
    }
    return -1;
}

// Returns 1 when the entry is, or has just become, suppressed, and 0 when it may load. With 32760
// candidates held, 8 slots remain, so a module needing 10 is suppressed whole and dropped grows by
// 10. The early return for a suppressed entry keeps it from being counted and logged twice.
int cache_entry_suppress_for_shortfall(int i, int needed) {
    Loader& g = L();
    if (i < 0 || i >= int(g.cache.size()) || needed <= 0) return 0;
    OverlayCacheEntry& e = g.cache[size_t(i)];
    if (e.suppressed) return 1;
    const int free_slots = kCandCap - int(g.cands.size());
    if (free_slots >= needed) return 0;
    overlay_image_warm_drop(i, free_slots <= 0);
    g.dropped += uint64_t(needed);
    e.suppressed = 1;
    log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native coverage is "
        "falling back to the interpreter",
        kCandCap, e.path.c_str(), needed, free_slots);
    return 1;
}

// Returns -1 for a path the last scan did not index, which a freshly published module can be.
int cache_index_of(const std::string& path) {
    const Loader& g = L();
    for (size_t i = 0; i < g.cache.size(); ++i)
        if (cache_path_equal(g.cache[i].path.c_str(), path.c_str())) return int(i);
    return -1;
}

// The table is open-addressed by physical entry address with linear probing, and each occupied
// slot heads a chain of the candidates that share that address. Keys are not removed one by one,
// which is what lets find_candidate_chain stop at the first empty slot.
void insert_candidate_chain(int ci) {
    Loader& g = L();
    OverlayCandidate& c = g.cands[size_t(ci)];
    uint32_t slot = bucket16(c.entry);
    for (int probes = 0; probes < 65536; ++probes, slot = (slot + 1) & 0xFFFFu) {
        if (g.hash_key[slot] != 0 && g.hash_key[slot] != c.entry) continue;
        if (g.hash_key[slot] == 0) {
            g.hash_key[slot] = c.entry;
            g.hash_head[slot] = ci;
            return;
        }
        // Highest tier first; a new candidate goes before older ones of its tier.
        int32_t* link = &g.hash_head[slot];
        while (*link >= 0 && g.cands[size_t(*link)].tier > c.tier) link = &g.cands[size_t(*link)].next;
        c.next = *link;
        *link = ci;
        return;
    }
}

// The path search is linear, so its answer is cached with the length of loaded_paths at that
// moment. The list only grows while a loader lives, so an equal length means the cached answer
// still holds.
bool entry_usable(int ci) {
    Loader& g = L();
    if (ci < 0 || ci >= int(g.cache.size())) return false;
    OverlayCacheEntry& e = g.cache[size_t(ci)];
    if (e.load_failed || e.suppressed) return false;
    if (e.loaded_stamp != int32_t(g.loaded_paths.size())) {
        e.loaded = path_loaded(e.path);
        e.loaded_stamp = int32_t(g.loaded_paths.size());
    }
    return !e.loaded;
}

// Higher tier, then later write time, then the greater path.
bool better(int a, int b) {
    if (b < 0) return true;
    const OverlayCacheEntry &x = L().cache[size_t(a)], &y = L().cache[size_t(b)];
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.write_time != y.write_time) return x.write_time > y.write_time;
    return x.path > y.path;
}

}  // namespace

// The modules start-up loaded for the session's game, which a reset keeps: a loader made by a
// query that found nothing is the same as none.
void psx_contents(std::string& out, const std::unique_ptr<Loader>& l) {
    // A loader that is inactive and has neither cache entries nor loaded paths writes nothing,
    // exactly as a null one does.
    if (!l || (!l->active && l->cache.empty() && l->loaded_paths.empty())) return;
    psx_contents_of(out, l->active, l->cache_root, l->game_id, l->config_hash, l->loaded_paths, l->cache.size(),
                    l->lazy.size(), l->cands.size(), l->handles.size());
}

PsxStateRecord overlay_loader_modules_record() {
    return PSX_STATE_OBJECT("overlay_loader.modules", s_loader, PSX_STATE_SETTINGS);
}

// Creates the loader on demand, so even a query through here allocates the tables; callers that
// only want to look use loader_active or loader_if_made. References from it die in
// loader_reset_tables.
Loader& L() {
    if (!s_loader) s_loader = std::make_unique<Loader>();
    return *s_loader;
}

bool loader_active() { return s_loader && s_loader->active; }
const Loader* loader_if_made() { return s_loader.get(); }

// Keeps only the latest message, cut to 255 characters. module_exports_match copies it into
// stale_msg straight after logging, so no other log call may come between the two.
void log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(L().last_msg, sizeof L().last_msg, fmt, ap);
    va_end(ap);
}

uint64_t host_frame() { return psx_video_timing_frame_count(); }

void advance_loader_gen() {
    Loader& g = L();
    // Generation 0 is what an empty miss slot carries, so the counter skips it. On wrap the slots
    // are cleared first; otherwise a stamp left from the previous round could equal a reused
    // generation and look current.
    if (++g.loader_gen == 0) {
        for (MissSlot& s : g.miss) s = MissSlot{};
        g.loader_gen = 1;
    }
}

// Takes a physical address and returns the index of the first candidate in its chain, or -1. Zero
// marks an empty slot, so it cannot be looked up as a key. The probe limit ends the search even
// when the table has no empty slot.
int find_candidate_chain(uint32_t phys) {
    const Loader& g = L();
    if (!phys) return -1;
    uint32_t slot = bucket16(phys);
    for (int probes = 0; probes < 65536; ++probes, slot = (slot + 1) & 0xFFFFu) {
        if (g.hash_key[slot] == phys) return g.hash_head[slot];
        if (g.hash_key[slot] == 0) return -1;
    }
    return -1;
}

// A module on its way in: what load_one_dll_impl's steps find and pass on.
struct ModuleLoad {
    // A reference, not a copy: the caller's string must outlive the load, and the cache vector
    // must not be resized while one of its paths is being loaded.
    const std::string& path;
    // Null when the module still has to be opened; a published module arrives with its library
    // already mapped.
    void* handle;
    uint8_t tier = 0;
    int cidx = -1;
    Manifest m;
    // Set from the manifest alone, before the library has been checked, so load_one_dll_impl acts
    // on it only after module_exports_match has passed.
    bool pair_alias_possible = false;
    uint64_t t0 = 0;  // the load's start, for its time
    void (*init)(const OverlayCallbacks*) = nullptr;
    void (*flush)(void) = nullptr;
    ModuleLoad(const std::string& p, void* h) : path(p), handle(h) {}
};

// Before the module is opened: the tier gate, the table limits, its manifest and its segment, and
// a cache entry that a shortfall suppresses. False where it is refused (logged).
bool module_admitted(ModuleLoad& ld) {
    Loader& g = L();
    const std::string& path = ld.path;
    tier_check(0);
    if (tier_held()) {
        tier_note_admission();
        return false;
    }
    if (int(g.loaded_paths.size()) >= kLoadedCap) {
        log("*** LOADED-MODULE TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.", kLoadedCap, path.c_str());
        return false;
    }
    // The folder name gives a tier to a path that is not in the cache index; an indexed path takes
    // the index's tier instead.
    ld.tier = path_component_eq(path.c_str(), "gcc") ? 2 : path_component_eq(path.c_str(), "tcc") ? 1 : 0;
    ld.cidx = cache_index_of(path);
    if (ld.cidx >= 0) ld.tier = g.cache[size_t(ld.cidx)].tier;
    ld.t0 = psx_host_mono_ns();
    const std::string mpath = sibling_path(path, ".ranges");
    Manifest& m = ld.m;
    if (mpath.empty() || !parse_manifest(mpath, &m) || m.records.empty()) {
        log("no/empty manifest %s (%s) — module left to interpreter", mpath.c_str(), m.error.c_str());
        return false;
    }
    // The manifest must name the same segment as the directory the module lies in, so a module
    // filed under the wrong segment is refused before it is opened.
    const uint32_t dseg = cache_seg_from_path(path.c_str());
    if (m.segment != dseg) {
        log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- module left to interpreter", mpath.c_str(), m.segment, dseg);
        return false;
    }
    ld.pair_alias_possible = m.has_pair && m.provenance != -1 && loaded_pair_find(ld.tier, m.provenance, m.pair, m.records) >= 0;
    // A likely duplicate adds no candidates and so needs no free slots. A path outside the cache
    // index skips this step too, and the slot check in load_one_dll_impl covers it.
    if (!ld.pair_alias_possible && ld.cidx >= 0) {
        const OverlayCacheEntry& e = g.cache[size_t(ld.cidx)];
        int needed = int(m.records.size());
        // With no slot left, the count comes from the index, falling back to 1, so that needed is
        // positive and the entry is suppressed for good rather than tried again on later misses.
        if (int(g.cands.size()) >= kCandCap) {
            if (e.suppressed) return false;
            needed = e.indexed_records ? e.indexed_records : e.manifest_records ? e.manifest_records : 1;
        }
        if (cache_entry_suppress_for_shortfall(ld.cidx, needed)) return false;
    }
    return true;
}

// The opened module's exports against the runtime and its manifest: the ABI tag, the pair id,
// the init and cycle-flush entry points and one function per manifest record. False where it is
// rejected (logged).
bool module_exports_match(ModuleLoad& ld) {
    Loader& g = L();
    const std::string& path = ld.path;
    const Manifest& m = ld.m;
    auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_library_symbol(ld.handle, "overlay_abi"));
    // A module without the export gets tag 0, which differs from kAbiTag and is refused by the
    // same test. This comes first because the later calls into the module rely on matching
    // signatures.
    const uint32_t tag = abi ? abi() : 0;
    if (tag != kAbiTag) {
        log("ABI/flavor mismatch: module=0x%X runtime=0x%X — rejecting without pathname deletion: %s", tag, kAbiTag, path.c_str());
        ++g.abi_rejected;
        // Only the first mismatch is kept here, while abi_rejected counts them all.
        if (!g.stale_msg[0]) std::snprintf(g.stale_msg, sizeof g.stale_msg, "%s", g.last_msg);
        return false;
    }
    auto pair_fn = reinterpret_cast<uint64_t (*)(void)>(psx_library_symbol(ld.handle, "overlay_pair_id"));
    // Module and manifest must agree on whether there is a pair id as well as on its value: an id
    // on one side only is a mismatch, and a module and manifest that both lack one pass.
    if (pair_fn ? (!m.has_pair || pair_fn() != m.pair) : m.has_pair) {
        log("module/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path.c_str());
        return false;
    }
    ld.init = reinterpret_cast<void (*)(const OverlayCallbacks*)>(psx_library_symbol(ld.handle, "overlay_init"));
    if (!ld.init) {
        log("no overlay_init in %s", path.c_str());
        return false;
    }
    char name[32];
    // Checks that each record has its function before anything is registered, so a module that
    // does not fit its manifest is refused whole and never leaves part of its functions behind.
    for (const OverlayManifestRecord& r : m.records) {
        std::snprintf(name, sizeof name, "func_%08X", r.entry);
        if (!psx_library_symbol(ld.handle, name)) {
            log("manifest/export mismatch in %s: missing %s -- rejecting whole module", path.c_str(), name);
            return false;
        }
    }
    ld.flush = reinterpret_cast<void (*)(void)>(psx_library_symbol(ld.handle, "overlay_flush_cycles"));
    if (!ld.flush) {
        log("no ABI-v11 cycle flush export in %s", path.c_str());
        return false;
    }
    return true;
}

// One "func_XXXXXXXX" export as a candidate of owner, where its manifest record, the tier gate,
// the table and the record's structure allow it. True where it was registered.
bool module_register_export(const ModuleLoad& ld, const std::string& ex, int owner) {
    Loader& g = L();
    // "func_" and eight hex digits make 13 characters; other exports with the same prefix are
    // passed over.
    if (ex.size() != 13) return false;
    const uint32_t v = uint32_t(text_read_hex(std::string_view(ex).substr(5)).value);
    if (!v) return false;
    const OverlayManifestRecord* rec = nullptr;
    for (const OverlayManifestRecord& r : ld.m.records)
        if (r.entry == v) {
            rec = &r;
            break;
        }
    // An export without a record has no ranges or CRC to check RAM against, so it is counted and
    // left out.
    if (!rec) {
        ++g.no_manifest;
        return false;
    }
    if (rec->nranges == 0) return false;
    tier_check(0);
    if (tier_held()) return false;
    if (int(g.cands.size()) >= kCandCap) {
        ++g.dropped;
        return false;
    }
    if (!man_structurally_valid(*rec)) return false;
    OverlayCandidate c;
    // The entry is split so that lookups can use the physical address: 0x80012340 becomes entry
    // 0x00012340 with segment 0x80000000.
    c.entry = rec->entry & 0x1FFFFFFFu;
    c.segment = rec->entry & 0xE0000000u;
    c.native = reinterpret_cast<void (*)(CPUState*)>(psx_library_symbol(ld.handle, ex.c_str()));
    c.tier = ld.tier;
    c.owner = owner;
    c.nranges = rec->nranges;
    c.crc = rec->crc;
    for (int k = 0; k < rec->nranges; ++k) {
        c.start[k] = rec->start[k] & 0x1FFFFFFFu;
        c.length[k] = rec->length[k];
        // Clear bits under 0x1F800000 mean a physical address below 8 MiB, which is folded onto
        // the installed RAM by the mask. The sum is taken in 64 bits so that a huge length cannot
        // wrap and pass the size test.
        if (!(rec->start[k] & 0x1F800000u) && uint64_t(c.start[k] & psx_ram_mask()) + c.length[k] <= psx_ram_size())
            overlay_watch_set_range(c.start[k] & psx_ram_mask(), c.length[k]);
    }
    c.gen_sum = ranges_gen_sum(c.start, c.length, c.nranges);
    uint32_t crc = 0;
    // State 0 means that RAM holds the code now: the ranges could be read, their CRC equals the
    // manifest's and the delay slots are covered. Any failure gives state 1, yet the candidate is
    // still registered, so it can be checked again when the bytes change.
    c.state = ranges_crc(c.start, c.length, c.nranges, &crc) && crc == c.crc && ranges_delay_slots_hashed(c.start, c.length, c.nranges) ? 0 : 1;
    if (c.state == 0) ++g.valid_now;
    // The append comes before insert_candidate_chain, which reads the candidate back from g.cands
    // by index.
    g.cands.push_back(c);
    const int ci = int(g.cands.size() - 1);
    insert_candidate_chain(ci);
    // Marks the entry in a bitmap with one bit per word: 0x80012340 sets bit 16 of word 0x246.
    exact_bit_set(v);
    // The page lists cover 2048 pages of 4 KiB, hence the 8 MiB limit. A full link pool ends the
    // linking, but the candidate can still be found by its exact entry address.
    for (int k = 0; k < c.nranges; ++k)
        if (c.start[k] < 0x800000u && !g.range_pages.link(ci, c.start[k], c.length[k])) break;
    // Skips 0 on wrap, so the range generation is never 0.
    if (++g.range_gen == 0) g.range_gen = 1;
    return true;
}

// After the registration: the pair remembered, the log line, the handle kept (or closed with
// nothing registered), the load times and the loader's generation.
void module_loaded(const ModuleLoad& ld, int registered, uint64_t dropped_before) {
    Loader& g = L();
    const Manifest& m = ld.m;
    const std::string& path = ld.path;
    // A pair is remembered only when each of its records was registered, because a later duplicate
    // is dropped in favour of these candidates and would otherwise inherit their gaps.
    if (m.has_pair && m.provenance != -1 && registered == int(m.records.size()) && registered > 0 &&
        loaded_pair_find(ld.tier, m.provenance, m.pair, m.records) < 0 && int(g.pairs.size()) < kLoadedCap)
        g.pairs.push_back({m.pair, m.records, ld.tier, m.provenance});
    if (g.dropped > dropped_before)
        log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling back to the "
            "interpreter. Raise CAND_CAP.",
            kCandCap, path.c_str(), registered, (unsigned long long)(g.dropped - dropped_before));
    else
        log("loaded %s -> %d candidates (%llu no-manifest)", path.c_str(), registered, (unsigned long long)g.no_manifest);
    // With nothing registered, no candidate refers to the owner slot that load_one_dll_impl just
    // pushed, so it can be popped and the library closed. Otherwise the handle must be kept, as
    // the candidates' native pointers lead into the mapped code.
    if (!registered) {
        g.owners.pop_back();
        psx_library_close(ld.handle);
    } else {
        g.handles.push_back(ld.handle);
    }
    const uint64_t us = (psx_host_mono_ns() - ld.t0) / 1000;
    g.load_us_last = us;
    g.load_us_total += us;
    g.load_us_max = std::max(g.load_us_max, us);
    // Recording the path makes entry_usable and path_loaded turn this module away from now on, and
    // the new generation makes earlier misses out of date. A load that registered nothing does
    // neither.
    if (registered) {
        advance_loader_gen();
        g.loaded_paths.push_back(path);
        dirty_ram_note_settle();
    }
}

// A module's load, in steps: admitted, opened, its exports matched, then (unless it duplicates
// a pair already loaded) its functions registered as candidates. Returns the number registered,
// -1 for a duplicate pair reused; a refused module's handle is closed.
int load_one_dll_impl(const std::string& path, void* handle) {
    Loader& g = L();
    ModuleLoad ld(path, handle);
    // Closes whatever handle ld holds at that moment, so one passed in by a publisher is released
    // on refusal as well.
    auto refuse = [&](int r) {
        psx_library_close(ld.handle);
        return r;
    };
    if (!module_admitted(ld)) return refuse(0);
    const Manifest& m = ld.m;
    if (!ld.handle) {
        char err[256] = {};
        ld.handle = psx_library_open(path.c_str(), err, sizeof err);
        if (!ld.handle) {
            log("dlopen(%s) failed: %s", path.c_str(), err);
            return 0;
        }
    }
    if (!module_exports_match(ld)) return refuse(0);
    // The module has passed its checks, but an identical bundle is already registered, so this
    // copy is closed unused. Its path still joins loaded_paths, or the same file would be picked
    // again at the next miss.
    if (ld.pair_alias_possible) {
        ++g.pair_aliases;
        log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
        psx_library_close(ld.handle);
        advance_loader_gen();
        g.loaded_paths.push_back(path);
        return -1;
    }
    if (int(g.owners.size()) >= kOwnerCap) {
        log("overlay module owner table full for %s", path.c_str());
        return refuse(0);
    }
    // Whole modules only: with 8 free slots and 10 records none are registered, since a partly
    // registered bundle would leave its other functions to the interpreter.
    if (kCandCap - int(g.cands.size()) < int(m.records.size())) {
        g.dropped += m.records.size();
        log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native coverage is falling "
            "back to the interpreter",
            kCandCap, path.c_str(), int(m.records.size()));
        return refuse(0);
    }
    std::vector<std::string> exports;
    if (!psx_library_exports(path, "func_", &exports)) {
        log("no export dir in %s", path.c_str());
        return refuse(0);
    }
    // The callback table is handed over before any function is registered, so no candidate can be
    // dispatched into a module that has not received it.
    ld.init(overlay_loader_callbacks());
    // The index is taken before the push, so it names the flush function added on the next line;
    // each candidate of this module stores it as its owner.
    const int owner = int(g.owners.size());
    g.owners.push_back(ld.flush);
    int registered = 0;
    const uint64_t dropped_before = g.dropped;
    for (const std::string& ex : exports)
        if (module_register_export(ld, ex, owner)) ++registered;
    module_loaded(ld, registered, dropped_before);
    return registered;
}

// Returns 1 when a module was loaded or found to be a duplicate, which does not promise a
// candidate for pc, and 0 when nothing fits. Here pc is a physical address and segment holds the
// top three address bits.
int try_load_region_impl(uint32_t segment, uint32_t pc) {
    Loader& g = L();
    if (tier_held()) {
        tier_note_admission();
        return 0;
    }
    if (g.tier.load_freeze) return 0;
    // Sets how far down the walk for the region's start may go: page 0 for low addresses, else the
    // executable's text floor, or page 16 (0x10000) when pc lies below that floor.
    uint32_t floor_page = pc < 0x10000u ? 0 : (exe_text_floor() >> 12);
    if ((pc >> 12) < floor_page) floor_page = 16;
    uint32_t page = pc >> 12;
    while (page > floor_page && dirty_ram_is_dirty((page - 1) << 12)) --page;
    // The region starts at the lowest page of the unbroken run of dirty pages that ends at pc's
    // page. For pc 0x123456 with pages 0x122 and 0x121 dirty and 0x120 not, it is 0x121000.
    const uint32_t region = page << 12;
    if (g.regions_looked.size() < 256 && std::find(g.regions_looked.begin(), g.regions_looked.end(), region) == g.regions_looked.end())
        g.regions_looked.push_back(region);
    // Each failed load marks its entry, which entry_usable then skips, so every pass has one entry
    // fewer to choose from and the bound of one pass per entry plus one is enough.
    for (size_t attempt = 0; attempt <= g.cache.size(); ++attempt) {
        // E is the best entry whose region matches and whose record fits RAM; B is the best one
        // whose whole manifest fits, whatever its region.
        int E = -1, B = -1;
        auto offer = [&](LazyManifestEntry& e) {
            const int ci = e.cache_index;
            if (!entry_usable(ci) || (e.record.entry & 0xE0000000u) != segment || !lazy_man_matches(e)) return;
            if (g.cache[size_t(ci)].region == region && better(ci, E)) E = ci;
            const OverlayCacheEntry& ce = g.cache[size_t(ci)];
            // The bundle test needs each manifest record to be in the lazy index, hence the equal
            // counts. lazy_bundle_matches stands last so that it runs only for an entry that would
            // win.
            if (ci < kCacheCap && ce.manifest_records > 0 && ce.manifest_records == ce.indexed_records && better(ci, B) && lazy_bundle_matches(ci))
                B = ci;
        };
        for (int32_t k = g.lazy_bucket_head[bucket16(pc)]; k >= 0; k = g.lazy[size_t(k)].hash_next)
            if ((g.lazy[size_t(k)].record.entry & 0x1FFFFFFFu) == pc) offer(g.lazy[size_t(k)]);
        // Reached when no exact entry gave a region match: pc may lie inside a function, so
        // records whose ranges cover it are tried. The 8 MiB limit also keeps pc >> 12 within the
        // page table.
        if (E < 0 && pc < 0x800000u) {
            for (int32_t k = g.lazy_pages.head[pc >> 12]; k >= 0; k = g.lazy_pages.links[size_t(k)].next) {
                LazyManifestEntry& e = g.lazy[size_t(g.lazy_pages.links[size_t(k)].item)];
                if ((e.record.entry & 0x1FFFFFFFu) == pc || !entry_usable(e.cache_index) || g.cache[size_t(e.cache_index)].region != region) continue;
                bool covers = false;
                for (int r = 0; r < e.record.nranges; ++r) {
                    const uint32_t s = e.record.start[r] & 0x1FFFFFFFu;
                    // Half-open range: a start of 0x12000 with length 0x20 covers 0x12000 to
                    // 0x1201F.
                    covers = covers || (pc >= s && pc < s + e.record.length[r]);
                }
                if (covers) offer(e);
            }
        }
        int chosen = B;
        // A whole-bundle match wins unless the regional match has a strictly higher tier; on equal
        // tiers the bundle is taken.
        if (E >= 0 && (B < 0 || g.cache[size_t(E)].tier > g.cache[size_t(B)].tier)) chosen = E;
        if (chosen < 0) return 0;
        if (chosen >= kCacheCap || !entry_usable(chosen) || g.cache[size_t(chosen)].manifest_records <= 0) return 0;
        overlay_image_warm_cancel(chosen);
        g.file_found = 1;
        const int loaded = load_one_dll_impl(g.cache[size_t(chosen)].path, nullptr);
        overlay_image_warm_release(chosen);
        // Duplicates return -1 and count as success here, since their candidates are already
        // registered.
        if (loaded != 0) return 1;
        g.cache[size_t(chosen)].load_failed = 1;
    }
    return 0;
}

// Loads the entries marked resident without waiting for a miss. Calling it again after a rescan is
// harmless to modules already loaded, because entry_usable skips them. Duplicates are left out of
// the logged totals.
void load_bios_resident_shards() {
    Loader& g = L();
    int ok = 0, cands = 0;
    for (size_t i = 0; i < g.cache.size(); ++i) {
        const OverlayCacheEntry& e = g.cache[i];
        if (!e.bios_resident || e.manifest_records <= 0 || e.manifest_records != e.indexed_records || e.suppressed || !entry_usable(int(i)))
            continue;
        const int r = load_one_dll_impl(e.path, nullptr);
        if (r > 0) ++ok, cands += r;
    }
    if (ok) log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", ok, cands);
}

// Unmaps each module and discards the candidates that point into it, so it must not run while a
// module's function is still on the call stack. The callback tables are left as they are.
void loader_reset_tables() {
    if (s_loader)
        for (void* h : s_loader->handles) psx_library_close(h);
    s_loader.reset();
    psx_record_reset(g_overlay_loader);
}

}  // namespace ovl

using namespace ovl;

namespace {

void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t ra) {
    dirty_ram_xprobe_call_note(cpu, target, ra, 0);
    // The caller's phase is saved and put back rather than set to a fixed value, so nested calls
    // unwind to the phase each one started in.
    const int phase = cpu_exec_phase();
    cpu_set_exec_phase(3);
    psx_dispatch_call(cpu, target, ra);
    cpu_set_exec_phase(phase);
    dirty_ram_xprobe_call_note(cpu, target, ra, 1);
}

// Fits the four-argument handler to the three-argument slot, with the last argument fixed at 0.
int game_break_slot(CPUState* cpu, uint32_t code, uint32_t pc) { return psx_game_break(cpu, code, pc, 0); }

}  // namespace

extern "C" {

// Slot numbers are a binary contract with compiled modules: moving one makes existing modules call
// the wrong function, so a change has to go with a new kAbiTag. The result points at a static
// table, so modules given it earlier see later updates in place.
const OverlayCallbacks* overlay_loader_callbacks(void) {
    void** s = s_callbacks.slot;
    std::memset(&s_callbacks, 0, sizeof s_callbacks);
    s[0] = reinterpret_cast<void*>(&overlay_dispatch_call_probed);
    s[1] = reinterpret_cast<void*>(&overlay_ci_wrapper);
    s[2] = reinterpret_cast<void*>(&overlay_ci_at_wrapper);
    s[3] = reinterpret_cast<void*>(&overlay_cpu_charge);
    s[4] = reinterpret_cast<void*>(&gte_execute);
    s[5] = reinterpret_cast<void*>(&psx_syscall);
    s[6] = reinterpret_cast<void*>(&psx_unknown_dispatch);
    s[8] = reinterpret_cast<void*>(&psx_restore_state_escape);
    // Slots 9 to 11, like 43 and 46, hold addresses of data, not functions; modules read or write
    // through them.
    s[9] = &g_scheduler.g_psx_call_bail;
    s[10] = &g_scheduler_counts.g_psx_bail_first;
    s[11] = &g_scheduler_counts.g_psx_bail_resolved;
    s[16] = reinterpret_cast<void*>(&psx_native_bad_entry);
    s[17] = reinterpret_cast<void*>(&psx_cyc_load_word_slow);
    s[18] = reinterpret_cast<void*>(&psx_cyc_load_half_slow);
    s[19] = reinterpret_cast<void*>(&psx_cyc_load_byte);
    s[20] = reinterpret_cast<void*>(&psx_cyc_lwc2_read);
    s[21] = reinterpret_cast<void*>(&psx_icache_fetch_fn);
    s[22] = reinterpret_cast<void*>(&psx_muldiv_set);
    s[23] = reinterpret_cast<void*>(&psx_muldiv_stall);
    s[24] = reinterpret_cast<void*>(&psx_mult_latency_s);
    s[25] = reinterpret_cast<void*>(&psx_mult_latency_u);
    s[26] = reinterpret_cast<void*>(&psx_gte_stall);
    s[27] = reinterpret_cast<void*>(&psx_gte_read);
    s[28] = reinterpret_cast<void*>(&psx_slice_block_impl);
    s[29] = reinterpret_cast<void*>(&gte_read_data);
    s[30] = reinterpret_cast<void*>(&gte_read_ctrl);
    s[31] = reinterpret_cast<void*>(&gte_write_data);
    s[32] = reinterpret_cast<void*>(&gte_write_ctrl);
    s[33] = reinterpret_cast<void*>(&psx_rfe_mark_escape);
    s[35] = reinterpret_cast<void*>(&gte_precision_store_word);
    s[42] = reinterpret_cast<void*>(&psx_game_text_native_ok);
    // A data slot: compiled code calls the precision hooks through the table it points at.
    s[43] = const_cast<PgxpHookTable*>(&pgxp_hooks_table);
    // The function is called here and the pointer it returns is stored, unlike the neighbouring
    // slots that take a function's own address.
    s[46] = memory_last_store_pc_word();
    s[50] = reinterpret_cast<void*>(&gte_nclip_exact_sign);
    s[55] = reinterpret_cast<void*>(&psx_cpu_step_boundary_enabled);
    s[56] = reinterpret_cast<void*>(&psx_cpu_step_boundary_fn);
    s[57] = reinterpret_cast<void*>(&game_break_slot);
    s[58] = reinterpret_cast<void*>(&source_gpu_runtime_latch_bltz);
    // Applied last, after the table was zeroed, to put back the slots supplied through
    // overlay_loader_set_callback_slot.
    for (int i = 0; i < 59; ++i)
        if (s_above.slot[i]) s[i] = s_above.slot[i];
    return &s_callbacks;
}

void overlay_loader_set_callback_slot(int slot, void* entry) {
    // These are slots that the table above leaves empty, so a caller cannot replace a built-in
    // one; any other number is ignored without a message.
    const bool above = (slot >= 12 && slot <= 15) || slot == 34 || (slot >= 36 && slot <= 41) || slot == 44 ||
                       slot == 45 || (slot >= 47 && slot <= 49) || (slot >= 51 && slot <= 54);
    if (!above) return;
    // Written to both tables: s_above so that the entry survives a rebuild, s_callbacks so that
    // modules already holding the table see it at once.
    s_above.slot[slot] = entry;
    s_callbacks.slot[slot] = entry;
}

uint32_t overlay_loader_abi_tag(void) { return kAbiTag; }
int overlay_loader_codegen_ver(void) { return kCodegenVer; }
uint32_t overlay_loader_codegen_hash(void) { return kCodegenHash; }
const char* overlay_loader_arch_abi(void) { return kArch; }
void overlay_loader_check_cache(uint32_t, uint32_t) {}

static void loader_code_write_hook(void) { overlay_loader_note_code_write(); }

static void fill_memory_hooks(void) {
    // Value-initialised, so a hook not set below is null rather than stray memory.
    MemoryHooks h{};
    h.loader_code_write = loader_code_write_hook;
    h.loader_active_write_check = overlay_loader_active_write_check;
    h.loader_resync_after_restore = overlay_loader_resync_validation_after_restore;
    memory_hooks_fill(&h);
}

// The order counts: old tables go first, the scan fills the cache index that the resident preload
// walks, and image warm-up follows. Root and game id are cut to 511 and 63 characters.
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    loader_reset_tables();
    Loader& g = L();
    g.cache_root = std::string(cache_root ? cache_root : "").substr(0, 511);
    g.game_id = std::string(game_id ? game_id : "").substr(0, 63);
    g.config_hash = config_hash;
    g.root_canonicalised.store(0);
    ds_init(g.cache_root.c_str(), g.game_id.c_str());
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    overlay_image_warm_start();
    if (const char* v = std::getenv("PSX_NATIVE_BLOCK"); v && *v) {
        // Works on a copy because strtok_r writes into its buffer, and the environment string must
        // stay whole for the log line below.
        std::string text(v);
        for (char& c : text)
            if (c == ',' || c == '\t') c = ' ';
        char* save = nullptr;
        for (char* t = strtok_r(text.data(), " ", &save); t; t = strtok_r(nullptr, " ", &save)) {
            const uint32_t a = uint32_t(std::strtoul(t, nullptr, 0));
            // Base 0 accepts hex and decimal, so "0x80012340,0x80020000" gives two addresses. Text
            // that is not a number parses as 0 and is skipped.
            if (a) overlay_loader_native_block_add(a);
        }
        log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", g.block_n, g.block_n == 1 ? "y" : "ies", v);
    }
    if (env_set("PSX_OVERLAY_NATIVE_OFF")) {
        g.native_exec = 0;
        log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    if (env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        // Full suppression takes precedence: when it is set, the rate limit is not even read.
        log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (env_nonempty("PSX_OVERLAY_IRQ_RATELIMIT")) {
        uint32_t n = uint32_t(std::strtoul(std::getenv("PSX_OVERLAY_IRQ_RATELIMIT"), nullptr, 0));
        // A limit of 0 or an unreadable number becomes 1, because overlay_loader_set_irq_suppress
        // receives 0 for full suppression above.
        if (!n) n = 1;
        overlay_loader_set_irq_suppress(1, int(n));
        log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if (env_nonempty("PSX_OVERLAY_IRQ_BUDGET")) {
        g.irq_budget = uint32_t(std::strtoul(std::getenv("PSX_OVERLAY_IRQ_BUDGET"), nullptr, 0));
        g.irq_last_check = ~0ull;
        log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", g.irq_budget);
    }
    if (env_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        g.irq_no_cdrom = 1;
        log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        g.irq_defer_cdrom = 1;
        log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
        g.irq_post_pump = 1;
        g.irq_last_check = ~0ull;
        log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (env_set("PSX_OVERLAY_DIFF")) {
        g.diff_mode = 1;
        log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (env_nonempty("PSX_OVERLAY_DIFF_ADDR")) {
        g.diff_addr = uint32_t(std::strtoul(std::getenv("PSX_OVERLAY_DIFF_ADDR"), nullptr, 0));
        log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g.diff_addr);
    }
    fill_memory_hooks();
    shadow_attach_escape_hooks();
    // Set after the tables, settings and hooks are in place, so the entry points that test it do
    // nothing until start-up is nearly done.
    g.active = 1;
    g_overlay_loader.g_overlay_loader_live = 1;
    dirty_ram_note_settle();
}

// Goes through L() and so creates an inactive loader if there is none, unlike ovl::loader_active.
int overlay_loader_active(void) { return L().active; }

// Does the path checks and the mapping but registers nothing. Null means refused; otherwise the
// caller owns the result and must pass it to overlay_loader_commit_published or
// overlay_loader_discard_prepared, or the library stays mapped.
PublishedShard* overlay_loader_prepare_published(const char* path) {
    Loader& g = L();
    if (!g.active || !path || !*path) return nullptr;
    if (!canonicalise_root()) {
        log("publication rejected: cache root %s does not canonicalize", g.cache_root.c_str());
        return nullptr;
    }
    char canon[1024];
    if (!overlay_path_canonicalize(path, canon, sizeof canon) || !cache_path_has_root(canon)) return nullptr;
    const char* base = std::strrchr(canon, '/');
    if (!psx_overlay_cache_name_parse(base ? base + 1 : canon, nullptr, nullptr)) return nullptr;
    // Held open while mapping, and resolved again through the descriptor, so a rename or a link
    // swapped in between cannot make us map a file outside the cache.
    const int fd = open(canon, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    char again[1024];
    PublishedShard* shard = nullptr;
    // The length test makes sure the path fits whole, as a cut path would make the commit look for
    // a different file.
    if (overlay_path_canonicalize_fd(fd, again, sizeof again) && cache_path_has_root(again) && std::strlen(again) < sizeof shard->path) {
        void* h = psx_library_open(again, nullptr, 0);
        if (h) {
            shard = new PublishedShard{};
            shard->handle = h;
            std::snprintf(shard->path, sizeof shard->path, "%s", again);
        }
    }
    // The library has its own mapping by now, so the descriptor is not needed whether or not the
    // open succeeded.
    close(fd);
    return shard;
}

void overlay_loader_discard_prepared(PublishedShard* shard) {
    if (!shard) return;
    psx_library_close(shard->handle);
    delete shard;
}

// Takes ownership of the shard on every path: it is either discarded or freed with its handle
// passed on to load_one_dll_impl, so the caller must not touch it afterwards. Returns the number
// registered, -1 for a duplicate pair and 0 when refused.
int overlay_loader_commit_published(PublishedShard* shard) {
    Loader& g = L();
    if (!shard) return 0;
    auto drop = [&] {
        overlay_loader_discard_prepared(shard);
        return 0;
    };
    if (tier_held()) {
        tier_note_admission();
        return drop();
    }
    if (g.tier.load_freeze || !g.active || !shard->path[0]) return drop();
    if (!canonicalise_root()) {
        log("publication rejected: cache root %s does not canonicalize", g.cache_root.c_str());
        return drop();
    }
    char canon[1024];
    // Resolved and checked again because files may have changed since the shard was prepared, and
    // the manifest is read by this path only now.
    if (!overlay_path_canonicalize(shard->path, canon, sizeof canon) || !cache_path_has_root(canon)) return drop();
    const char* base = std::strrchr(canon, '/');
    if (!psx_overlay_cache_name_parse(base ? base + 1 : canon, nullptr, nullptr) || path_loaded(canon)) return drop();
    // The handle is copied out before the shard is freed; load_one_dll_impl then keeps or closes
    // it.
    void* h = shard->handle;
    delete shard;
    return load_one_dll_impl(canon, h);
}

void overlay_loader_rescan(void) {
    Loader& g = L();
    if (!g.active) return;
    if (tier_held()) {
        tier_note_admission();
        return;
    }
    if (g.tier.load_freeze) return;
    scan_cache_dir();
    load_bios_resident_shards();
    // New files may serve addresses that missed before, so earlier misses must stop counting as
    // current.
    advance_loader_gen();
    g.regions_looked.clear();
}

// A machine reset keeps the loaded modules (they stay mapped for the process) but not what RAM
// held: the pages are watched again and every candidate is checked afresh at its next dispatch.
void overlay_loader_reset(void) {
    psx_record_reset(g_overlay_loader);
    // Tests s_loader directly, so that resetting a machine that never loaded a module does not
    // allocate the tables.
    if (!s_loader || !s_loader->active) return;
    Loader& g = L();
    // Uses the same RAM test as registration and also skips empty ranges.
    auto watch = [](const uint32_t* start, const uint32_t* length, int n) {
        for (int k = 0; k < n; ++k)
            if (!(start[k] & 0x1F800000u) && length[k] &&
                uint64_t(start[k] & psx_ram_mask()) + length[k] <= psx_ram_size())
                overlay_watch_set_range(start[k] & psx_ram_mask(), length[k]);
    };
    for (const OverlayCandidate& c : g.cands) watch(c.start, c.length, c.nranges);
    for (LazyManifestEntry& e : g.lazy) {
        watch(e.record.start, e.record.length, e.record.nranges);
        // 255 is the state of a freshly built entry, so each result worked out from the old RAM
        // contents is forgotten.
        e.state = 255;
    }
    overlay_loader_resync_validation_after_restore();
    overlay_loader_clear_lazy_miss();
    // No native call survives a machine reset, so the nesting record and the entry in progress
    // start from nothing.
    g.nest_depth = 0;
    loader_set_in_progress(g, 0);
    fill_memory_hooks();
    // The record reset at the top cleared this flag, and the loader is still active, so it is
    // raised again.
    g_overlay_loader.g_overlay_loader_live = 1;
}

// Tests start each case from a loader that never ran.
void overlay_loader_forget(void) { loader_reset_tables(); }

// The array is built on the first call and lives for the whole process, so the returned pointer
// stays valid. count must not be null.
const PsxStateRecord* overlay_loader_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("overlay_loader", g_overlay_loader, PSX_STATE_SCRATCH),
        ovl::overlay_loader_modules_record(),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
