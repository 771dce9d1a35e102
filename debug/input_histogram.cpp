// Input instruction histogram (see the header). The recorder runs on every fetch of the window:
// at most 16 site comparisons and one open-addressed probe into preallocated tables, never an
// allocation. Files are created through the route observer, which makes only new files.
#include "debug/input_histogram.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "debug/debug_route.h"
#include "diag/debug_ring_sections.h"
#include "exec/dirty_ram_interp.h"
#include "platform/text_number.h"

namespace {

// kRows must stay a power of two, because the recorder wraps slot numbers with kRows - 1.
constexpr uint32_t kRows = 16384, kSites = 16, kSiteRows = 8192;
constexpr uint64_t kEventsPerFrame = 1000000;

// One slot of the hash table. A zero in used marks it free, and the first_ fields keep the values
// from the fetch that claimed it.
struct Row {
    uint32_t addr, count, used, pad;
    uint64_t first_seq, first_cycle, first_effective;
    uint32_t tag, cache_active;
};
static_assert(sizeof(Row) == 48, "histogram row is 48 bytes");
struct SiteRow {
    uint32_t addr, pad;
    uint64_t seq, cycle, effective;
    uint32_t tag, cache_active;
};
static_assert(sizeof(SiteRow) == 40, "site row is 40 bytes");
// Entry i belongs to the same fetch as entry i of site_rows, so the two arrays must be filled
// together.
struct ContextRow {
    uint32_t precise, in_exception, i_stat, i_mask, slice_block, slice_committed;
    uint64_t slices, takes;
};
static_assert(sizeof(ContextRow) == 40, "context row is 40 bytes");

struct Histogram {
    uint32_t first, last;
    int configured, open, partial, exit_registered;
    uint32_t sites[kSites], site_count;
    uint64_t events, dropped;
    uint32_t site_retained, site_dropped;
    uint32_t frame;
    uint64_t cycle;
};
Histogram h;
// The tables (1.4 MiB) are made when a window is configured.
struct Tables {
    Row rows[kRows];
    SiteRow site_rows[kSiteRows];
    ContextRow context_rows[kSiteRows];
};
// Allocated once and kept across a reset, so a later configure reuses it.
Tables* s_tables = nullptr;

// This reads a different counter from psx_cycles_count; the reports print both, and their headers
// say this one includes unpublished charges.
uint64_t effective_cycle() { return psx_get_cycle_count(); }

// Accepts "first,last" in decimal, spanning at most eight frames: "100,107" passes and "100,108"
// does not. The outputs are written only on success.
bool read_range(const char* v, uint32_t* first, uint32_t* last) {
    char* end = nullptr;
    if (!std::isdigit((unsigned char)v[0])) return false;
    const unsigned long a = std::strtoul(v, &end, 10);
    if (*end != ',' || !std::isdigit((unsigned char)end[1])) return false;
    // Testing a > b before the subtraction matters, since b - a is unsigned and would wrap.
    const unsigned long b = std::strtoul(end + 1, &end, 10);
    if (*end || a > b || b - a > 7 || b > 60000) return false;
    *first = uint32_t(a), *last = uint32_t(b);
    return true;
}

// Expects addresses of exactly eight hex digits with commas between, such as "80010000,80010004".
// An address that is not a multiple of four, a duplicate or a seventeenth entry is refused.
bool read_sites(const char* v) {
    h.site_count = 0;
    while (*v) {
        if (h.site_count == kSites) return false;
        uint32_t a = 0;
        for (int i = 0; i < 8; ++i) {
            const int d = text_hex_digit(v[i]);
            if (d < 0) return false;
            a = a << 4 | uint32_t(d);
        }
        v += 8;
        if ((*v && *v != ',') || (a & 3)) return false;
        for (uint32_t i = 0; i < h.site_count; ++i)
            if (h.sites[i] == a) return false;
        h.sites[h.site_count++] = a;
        if (*v == ',') ++v;
    }
    return true;
}

// Needs s_tables to exist. Only the hash rows are cleared; the site arrays need no clearing
// because site_retained limits what is read from them. Recording is switched on last, when the
// counters are ready.
void open_window(uint32_t frame) {
    std::memset(s_tables->rows, 0, sizeof s_tables->rows);
    h.frame = frame;
    h.events = h.dropped = 0;
    h.site_retained = h.site_dropped = 0;
    h.cycle = psx_cycles_count();
    h.open = 1;
    input_instruction_histogram_set_active(1);
}

// The format must take a string and then an unsigned number. For frame 120 a window cut short by
// exit gives "partial-instructions-000120.tsv". A null result makes write_window skip that one
// file.
FILE* create(const char* fmt) {
    char name[96];
    std::snprintf(name, sizeof name, fmt, h.partial ? "partial-" : "", h.frame);
    const DebugRouteServices* svc = debug_route_services();
    return svc->observer_output ? static_cast<FILE*>(svc->observer_output(name)) : nullptr;
}

// Buffered output may fail only when the file is closed, so the result is checked here and a
// failure ends the process with status 4.
void close_or_die(FILE* f, const char* message) {
    if (!f || std::fclose(f) == 0) return;
    std::fputs(message, stderr);
    std::exit(4);
}

void write_window() {
    if (FILE* f = create("%sinstructions-%06u.tsv")) {
        std::fprintf(f, "# retained=%llu dropped=%llu start_cycle=%llu end_cycle=%llu\npc\tcount\n", (unsigned long long)h.events,
                     (unsigned long long)h.dropped, (unsigned long long)h.cycle, (unsigned long long)psx_cycles_count());
        // Rows come out in hash slot order, not by address. Their counts add up to the retained
        // total, as every retained event raises one count.
        for (const Row& r : s_tables->rows)
            if (r.used) std::fprintf(f, "%08X\t%u\n", r.addr, r.count);
        close_or_die(f, "instruction histogram close failed\n");
    }
    if (FILE* f = create("%sinstruction-first-%06u.tsv")) {
        std::fputs("# first observed cache-fetch site per PC; not complete retired execution; effective clock includes "
                   "unpublished charges\npc\tfirst_sequence\tfirst_cycle\teffective_cycle\tcache_tag\tcache_active\n",
                   f);
        for (const Row& r : s_tables->rows)
            if (r.used)
                std::fprintf(f, "%08X\t%llu\t%llu\t%llu\t%08X\t%d\n", r.addr, (unsigned long long)r.first_seq,
                             (unsigned long long)r.first_cycle, (unsigned long long)r.first_effective, r.tag, int(r.cache_active));
        close_or_die(f, "histogram first-site close failed\n");
    }
    // The site and context files share their row order and sequence numbers, so a reader can join
    // them.
    if (h.site_count) {
        if (FILE* f = create("%sinstruction-sites-%06u.tsv")) {
            std::fprintf(f, "# selected cache-fetch sites; retained=%u dropped=%u; cycles before fetch; effective clock includes "
                            "unpublished charges\npc\tsequence\tcycle\teffective_cycle\tcache_tag\tcache_active\n",
                         h.site_retained, h.site_dropped);
            for (uint32_t i = 0; i < h.site_retained; ++i) {
                const SiteRow& r = s_tables->site_rows[i];
                std::fprintf(f, "%08X\t%llu\t%llu\t%llu\t%08X\t%d\n", r.addr, (unsigned long long)r.seq, (unsigned long long)r.cycle,
                             (unsigned long long)r.effective, r.tag, int(r.cache_active));
            }
            close_or_die(f, "instruction sites close failed\n");
        }
        if (FILE* f = create("%sinstruction-context-%06u.tsv")) {
            std::fputs("# passive context at selected pre-fetch sites; same sequence as instruction-sites; no device service\n"
                       "pc\tsequence\tprecise\tin_exception\ti_stat\ti_mask\tslice_block\tslice_committed\tslices\ttakes\n",
                       f);
            for (uint32_t i = 0; i < h.site_retained; ++i) {
                const ContextRow& c = s_tables->context_rows[i];
                std::fprintf(f, "%08X\t%llu\t%d\t%d\t%08X\t%08X\t%08X\t%08X\t%llu\t%llu\n", s_tables->site_rows[i].addr,
                             (unsigned long long)s_tables->site_rows[i].seq, int(c.precise), int(c.in_exception), c.i_stat, c.i_mask,
                             c.slice_block, c.slice_committed, (unsigned long long)c.slices, (unsigned long long)c.takes);
            }
            close_or_die(f, "instruction context close failed\n");
        }
    }
    if (FILE* f = create("%sdma-at-%06u.json")) {
        debug_server_freeze_dump_dma_trace_json(f, 128);
        close_or_die(f, "histogram DMA context close failed\n");
    }
    if (FILE* f = create("%ssio-at-%06u.json")) {
        debug_server_freeze_dump_sio_pc_json(f, 128);
        close_or_die(f, "histogram SIO context close failed\n");
    }
}

}  // namespace

// Returns 1 with nothing to do when no range is given, but 0 if sites are named without one. The
// tables and the exit handler are in place before the hook is set.
extern "C" int input_instruction_histogram_configure(void) {
    const char* range = std::getenv("PSX_INPUT_HISTOGRAM_RANGE");
    const char* sites = std::getenv("PSX_INPUT_HISTOGRAM_SITES");
    if (!range) return sites ? 0 : 1;
    uint32_t first = 0, last = 0;
    if (!read_range(range, &first, &last)) return 0;
    if (sites && !read_sites(sites)) return 0;
    if (!s_tables && !(s_tables = static_cast<Tables*>(std::calloc(1, sizeof(Tables))))) return 0;
    // atexit calls a function once per registration, so this flag keeps repeated configuration
    // from adding the handler again.
    if (!h.exit_registered) {
        if (std::atexit(input_instruction_histogram_exit) != 0) return 0;
        h.exit_registered = 1;
    }
    h.first = first, h.last = last, h.configured = 1;
    input_instruction_histogram_set_hook(input_instruction_histogram_record);
    // A range that starts at frame 0 opens its window at once instead of waiting for a boundary
    // call.
    if (first == 0) open_window(0);
    return 1;
}

extern "C" void input_instruction_histogram_record(uint32_t address) {
    // Fetches during a replay are left out entirely, neither counted nor reported as dropped.
    if (psx_cycles_replay_active()) return;
    // Sequence numbers within a window therefore run from 0 to 999999 at most.
    if (h.events >= kEventsPerFrame) {
        ++h.dropped;
        return;
    }
    const uint64_t cycle = psx_cycles_count(), eff = effective_cycle();
    const uint32_t tag = psx_icache_tag(address >> 2);
    for (uint32_t i = 0; i < h.site_count; ++i) {
        if (h.sites[i] != address) continue;
        if (h.site_retained < kSiteRows) {
            // h.events has not been raised yet, so a site row and a hash row created by the same
            // fetch carry the same sequence number.
            s_tables->site_rows[h.site_retained] = SiteRow{address, 0, h.events, cycle, eff, tag, uint32_t(psx_icache_active())};
            s_tables->context_rows[h.site_retained] =
                ContextRow{uint32_t(interp_state().g_precise_mode), uint32_t(psx_get_in_exception()), interrupts_stat(), interrupts_mask(),
                           interp_counts().g_slice_last_block, interp_counts().g_slice_last_committed, interp_counts().g_slice_fired,
                           interp_counts().g_slice_irq_taken};
            ++h.site_retained;
        } else {
            // Once 8192 site rows are held, further hits are only tallied; the fetch still reaches
            // the histogram below.
            ++h.site_dropped;
        }
        // read_sites refuses duplicates, so no later entry could match.
        break;
    }
    // The two low bits are shifted out since instructions are word aligned. The multiplier is odd,
    // so 16384 consecutive words start at different slots: 0x80010000 maps to slot 0 and
    // 0x80010004 to slot 14769.
    uint32_t at = ((address >> 2) * 0x9E3779B1u) & (kRows - 1);
    // Linear probing: rows are not removed while a window is open, so a free slot proves the
    // address is new. After kRows steps the table is full and the event is dropped.
    for (uint32_t probe = 0;; ++probe, at = (at + 1) & (kRows - 1)) {
        if (probe == kRows) {
            ++h.dropped;
            return;
        }
        Row& r = s_tables->rows[at];
        // Testing used as well keeps address 0 from matching a cleared slot.
        if (r.used && r.addr == address) break;
        if (!r.used) {
            // count and used start at 0 because the shared lines after the loop set them for new
            // and existing rows alike.
            r = Row{address, 0, 0, 0, h.events, cycle, eff, tag, uint32_t(psx_icache_active())};
            break;
        }
    }
    ++h.events;
    ++s_tables->rows[at].count;
    s_tables->rows[at].used = 1;
    s_tables->rows[at].addr = address;
}

// The old window is written before the next one opens, as opening clears the rows and changes the
// frame in the file names. With range 100,101, the call for 101 writes window 100 and opens 101,
// and the call for 102 writes 101 and opens nothing.
extern "C" void input_instruction_histogram_boundary(uint32_t frame) {
    if (h.open) {
        write_window();
        h.open = 0;
        input_instruction_histogram_set_active(0);
    }
    if (h.configured && frame >= h.first && frame <= h.last && frame != 0xFFFFFFFFu) open_window(frame);
}

// The all-ones frame number closes the open window without starting another, and partial marks its
// file names.
extern "C" void input_instruction_histogram_exit(void) {
    if (!h.open) return;
    h.partial = 1;
    input_instruction_histogram_boundary(0xFFFFFFFFu);
}

extern "C" void input_instruction_histogram_reset(void) {
    // An atexit registration cannot be undone, so the flag has to survive the reset. An open
    // window is discarded without being written.
    const int registered = h.exit_registered;
    h = Histogram{};
    h.exit_registered = registered;
    input_instruction_histogram_set_active(0);
    input_instruction_histogram_set_hook(nullptr);
}
