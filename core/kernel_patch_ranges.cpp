// Kernel bless verdicts and the patch-range comparison (see kernel_patch_ranges.h).
// After the first verification an answer is a window test, a binary search and a byte read.
#include "core/fatal_stop.h"
#include "core/kernel_patch_ranges.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bios_image_internal.h"
#include "core/memory_hooks.h"
#include "core/memory.h"
#include "core/state_record.h"

namespace {

// Size of the ROM image in bytes (512 KiB). decide() holds the bless window to it, so that the
// body comparison, which indexes the ROM by offset, stays inside the image.
constexpr uint32_t kRomSize = 524288;

// One verdict per row of the kernel body table, under the same index, beside the window and patch
// ranges decide() copies from the BIOS image. psx_kernel_bless_dispatchable fills verdicts on
// demand; the note functions put them back to 0 when RAM under a body may have changed.
struct KernelBlessState {
    int kbless_enabled = -1;  // -1: not decided since boot
    const char* kbless_off_reason = "";
    // Window start in RAM, its length in bytes, and the ROM offset holding the byte for s_kb_lo.
    // With start and length, one unsigned test, p - s_kb_lo >= s_kb_span, rejects both sides: an
    // address below the start wraps to a huge value.
    uint32_t s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
    const PsxKernelPatchRange* s_kb_pr = nullptr;
    uint32_t s_kb_pr_n = 0;
    int kbless_paranoid = 0;
    int kbless_source_diag = 0;
    uint8_t kbless_state[PSX_KBLESS_MAX_ENTRIES] = {};  // 0 unknown, 1 matches the ROM, 2 differs
};
KernelBlessState g_kernel_bless;

// Diagnostic counters, kept apart from the state and cleared with it at boot.
struct KernelBlessStats {
    uint64_t kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0;
    // Patch skips count patch ranges passed over during first verifications, not bytes; the
    // paranoid recheck keeps its skips out of this number.
    uint64_t kbless_invalidations = 0, kbless_patch_skips = 0;
    uint64_t kbless_paranoid_checks = 0, kbless_paranoid_bytes = 0;
    uint64_t kbless_paranoid_stale_clean = 0, kbless_paranoid_stale_mismatch = 0;
};
KernelBlessStats g_kernel_bless_counts;

// Rows whose body overlaps each 256-byte bucket of the kernel area, so that a store's
// invalidation visits only the routines that can contain it (stores to kernel data are frequent
// and the table may hold 16,384 rows). Built when the decision is taken.
constexpr uint32_t kBucketShift = 8;
constexpr uint32_t kBuckets = 0x10000u >> kBucketShift;
// A lookup rebuilt whole at each decision and read only while bless is on, so it is no record:
// a reset leaves it to the next decision.
std::vector<uint32_t> s_bucket_start;  // kBuckets + 1 offsets into s_bucket_rows
// Row indices, bucket after bucket; 16 bits suffice because a table above PSX_KBLESS_MAX_ENTRIES
// is never listed.
std::vector<uint16_t> s_bucket_rows;

// Lists each row in every bucket its body touches, then flattens the lists. A body [0x1F0, 0x210)
// lands in buckets 1 and 2. The offsets are zeroed first, so an early return leaves every bucket
// empty instead of pointing at old rows.
void build_buckets() {
    s_bucket_start.assign(kBuckets + 1, 0);
    s_bucket_rows.clear();
    if (!g_bios_image.psx_bios_kernel_bodies || g_bios_image.psx_bios_kernel_body_count > PSX_KBLESS_MAX_ENTRIES) return;
    std::vector<std::vector<uint16_t>> lists(kBuckets);
    for (uint32_t i = 0; i < g_bios_image.psx_bios_kernel_body_count; ++i) {
        const PsxKernelBody& r = g_bios_image.psx_bios_kernel_bodies[i];
        if (r.hi <= r.lo || r.lo > 0xFFFFu) continue;
        // hi is exclusive, so the last byte is hi - 1; the clamp keeps the bucket index at 255 or
        // below for a body that runs past 0xFFFF.
        uint32_t last = (r.hi - 1 > 0xFFFFu ? 0xFFFFu : r.hi - 1) >> kBucketShift;
        for (uint32_t b = r.lo >> kBucketShift; b <= last; ++b) lists[b].push_back(uint16_t(i));
    }
    // Bucket b owns the rows from s_bucket_start[b] up to s_bucket_start[b + 1]: lists of 2, 0 and
    // 3 rows give starts 0, 2, 2, 5.
    for (uint32_t b = 0; b < kBuckets; ++b) {
        s_bucket_start[b] = uint32_t(s_bucket_rows.size());
        s_bucket_rows.insert(s_bucket_rows.end(), lists[b].begin(), lists[b].end());
    }
    // The closing offset, which lets the store path read b + 1 for the last bucket too.
    s_bucket_start[kBuckets] = uint32_t(s_bucket_rows.size());
}

// Only the first character counts, and an unset variable is false, so each switch keeps its
// default unless it is given explicitly.
bool env_starts(const char* name, char c) {
    const char* v = std::getenv(name);
    return v && v[0] == c;
}

void kbless_fatal(const char* msg) { psx_fatal_stop(msg); }

// Runs at the first dispatch question while kbless_enabled is still -1. The environment is read
// here only, so a later change to a switch has no effect until a boot reset brings the decision
// round again.
void decide() {
    int on = env_starts("PSX_KERNEL_BLESS", '0') ? 0 : 1;
    if (g_bios_image.psx_bios_kernel_body_count > PSX_KBLESS_MAX_ENTRIES) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "FATAL: kernel-bless table has %u rows; the runtime holds %u "
                      "(PSX_KBLESS_MAX_ENTRIES)\n",
                      g_bios_image.psx_bios_kernel_body_count, PSX_KBLESS_MAX_ENTRIES);
        kbless_fatal(msg);
    }
    g_kernel_bless.s_kb_lo = g_bios_image.psx_bios_image.kbless_ram_lo;
    g_kernel_bless.s_kb_span = g_bios_image.psx_bios_image.kbless_ram_hi - g_bios_image.psx_bios_image.kbless_ram_lo;
    g_kernel_bless.s_kb_rom_off = g_bios_image.psx_bios_image.kbless_rom_off;
    g_kernel_bless.s_kb_pr = g_bios_image.psx_bios_kernel_patch_ranges;
    g_kernel_bless.s_kb_pr_n = g_kernel_bless.s_kb_pr ? g_bios_image.psx_bios_kernel_patch_range_count : 0;
    // With no ranges in force every byte of a body must equal the ROM, and
    // psx_kernel_patch_range_ends_at answers 0.
    if (env_starts("PSX_KERNEL_PATCH_RANGES", '0')) g_kernel_bless.s_kb_pr_n = 0;
    if (on) {
        g_kernel_bless.kbless_off_reason = "";
        if (source_gpu_runtime_active()) {
            if (env_starts("PSX_KERNEL_BLESS_SOURCE_DIAG", '1')) g_kernel_bless.kbless_source_diag = 1;
            else {
                on = 0;
                g_kernel_bless.kbless_off_reason = "source mode";
            }
        }
    } else {
        g_kernel_bless.kbless_off_reason = "PSX_KERNEL_BLESS=0";
    }
    // Tested after the switches, so a missing window replaces whatever reason they gave.
    if (g_kernel_bless.s_kb_span == 0) {
        on = 0;
        g_kernel_bless.kbless_off_reason = "image has no bless window";
    }
    if (on && env_starts("PSX_KERNEL_BLESS_PARANOID", '1')) {
        g_kernel_bless.kbless_paranoid = 1;
        std::fprintf(stderr,
                     "ambertide: kernel-bless paranoid mode ON (diagnostic: every kernel dispatch "
                     "re-compares its body)\n");
    }
    // Added in 64 bits: a 32-bit sum could wrap and let an oversized window pass. The check
    // applies even when bless is off.
    if (g_kernel_bless.s_kb_span != 0 && uint64_t(g_kernel_bless.s_kb_rom_off) + g_kernel_bless.s_kb_span > kRomSize) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                      g_kernel_bless.s_kb_rom_off, g_kernel_bless.s_kb_span, kRomSize);
        kbless_fatal(msg);
    }
    g_kernel_bless.kbless_enabled = on;
    if (on) build_buckets();
    if (on)
        std::printf("ambertide: kernel bless: on%s\n",
                    g_kernel_bless.kbless_source_diag ? " (source mode, PSX_KERNEL_BLESS_SOURCE_DIAG=1: diagnostic, "
                                         "not a qualified configuration)"
                                       : "");
    else
        std::printf("ambertide: kernel bless: off (%s)\n", g_kernel_bless.kbless_off_reason);
    std::fflush(stdout);
}

// Binary search, so the body table must be sorted by ascending key. Returns the row index, which
// also indexes kbless_state, or -1 when no row has the key.
int find_row(uint32_t key) {
    uint32_t lo = 0, hi = g_bios_image.psx_bios_kernel_body_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t k = g_bios_image.psx_bios_kernel_bodies[mid].key;
        if (k == key) return int(mid);
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

// The row's body differs from the ROM, patch ranges excepted. Bodies outside the window or the
// active RAM count as different rather than reading beyond either store.
bool body_differs(const PsxKernelBody& row, uint64_t* skips) {
    // An empty body has nothing to compare and counts as matching.
    if (row.hi <= row.lo) return false;
    // The order matters: once lo is known to be at or above the window start, and hi above lo, hi
    // - s_kb_lo cannot wrap.
    if (row.lo < g_kernel_bless.s_kb_lo || row.hi - g_kernel_bless.s_kb_lo > g_kernel_bless.s_kb_span || row.hi > memory_get_ram_bytes())
        return true;
    return psx_kernel_patch_cmp(g_kernel_bless.s_kb_pr, g_kernel_bless.s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_rom_ptr(),
                                g_kernel_bless.s_kb_lo, g_kernel_bless.s_kb_rom_off, row.lo, row.hi, skips) != 0;
}

// The note functions ask this before using row numbers as indices into kbless_state, which holds
// PSX_KBLESS_MAX_ENTRIES verdicts.
bool table_usable() {
    return g_bios_image.psx_bios_kernel_bodies && g_bios_image.psx_bios_kernel_body_count >= 1 &&
           g_bios_image.psx_bios_kernel_body_count <= PSX_KBLESS_MAX_ENTRIES;
}

void clear_verdicts() { std::memset(g_kernel_bless.kbless_state, 0, sizeof g_kernel_bless.kbless_state); }

}  // namespace

// Returns 1 only when bless is on, a row has this key and its body in RAM matches the ROM outside
// the patch ranges. The comparison runs once per row; its verdict then answers until a note
// function, a restore or a boot reset clears it.
int psx_kernel_bless_dispatchable(uint32_t key) {
    if (g_kernel_bless.kbless_enabled < 0) decide();
    if (g_kernel_bless.kbless_enabled == 0 || key - g_kernel_bless.s_kb_lo >= g_kernel_bless.s_kb_span || !g_bios_image.psx_bios_kernel_bodies) return 0;
    int idx = find_row(key);
    if (idx < 0) return 0;
    const PsxKernelBody& row = g_bios_image.psx_bios_kernel_bodies[idx];
    uint8_t& v = g_kernel_bless.kbless_state[idx];
    // Only a row that already has a verdict is rechecked; an unknown one gets its full comparison
    // below anyway.
    if (g_kernel_bless.kbless_paranoid && v != 0) {
        uint64_t local_skips = 0;
        bool differs = body_differs(row, &local_skips);
        ++g_kernel_bless_counts.kbless_paranoid_checks;
        g_kernel_bless_counts.kbless_paranoid_bytes += row.hi - row.lo;
        // The body changed without any note reaching its verdict. The row is refused from here on,
        // as after a failed verification.
        if (v == 1 && differs) {
            // The old count is what is compared, so the first 16 cases (0 to 15) are printed and
            // later ones only counted.
            if (g_kernel_bless_counts.kbless_paranoid_stale_clean++ <= 15)
                std::fprintf(stderr,
                             "KBLESS PARANOID: key %08X body [%08X,%08X) is marked clean but differs "
                             "from the ROM\n",
                             row.key, row.lo, row.hi);
            ++g_kernel_bless_counts.kbless_mismatches;
            v = 2;
            return 0;
        }
        // The body equals the ROM again but the verdict stands: the case is counted and the row
        // stays refused until something clears it.
        if (v == 2 && !differs) {
            ++g_kernel_bless_counts.kbless_paranoid_stale_mismatch;
            return 0;
        }
    }
    if (v == 1) {
        ++g_kernel_bless_counts.kbless_native_hits;
        return 1;
    }
    if (v == 2) return 0;
    ++g_kernel_bless_counts.kbless_verifies;
    if (body_differs(row, &g_kernel_bless_counts.kbless_patch_skips)) {
        ++g_kernel_bless_counts.kbless_mismatches;
        v = 2;
        return 0;
    }
    v = 1;
    ++g_kernel_bless_counts.kbless_native_hits;
    return 1;
}

// Returns 1 if RAM and ROM differ anywhere in [lo, hi) outside the patch ranges, else 0. Ranges
// must be sorted by start, with end exclusive. For a body [0x500, 0x540) and a range [0x510,
// 0x520) it compares [0x500, 0x510), moves pos to 0x520, then compares [0x520, 0x540).
int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t ram_lo, uint32_t rom_off, uint32_t lo,
                         uint32_t hi, uint64_t* skips) {
    // RAM address a corresponds to ROM offset rom_off + (a - ram_lo); an empty stretch never
    // differs.
    auto differs = [&](uint32_t a, uint32_t b) {
        return a < b && std::memcmp(ram + a, rom + rom_off + (a - ram_lo), b - a) != 0;
    };
    uint32_t pos = lo;
    if (pos < hi && count > 0 && ranges) {
        for (uint32_t i = 0; i < count; ++i) {
            const PsxKernelPatchRange& r = ranges[i];
            // Passes ranges that end before the body or lie within one already skipped, so pos
            // never moves backwards.
            if (r.end <= pos) continue;
            if (r.start >= hi) break;
            // When pos already lies inside the range there is no gap before it to compare.
            if (pos < r.start && differs(pos, r.start)) return 1;
            if (skips) ++*skips;
            // A range may run past the body; clamped to hi, it leaves no tail to compare.
            pos = r.end < hi ? r.end : hi;
            if (pos >= hi) return 0;
        }
    }
    return differs(pos, hi) ? 1 : 0;
}

// Matches the exclusive end exactly, and needs no particular order of the ranges.
int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t addr) {
    if (!ranges) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (ranges[i].end == addr) return 1;
    return 0;
}

// Uses the ranges decide() put in force, so it answers 0 until the first decision.
int psx_kernel_patch_range_ends_at(uint32_t addr) { return psx_kernel_patch_ends_at(g_kernel_bless.s_kb_pr, g_kernel_bless.s_kb_pr_n, addr); }

// Forgets the verdict of each body containing p, whether match or mismatch, since a store can also
// put ROM bytes back. Before the decision there are no verdicts to forget. The 0xFFFF limit keeps
// the bucket index within the table.
void psx_kernel_bless_note_store(uint32_t p) {
    if (g_kernel_bless.kbless_enabled != 1 || p - g_kernel_bless.s_kb_lo >= g_kernel_bless.s_kb_span || !table_usable() || p > 0xFFFFu) return;
    uint32_t b = p >> kBucketShift;
    for (uint32_t k = s_bucket_start[b]; k < s_bucket_start[b + 1]; ++k) {
        uint32_t i = s_bucket_rows[k];
        const PsxKernelBody& r = g_bios_image.psx_bios_kernel_bodies[i];
        if (p >= r.lo && p < r.hi && g_kernel_bless.kbless_state[i] != 0) {
            g_kernel_bless.kbless_state[i] = 0;
            ++g_kernel_bless_counts.kbless_invalidations;
        }
    }
}

// Matters only to a window starting within the first 16 bytes of RAM. It then forgets every row's
// verdict, not just those of rows at the bottom, and counts each one.
void psx_kernel_bless_note_low_scratch_clear(void) {
    if (g_kernel_bless.kbless_enabled != 1 || g_kernel_bless.s_kb_lo > 15 || g_kernel_bless.s_kb_lo + g_kernel_bless.s_kb_span == 0 || !table_usable()) return;
    for (uint32_t i = 0; i < g_bios_image.psx_bios_kernel_body_count; ++i) {
        if (g_kernel_bless.kbless_state[i] != 0) {
            g_kernel_bless.kbless_state[i] = 0;
            ++g_kernel_bless_counts.kbless_invalidations;
        }
    }
}

void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) {
    // Comes before the early return because the memory side must hear of the bulk write even when
    // bless is off.
    memory_note_low_ram_bulk(addr, len);
    if (g_kernel_bless.kbless_enabled != 1 || len == 0) return;
    // Held in 64 bits so that a range reaching the top of the address space does not wrap to a
    // small end and miss the window.
    uint64_t end = uint64_t(addr) + len;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
    // Half-open overlap test: with a window [0x500, 0x600), a write at 0x600 misses, and 0x101
    // bytes from 0x400 reach 0x500 and hit. A hit clears all verdicts at once, without adding to
    // kbless_invalidations.
    if (addr < uint64_t(g_kernel_bless.s_kb_lo) + g_kernel_bless.s_kb_span && end > g_kernel_bless.s_kb_lo) clear_verdicts();
}

void psx_kernel_bless_stats(uint64_t out[8]) {
    if (!out) return;
    uint32_t rows = g_bios_image.psx_bios_kernel_body_count;
    // The tally stops at the capacity of kbless_state, while out[0] still reports the table's full
    // row count.
    uint32_t n = rows < PSX_KBLESS_MAX_ENTRIES ? rows : PSX_KBLESS_MAX_ENTRIES;
    uint64_t clean = 0, bad = 0;
    for (uint32_t i = 0; i < n; ++i) {
        clean += g_kernel_bless.kbless_state[i] == 1;
        bad += g_kernel_bless.kbless_state[i] == 2;
    }
    out[0] = rows;
    out[1] = clean;
    out[2] = bad;
    out[3] = g_kernel_bless_counts.kbless_native_hits;
    out[4] = g_kernel_bless_counts.kbless_verifies;
    out[5] = g_kernel_bless_counts.kbless_invalidations;
    out[6] = g_kernel_bless.s_kb_pr_n;
    out[7] = g_kernel_bless_counts.kbless_patch_skips;
}

void psx_kernel_bless_paranoid_stats(uint64_t out[5]) {
    if (!out) return;
    out[0] = uint64_t(g_kernel_bless.kbless_paranoid);
    out[1] = g_kernel_bless_counts.kbless_paranoid_checks;
    out[2] = g_kernel_bless_counts.kbless_paranoid_bytes;
    out[3] = g_kernel_bless_counts.kbless_paranoid_stale_clean;
    out[4] = g_kernel_bless_counts.kbless_paranoid_stale_mismatch;
}

// Lets a caller test, without stopping, the condition on which decide() stops fatally; either
// pointer may be null.
int psx_kernel_bless_table_fits(uint32_t* rows, uint32_t* capacity) {
    if (rows) *rows = g_bios_image.psx_bios_kernel_body_count;
    if (capacity) *capacity = PSX_KBLESS_MAX_ENTRIES;
    return g_bios_image.psx_bios_kernel_body_count <= PSX_KBLESS_MAX_ENTRIES;
}

// -1 before the first decision, then 0 for off or 1 for on.
int psx_kernel_bless_state(void) { return g_kernel_bless.kbless_enabled; }
const char* psx_kernel_bless_off_reason(void) { return g_kernel_bless.kbless_off_reason; }
// A restore can replace RAM without a note for each store, so every body has to be compared again
// before it is dispatched.
void psx_kernel_bless_resync_after_restore(void) { clear_verdicts(); }

// Resetting the state record takes the decision, the switches and the verdicts back together, so
// the next dispatch question runs decide() against the current image and environment.
void psx_kernel_bless_reset_for_boot(void) {
    psx_record_reset(g_kernel_bless);
    psx_record_reset(g_kernel_bless_counts);
}

const PsxStateRecord* psx_kernel_bless_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("kernel_bless", g_kernel_bless, PSX_STATE_CACHE),
        PSX_STATE_RECORD("kernel_bless.counts", g_kernel_bless_counts, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
