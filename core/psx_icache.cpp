// Instruction cache: tags hold the full virtual address of the cached word (low bits clear) when
// valid, so a hit is one compare and only cached-segment addresses can ever hit. Misses refill
// from the rest of the line onward and charge the clock unscaled; isolated stores from the BIOS's
// flush loops rewrite tags. Emulation thread only.
#include "core/psx_icache.h"

#include "core/psx_cycles.h"
#include "platform/env_switch.h"

#include <string.h>

#include "core/state_record.h"

// Keeps 1024 instruction words as three parallel arrays, tag, data and held mark, indexed by
// address bits 2 to 11. A fetch passes the optional hooks, then fetch_miss_body compares the tag,
// refills from the attached RAM and advances the clock; with no RAM attached, tags and costs still
// work but no data is held. Isolated stores change tags without charging time. Snapshots write the
// three arrays out as bytes, and the shadow copies swap them as a whole, so that a replay starts
// from the recorded cache and the live one comes back afterwards.
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
uint32_t g_psx_icache_data[PSX_ICACHE_WORDS];
uint8_t g_psx_icache_held[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;
PsxIcacheHooks g_psx_icache_hooks;

namespace {

// The three arrays travel together: tags restored without their data and held marks would describe
// other contents.
struct CacheImage {
    uint32_t tags[PSX_ICACHE_WORDS];
    uint32_t data[PSX_ICACHE_WORDS];
    uint8_t held[PSX_ICACHE_WORDS];
};

// The RAM refills read, attached by the machine assembly: a reset keeps it.
struct IcacheRam {
    // Either null with size 0, or a pointer with a power-of-two size. The pointer is borrowed, so
    // the memory must outlive the attachment.
    const uint8_t* ram;
    uint32_t size;
};
IcacheRam s_attached{};
// The speculative comparison run's copies of the cache.
struct IcacheShadow {
    // recorded is the cache as the recorded run began; suspended parks the live cache while the
    // replay uses the arrays.
    CacheImage recorded, suspended;
    int state; // 0 idle, 1 recorded, 2 replaying
};
IcacheShadow s_shadow{};

void save_live(CacheImage& img) {
    memcpy(img.tags, g_psx_icache_tv, sizeof img.tags);
    memcpy(img.data, g_psx_icache_data, sizeof img.data);
    memcpy(img.held, g_psx_icache_held, sizeof img.held);
}

void load_live(const CacheImage& img) {
    memcpy(g_psx_icache_tv, img.tags, sizeof img.tags);
    memcpy(g_psx_icache_data, img.data, sizeof img.data);
    memcpy(g_psx_icache_held, img.held, sizeof img.held);
}

// The size mask mirrors smaller RAM: with 2 MiB attached, 0x80200010 reads offset 0x10. Clearing
// the low two bits keeps the four-byte read inside the buffer.
uint32_t ram_word(uint32_t addr) {
    uint32_t off = addr & (s_attached.size - 1u) & 0x1FFFFFFCu;
    uint32_t v;
    memcpy(&v, s_attached.ram + off, 4);
    return v;
}

// During a lockstep replay the cache belongs to the native run, unless its own shadow replays.
bool replay_blocks() { return g_cycles_scratch.g_ls_replay_active && s_shadow.state != 2; }

// Repeats the tag compare because psx_icache_fetch comes here without one. A hit returns before
// the load state or the clock is touched.
void fetch_miss_body(CPUState* cpu, uint32_t pc) {
    if (replay_blocks()) return;
    if (!psx_icache_enabled()) return;
    uint32_t idx = (pc >> 2) & 0x3FFu;
    if (g_psx_icache_tv[idx] == pc) return;
    uint32_t cost;
    if (pc > 0x9FFFFFFFu) {
        cost = 4; // uncached segment: every fetch goes to the bus, nothing is kept
    } else {
        uint32_t e = (pc >> 2) & 3u;
        uint32_t base = pc & ~0xFu;
        uint32_t line = idx & 0x3FCu;
        // Data is copied just for physical addresses below 8 MiB. Other cached code, such as the
        // BIOS, still gets tags and the same cost, but its words are marked as not held.
        bool fill = s_attached.ram && (pc & 0x1F800000u) == 0;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t a = base + 4 * i;
            if (i < e) {
                // Words before the entry point are not fetched, so bit 1 makes their tags
                // unmatchable by an aligned pc. Their old data and held marks stay.
                g_psx_icache_tv[line + i] = a | 2u;
                continue;
            }
            g_psx_icache_tv[line + i] = a;
            if (fill) {
                g_psx_icache_data[line + i] = ram_word(a);
                g_psx_icache_held[line + i] = 1;
            } else {
                g_psx_icache_held[line + i] = 0;
            }
        }
        // Three cycles plus one for each word fetched: entering at 0x80010008 gives e = 2, fills
        // words 2 and 3 and costs 5. Entering at the line start costs 7.
        cost = 7 - e;
    }
    // The refill stall covers any load still in flight.
    uint32_t w = cpu->load_wait_reg > 32 ? 32 : cpu->load_wait_reg;
    cpu->load_ready[w] = 0;
    cpu->load_wait_reg = 0;
    psx_advance_cycles(cost);
}

} // namespace

// Data words and held marks stay as they are; psx_icache_rederive_data can rebuild them from the
// tags.
void psx_icache_restore_tags(const uint32_t tags[PSX_ICACHE_WORDS]) {
    memcpy(g_psx_icache_tv, tags, sizeof g_psx_icache_tv);
}

int psx_icache_enabled(void) {
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_env_on_unless_0("PSX_ICACHE") ? 1 : 0;
    return g_psx_icache_active;
}

void psx_icache_reset(void) {
    // A tag of 1 has a low bit set, so no aligned pc matches it. Zero would count as a hit for
    // address 0.
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = 1u;
    memset(g_psx_icache_data, 0, sizeof g_psx_icache_data);
    memset(g_psx_icache_held, 0, sizeof g_psx_icache_held);
    psx_record_reset(s_shadow);
    psx_icache_enabled();
}

// Generated code reads the tag table by its symbol, so the cache's arrays stay separate objects
// and are listed one by one.
const PsxStateRecord* psx_icache_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("icache", g_psx_icache_tv, PSX_STATE_GUEST),
        PSX_STATE_RECORD("icache.data", g_psx_icache_data, PSX_STATE_GUEST),
        PSX_STATE_RECORD("icache.held", g_psx_icache_held, PSX_STATE_GUEST),
        PSX_STATE_RECORD("icache.switch", g_psx_icache_active, PSX_STATE_CACHE),
        PSX_STATE_RECORD("icache.shadow", s_shadow, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("icache.ram", s_attached, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("icache.hooks", g_psx_icache_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// An unusable pointer or size detaches the RAM instead of keeping the previous one.
void psx_icache_attach_ram(const uint8_t* ram, uint32_t size) {
    // Refills index with size - 1, so only a power-of-two size can be attached.
    if (ram && size >= 4 && (size & (size - 1u)) == 0) {
        s_attached.ram = ram;
        s_attached.size = size;
    } else {
        s_attached.ram = nullptr;
        s_attached.size = 0;
    }
}

// The boundary hook runs before the miss is charged, so the cycle it receives excludes this
// instruction's refill. Both hooks run on hits too, and the histogram also runs during a replay.
void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
    const PsxIcacheHooks& h = g_psx_icache_hooks;
    if (h.g_psx_cpu_step_boundary_callback && !g_cycles_scratch.g_ls_replay_active) psx_cpu_step_boundary_fn(cpu, pc);
    if (h.g_input_instruction_histogram_active && h.g_input_instruction_histogram_callback)
        h.g_input_instruction_histogram_callback(pc);
    fetch_miss_body(cpu, pc);
}

void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { psx_icache_fetch(cpu, pc); }

// For callers that have already compared the tag: neither hook is called on this path.
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) { fetch_miss_body(cpu, pc); }

void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value) {
    if (replay_blocks() || !psx_icache_enabled()) return;
    if (!(cache_control & 0x800u) || !(cache_control & 7u)) return;
    // In tag mode the low four bits say which words become valid. Storing 5 at 0x80000040
    // validates words 0 and 2 of the line and marks 1 and 3 invalid. An address that is not
    // word-aligned shifts those bits out, so the whole line becomes invalid, as it does without
    // bit 0x4.
    uint32_t v = (cache_control & 0x4u) ? ((value << (8u * (address & 3u))) & 0xFu) : 0u;
    uint32_t base = address & 0xFFFFFFF0u;
    uint32_t line = (address >> 2) & 0x3FCu;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t t = base + 4 * i;
        if (!(v & (1u << i))) t |= 2u;
        g_psx_icache_tv[line + i] = t;
        // A tag written this way brings no instruction word with it, so even a valid one is marked
        // as not held.
        g_psx_icache_held[line + i] = 0;
    }
}

// Needs both control bits, 0x800 and 0x4, and drops the whole line whatever value was stored. The
// tags lose their address, unlike those psx_icache_isc_store leaves.
void psx_icache_isolated_store(uint32_t address, uint32_t cache_control) {
    if (replay_blocks()) return;
    if ((cache_control & 0x804u) != 0x804u) return;
    uint32_t line = (address >> 2) & 0x3FCu;
    for (uint32_t i = 0; i < 4; ++i) g_psx_icache_tv[line + i] = 2u;
}

// Reads RAM as it is now, so a state load must restore RAM before calling this. Words with an
// invalid tag, or one outside the first 8 MiB, lose their held mark and keep their old data.
void psx_icache_rederive_data(void) {
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) {
        uint32_t t = g_psx_icache_tv[i];
        if (s_attached.ram && t <= 0x9FFFFFFFu && (t & 0x1F800003u) == 0) {
            uint32_t off = t & (s_attached.size - 1u) & 0x1FFFFFFFu;
            memcpy(&g_psx_icache_data[i], s_attached.ram + off, 4);
            g_psx_icache_held[i] = 1;
        } else {
            g_psx_icache_held[i] = 0;
        }
    }
}

size_t psx_icache_snapshot_bytes(void) { return PSX_ICACHE_SNAPSHOT_BYTES; }

// Byte by byte, low byte first, so the snapshot does not depend on the host's byte order.
static void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Tags lie at offset 0, data at 4096 and held marks at 8192, so out needs room for 9216 bytes.
void psx_icache_snapshot_write(uint8_t* out) {
    if (!out) return;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) {
        put_u32(out + 4 * i, g_psx_icache_tv[i]);
        put_u32(out + PSX_ICACHE_TAGS_BYTES + 4 * i, g_psx_icache_data[i]);
    }
    memcpy(out + 2 * PSX_ICACHE_TAGS_BYTES, g_psx_icache_held, PSX_ICACHE_WORDS);
}

// Accepts the full layout or tags alone, and changes nothing in the cache. In the full layout each
// held byte must be 0 or 1.
int psx_icache_snapshot_validate(const uint8_t* blob, size_t size) {
    if (!blob) return 0;
    if (size == PSX_ICACHE_TAGS_BYTES) return 1;
    if (size != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i)
        if (blob[2 * PSX_ICACHE_TAGS_BYTES + i] > 1) return 0;
    return 1;
}

int psx_icache_snapshot_read(const uint8_t* blob, size_t size) {
    // Checked before the first write, so a rejected blob leaves the cache as it was.
    if (!psx_icache_snapshot_validate(blob, size)) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = get_u32(blob + 4 * i);
    if (size == PSX_ICACHE_TAGS_BYTES) {
        psx_icache_rederive_data(); // older states carry tags only
        return 1;
    }
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i)
        g_psx_icache_data[i] = get_u32(blob + PSX_ICACHE_TAGS_BYTES + 4 * i);
    memcpy(g_psx_icache_held, blob + 2 * PSX_ICACHE_TAGS_BYTES, PSX_ICACHE_WORDS);
    return 1;
}

// The shadow steps from 0 to 1 here, to 2 at replay begin and back to 0 at its end. A call out of
// turn changes nothing, and the two begin calls then return 0.
int psx_icache_shadow_record_begin(void) {
    if (s_shadow.state != 0) return 0;
    save_live(s_shadow.recorded);
    s_shadow.state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_shadow.state != 1) return 0;
    // The live cache must be saved before the recorded one overwrites it. State 2 then lets
    // fetches and stores through replay_blocks.
    save_live(s_shadow.suspended);
    load_live(s_shadow.recorded);
    s_shadow.state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_shadow.state != 2) return;
    load_live(s_shadow.suspended);
    s_shadow.state = 0;
}

// Can be called in any state: a running replay gets the live cache back, while a mere recording is
// dropped.
void psx_icache_shadow_abort(void) {
    if (s_shadow.state == 2) load_live(s_shadow.suspended);
    s_shadow.state = 0;
}

// force lifts the replay test in this answer alone; psx_cpu_step_boundary_fn still returns early
// during a replay.
int psx_cpu_step_boundary_enabled(int force) {
    const bool replay = g_cycles_scratch.g_ls_replay_active != 0;
    return g_psx_icache_hooks.g_psx_cpu_step_boundary_callback && (force || !replay) ? 1 : 0;
}

void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc) {
    if (!g_psx_icache_hooks.g_psx_cpu_step_boundary_callback || g_cycles_scratch.g_ls_replay_active) return;
    // Twice: the first fold may refill an accumulator that the second then folds.
    psx_cycles_settle();
    psx_cycles_settle();
    g_psx_icache_hooks.g_psx_cpu_step_boundary_callback(cpu, pc, psx_get_cycle_count());
}

// Does not look at the histogram's active switch, so the caller decides whether to sample.
void input_instruction_histogram_sample(uint32_t pc) {
    if (g_psx_icache_hooks.g_input_instruction_histogram_callback)
        g_psx_icache_hooks.g_input_instruction_histogram_callback(pc);
}

void psx_icache_reset_switch(void) { g_psx_icache_active = -1; }
