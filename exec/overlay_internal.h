// The compiled-code loader's tables, shared by its files (cache, manifests, registration,
// dispatch, validation, holds, diagnostics) and by nothing else. Emulation thread only, except
// where a field says otherwise. One record, allocated at first use and replaced by a reset.
#pragma once
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/state_record.h"
#include "core/cpu_state.h"
#include "exec/overlay_loader.h"

namespace ovl {

constexpr uint32_t kAbiTag = 37;
constexpr int kCodegenVer = 19;
constexpr uint32_t kCodegenHash = 0x976CEF21u;
constexpr const char* kArch = "linux-x64";
constexpr const char* kModuleExt = ".so";
constexpr int kCacheCap = 4096;
constexpr int kLazyCap = 65536;
constexpr int kLazyLinkCap = 524288;
constexpr int kCandCap = 32768;
constexpr int kRangeLinkCap = 262144;
constexpr int kOwnerCap = 4096;
constexpr int kLoadedCap = 4096;
constexpr int kPages = 2048;
constexpr int kRingSlots = 16384;
constexpr int kNestCap = 64;
constexpr uint32_t kHashMul = 0x9E3779B1u;

struct OverlayCacheEntry {
    uint32_t region = 0, region_crc = 0, segment = 0x80000000u;
    uint64_t write_time = 0;
    int32_t manifest_records = 0, indexed_records = 0;
    uint8_t tier = 0, manifest_ok = 0, load_failed = 0;
    int32_t bios_resident = 0, suppressed = 0, loaded_stamp = -1, loaded = 0;
    std::string path;
};

struct OverlayManifestRecord {
    uint32_t entry = 0, crc = 0;
    int32_t valid = 0;
    uint32_t start[16] = {}, length[16] = {};
    int32_t nranges = 0;
};

struct Manifest {
    std::vector<OverlayManifestRecord> records;
    uint64_t pair = 0;
    int has_pair = 0;
    int provenance = 0;
    uint32_t segment = 0x80000000u;
    std::string error;  // why it was refused (the first reason found)
};

struct LazyManifestEntry {
    int32_t cache_index = -1;
    OverlayManifestRecord record;
    int32_t gen_sum = 0;
    uint8_t state = 255;
    int32_t hash_next = -1, bundle_next = -1;
};

struct OverlayCandidate {
    uint32_t entry = 0, segment = 0;
    void (*native)(CPUState*) = nullptr;
    uint32_t start[16] = {}, length[16] = {};
    int32_t nranges = 0;
    uint32_t crc = 0;
    int32_t gen_sum = 0, state = 1, owner = 0;
    uint8_t tier = 0;
    int32_t next = -1;
    uint32_t diff_passes = 0;
    int32_t device_touch = 0;
};

struct LoadedPair {
    uint64_t pair = 0;
    std::vector<OverlayManifestRecord> records;
    uint8_t tier = 0;
    int provenance = 0;
};

struct Link {
    int32_t item, next;
};

struct PageLists {
    std::vector<int32_t> head, tail;
    std::vector<Link> links;
    size_t cap;
    int overflow = 0;
    explicit PageLists(size_t capacity) : head(kPages, -1), tail(kPages, -1), cap(capacity) {}
    void clear() {
        std::fill(head.begin(), head.end(), -1);
        std::fill(tail.begin(), tail.end(), -1);
        links.clear();
        overflow = 0;
    }
    // Links item into pages [first, last] it is not linked to yet; false when the pool is full.
    bool link(int32_t item, uint32_t start, uint32_t length);
};

struct MissSlot {
    uint32_t addr = 0xFFFFFFFFu, code_gen = 0, watch_gen = 0, loader_gen = 0;
};

struct RingSlot {
    uint32_t entry = 0, crc = 0, frame = 0;
    uint64_t seq = 0;
    uint32_t returned = 0;
};

struct TierWitness {
    int32_t holders[2] = {0, 0};
    uint64_t intervals = 0, admission_checks = 0, blocked_admissions = 0, dispatch_checks = 0, blocked_dispatches = 0,
             blocked_flag_changes = 0;
    uint64_t begin_frame = 0, begin_cycle = 0, end_frame = 0, end_cycle = 0, begin_native_entries = 0, end_native_entries = 0;
    int32_t begin_candidates = 0, end_candidates = 0, begin_dlls = 0, end_dlls = 0;
    uint64_t first_violation_frame = 0, first_violation_cycle = 0;
    uint32_t first_violation_pc = 0, violations = 0;
    int32_t overflow = 0;
    int saved_native_exec = 1;
    int load_freeze = 0;
};

struct Loader {
    int active = 0;
    std::string cache_root, game_id;
    uint32_t config_hash = 0;
    std::string canonical_root;
    std::atomic<int> root_canonicalised{0};
    std::mutex root_lock;  // the canonical root is computed once, by whichever thread comes first

    // Cache index (2.140).
    std::vector<OverlayCacheEntry> cache;
    int abi_rejected = 0;
    char stale_msg[256] = {};

    // Lazy index (2.141).
    std::vector<LazyManifestEntry> lazy;
    std::vector<int32_t> lazy_bucket_head = std::vector<int32_t>(65536, -1);
    std::vector<int32_t> bundle_head = std::vector<int32_t>(kCacheCap, -1);
    PageLists lazy_pages{kLazyLinkCap};
    int lazy_overflow = 0;
    std::vector<uint32_t> exact_bitmap = std::vector<uint32_t>(65536, 0);

    // Candidates (2.142).
    std::vector<OverlayCandidate> cands;
    std::vector<uint32_t> hash_key = std::vector<uint32_t>(65536, 0);
    std::vector<int32_t> hash_head = std::vector<int32_t>(65536, -1);
    PageLists range_pages{kRangeLinkCap};
    uint32_t range_gen = 1;
    std::vector<void (*)(void)> owners;
    std::vector<void*> handles;
    std::vector<std::string> loaded_paths;
    std::vector<LoadedPair> pairs;
    int valid_now = 0;
    uint64_t dropped = 0, no_manifest = 0, pair_aliases = 0;
    uint64_t load_us_last = 0, load_us_max = 0, load_us_total = 0;
    std::vector<uint32_t> regions_looked;
    int file_found = 0;

    // Dispatch (2.143).
    int native_exec = 1;
    uint32_t block[64] = {};
    int block_n = 0;
    uint64_t block_hits = 0;
    uint32_t in_progress = 0;
    int32_t nest[kNestCap] = {};
    int nest_depth = 0;
    std::vector<RingSlot> ring = std::vector<RingSlot>(kRingSlots);
    uint64_t ring_pos = 0, ring_seq = 0;
    std::vector<MissSlot> miss = std::vector<MissSlot>(16384);
    uint32_t watch_gen = 1, loader_gen = 1;
    uint64_t misses[2][11] = {};
    uint64_t native_dispatches = 0, native_dispatches_kernel = 0, native_calls = 0, would_run = 0;
    uint64_t seg_native = 0, seg_interp = 0;
    uint64_t bad_entries = 0;
    int bad_flag = 0;
    int32_t bad_owner = 0;
    uint32_t bad_pc = 0;
    int call_unit_depth = 0;
    int irq_suppress = 0;
    uint32_t irq_ratelimit = 0, irq_calls = 0, irq_budget = 0;
    uint64_t irq_suppressed = 0, irq_last_check = ~0ull;
    int irq_no_cdrom = 0, irq_defer_cdrom = 0, irq_post_pump = 0;
    uint64_t ci_enter = 0, ci_none = 0, ci_sr = 0, ci_deliv = 0, ci_supp = 0, ci_unit = 0;
    int last_reason = -1;
    uint64_t shadow_interior_gated = 0;

    // Validation (2.146).
    uint64_t gen_fastpath = 0, rehashes = 0, rehash_misses = 0, invalidations = 0, revalidations = 0, stale_refusals = 0,
             selfmod_writes = 0;
    uint32_t last_crc = 0;
    uint32_t last_write_pc = 0, last_write_addr = 0, last_write_size = 0;
    uint8_t takeouts[kPages] = {}, page_loads[kPages] = {};
    uint64_t takeout_events = 0, backed_off_pages = 0, modtext_loads = 0, modtext_load_us = 0, pages_at_limit = 0;
    int modtext_limit = 0;  // 0 until read
    struct CoverSlot {
        uint32_t key = 0xFFFFFFFFu, gen = 0;
        int32_t result = -1;
    };
    std::vector<CoverSlot> cover = std::vector<CoverSlot>(16384);

    // Shadow comparison (2.163).
    int diff_mode = 0;
    uint32_t diff_addr = 0;

    TierWitness tier;
    char last_msg[256] = {};
};

Loader& L();
// Whether a loader is made and active, without making one: the dispatch entries ask on every
// transfer, and a session that never loads a module keeps the loader's tables (2 MiB) unmade.
bool loader_active();
// The loader where one is made, else null (a fresh loader's fields are what the caller reads).
const Loader* loader_if_made();
// The modules start-up loaded, in the machine's list (settings: a reset keeps them).
PsxStateRecord overlay_loader_modules_record();
void loader_reset_tables();
// Sets the native entry in progress and its copy for the phase sampler's thread.
void loader_set_in_progress(Loader& g, uint32_t entry);
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Cache (overlay_cache.cpp).
void scan_cache_dir();
std::string tier_folder(const char* tier);
int bios_resident_marker(const std::string& module_path);
std::string sibling_path(const std::string& module_path, const char* ext);  // "" when not a module path

// Manifests and the lazy index (overlay_manifest.cpp).
bool parse_manifest(const std::string& path, Manifest* out);
int man_structurally_valid(const OverlayManifestRecord& r);
void rebuild_lazy_manifest_index();
int lazy_man_matches(LazyManifestEntry& e);
int lazy_bundle_matches(int cache_index);
int lazy_load_window_contains(uint32_t a);
int lazy_exact_entry_exists(uint32_t a);
inline uint32_t bucket16(uint32_t key) { return (key * kHashMul) & 0xFFFFu; }
inline void exact_bit_set(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    if ((a & 0x1F800003u) == 0) L().exact_bitmap[p >> 7] |= 1u << ((p >> 2) & 31);
}

// Registration and lazy loads (overlay_loader.cpp).
int load_one_dll_impl(const std::string& path, void* handle);
int try_load_region_impl(uint32_t segment, uint32_t pc);
void load_bios_resident_shards();
void advance_loader_gen();
int find_candidate_chain(uint32_t phys);

// Image warm-up (overlay_image_warm.cpp): seeded at start-up after the first scan (off when
// PSX_OVERLAY_IMAGE_WARM begins with 0, N or n); the emulation thread cancels a cache entry's
// queued job before loading it and releases a mapped one after; a shortfall drops one entry's
// warm-up, or all of them for good once the candidate table is full.
void overlay_image_warm_start(void);
void overlay_image_warm_cancel(int index);
void overlay_image_warm_release(int index);
void overlay_image_warm_drop(int index, bool table_full);
void overlay_image_warm_counts(long* loaded, long* pending);

// Validation (overlay_validate.cpp).
int ranges_crc(const uint32_t* start, const uint32_t* length, int n, uint32_t* crc);
int ranges_gen_sum(const uint32_t* start, const uint32_t* length, int n);
int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* length, int n);
int validate_candidate(int ci, uint32_t segment, bool exact_path);
int overlay_find_by_range(uint32_t segment, uint32_t pc);
void modtext_note_taken_out(const OverlayCandidate& c);
void modtext_note_load(uint32_t pc, uint64_t us);
int page_backed_off(uint32_t p);
int modtext_load_limit();

// Dispatch (overlay_dispatch.cpp).
int native_call(CPUState* cpu, int ci, uint32_t a, int* reason);

// Tier holds (overlay_tier.cpp).
int tier_held();
uint32_t tier_check(uint32_t pc);
int tier_native_allowed(uint32_t pc);
void tier_note_admission();

// Shadow comparison (overlay_shadow.cpp).
int cand_selected_for_diff(int ci);
int run_shadow_diff(CPUState* cpu, int ci, uint32_t pc);
extern int g_shadow_active;
// Hands interrupt delivery and the scheduler the shadow's escape clean-up and thread-switch refusal.
void shadow_attach_escape_hooks();

uint64_t host_frame();

}  // namespace ovl
